/*
 * Builds a recording's file name from the template in the registry, notes the recording in the
 * leg's "reci" and then posts the commands that start it. "reci" holds the whole list as JSON
 * text, so each change parses it, edits it and writes it back. A client matter code that arrives
 * after the start is worked in later: the name carries "%cmc%" until set_client_matter_code
 * replaces it in the list and posts the rename.
 */
#include "calls/leg_recording.h"

#include <vector>

#include "calls/call_account_services.h"
#include "calls/recording_list.h"
#include "channel/call_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/record_posters.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {
// The kind tables that carry recording flags.
struct flag_table {
    const char* type;  // the account's "type"
    table_id table;
};
// Only accounts of these types have a kind row to ask; for other types the domain's column
// decides.
constexpr flag_table flag_tables[] = {
    {"extensions", table_id::extensions}, {"acds", table_id::acds}, {"hunts", table_id::hunts}};

db_table& lr_cobjs() { return memory_table(table_id::cobjs); }
db_table& lr_legs() { return memory_table(table_id::legs); }
db_table& lr_domains() { return memory_table(table_id::domains); }

// Written by placeholder_value and searched for by set_client_matter_code. It must hold no
// character that path_safe replaces, or the search would miss it.
const str cmc_placeholder("%cmc%");

// A substituted value made safe for a path: no separator, no "..", no
// NUL or control character.
str path_safe(const str& value) {
    str out;
    for (int i = 0; i < value.length(); ++i) {
        uint8_t c = value.at(i);
        // A dot is replaced when it has another dot on either side, so "a..b" becomes "a__b" while
        // "a.b" stays. The neighbours are looked up in `value`, not in `out`, so the second dot of
        // a pair still sees the first one.
        bool dots = c == '.' && ((i + 1 < value.length() && value.at(i + 1) == '.') ||
                                 (i > 0 && value.at(i - 1) == '.'));
        out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f || dots) ? '_' : static_cast<char>(c);
    }
    return out;
}

// Gives the domain as text, "0" when the account service is not installed.
str account_domain_of(int32_t account) {
    return str(db_accounts().account_domain ? db_accounts().account_domain(account) : 0, 0);
}

// The fields of the local time text "YYYY MM DD hh:mm:ss w", read once.
struct local_time_fields {
    bool read = false;
    str year, month, day, hour, minute, second;
};

void read_local_time(local_time_fields& t, const str& zone) {
    // Later time letters reuse the first reading, so "$d" and "$t" in one name cannot fall on
    // different sides of midnight.
    if (t.read) return;
    t.read = true;
    str text = format_local_time(static_cast<uint32_t>(now_ms() / 1000), zone);
    t.year = text.field(0, ' ');
    t.month = text.field(1, ' ');
    t.day = text.field(2, ' ');
    str clock = text.field(3, ' ');
    t.hour = clock.field(0, ':');
    t.minute = clock.field(1, ':');
    t.second = clock.field(2, ':');
}

// Gives for example "2024-05-07T09:08:03". It reads the clock itself and does not share the fields
// kept for the local time letters.
str gmt_time_text() {
    str text = format_local_time(static_cast<uint32_t>(now_ms() / 1000), str("GMT"));
    str clock = text.field(3, ' ');
    return str("%s-%s-%sT%s:%s:%s", format_arg_str(text.field(0, ' ')), format_arg_str(text.field(1, ' ')),
               format_arg_str(text.field(2, ' ')), format_arg_str(clock.field(0, ':')),
               format_arg_str(clock.field(1, ':')), format_arg_str(clock.field(2, ':')));
}

