#include "web/classic/account_csv.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/password_rules.h"
#include "accounts/registration_rows.h"
#include "accounts/value_checks.h"
#include "core/csv_text.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "accounts/account_change_services.h"
#include "web/classic/account_forms.h"
#include "web/http/web_sessions.h"

namespace {

// The header and the records after it, read with the header's separator.
struct csv_reader {
    str text;
    char separator;
    std::vector<str> columns;
    int32_t line = 1;       // where the record read last begins
    int32_t next_line = 1;  // where the next one begins

    csv_reader(const str& csv, bool trim_names) : text(csv), separator(csv_detect_separator(csv)) {
        str header = take_record();
        while (!header.empty()) {
            str name = csv_next_field(header, separator);
            columns.push_back(trim_names ? name.trim_set(str(" \t\r\n")) : name);
        }
    }
    // The fields of the next record by position (missing ones empty); false
    // at the end of the text.  `blank` tells a record without any text.
    bool next(std::vector<str>& fields, bool& blank) {
        if (text.empty()) return false;
        str record = take_record();
        blank = record.empty();
        fields.assign(columns.size(), str());
        for (size_t i = 0; i < columns.size() && !record.empty(); ++i) fields[i] = csv_next_field(record, separator);
        return true;
    }
    // The next record, with the line it begins on; a quoted field may
    // hold line breaks, so the lines are counted in what was taken.
    str take_record() {
        str before = text;
        str record = csv_next_record(text);
        line = next_line;
        std::string_view taken = before.view().substr(0, static_cast<size_t>(before.length() - text.length()));
        for (char ch : taken) next_line += ch == '\n';
        return record;
    }
    str field(const std::vector<str>& fields, const char* column) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == column) return fields[i];
        return str();
    }
    // A header names at least one of the columns every line needs.
    bool has_header() const {
        for (const str& column : columns)
            if (column == "type" || column == "alias") return true;
        return false;
    }
};

const std::vector<csv_line_error> no_header{{1, str("no_header")}};

// The refusal of the record's first password or PIN that the policy
// refuses and that would change what the account holds (`account` 0: a new
// one, whose empty fields store nothing); empty when none.
const char* weak_field(const csv_reader& csv, const std::vector<str>& fields, int32_t account) {
    for (const char* column : {"password", "web_pass", "mb_pin"}) {
        const str value = csv.field(fields, column);
        const bool given = std::find(csv.columns.begin(), csv.columns.end(), str(column)) != csv.columns.end();
        if (!given || (account == 0 ? value.empty() : get_account_setting(account, str(column)) == value)) continue;
        if (const char* word = weak_secret(str(column), value); *word) return word;
    }
    return nullptr;
}

// The first field of the line whose value has the wrong form for its
// column (accounts/value_checks.h).
value_refusal wrong_field(const csv_reader& csv, const std::vector<str>& fields, const str& kind) {
    for (size_t i = 0; i < csv.columns.size() && i < fields.size(); ++i)
        if (const char* word = refused_account_value(kind, csv.columns[i], fields[i]); *word)
            return {word, csv.columns[i]};
    std::map<str, str> values;
    for (size_t i = 0; i < csv.columns.size() && i < fields.size(); ++i) values[csv.columns[i]] = fields[i];
    return refused_account_by_action(kind, 0, values);
}

// The header's columns that none of the kinds (table names) could store.
void warn_unknown_columns(const csv_reader& csv, const std::set<str>& kinds, std::vector<csv_line_error>& out) {
    db_table& users = memory_table(table_id::users);
    for (const str& column : csv.columns) {
        if (column == "type" || column == "alias" || users.column_index(column) >= 0) continue;
        bool stored = false;
        for (const str& kind : kinds) stored = stored || table_by_name(kind).column_index(column) >= 0;
        if (!stored) out.push_back({1, str("unknown_column"), column, true});
    }
}

str session_property(const http_session& session, const char* name) {
    auto it = session.properties.find(str(name));
    return it == session.properties.end() ? str() : it->second;
}

// The columns that tie an account to its domain, kind row and names: a
// CSV line never moves an account into another domain or onto another
// account's row.
bool is_identity_column(const str& column) {
    return column == "type" || column == "alias" || column == "domain" || column == "id";
}

// A users column: "dial_plan" by the plan's name; the e-mail map follows a
// change of "sani".
void write_users_column(int32_t account, const str& column, const str& value) {
    str stored = value;
    if (column == "dial_plan") stored = str(memory_table(table_id::dial_plan).find(str("name"), value), 0);
    memory_table(table_id::users).set(account, column, stored, db_write::notify);
    if (column == "sani" && account_change_services_to_install().rebuild_email_account_map)
        account_change_services_to_install().rebuild_email_account_map();
}

