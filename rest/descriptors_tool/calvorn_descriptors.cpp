// calvorn_descriptors: prints, as one JSON object on standard output, the
// descriptors of the settings that the browser client's forms are
// generated from, taken from the tables the server itself uses:
//
//   "settings"       every system setting in registry order, with its
//                    default (core/setting_list.h)
//   "tables"         the columns of the domain, account, trunk and
//                    emergency-location tables
//                    (db/schema_tables.cpp)
//   "domain_config"  the columns /rest/domain/{d}/config answers and writes
//   "system_only_domain_columns"  the domain columns only a system
//                    administrator writes (accounts/domain_columns.h)
//   "user_settings"  the account columns of user_settings, split by who
//                    writes them (rest/user_setting_columns.h)
//   "trunk_defaults" the values empty trunk columns are answered with
//   "permissions"    the words a permission group grants, each
//                    {"name","default"} with "default" "true" for the
//                    names granted without a group (db/permission_names.h)
//   "log_level_words"   the categories of a domain's log levels
//                    (web/maintenance_forms.h)
//   "star_code_columns" the domain's star-code columns in the order of
//                    /rest/user/{u}/starcodes (rest/user_star_codes.h)
//
// Each descriptor is {"name","kind","default"}: "kind" is "secret" for a
// value the server keeps enciphered or answers only as stored (such a
// field is write-only in the client), else "switch" for a default of
// "true" or "false", "number" for a whole-number default, "text"
// otherwise; a column the code gives no default has none.  Screens group
// and label the descriptors; they never list setting names of their own.
//
// The build runs it beside calvorn_archive and puts its output into the
// data archive as "js/client/descriptors.json".  A new section is one row
// of `sections` below.
//
//   calvorn_descriptors > descriptors.json
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "accounts/domain_columns.h"
#include "core/setting_list.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/domain_config.h"
#include "rest/domain_trunks.h"
#include "rest/user_setting_columns.h"
#include "rest/user_star_codes.h"
#include "web/maintenance_forms.h"

namespace {

std::string json_string(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool is_whole_number(const char* text) {
    if (*text == '-') ++text;
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

const char* kind_of(bool secret, const char* default_value) {
    if (secret) return "secret";
    if (!default_value) return "text";
    if (std::string(default_value) == "true" || std::string(default_value) == "false") return "switch";
    return is_whole_number(default_value) ? "number" : "text";
}

std::string descriptor(const char* name, bool secret, const char* default_value) {
    std::string out = "{\"name\":" + json_string(name) + ",\"kind\":" + json_string(kind_of(secret, default_value));
    if (default_value) out += ",\"default\":" + json_string(default_value);
    return out + "}";
}

std::string joined(const std::vector<std::string>& items, const char* open, const char* close) {
    std::string out = open;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n " : "\n ") + items[i];
    return out + "\n" + close;
}

template <size_t N>
std::string name_list(const char* const (&names)[N]) {
    std::vector<std::string> items;
    for (const char* name : names) items.push_back(json_string(name));
    return joined(items, "[", "]");
}

struct setting_entry {
    const char* name;
    const char* value;
    bool enciphered;
};
constexpr setting_entry setting_entries[] = {
#define CALVORN_DESCRIBED(name, value) {#name, value, false},
#define CALVORN_DESCRIBED_SECRET(name, value) {#name, value, true},
#define CALVORN_DESCRIBED_RESERVED(index) {nullptr, nullptr, false},
    CALVORN_SETTINGS(CALVORN_DESCRIBED, CALVORN_DESCRIBED_SECRET, CALVORN_DESCRIBED_RESERVED)
#undef CALVORN_DESCRIBED
#undef CALVORN_DESCRIBED_SECRET
#undef CALVORN_DESCRIBED_RESERVED
};

std::string settings() {
    std::vector<std::string> items;
    // The super administrator's password is kept as its digest and never
    // answered: write-only like the enciphered ones.
    for (const setting_entry& s : setting_entries)
        if (s.name) items.push_back(descriptor(s.name, s.enciphered || std::string(s.name) == "pw_pass", s.value));
    return joined(items, "[", "]");
}

// The tables whose columns forms are made of: the domain, every account
// kind, the trunks, the administrators, the emergency locations and the
// address book's entries.
constexpr table_id described_tables[] = {
    table_id::domains, table_id::users,      table_id::extensions,  table_id::attendants, table_id::callingcards,
    table_id::hunts,   table_id::hoots,      table_id::srvflags,    table_id::ivrnodes,   table_id::alerts,
    table_id::acds,    table_id::conferences, table_id::orbits,     table_id::colines,    table_id::trunks,
    table_id::admins,  table_id::locations, table_id::adrbook};

const char* trunk_default(const char* column) {
    for (const trunk_column_default& d : trunk_defaults)
        for (const char* name : d.columns)
            if (std::string(name) == column) return d.value;
    return nullptr;
}

std::string tables() {
    std::vector<std::string> items;
    for (table_id id : described_tables) {
        const table_decl& table = table_declaration(id);
        std::vector<std::string> columns;
        for (const column_decl& c : table.columns)
            columns.push_back(descriptor(c.name, (c.flags & column_encrypted) != 0,
                                         id == table_id::trunks ? trunk_default(c.name) : nullptr));
        items.push_back(json_string(table.name) + ":" + joined(columns, "[", "]"));
    }
    return joined(items, "{", "}");
}

std::string user_settings() {
    const std::vector<std::string> items = {
        "\"shown_user_columns\":" + name_list(shown_user_columns),
        "\"shown_extension_columns\":" + name_list(shown_extension_columns),
        "\"admin_user_columns\":" + name_list(admin_user_columns),
        "\"admin_extension_columns\":" + name_list(admin_extension_columns),
        "\"bound_account_columns\":" + name_list(bound_account_columns),
    };
    return joined(items, "{", "}");
}

std::string trunk_default_list() {
    std::vector<std::string> items;
    for (const trunk_column_default& d : trunk_defaults)
        for (const char* name : d.columns) items.push_back(descriptor(name, false, d.value));
    return joined(items, "[", "]");
}

std::string permission_list() {
    std::vector<std::string> items;
    for (const permission_name& p : permission_names)
        items.push_back("{\"name\":" + json_string(p.word) +
                        ",\"default\":" + json_string(p.by_default ? "true" : "false") + "}");
    return joined(items, "[", "]");
}

// The words of a domain's log levels, in the log form's order.
std::string log_level_list() {
    std::vector<std::string> items;
    std::string word;
    for (const char* p = log_level_words;; ++p) {
        if (*p && *p != ' ') {
            word += *p;
            continue;
        }
        if (!word.empty()) items.push_back(json_string(word.c_str()));
        word.clear();
        if (!*p) break;
    }
    return joined(items, "[", "]");
}

struct section {
    const char* name;
    std::string (*print)();
};
const section sections[] = {
    {"settings", settings},
    {"tables", tables},
    {"domain_config", [] { return name_list(domain_config_columns); }},
    {"system_only_domain_columns", [] { return name_list(system_admin_domain_columns); }},
    {"user_settings", user_settings},
    {"trunk_defaults", trunk_default_list},
    {"permissions", permission_list},
    {"log_level_words", log_level_list},
    {"star_code_columns", [] { return name_list(star_code_columns); }},
};

}  // namespace

int main() {
    std::vector<std::string> items;
    for (const section& s : sections) items.push_back(json_string(s.name) + ":" + s.print());
    const std::string text = joined(items, "{", "}") + "\n";
    return fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
