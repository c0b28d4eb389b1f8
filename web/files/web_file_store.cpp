#include "web/files/web_file_store.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/http_date.h"
#include "core/file.h"
#include "core/json.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/script_names.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/target_settings.h"
#include "web/files/data_archive.h"

namespace {
// The directories in search order, with the word their log line uses.
enum directory_kind { admin, user, pnp, js, email, kind_count };
constexpr const char* directory_words[kind_count] = {"admin", "user", "PnP", "JS", "email"};

str& stored(directory_kind kind) {
    static no_destroy<str> dirs[kind_count] = {no_destroy<str>(str("pbxwebai/")), no_destroy<str>(str("pbxaui/")),
                                               no_destroy<str>(str("pnp/")), no_destroy<str>(str("js/")),
                                               no_destroy<str>(str("email/"))};
    return dirs[kind].value;
}

db_table& webpages() { return memory_table(table_id::webpages); }

str id_text(int32_t id) { return str("%d", format_arg_int(id)); }

int domain_copy(const str& name, int32_t domain) {
    return webpages().find3(str("name"), name, str("domain"), id_text(domain), str("user"), str());
}
int system_copy(const str& name) { return webpages().find2(str("name"), name, str("domain"), str()); }

str without_mark(const str& text) {
    if (text.length() >= 3 && text.at(0) == 0xEF && text.at(1) == 0xBB && text.at(2) == 0xBF) return text.mid(3);
    return text;
}

// The build's date and time (__DATE__ "Mmm dd yyyy" and __TIME__
// "hh:mm:ss", taken as GMT) as an HTTP date.
str build_last_modified() {
    static const std::string text = [] {
        char name[4] = {};
        int day = 1, year = 1970, hour = 0, minute = 0, second = 0;
        std::sscanf(build_date(), "%3s %d %d", name, &day, &year);
        std::sscanf(build_time(), "%d:%d:%d", &hour, &minute, &second);
        int month = 1;
        while (month < 12 && month_name(month) != name) ++month;
        const std::chrono::sys_days date{std::chrono::year(year) / month / day};
        const int64_t seconds = int64_t{date.time_since_epoch().count()} * 86400 + hour * 3600 + minute * 60 + second;
        return std::string(format_http_date(seconds).view());
    }();
    return str(text.data(), static_cast<int>(text.size()));
}

// The directory paths of a level: "domain/account/name", "domain/name",
// "name", as `http_content` allows.
bool directory_layers(const str& name, int32_t domain, int32_t account, str& last_modified, str& content) {
    str mode;
    ctrl_read_registry(setting_http_content, mode);
    if (mode == "none" || !is_safe_file_name(name)) return false;
    bool all = mode == "all";
    if (all && domain != 0 && account != 0 &&
        load_directory_file(domain,
                            str("%s/%s/%s", format_arg_str(domain_name(domain)), format_arg_str(account_name(account)),
                                format_arg_str(name)),
                            name, last_modified, content))
        return true;
    if (all && domain != 0 &&
        load_directory_file(domain, str("%s/%s", format_arg_str(domain_name(domain)), format_arg_str(name)), name,
                            last_modified, content))
        return true;
    return load_directory_file(domain, name, name, last_modified, content);
}

// Copies stored by earlier versions keep their stamps in an older form:
// every stamp goes out in IMF-fixdate.
str row_content(int row, str& last_modified) {
    last_modified = normalized_http_date(webpages().get(row, str("timestamp")).view());
    return webpages().get(row, str("content"));
}

// The tier that stored the copy: its "tier" (a session level of 0 to 3);
// a copy kept before the tier was recorded counts as stored by the lowest
// tier that stores copies at its level.
access_tier copy_tier(int row) {
    const access_tier lowest =
        lowest_tier_storing_at(webpages().get(row, str("domain")), webpages().get(row, str("user")));
    return recorded_tier(webpages().get(row, str("tier")), lowest);
}

// The copy when the tier that stored it serves the viewer; 0 otherwise.
int viewed(int row, access_tier lowest) { return row != 0 && tier_reaches(copy_tier(row), lowest) ? row : 0; }

// The most specific file of the name that the owner may see.
str find_file(const str& name, str& last_modified, const web_copy_owner& owner, file_origin* origin) {
    ctrl_run_mutex.must_own("get_file2", 1);
    const int32_t domain = owner.domain, account = owner.account;
    auto stored = [&](int row) {
        if (origin) *origin = {true, copy_tier(row)};
        return row_content(row, last_modified);
    };
    if (domain != 0 && account != 0) {
        if (int row = viewed(webpages().find2(str("name"), name, str("user"), id_text(account)), owner.lowest)) {
            log_domain_message(log_category::webserver, 9, domain, "Load modified file %s for user %s",
                               format_arg_str(name), format_arg_str(account_name(account)));
            return stored(row);
        }
    }
    if (domain != 0) {
        if (int row = viewed(domain_copy(name, domain), owner.lowest)) {
            log_domain_message(log_category::webserver, 9, domain, "Load modified file %s from domain",
                               format_arg_str(name));
            return stored(row);
        }
    }
    if (int row = viewed(system_copy(name), owner.lowest)) {
        log_domain_message(log_category::webserver, 9, domain, "Load modified file %s", format_arg_str(name));
        return stored(row);
    }
    if (origin) *origin = {};
    str content;
    if (directory_layers(name, domain, account, last_modified, content)) return content;
    auto it = default_files().find(name);
    if (it == default_files().end()) {
        last_modified.clear();
        return str();
    }
    last_modified = build_last_modified();
    return it->second;
}

}  // namespace

