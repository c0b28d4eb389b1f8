// The system settings registry and the settings file.
//
// The name, default and cipher tables are built from the one list of
// core/setting_list.h; the values live in one array of the same length.
// Writes and side effects run on the control half under ctrl_run_mutex.
#include "system/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/encoding.h"
#include "core/escape.h"
#include "core/file.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "core/split_join.h"
#include "core/utf8.h"
#include "core/xml.h"
#include "db/db_table.h"
#include "db/read_record.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/listening_ports.h"
#include "system/audio_languages.h"
#include "system/failover.h"
#include "system/process.h"
#include "system/registry_store.h"

str settings_file_name("pbx.xml");
str program_path;
str legacy_record_start;
str legacy_record_end;
str legacy_mailbox_call;
bool legacy_record_settings_read = false;
bool replication_configured = false;

namespace {

struct setting_row {
    const char* name;  // empty for a reserved position
    const char* value;
    bool encrypted;
    bool super_admins;
};

constexpr setting_row rows[] = {
#define CALVORN_PLAIN_ROW(name, value) {#name, value, false, false},
#define CALVORN_SECRET_ROW(name, value) {#name, value, true, false},
#define CALVORN_SUPER_ADMINS_ROW(name, value) {#name, value, false, true},
#define CALVORN_RESERVED_ROW(index) {"", "", false, false},
    CALVORN_SETTINGS(CALVORN_PLAIN_ROW, CALVORN_SECRET_ROW, CALVORN_SUPER_ADMINS_ROW, CALVORN_RESERVED_ROW)
#undef CALVORN_PLAIN_ROW
#undef CALVORN_SECRET_ROW
#undef CALVORN_SUPER_ADMINS_ROW
#undef CALVORN_RESERVED_ROW
};
static_assert(sizeof rows / sizeof rows[0] == setting_count, "one row per setting");

// The settings file is read back by the same names, so no name may repeat.
constexpr bool names_are_unique() {
    for (int i = 0; i < setting_count; ++i) {
        if (rows[i].name[0] == 0) continue;
        for (int j = i + 1; j < setting_count; ++j) {
            const char* a = rows[i].name;
            const char* b = rows[j].name;
            while (*a && *a == *b) ++a, ++b;
            if (*a == *b) return false;
        }
    }
    return true;
}
static_assert(names_are_unique(), "setting names are unique");

str* values() {
    static no_destroy<str[setting_count]> v;
    return v.value;
}

registry_services& services() {
    static registry_services s;
    return s;
}

// Base64 in the settings file: a line break only after this many groups of
// four characters.
constexpr int base64_groups_per_line = 65536;

bool in_table(int index) { return index >= 0 && index < setting_count; }

bool is_reserved(int index) { return rows[index].name[0] == 0; }

// A fatal stop of the start-up, before anything is logged; the host's
// syslog keeps it too, so that a detached start does not fail silently.
[[noreturn]] void fatal_stop(const char* message) {
    fprintf(stderr, "%s\n", message);
    host_syslog_notice(str(message));
    exit_process(exit_start_refused);
}

void post(int index) {
    if (!services().post_setting) return;
    str value;
    ctrl_read_registry(index, value);
    services().post_setting(setting_name(index), value);
}

void set_table_persistent(const char* table, const str& value) {
    db_table* t = registry_table(str(table));
    if (t) t->set_persistent(value == "true");
}

std::vector<str> one_host(const str& host) { return std::vector<str>{host}; }

// `acme_url` changed: certificates for the system's address and for every
// domain's aliases, domains in ascending id order.
void order_all_certificates() {
    registry_services& s = services();
    if (!s.acme_create) return;
    const str& sys_adr = values()[setting_sys_adr];
    if (!sys_adr.empty()) s.acme_create(one_host(sys_adr));
    db_table* domains = registry_table(str("domains"));
    db_table* aliases = registry_table(str("domain_alias"));
    if (!domains) return;
    for (int id = domains->first(); id != 0; id = domains->next(id)) {
        std::vector<str> hosts;
        if (aliases) {
            for (int32_t alias : aliases->select(str("domain"), str(id, 0)))
                hosts.push_back(aliases->get(alias, str("name")));
        }
        s.acme_create(hosts);
    }
}

// The effect of a stored value; `old` is the value before.
void apply_side_effect(int index, const str& value, const str& old) {
    switch (static_cast<setting_id>(index)) {
        case setting_log_filename:
            set_log_file(value);
            return;
        case setting_log_length:
            set_log_length(value.to_int());
            return;
        case setting_log_duration:
            set_log_duration(value, false);
            return;
        case setting_log_keep:
            // The logging thread keeps its own copy of the number of days.
            set_log_keep(value.to_int());
            return;
        case setting_syslog_server_ip:
            set_syslog_server(value);
            return;
        case setting_write_cobjs_to_fs:
            set_table_persistent("cobjs", value);
            return;
        case setting_write_legs_to_fs:
            set_table_persistent("legs", value);
            return;
        case setting_ip_routing_list:
            update_ip_routing_list(value);
            return;
        case setting_thread_level: {
            str text(value);
            text += nul_str;
            apply_thread_level(text.c_str());
            return;
        }
        case setting_sys_adr:
            // No certificate is dropped or ordered for an empty name.
            if (!values()[setting_acme_url].empty()) {
                if (services().acme_delete && !old.empty()) services().acme_delete(one_host(old));
                if (services().acme_create && !value.empty()) services().acme_create(one_host(value));
            }
            return;
        case setting_acme_url:
            order_all_certificates();
            return;
        case setting_dns_server:
            set_dns_servers(value);
            return;
        case setting_tunnel_server:
            apply_tunnel_server();
            return;
        default:
            break;
    }
    int32_t category = log_category_of_setting(index);
    if (category >= 0) set_log_level(static_cast<log_category>(category), value);
}

// A working directory that does not give back what was written to it.
bool file_system_works() {
    str probe = random_alnum(10);
    str name("calvorn-test.txt");
    write_file(probe, name);
    str back = read_file(name, true);
    remove_file(name, true);
    return back == probe;
}

// Data that only the install's `random` can read: a row file of a table
// with enciphered columns, or the domains' next-id file that every database
// has.  What was found (a path), empty for none.
str enciphered_database_file() {
    str row = stored_enciphered_row_file();
    if (!row.empty()) return row;
    str domains_index("domains/index.txt");
    return read_file(domains_index, true).empty() ? str() : domains_index;
}

// The stop of a start whose settings file cannot be used as a whole: the
// file is left as it is, nothing of it is taken.
[[noreturn]] void settings_file_stop(const str& what) {
    str line("FATAL: Cannot read initialization file %s: %s", format_arg_str(settings_file_name), format_arg_str(what));
    line += nul_str;
    fatal_stop(line.c_str());
}

// Draws the install's secret and writes the first settings file.
void draw_random() {
    ctrl_write_registry(setting_random, base64_encode(random_bytes(16), base64_groups_per_line), true);
}

void first_start() {
    if (!file_system_works()) fatal_stop("FATAL: File system access failed");
    // A database without its settings file: its enciphered columns would be
    // lost with a new `random`.
    str found = enciphered_database_file();
    if (!found.empty())
        settings_file_stop(str("it is missing or empty, but the database exists (%s)", format_arg_str(found)));
    draw_random();
}

}  // namespace

