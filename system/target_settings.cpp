/*
 * Decides whether a setting may hold the file, host or URL it names, answering with a refusal word
 * or an empty string. A fixed table gives each guarded setting its form; refused_target finds the
 * setting by level and name, and the form picks how the value is taken apart. The parts then meet
 * one of two tests, file_passes for paths and host_passes for hosts. The list behind served() is
 * the only state that changes: set_served_directories replaces it, and until then no directory
 * counts as served.
 */
#include "system/target_settings.h"

#include <sys/stat.h>

#include <string>

#include "core/json.h"
#include "core/no_destroy.h"
#include "net/http_message.h"
#include "net/ip_adr.h"
#include "net/refused_peers.h"

namespace {

// The slash belongs to the test: it keeps a neighbour such as "cdrx/a.csv" out. inside_cdr_folder
// compares exactly four characters, so the two must change together.
constexpr const char* cdr_folder = "cdr/";

// clang-format off
const std::vector<target_setting>& list() {
    // Static and constant, so the pointers that find_target_setting returns stay valid.
    static const no_destroy<std::vector<target_setting>> settings(std::vector<target_setting>{
        {target_level::system, "soap_cdr_adr", target_form::cdr_list},
        {target_level::system, "cdr_file_name", target_form::file_pattern},
        {target_level::system, "ip_public_ip_service_url", target_form::urls},
        {target_level::system, "acme_url", target_form::urls},
        {target_level::system, "push_url", target_form::urls},
        {target_level::system, "transcode_url", target_form::urls},
        {target_level::system, "cdr_url_global", target_form::urls},
        {target_level::system, "extension_status_url", target_form::urls},
        {target_level::system, "dict_portal_url", target_form::urls},
        {target_level::domain, "cdr_adr", target_form::cdr_list},
        {target_level::domain, "notification_url", target_form::urls},
        {target_level::domain, "acturl_call", target_form::action_block},
        {target_level::domain, "acturl_wakeupcall", target_form::action_block},
        {target_level::domain, "acturl_clearwakeup", target_form::action_block},
        {target_level::domain, "acturl_missedwakeup", target_form::action_block},
        {target_level::domain, "acturl_dnd", target_form::action_block},
        {target_level::domain, "acturl_cleardnd", target_form::action_block},
        {target_level::domain, "acturl_roomcleaned", target_form::action_block},
        {target_level::domain, "acturl_emergency", target_form::action_block},
        {target_level::domain, "acturl_newcall", target_form::action_block},
        {target_level::domain, "acturl_connect", target_form::action_block},
        {target_level::domain, "acturl_mailbox", target_form::action_block},
        {target_level::account, "acturl_call", target_form::action_block},
        {target_level::account, "acturl_wakeupcall", target_form::action_block},
        {target_level::account, "acturl_clearwakeup", target_form::action_block},
        {target_level::account, "acturl_missedwakeup", target_form::action_block},
        {target_level::account, "acturl_dnd", target_form::action_block},
        {target_level::account, "acturl_cleardnd", target_form::action_block},
        {target_level::account, "acturl_roomcleaned", target_form::action_block},
        {target_level::account, "acturl_emergency", target_form::action_block},
        {target_level::account, "acturl_newcall", target_form::action_block},
        {target_level::account, "acturl_connect", target_form::action_block},
        {target_level::account, "acturl_mailbox", target_form::action_block},
        {target_level::account, "door_url", target_form::urls},
    });
    return settings.value;
}
// clang-format on

std::vector<str>& served() {
    static no_destroy<std::vector<str>> directories;
    return directories.value;
}

// The host of an authority ("user@host:port", "[v6]:port"), without the
// user part and the port.
str authority_host(const str& authority) {
    // The last "@" counts, so a user part that contains one is dropped whole: "a@b@host:80" leaves
    // "host:80" for split_host.
    const int at = authority.find_last(str("@"));
    return split_host(at < 0 ? authority : authority.mid(at + 1));
}

// Whether a path is textually inside the CDR folder and names nothing
// above it: relative, no ".." segment, no backslash.
bool inside_cdr_folder(const str& path) {
    if (path.left(4) != cdr_folder || path.contains_char('\\')) return false;
    int start = 0;
    // Runs one step past the end so that the last segment, which has no slash behind it, is tested
    // too. In "cdr/../x" the segment from 4 to 6 is ".." and fails; "cdr/..a" has a segment of
    // three characters and passes.
    for (int i = 0; i <= path.length(); ++i) {
        if (i < path.length() && path.at(i) != '/') continue;
        if (i - start == 2 && path.at(start) == '.' && path.at(start + 1) == '.') return false;
        start = i + 1;
    }
    return true;
}

// No existing component of the relative path is a link.
bool runs_through_no_link(const str& path) {
    // Tests each prefix that ends at a slash, then the whole path: "cdr/a/b.csv" looks at "cdr",
    // "cdr/a" and "cdr/a/b.csv". Relative names are looked up from the working directory.
    for (int i = 0; i <= path.length(); ++i) {
        if (i < path.length() && path.at(i) != '/') continue;
        if (i == 0) continue;
        const std::string part(path.left(i).view());
        struct stat s {};
        // lstat describes the link itself; stat would follow it, and the test for a link below
        // could not hold.
        if (lstat(part.c_str(), &s) != 0) return true;  // nothing there yet
        if (S_ISLNK(s.st_mode)) return false;
    }
    return true;
}

// A plain comparison of leading characters: without a closing slash, "cdr/pub" also covers
// "cdr/public/x.csv". Empty entries are skipped because they would match every path.
bool in_served_directory(const str& path) {
    for (const str& directory : served())
        if (!directory.empty() && path.left(directory.length()) == directory) return true;
    return false;
}

// A CDR file pattern as it will expand: "$c" is the CDR folder's name,
// the other codes name a domain, a date or an hour.
str expanded_folder(const str& pattern) {
    // "$c/$d.csv" becomes "cdr/$d.csv", which then meets the folder test like a path written out.
    return pattern.replace_all(str("$c"), str("cdr")).replace_all(str("$C"), str("cdr"));
}

bool file_passes(const str& pattern) {
    const str path = expanded_folder(pattern);
    return inside_cdr_folder(path) && runs_through_no_link(path) && !in_served_directory(path);
}

// An empty host is refused, so a URL without one fails. "localhost." needs its own comparison,
// since the ".localhost" ending does not catch it. Names are compared as text and not resolved
// here.
bool host_passes(const str& host) {
    const str lower = host.to_lower();
    if (host.empty() || lower == "localhost" || lower.ends_with(".localhost") || lower == "localhost.") return false;
    return !is_refused_peer_text(host);
}

// Tells refused_entry which file entries to hold against the file rules. The ending is lowered
// first, so "a.CSV" counts.
bool has_text_file_end(const str& name) {
    const str end = name.right(4).to_lower();
    return name.length() >= 4 && (end == ".csv" || end == ".txt");
}

// The refusal word of one CDR entry, "" when it may stay.
const char* refused_entry(const str& entry) {
    const int colon = entry.find_char(':');
    const str scheme = (colon < 0 ? entry : entry.left(colon)).to_lower();
    const str rest = colon < 0 ? str() : entry.mid(colon + 1).trim_left('/');
    if (scheme == "file" || scheme == "filet" || scheme == "fileto" || scheme == "fileti")
        return !has_text_file_end(rest) || file_passes(rest) ? "" : "target_file";
    if (scheme == "http" || scheme == "https" || scheme == "soap" || scheme == "soaps" || scheme == "json" ||
        scheme == "jsons" || scheme == "webcdr" || scheme == "webcdrs" || scheme == "mongodb") {
        const int slash = rest.find_char('/');
        return host_passes(authority_host(slash < 0 ? rest : rest.left(slash))) ? "" : "target_host";
    }
    if (scheme == "cdr" || scheme == "trunk" || scheme == "trunkout" || scheme == "trunkin") {
        // "scheme:host:port[:format]", runs of ":" counting as one.
        int at = colon;
        while (at < entry.length() && entry.at(at) == ':') ++at;
        // In "trunk::gw:5060" both colons are skipped, `at` is 7 and `end` is 9, so "gw" is tested
        // and the port is left out.
        int end = at;
        while (end < entry.length() && entry.at(end) != ':') ++end;
        return host_passes(entry.substr(at, end - at).trim_left('/')) ? "" : "target_host";
    }
    return "";
}

// The same four characters that refused_target trims, so a value it does not find blank has at
// least one word for first_refusal.
bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first refusal of the white-space separated words of the text.
template <class F>
const char* first_refusal(const str& text, F&& refusal) {
    // Every round moves `at` to the end of the word it took, so the loop ends. White space at the
    // end of the text gives an empty word, which is not passed on.
    for (int at = 0; at < text.length();) {
        while (at < text.length() && is_white(text.at(at))) ++at;
        int end = at;
        while (end < text.length() && !is_white(text.at(end))) ++end;
        // The callback must return a text, not null: its first character is read, and an empty
        // text means that the word passes.
        if (end > at)
            if (const char* word = refusal(text.substr(at, end - at)); *word) return word;
        at = end;
    }
    return "";
}

// split_url's host part may still carry a user and a port, so authority_host strips them before
// the test.
bool url_passes(const str& url) {
    str scheme, host, path;
    split_url(url, scheme, host, path);
    return host_passes(authority_host(host));
}

}  // namespace