// The value of one placeholder letter (lower case); `known` false for a
// letter that has none.
str placeholder_value(char letter, const recording_name_parts& p, bool without_site_ids, local_time_fields& t,
                      bool& known) {
    // Letters that need no local time are settled in the first switch; the rest fall through to
    // the second, so the zone is converted only when the first switch has no answer.
    known = true;
    switch (letter) {
        case 'a': return call_account_name(p.account);
        case 'o': return call_domain_name(p.domain);
        case 'r': return str("recordings");
        case 'i': return p.direction;
        // The other party as the account sees it: the caller on a received call, else the called
        // side.
        case 'p': return p.direction == "i" ? p.from : p.to;
        case 'u': return p.to;
        case 'n': return p.from;
        case 'k':
            return without_site_ids ? str() : lr_domains().get(p.domain, str("rec_custid"));
        case 's':
            return without_site_ids ? str() : lr_domains().get(p.domain, str("rec_siteid"));
        case 'x': return p.extension_name;
        case 'c': return p.cmc.empty() ? cmc_placeholder : p.cmc;
        case 'l': return p.call_id;
        case 'g': return gmt_time_text();
        default: break;
    }
    read_local_time(t, p.time_zone);
    switch (letter) {
        case 'd': return t.year + t.month + t.day;
        case 't': return t.hour + t.minute + t.second;
        case 'y': return t.year;
        case 'm': return t.month;
        case 'w': return t.day;
        case 'h': return t.hour;
        case 'b': return t.minute;
        case 'e': return t.second;
        default: break;
    }
    known = false;
    return str();
}

void notify_recording_started(int32_t account) {
    const call_poster_services& s = call_poster_services_to_install();
    if (s.notify_account_web_clients) s.notify_account_web_clients(account, str(R"({"action":"rec-start"})"));
}
}  // namespace

bool account_type_flag(int32_t account, const str& column, int32_t domain, const str& domain_column) {
    if (account != 0) {
        db_table& users = memory_table(table_id::users);
        str type = users.get(account, str("type"));
        // The "id" of the users row is the row number in the kind table.
        int32_t row = users.get(account, str("id")).to_int();
        for (const flag_table& t : flag_tables) {
            if (type != str(t.type)) continue;
            // A value that is neither "true" nor "false", such as an empty one, leaves the choice
            // to the domain.
            str value = memory_table(t.table).get(row, column);
            if (value == str("true")) return true;
            if (value == str("false")) return false;
        }
    }
    return lr_domains().get(domain, domain_column) == str("true");
}

// With "$o/$n-$x.wav", domain "dom" and caller "100", extension name "42" gives "dom/100-42.wav".
// An empty extension name also removes the literal text since the previous placeholder, here the
// "-", which gives "dom/100.wav".
str expand_recording_name(const str& name_template, const recording_name_parts& parts, bool without_site_ids) {
    str out;
    local_time_fields t;
    int literal_start = 0;  // where the literal text since the last placeholder begins in `out`
    for (int i = 0; i < name_template.length(); ++i) {
        char c = static_cast<char>(name_template.at(i));
        if (c != '$') {
            out += c;
            continue;
        }
        if (i + 1 >= name_template.length()) break;  // a trailing "$" is dropped
        char letter = static_cast<char>(name_template.at(++i));
        if (letter == '$') {
            out += '$';
        } else {
            if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
            bool known = false;
            str value = placeholder_value(letter, parts, without_site_ids, t, known);
            if (letter == 'x' && value.empty()) out = out.left(literal_start);
            out += path_safe(value);
        }
        // Also moved after "$$", so the "$" it produced is not cut by an empty "$x" that follows.
        literal_start = out.length();
    }
    return out;
}

str recording_announcement_file(int32_t domain) {
    // The "$a" is handed on as it stands; this path does not go through expand_recording_name.
    return lr_domains().get(domain, str("rec_message")) == "true" ? str("$a/bi_recording.wav") : str();
}

bool add_recording_entry(int32_t leg, int32_t group, int32_t extension, const str& kind, const str& file_name,
                         const str& codec, bool automatic) {
    db_table& l = lr_legs();
    std::vector<recording_entry> list;
    parse_recording_list(l.get(leg, str("reci")), list);
    // The file name is the key of the list: a second entry with the same name is refused whatever
    // its kind, codec or extension.
    for (const recording_entry& e : list)
        if (e.filename == file_name) return false;
    recording_entry e;
    e.id = kind;
    e.filename = file_name;
    e.codec = codec;
    e.automatic = automatic;
    e.extension = extension;
    e.group = group;
    e.start = u64_to_hex(clock_ns());
    list.push_back(e);
    l.set(leg, str("reci"), recording_list_json(list), db_write::none);
    return true;
}

