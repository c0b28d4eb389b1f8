/*
 * Judges a value in two steps: its form, through the installed services, and then, for a setter
 * below the super administrator, the rule on targets. The functions that take a whole object or
 * map stop at the first refusal; those for table columns then ask refused_by_action about columns
 * whose form depends on another column. A result is a word, with "" for a pass, which is why the
 * callers test its first character. Nothing is stored here.
 */
#include "accounts/value_checks.h"

#include "core/log.h"
#include "core/value_forms.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

value_check_services vc_services;

// The table of the kind's name; "users" for a name no table has.
table_id kind_table(const str& kind) {
    // The position in schema_declarations is used as the table_id, so both must keep the same
    // order. The fallback to "users" also serves refused_account_by_action as the sign that the
    // name is no kind table.
    const auto tables = schema_declarations();
    for (size_t i = 0; i < tables.size(); ++i)
        if (kind == tables[i].name) return static_cast<table_id>(i);
    return table_id::users;
}

// The string members of the object, a null one as the empty text it
// stores.
std::map<str, str> text_members(const json_value& object) {
    std::map<str, str> values;
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string || member.type() == json_type::null)
            values[name] = member.type() == json_type::string ? member.string_ref() : str();
    return values;
}

// The account's row of its kind table; 0 for none.
int32_t kind_row(int32_t account) {
    return account != 0 ? memory_table(table_id::users).get(account, str("id")).to_int() : 0;
}

}  // namespace

value_check_services& value_check_services_to_install() { return vc_services; }

const char* refused_column_value(table_id table, const str& column, const str& value, const value_setter& setter) {
    // A service has to answer "" and not null for a pass, because the word's first character is
    // read at once. Without a service the form check passes, but the target rule below still
    // applies.
    if (const char* word = vc_services.column_problem ? vc_services.column_problem(table, column, value) : ""; *word)
        return word;
    // This lets a lower tier send back a whole form that holds a target the super administrator
    // set. Row 0 has no stored value to compare with, so every value for a new row is judged.
    if (setter.super_admin || (setter.row != 0 && memory_table(table).get(setter.row, column) == value)) return "";
    if (table == table_id::domains) return refused_target(target_level::domain, column, value);
    if (table == table_id::users || table == table_id::extensions)
        return refused_target(target_level::account, column, value);
    return "";
}

const char* refused_setting_value(const str& name, const str& value, const value_setter& setter) {
    if (const char* word = vc_services.setting_problem ? vc_services.setting_problem(name, value) : ""; *word)
        return word;
    // The form check has come first, so even an unchanged setting must still have a valid form.
    if (setter.super_admin || ctrl_read_registry(setting_index(name)) == value) return "";
    return refused_target(target_level::system, name, value);
}

const char* refused_parameter_value(const str& name, const str& value) {
    return vc_services.parameter_problem ? vc_services.parameter_problem(name, value) : "";
}

value_refusal refused_by_action(table_id table, int32_t row, const std::map<str, str>& values) {
    if (!vc_services.action_column || !vc_services.action_problem) return {};
    const db_table& stored = memory_table(table);
    // Gives a column as it will read after the write: the new value if there is one, else the
    // stored one, else empty for a new row.
    auto cell = [&](const str& column) {
        const auto written = values.find(column);
        if (written != values.end()) return written->second;
        return row != 0 && stored.exists(row) ? stored.get(row, column) : str();
    };
    for (int c = 0; c < stored.column_count(); ++c) {
        const str& column = stored.column_name(c);
        const char* action = vc_services.action_column(table, column);
        // When neither column of a pair is written the pair is skipped, so what is already stored
        // there cannot block a change to other columns.
        if (!action || (!values.count(column) && !values.count(str(action)))) continue;
        if (const char* word = vc_services.action_problem(table, column, cell(column), cell(str(action))); *word)
            return {word, column};
    }
    return {};
}

value_refusal refused_account_by_action(const str& kind_name, int32_t account, const std::map<str, str>& values) {
    const table_id kind = kind_table(kind_name);
    // refused_by_action reads the kind's own table, so the account id is first turned into the row
    // id held in the account's "id" column.
    return kind == table_id::users ? value_refusal{} : refused_by_action(kind, kind_row(account), values);
}

value_refusal refused_members(table_id table, const json_value& object, const value_setter& setter) {
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string)
            if (const char* word = refused_column_value(table, name, member.string_ref(), setter); *word)
                return {word, name};
    // The dependent columns are judged last, once each string member has passed on its own.
    return refused_by_action(table, setter.row, text_members(object));
}

const char* refused_account_value(const str& kind_name, const str& column, const str& value, const value_setter& setter) {
    // An extension's phones, bound by address (accounts/mac_binding.h): an
    // address the binding could not take would be dropped in silence.
    if (kind_name == "extensions" && column == "mac") return mac_problem(value, true);
    const table_id kind = kind_table(kind_name);
    // The account's kind row holds its columns; "users" the rest.
    const bool in_kind = memory_table(kind).column_index(column) >= 0;
    // setter.row is an account id here, while refused_column_value compares with a row of the
    // table it is given. For account 57 whose "id" is 12, a column of "extensions" is compared
    // with row 12 there, and a column found only in "users" with row 57.
    const value_setter in_row{setter.super_admin, in_kind ? kind_row(setter.row) : setter.row};
    return refused_column_value(in_kind ? kind : table_id::users, column, value, in_row);
}

value_refusal refused_account_members(const str& kind, const json_value& object, const value_setter& setter) {
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string)
            if (const char* word = refused_account_value(kind, name, member.string_ref(), setter); *word)
                return {word, name};
    // The account id is passed on as it is, since refused_account_by_action looks up the kind row
    // itself.
    return refused_account_by_action(kind, setter.row, text_members(object));
}

value_refusal refused_parameters(table_id table, const std::map<str, str>& params, const value_setter& setter) {
    // The map is walked in the order of the names, so with several bad parameters the one reported
    // is the first by name, not by its place in the form.
    for (const auto& [name, value] : params)
        if (const char* word = refused_column_value(table, name, value, setter); *word) return {word, name};
    return refused_by_action(table, setter.row, params);
}

value_refusal refused_settings(const json_value& object, const value_setter& setter) {
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string)
            if (const char* word = refused_setting_value(name, member.string_ref(), setter); *word)
                return {word, name};
    return {};
}

bool logged_refusal(const value_refusal& refusal, int32_t domain, const char* what) {
    // True means the caller must stop before storing. The log gets the member's name and the word,
    // not the refused value.
    if (!refusal.refused()) return false;
    log_domain_message(log_category::webserver, 2, domain, "%s: %s refused (%s), nothing stored", format_arg_cstr(what),
                       format_arg_str(refusal.name), format_arg_cstr(refusal.word));
    return true;
}