// Every column but "type" and "alias", in header order: a users column,
// else a column of the kind's row (extensions through the setting writer
// when `checked`).
void write_columns(const csv_reader& csv, const std::vector<str>& fields, int32_t account, const str& kind,
                   int32_t kind_row, bool checked) {
    db_table& users = memory_table(table_id::users);
    db_table& rows = table_by_name(kind);
    for (size_t i = 0; i < csv.columns.size(); ++i) {
        const str& column = csv.columns[i];
        if (is_identity_column(column)) continue;
        if (users.column_index(column) >= 0) {
            write_users_column(account, column, fields[i]);
        } else if (rows.column_index(column) >= 0) {
            if (checked && kind == "extensions") set_account_settings(account, column, fields[i]);
            else rows.set(kind_row, column, fields[i], db_write::notify);
        }
    }
}

}  // namespace

std::vector<csv_line_error> create_accounts_from_csv(const str& text, http_session& session, int32_t& created) {
    csv_reader csv(text, true);
    created = 0;
    if (!csv.has_header()) return no_header;
    std::vector<csv_line_error> errors;
    std::set<str> kinds;
    std::vector<str> fields;
    bool blank = false;
    while (csv.next(fields, blank)) {
        if (blank) continue;
        str kind = csv.field(fields, "type");
        if (is_table_name(kind)) kinds.insert(kind);
        std::vector<str> names;
        for (const str& name : split_words(csv.field(fields, "alias"), ' ')) names.push_back(name);
        if (kind.empty() || names.empty()) {
            errors.push_back({csv.line, str(kind.empty() ? "invalid_user_type" : "no_username")});
            continue;
        }
        if (const char* weak = kind == "extensions" ? weak_field(csv, fields, 0) : nullptr) {
            errors.push_back({csv.line, str(weak)});
            continue;
        }
        if (const value_refusal wrong = wrong_field(csv, fields, kind); wrong.refused()) {
            errors.push_back({csv.line, str(wrong.word), wrong.name});
            continue;
        }
        str refusal;
        int32_t account = create_user_from_form(session, names, kind, &refusal);
        if (account == 0) errors.push_back({csv.line, refusal});
        if (account == 0 || !is_table_name(kind)) continue;
        ++created;
        db_table& rows = table_by_name(kind);
        int32_t row = rows.new_row(true);
        db_table& users = memory_table(table_id::users);
        if (kind == "extensions") users.set(account, str("epid"), new_unique_epid(), db_write::silent);
        users.set(account, str("id"), str(row, 0), db_write::notify);
        write_columns(csv, fields, account, kind, row, true);
    }
    warn_unknown_columns(csv, kinds, errors);
    return errors;
}

std::vector<csv_line_error> update_accounts_from_csv(const str& text, http_session& session) {
    int32_t domain = session_property(session, "domain").to_int();
    csv_reader csv(text, false);
    if (!csv.has_header()) return no_header;
    std::vector<csv_line_error> errors;
    std::set<str> kinds;
    std::vector<str> fields;
    bool blank = false;
    while (csv.next(fields, blank)) {
        if (blank || domain == 0) continue;
        str kind = csv.field(fields, "type");
        if (is_table_name(kind)) kinds.insert(kind);
        std::list<str> names = split_words(csv.field(fields, "alias"), ' ');
        if (kind.empty() || names.empty()) {
            errors.push_back({csv.line, str(kind.empty() ? "invalid_user_type" : "no_username")});
            continue;
        }
        // One error per line: its first name that could not be changed.
        const char* failure = nullptr;
        for (const str& name : names) {
            int32_t account = find_account(domain, name);
            if (account == 0) {
                log_domain_message(log_category::app, 5, domain, "Account %s not found in domain %s for the update",
                                   format_arg_str(name), format_arg_str(domain_name(domain)));
                if (!failure) failure = "user_not_found";
                continue;
            }
            db_table& users = memory_table(table_id::users);
            if (!is_table_name(kind) || !(users.get(account, str("type")) == kind)) {
                if (!failure) failure = "invalid_user_type";
                continue;
            }
            if (const char* weak = kind == "extensions" ? weak_field(csv, fields, account) : nullptr) {
                if (!failure) failure = weak;
                continue;
            }
            if (const value_refusal wrong = wrong_field(csv, fields, kind); wrong.refused()) {
                if (!failure) failure = wrong.word;
                continue;
            }
            write_columns(csv, fields, account, kind, users.get(account, str("id")).to_int(), false);
        }
        if (failure) errors.push_back({csv.line, str(failure)});
    }
    warn_unknown_columns(csv, kinds, errors);
    return errors;
}
