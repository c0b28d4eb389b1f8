#include "accounts/value_checks.h"

#include "core/log.h"
#include "core/value_forms.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

value_check_services vc_services;

// The table of the kind's name; "users" for a name no table has.
table_id kind_table(const str& kind) {
    const auto tables = schema_declarations();
    for (size_t i = 0; i < tables.size(); ++i)
        if (kind == tables[i].name) return static_cast<table_id>(i);
    return table_id::users;
}

}  // namespace

value_check_services& value_check_services_to_install() { return vc_services; }

const char* refused_column_value(table_id table, const str& column, const str& value, const value_setter& setter) {
    if (const char* word = vc_services.column_problem ? vc_services.column_problem(table, column, value) : ""; *word)
        return word;
    if (setter.super_admin || (setter.row != 0 && memory_table(table).get(setter.row, column) == value)) return "";
    if (table == table_id::domains) return refused_target(target_level::domain, column, value);
    if (table == table_id::users || table == table_id::extensions)
        return refused_target(target_level::account, column, value);
    return "";
}

const char* refused_setting_value(const str& name, const str& value, const value_setter& setter) {
    if (const char* word = vc_services.setting_problem ? vc_services.setting_problem(name, value) : ""; *word)
        return word;
    if (setter.super_admin || ctrl_read_registry(setting_index(name)) == value) return "";
    return refused_target(target_level::system, name, value);
}

const char* refused_parameter_value(const str& name, const str& value) {
    return vc_services.parameter_problem ? vc_services.parameter_problem(name, value) : "";
}

value_refusal refused_members(table_id table, const json_value& object, const value_setter& setter) {
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string)
            if (const char* word = refused_column_value(table, name, member.string_ref(), setter); *word)
                return {word, name};
    return {};
}

const char* refused_account_value(const str& kind_name, const str& column, const str& value, const value_setter& setter) {
    // An extension's phones, bound by address (accounts/mac_binding.h): an
    // address the binding could not take would be dropped in silence.
    if (kind_name == "extensions" && column == "mac") return mac_problem(value, true);
    const table_id kind = kind_table(kind_name);
    // The account's kind row holds its columns; "users" the rest.
    const bool in_kind = memory_table(kind).column_index(column) >= 0;
    const value_setter in_row{setter.super_admin, in_kind && setter.row != 0
                                                      ? memory_table(table_id::users).get(setter.row, str("id")).to_int()
                                                      : setter.row};
    return refused_column_value(in_kind ? kind : table_id::users, column, value, in_row);
}

value_refusal refused_account_members(const str& kind, const json_value& object, const value_setter& setter) {
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string)
            if (const char* word = refused_account_value(kind, name, member.string_ref(), setter); *word)
                return {word, name};
    return {};
}

value_refusal refused_parameters(table_id table, const std::map<str, str>& params, const value_setter& setter) {
    for (const auto& [name, value] : params)
        if (const char* word = refused_column_value(table, name, value, setter); *word) return {word, name};
    return {};
}

value_refusal refused_settings(const json_value& object, const value_setter& setter) {
    for (const auto& [name, member] : object.members())
        if (member.type() == json_type::string)
            if (const char* word = refused_setting_value(name, member.string_ref(), setter); *word)
                return {word, name};
    return {};
}

bool logged_refusal(const value_refusal& refusal, int32_t domain, const char* what) {
    if (!refusal.refused()) return false;
    log_domain_message(log_category::webserver, 2, domain, "%s: %s refused (%s), nothing stored", format_arg_cstr(what),
                       format_arg_str(refusal.name), format_arg_cstr(refusal.word));
    return true;
}