str get_file2(const str& name, str& last_modified, int32_t domain, int32_t account) {
    return find_file(name, last_modified, {domain, account, access_tier::anyone}, nullptr);
}

str get_viewer_file(const str& name, str& last_modified, const web_copy_owner& owner, file_origin& origin) {
    return without_mark(find_file(name, last_modified, owner, &origin));
}

str get_file_nobom(const str& name, str& last_modified, int32_t domain, int32_t account) {
    return without_mark(get_file2(name, last_modified, domain, account));
}

str get_file_text(const str& name, int32_t domain) {
    str last_modified;
    return get_file_nobom(name, last_modified, domain, 0);
}

str get_default_file(const str& name, int32_t domain) {
    str last_modified;
    if (domain != 0) {
        int row = domain_copy(name, domain);
        if (row == 0) row = system_copy(name);
        if (row != 0) return without_mark(row_content(row, last_modified));
    }
    str content;
    // No account path at this level.
    if (directory_layers(name, domain, 0, last_modified, content)) return without_mark(content);
    auto it = default_files().find(name);
    if (it != default_files().end()) return without_mark(it->second);
    log_domain_message(log_category::webserver, 5, domain, "Web Server: Default file %s not found",
                       format_arg_str(name));
    return str();
}

void store_system_file(const str& name, const str& content, access_tier stored_by) {
    int row = system_copy(name);
    if (row == 0) {
        row = webpages().new_row(false);
        webpages().set(row, str("name"), name, db_write::none);
        webpages().set(row, str("original"), get_default_file(name, 0), db_write::none);
    }
    webpages().set(row, str("content"), content, db_write::none);
    webpages().set(row, str("tier"), tier_record(stored_by), db_write::none);
    webpages().set(row, str("timestamp"), format_http_date(static_cast<int64_t>(now_ms() / 1000)),
                   db_write::none);
    webpages().write_row(row, true);
}