const std::vector<target_setting>& target_settings() { return list(); }

// The level is part of the key: "acturl_call" stands in the table for domains and for accounts.
// Null means that the setting is not guarded.
const target_setting* find_target_setting(target_level level, const str& name) {
    for (const target_setting& s : list())
        if (s.level == level && name == s.name) return &s;
    return nullptr;
}

// The result is never null. It is empty for a value that passes, but also for an unguarded setting
// and a blank value, so an empty result alone does not show that a check took place;
// is_guarded_setting tells these apart.
const char* refused_target(target_level level, const str& name, const str& value) {
    const target_setting* setting = find_target_setting(level, name);
    if (!setting || value.trim_set(str(" \t\r\n")).empty()) return "";
    switch (setting->form) {
    // The trimmed value is one pattern, so white space inside it belongs to the path; the URL and
    // CDR list forms are split into words instead.
    case target_form::file_pattern: return file_passes(value.trim_set(str(" \t\r\n"))) ? "" : "target_file";
    case target_form::urls:
        return first_refusal(value, [](const str& url) { return url_passes(url) ? "" : "target_host"; });
    case target_form::action_block: {
        // The URL as stored, before the call's variables fill it; a
        // token service's endpoint too.
        const json_value block(value);
        // An empty member is passed over, so a block that gives neither a URL nor an endpoint is
        // not refused.
        for (const char* member : {"url", "endpoint"}) {
            const str url = block.get_string(str(member));
            if (!url.empty() && !url_passes(url)) return "target_host";
        }
        return "";
    }
    case target_form::cdr_list: return first_refusal(value, refused_entry);
    }
    return "";
}

// Judges the text alone; may_write_guarded_file also looks at the disk and at the served
// directories.
bool is_guarded_file(const str& path) { return inside_cdr_folder(path); }

// Takes a whole authority, so "user@host:port" is judged by its host.
bool is_guarded_host(const str& host) { return host_passes(authority_host(host)); }

bool is_guarded_url(const str& url) { return url_passes(url); }

bool is_guarded_setting(target_level level, const str& name, const str& value) {
    return find_target_setting(level, name) && !value.trim_set(str(" \t\r\n")).empty() &&
           !*refused_target(level, name, value);
}

// The tests of file_passes without the expansion: the path must be final, and "$c/a.csv" fails
// here. The answer depends on the links on disk and the served list at the time of the call, so an
// earlier one may no longer hold.
bool may_write_guarded_file(const str& path) {
    return inside_cdr_folder(path) && runs_through_no_link(path) && !in_served_directory(path);
}

// Replaces the whole list instead of adding to it; an empty one means that no path is refused as
// served.
void set_served_directories(const std::vector<str>& directories) { served() = directories; }
