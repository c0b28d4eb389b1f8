// calvorn_descriptors: prints, as one JSON object on standard output, the
// descriptors of the settings that the browser client's forms are
// generated from, taken from the tables the server itself uses:
//
//   "settings"       every system setting in registry order, with its
//                    default (core/setting_list.h)
//   "tables"         the columns of the domain, account, call-object,
//                    trunk, dial-plan, administrator, emergency-location
//                    and address-book tables (db/schema_tables.cpp)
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
//                    (web/classic/maintenance_forms.h)
//   "star_code_columns" the domain's star-code columns in the order of
//                    /rest/user/{u}/starcodes (rest/user_star_codes.h)
//
// A setting's or column's descriptor is its row of described_fields.h:
// {"name","kind"} with, where the row has them, "default", "min", "max",
// "values" (a choice's), "unit" (a duration's), "account_kinds" (the
// kinds an account field offers), "languages" (the list a language field
// offers), "action" (the column whose value decides a "by_action"
// field's form), "multiple" (true: a blank-separated list of such values) and
// "or" (a word a number, duration or web address takes in place of its
// value).
// "kind" is one of the words of field_descriptor.h; "secret" is a value
// the server keeps enciphered, or a password, PIN or key that a form
// never shows (such a field is write-only in the client).  Screens group the descriptors and take
// their labels and help lines from the client's dictionary
// (client/src/fields/); they never list setting names of their own.
//
// The build runs it beside calvorn_archive and puts its output into the
// data archive as "js/client/descriptors.json".  A new section is one row
// of `sections` below.
//
//   calvorn_descriptors > descriptors.json
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "accounts/domain_columns.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/descriptors_tool/described_fields.h"
#include "rest/domain_config.h"
#include "rest/domain_trunks.h"
#include "rest/user_setting_columns.h"
#include "rest/user_star_codes.h"
#include "web/classic/maintenance_forms.h"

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

// The words of a list separated by `separator`, as a JSON list; with
// `keep_empty` an empty word is a value of its own (a choice's empty
// value), else runs of separators count as one.
std::string word_list(const char* text, char separator = ' ', bool keep_empty = false) {
    std::vector<std::string> items;
    std::string word;
    for (const char* p = text;; ++p) {
        if (*p && *p != separator) {
            word += *p;
            continue;
        }
        if (keep_empty || !word.empty()) items.push_back(json_string(word.c_str()));
        word.clear();
        if (!*p) break;
    }
    return joined(items, "[", "]");
}

// A descriptor; `default_value` is the row's own unless the server's
// tables give one (the settings' and the trunks' defaults).
std::string descriptor(const field_descriptor& d, const char* default_value) {
    std::string out = "{\"name\":" + json_string(d.name) + ",\"kind\":" + json_string(field_kind_word(d.kind));
    if (default_value) out += ",\"default\":" + json_string(default_value);
    if (d.min != field_descriptor::unbounded) out += ",\"min\":" + std::to_string(d.min);
    if (d.max != field_descriptor::unbounded) out += ",\"max\":" + std::to_string(d.max);
    if (d.values) out += ",\"values\":" + word_list(d.values, '|', true);
    if (d.unit) out += ",\"unit\":" + json_string(d.unit);
    if (d.of) out += (d.kind == field_kind::language ? ",\"languages\":" : ",\"account_kinds\":") + word_list(d.of);
    if (d.action) out += ",\"action\":" + json_string(d.action);
    if (d.multiple) out += ",\"multiple\":true";
    if (d.or_word) out += ",\"or\":" + json_string(d.or_word);
    return out + "}";
}

// The rows and the server's tables disagree only when a column or setting
// was added without its row, which the unit test names; the tool then
// prints nothing and fails the build.
[[noreturn]] void unmatched(const char* what, const char* name) {
    fprintf(stderr, "calvorn_descriptors: %s \"%s\" has no descriptor in its place\n", what, name ? name : "");
    exit(1);
}

std::string settings() {
    std::vector<std::string> items;
    std::span<const field_descriptor> rows = setting_fields();
    size_t row = 0;
    for (const named_setting& s : named_settings()) {
        if (row >= rows.size() || std::string(rows[row].name) != s.name) unmatched("setting", s.name);
        std::string d = descriptor(rows[row], *s.value || !rows[row].default_value ? s.value : rows[row].default_value);
        if (s.super_admins) d.insert(d.size() - 1, ",\"super_admins\":true");
        items.push_back(d);
        ++row;
    }
    if (row != rows.size()) unmatched("setting row", rows[row].name);
    return joined(items, "[", "]");
}

const char* trunk_default(const char* column) {
    for (const trunk_column_default& d : trunk_defaults)
        for (const char* name : d.columns)
            if (std::string(name) == column) return d.value;
    return nullptr;
}

std::string tables() {
    std::vector<std::string> items;
    for (const described_table& described : described_tables()) {
        const table_decl& table = table_declaration(described.id);
        if (described.fields.size() != table.columns.size()) unmatched("table", table.name);
        std::vector<std::string> columns;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const field_descriptor& d = described.fields[i];
            if (std::string(d.name) != table.columns[i].name) unmatched("column", table.columns[i].name);
            const char* fixed = described.id == table_id::trunks ? trunk_default(d.name) : nullptr;
            columns.push_back(descriptor(d, fixed ? fixed : d.default_value));
        }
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
        for (const char* name : d.columns)
            for (const field_descriptor& row : trunks_fields)
                if (std::string(row.name) == name) items.push_back(descriptor(row, d.value));
    return joined(items, "[", "]");
}

std::string permission_list() {
    std::vector<std::string> items;
    for (const permission_name& p : permission_names)
        items.push_back("{\"name\":" + json_string(p.word) +
                        ",\"default\":" + json_string(p.by_default ? "true" : "false") + "}");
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
    {"room_actions",
     [] {
         std::vector<std::string> items;
         for (const field_descriptor& d : room_action_fields()) items.push_back(descriptor(d, d.default_value));
         return joined(items, "[", "]");
     }},
    {"log_level_words", [] { return word_list(log_level_words); }},
    {"star_code_columns", [] { return name_list(star_code_columns); }},
};

}  // namespace

int main() {
    std::vector<std::string> items;
    for (const section& s : sections) items.push_back(json_string(s.name) + ":" + s.print());
    const std::string text = joined(items, "{", "}") + "\n";
    return fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