str settings_file_problem(const str& text) {
    str problem = xml_document_problem(text);
    if (!problem.empty()) return problem;
    xml_node root(text, 1);
    if (!(root.name() == "pbx-config"))
        return str("its root element is <%s>, not <pbx-config>", format_arg_str(root.name()));
    return str();
}

str read_settings_text(const str& text) {
    xml_node root(text, 1);
    std::vector<int> enciphered;
    str holding_secret;
    str content = root.content();
    while (!content.empty()) {
        str element = xml_next_element(content);
        if (element.empty()) break;
        xml_node child(element, 1);
        str name = child.name();
        if (name.empty()) continue;
        int index = setting_index(name);
        if (index >= setting_count) {
            if (name == "record_start") {
                legacy_record_start = child.text();
                legacy_record_settings_read = true;
            } else if (name == "record_end") {
                legacy_record_end = child.text();
                legacy_record_settings_read = true;
            } else if (name == "mailbox_call") {
                legacy_mailbox_call = child.text();
            }
            continue;
        }
        values()[index] = child.text();
        if (child.attribute(str("encrypted")) == "true") enciphered.push_back(index);
    }
    // The key comes from `random`, which may stand anywhere in the file.
    for (int index : enciphered) {
        str stored = base64_decode(values()[index]);
        // Past its IV the value holds enciphered bytes.
        if (holding_secret.empty() && stored.length() > 16) holding_secret = str(rows[index].name);
        values()[index] = decrypt_value(stored);
    }
    return holding_secret;
}