void store_page_copy(const str& name, int32_t domain, int32_t account, const str& content, access_tier stored_by) {
    const str domain_text = domain == 0 ? str() : id_text(domain), user_text = account == 0 ? str() : id_text(account);
    int row = webpages().find3(str("name"), name, str("domain"), domain_text, str("user"), user_text);
    const str stamp = format_http_date(static_cast<int64_t>(now_ms() / 1000));
    if (row == 0) {
        row = webpages().new_row(false);
        webpages().set(row, str("name"), name, db_write::none);
        webpages().set(row, str("domain"), domain_text, db_write::none);
        webpages().set(row, str("user"), user_text, db_write::none);
        webpages().set(row, str("original"), get_default_file(name, 0), db_write::none);
    }
    webpages().set(row, str("timestamp"), stamp, db_write::none);
    webpages().set(row, str("content"), content, db_write::none);
    webpages().set(row, str("tier"), tier_record(stored_by), db_write::none);
    webpages().write_row(row, true);
}

void record_copy_tier(int32_t row, access_tier stored_by) {
    webpages().set(row, str("tier"), tier_record(stored_by), db_write::none);
}

void delete_file(const str& name, int32_t domain, int32_t account) {
    ctrl_run_mutex.must_own("delete_file", 1);
    int row = 0;
    if (domain != 0 && account != 0) row = webpages().find2(str("name"), name, str("user"), id_text(account));
    if (row == 0) row = domain != 0 ? domain_copy(name, domain) : system_copy(name);
    if (row != 0) webpages().delete_row(row);
}

bool has_domain_copy(const str& name, int32_t domain) { return domain_copy(name, domain) != 0; }

bool is_engine_file(const str& name) {
    if (is_page_script(name) || name == "manifest.json") return true;
    // A manifest that is no object names nothing.
    return json_value(get_file_text(str("manifest.json"), 0)).members().count(name) != 0;
}

bool is_web_file_name(const str& name) {
    constexpr int longest = 255;
    if (name.length() > longest || name.at(0) == '/' || name.at(0) == '\\') return false;
    int segment_start = 0;
    for (int i = 0; i <= name.length(); ++i) {
        int c = i < name.length() ? name.at(i) : '/';
        if (c < 0x20 || c == 0x7f) return false;
        if (c != '/' && c != '\\') continue;
        if (i - segment_start == 2 && name.at(segment_start) == '.' && name.at(segment_start + 1) == '.') return false;
        segment_start = i + 1;
    }
    return true;
}

bool load_directory_file(int32_t domain, const str& path, const str& name, str& last_modified, str& content) {
    if (path.contains_char('\0')) return false;
    for (int k = 0; k < kind_count; ++k) {
        str file(stored(static_cast<directory_kind>(k)));
        file += path;
        str text = read_file(file, true);
        if (text.empty()) continue;
        log_domain_message(log_category::webserver, 9, domain, "Load file %s from the %s directory",
                           format_arg_str(name), format_arg_cstr(directory_words[k]));
        last_modified = format_http_date(file_mtime(file));
        content = text;
        return true;
    }
    return false;
}

str directory_with_separator(const str& dir) {
    if (dir.empty()) return dir;
    char last = static_cast<char>(dir.at(dir.length() - 1));
    if (last == '/' || last == '\\') return dir;
    str out(dir);
    out += dir.contains_char('\\') ? '\\' : '/';
    return out;
}

void note_web_directories() {
    std::vector<str> directories;
    for (int k = 0; k < kind_count; ++k) directories.push_back(stored(static_cast<directory_kind>(k)));
    set_served_directories(directories);
}
namespace {
void set_directory(directory_kind kind, const str& dir) {
    stored(kind) = directory_with_separator(dir);
    note_web_directories();
}
}  // namespace
void set_admin_dir(const str& dir) { set_directory(admin, dir); }
void set_user_dir(const str& dir) { set_directory(user, dir); }
void set_pnp_dir(const str& dir) { set_directory(pnp, dir); }
void set_js_dir(const str& dir) { set_directory(js, dir); }
void set_email_dir(const str& dir) { set_directory(email, dir); }
const str& admin_dir() { return stored(admin); }
const str& user_dir() { return stored(user); }
const str& js_dir() { return stored(js); }