void start_leg_recording(int32_t call, int32_t leg, int32_t account, const str& direction, int32_t extension,
                         bool announce) {
    int32_t domain = account_domain_of(account).to_int();
    bool is_extension = call_account_is_extension(account);
    // A "hotel" extension is recorded only when its domain has "roomrec" set to "true"; otherwise
    // the browser clients are not told either.
    if (is_extension && call_account_setting(account, "euse") == "hotel" &&
        lr_domains().get(domain, str("roomrec")) != "true")
        return;
    str location;
    ctrl_read_registry(setting_record_location, location);
    if (!location.empty()) {
        str compress;
        ctrl_read_registry(setting_record_compress, compress);
        // "true" selects "gsm", "false" or an empty setting "linear", and other text is taken as
        // the codec name itself, so "abc" gives "abc".
        str codec = compress == "true" ? str("gsm") : compress == "false" || compress.empty() ? str("linear") : compress;
        recording_name_parts p;
        p.domain = domain;
        p.account = account;
        p.direction = direction;
        p.cmc = lr_cobjs().get(call, str("cmc"));
        str call_id = lr_legs().get(leg, str("cid"));
        p.call_id = call_id;
        p.from = call_recording_party_text(lr_cobjs().get(call, str("from")), domain);
        p.to = call_recording_party_text(lr_legs().get(leg, str("to")), domain);
        // An extension's own zone dates the name; a group has the zone of its domain.
        p.time_zone = is_extension ? extension_timezone(account) : domain_timezone(domain);
        p.extension_name = extension != 0 ? call_account_name(extension) : str();
        str full = expand_recording_name(location, p, false);
        // A name already in the list ends the start here, with no command posted and no notice
        // sent.
        if (!add_recording_entry(leg, account, extension, str("tape"), full, codec, true)) return;
        // Recording starts under the name without "$k" and "$s", while the list already holds the
        // full one; the rename posted below brings the two together. Each expansion reads the
        // clock anew, so the comparison also catches a second that passed in between.
        str record_name = expand_recording_name(location, p, true);
        log_domain_message(log_category::app, 8, domain, "Call %d: Leg %d is being recorded at %s", format_arg_int(call),
                           format_arg_int(leg), format_arg_str(full));
        str announcement = announce ? recording_announcement_file(domain) : str();
        post_set_recording(call_id, str("tape"), record_name, codec, false, announcement);
        if (full != record_name) post_change_record_filename(call_id, str("tape"), full);
    }
    notify_recording_started(account);
}

void set_client_matter_code(int32_t call, const str& code) {
    // Stored on the call first, so a recording started later gets the code through "$c" at once
    // and needs no rename.
    lr_cobjs().set(call, str("cmc"), code, db_write::none);
    db_table& l = lr_legs();
    for (int leg : l.select(str("ref"), str(call, 0))) {
        std::vector<recording_entry> list;
        parse_recording_list(l.get(leg, str("reci")), list);
        bool changed = false;
        for (recording_entry& e : list) {
            int at = e.filename.find(cmc_placeholder);
            if (at < 0) continue;
            // For "rec/%cmc%-7.wav" and code "1234", `at` is 4: "rec/" is kept, the text from
            // position 9 follows, and the name becomes "rec/1234-7.wav". The code comes from a
            // message, so it passes path_safe like the other substituted values.
            e.filename = e.filename.left(at) + path_safe(code) + e.filename.mid(at + cmc_placeholder.length());
            post_change_record_filename(l.get(leg, str("id")), str("tape"), e.filename);
            changed = true;
        }
        // Written once per leg after all its entries, and only when a name has changed.
        if (changed) l.set(leg, str("reci"), recording_list_json(list), db_write::none);
    }
}

void ctrl_on_client_code(const str& payload) {
    msg_fields f(payload);
    str port = f.text(msg_tag::port);
    // An empty port is not looked up, because a leg whose port is not reported yet has an empty
    // "id" and could be taken for it.
    int leg = port.empty() ? 0 : lr_legs().find(str("id"), port);
    if (leg <= 0) {
        log_message(log_category::sip, 1, "Client code: Call %s not found", format_arg_str(port));
        return;
    }
    set_client_matter_code(lr_legs().get(leg, str("ref")).to_int(), f.text(msg_tag::code));
}