namespace {

// Reads an existing settings file, or stops the start when it cannot be
// used as a whole.  A file without `random` gets one, unless something
// enciphered under the lost one exists: a value of the file itself, or a
// row of a table with enciphered columns.
void load_settings_file(const str& file) {
    // Editors may put a UTF-8 byte-order mark in front.
    str text = file.left(3) == "\xef\xbb\xbf" ? file.mid(3) : file;
    str problem = settings_file_problem(text);
    if (!problem.empty()) settings_file_stop(problem);
    str enciphered_setting = read_settings_text(text);
    if (!base64_decode(values()[setting_random]).empty()) return;
    str found = enciphered_setting.empty() ? enciphered_database_file()
                                           : str("the setting %s", format_arg_str(enciphered_setting));
    if (!found.empty())
        settings_file_stop(str("it holds no random, the key of the enciphered values in %s", format_arg_str(found)));
    draw_random();
}

// Every byte that XML readers refuse in text (bytes that begin no
// well-formed UTF-8 character, control characters other than tab, line
// feed and carriage return) becomes U+FFFD, so that the file stays XML and
// reads back as it was written.
str xml_safe_text(const str& text) {
    std::string_view v = text.view();
    auto refused = [](const uint8_t* p, int left) {
        return utf8_sequence_length(p, left) == 0 || (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r');
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.data());
    const int n = static_cast<int>(v.size());
    int i = 0;
    while (i < n && !refused(bytes + i, n - i)) i += utf8_sequence_length(bytes + i, n - i);
    if (i == n) return text;
    str out = text.left(i);
    while (i < n) {
        if (refused(bytes + i, n - i)) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        int k = utf8_sequence_length(bytes + i, n - i);
        out.append(v.data() + i, k);
        i += k;
    }
    return out;
}

}  // namespace

str settings_file_text() {
    str out("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>");
    for (int i = 0; i < setting_count; ++i) {
        if (is_reserved(i)) continue;
        const char* name = rows[i].name;
        str value = values()[i];
        out += '<';
        out += name;
        if (rows[i].encrypted) {
            out += " encrypted=\"true\"";
            value = base64_encode(encrypt_value(value), base64_groups_per_line);
        } else {
            value = xml_escape(xml_safe_text(value));
        }
        if (value.empty()) {
            out += "/>";
            continue;
        }
        out += '>';
        out += value;
        out += "</";
        out += name;
        out += '>';
    }
    out += "</pbx-config>";
    return out;
}

void registry_store(int index, const str& value) {
    if (in_table(index)) values()[index] = value;
}

db_table* registry_table(const str& name) {
    auto lookup = services().table_by_name;
    return lookup ? lookup(name) : nullptr;
}

void init_settings() {
    // A reload must not move the legacy values of an earlier file again.
    legacy_record_start.clear();
    legacy_record_end.clear();
    legacy_mailbox_call.clear();
    legacy_record_settings_read = false;
    for (int i = 0; i < setting_count; ++i)
        if (rows[i].value[0] != 0) values()[i] = rows[i].value;
    str text = read_file(settings_file_name, true);
    if (!text.empty()) {
        load_settings_file(text);
    } else if (path_exists(settings_file_name)) {
        // An empty file is a first start; one that cannot be read is not.
        int32_t size = 0, mtime = 0;
        str probe;
        if (!read_file_part(settings_file_name, 0, 1, size, mtime, probe))
            settings_file_stop(str("it cannot be opened"));
        if (size > 0) settings_file_stop(str("it cannot be read"));
        first_start();
    } else {
        first_start();
    }
    scan_audio_languages();
    replication_configured = !values()[setting_replication_server].empty();
    set_replication_mode(replication_configured);
}

int setting_index(const str& name) {
    if (name.empty()) return setting_count;
    for (int i = 0; i < setting_count; ++i)
        if (!is_reserved(i) && name.equals_nocase(rows[i].name)) return i;
    return setting_count;
}

str setting_name(int index) { return in_table(index) ? str(rows[index].name) : str(); }

bool is_encrypted_setting(int index) { return in_table(index) && rows[index].encrypted; }

bool is_super_admin_setting(int index) { return in_table(index) && rows[index].super_admins; }

void ctrl_read_registry(int index, str& out) {
    srv_run_mutex.must_not_own("ctrl_read_registry", index);
    if (!in_table(index)) {
        out.clear();
        return;
    }
    out = index == setting_codec_preference ? codec_preference_list() : values()[index];
    if (reading_open()) note_setting_read(index, out);
}

str ctrl_read_registry(int index) {
    str value;
    ctrl_read_registry(index, value);
    return value;
}

str ctrl_read_registry_raw(int index) {
    str value = in_table(index) ? values()[index] : str();
    if (reading_open()) note_setting_read(index, value);
    return value;
}

bool still_current(const read_record& record) {
    for (const auto& [id, stamp] : record.tables)
        if (memory_table(id).change_stamp() != stamp) return false;
    for (const auto& [index, value] : record.settings) {
        str now;
        if (in_table(index)) now = index == setting_codec_preference ? codec_preference_list() : values()[index];
        if (!(now == value)) return false;
    }
    return !record.empty();
}

void ctrl_write_registry(int index, const str& value, bool save) {
    ctrl_run_mutex.must_own("ctrl_write_registry", index);
    if (!in_table(index) || is_reserved(index)) return;
    str& stored = values()[index];
    if (!(stored == value) || index == setting_log_duration) {
        str old = stored;
        stored = value;
        apply_side_effect(index, value, old);
        // The files switches of the call-object and leg tables.
        schema_setting_changed(index, value);
    }
    if (save) save_settings();
    post(index);
}

void ctrl_write_setting(int index, const str& value) {
    ctrl_run_mutex.must_own("ctrl_write_setting", index);
    if (!in_table(index) || is_reserved(index)) return;
    values()[index] = value;
    post(index);
}

void save_settings() {
    if (failover_standby_guard()) return;
    if (values()[setting_random].empty()) return;
    // The file stays XML: bytes that are no text are written as U+FFFD, and
    // the value reads back changed, so the log names each setting it hits.
    for (int i = 0; i < setting_count; ++i) {
        if (is_reserved(i) || rows[i].encrypted) continue;
        const str& value = values()[i];
        if (!(xml_safe_text(value) == value))
            log_message(log_category::general, 2, "Setting %s is not UTF-8 text: saved with U+FFFD for its bad bytes",
                        format_arg_cstr(rows[i].name));
    }
    if (!write_file_mode(settings_file_text(), settings_file_name, 0600)) restore_settings_file();
}

void restore_settings_file() {
    const str file = read_file(settings_file_name, true);
    const str text = file.left(3) == "\xef\xbb\xbf" ? file.mid(3) : file;
    if (text.empty() || !settings_file_problem(text).empty()) return;
    // The file's values, read over a copy of the current ones.
    std::vector<str> now(values(), values() + setting_count);
    read_settings_text(text);
    std::vector<str> stored(values(), values() + setting_count);
    std::copy(now.begin(), now.end(), values());
    for (int i = 0; i < setting_count; ++i)
        if (!is_reserved(i) && !(now[i] == stored[i])) ctrl_write_registry(i, stored[i], false);
    log_message(log_category::general, 4, "The settings are back as %s holds them", format_arg_str(settings_file_name));
}

void post_all_settings() {
    registry_services& s = services();
    if (s.post_setting) {
        for (int i = 0; i < setting_count; ++i)
            if (!is_reserved(i)) post(i);
        s.post_setting(str("finished"), str("true"));
    }
    db_table* domains = registry_table(str("domains"));
    if (!domains || !s.post_sip_filter) return;
    for (int id = domains->first(); id != 0; id = domains->next(id))
        s.post_sip_filter(id, domains->get(id, str("log_level")));
}

str codec_preference_list() {
    str out;
    for (const str& word : split_words(values()[setting_codec_preference], ' ')) {
        str w = word.to_lower();
        str entry;
        if (w.is_integer() || w == "ilbc" || w == "opus") {
            entry = w;
        } else if (w == "ulaw") {
            entry = "0";
        } else if (w == "alaw") {
            entry = "8";
        } else if (w == "gsm") {
            entry = "3";
        } else if (w == "g729") {
            entry = "18";
        } else if (w == "g726") {
            entry = "2";
        } else if (w == "g722") {
            entry = "9";
        } else if (w == "l16") {
            entry = "10";
        } else {
            continue;
        }
        if (!out.empty()) out += ' ';
        out += entry;
    }
    return out;
}

registry_services& registry_services_to_install() { return services(); }

db_table* memory_table_by_name(const str& name) { return is_table_name(name) ? &table_by_name(name) : nullptr; }

void reset_registry_for_test() {
    for (int i = 0; i < setting_count; ++i) values()[i].clear();
    services() = registry_services();
    legacy_record_start.clear();
    legacy_record_end.clear();
    legacy_mailbox_call.clear();
    legacy_record_settings_read = false;
    replication_configured = false;
}
