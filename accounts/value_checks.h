// The one judge of the values handed in for the columns of tables and for
// the system settings, asked before anything of a request is stored: a
// value is judged by the form that its column's or setting's descriptor
// names (the rows the browser client's forms are made from,
// rest/descriptors_tool/described_fields.h, checked by core/value_forms.h),
// so the server refuses exactly what the client's forms refuse.  Every
// path that stores typed values asks it: the REST settings, lists and
// numbers, the classic forms, the CSV import, the domain import and SOAP.
// A refusal names the word of the form ("not_number", "too_large",
// "not_host_port", ...) and the member, which a REST answer gives as 400
// {"error":WORD,"name":MEMBER}.
//
// The settings that name a file the server writes or a host it contacts
// (system/target_settings.h) are judged by who sets them as well: unless
// the caller says the super administrator sets them (`value_setter`), a
// new value the rule for the tiers below refuses is refused with its word
// ("target_file", "target_host"); the value stored already (in the row
// the setter names, or the setting) passes, whoever set it.  A path that
// does not say is judged.
//
// The descriptors belong to the REST folder, which fills the services at
// start; while they are empty (a folder's own tests) every value passes.
//
// Hazards: none; pure lookups.  Callers bound what they hand in (a
// request's size).
#pragma once

#include <map>

#include "core/json.h"
#include "core/str.h"
#include "db/schema.h"

struct value_check_services {
    // The word refusing the value for the column or setting, "" when it may
    // be stored (also for a column or setting without a descriptor).
    const char* (*column_problem)(table_id table, const str& column, const str& value) = nullptr;
    const char* (*setting_problem)(const str& name, const str& value) = nullptr;
    // The same for a value of a plug-and-play parameter, by the form its
    // description declares ("" for a parameter without one).
    const char* (*parameter_problem)(const str& name, const str& value) = nullptr;
    // For a column whose form another column of its row decides (a caller
    // key's argument, by the key's action): that column's name; null for
    // any other.  And the word refusing the value when that column holds
    // `action`.
    const char* (*action_column)(table_id table, const str& column) = nullptr;
    const char* (*action_problem)(table_id table, const str& column, const str& value, const str& action) = nullptr;
};
value_check_services& value_check_services_to_install();

// Who hands in the values: the super administrator or a lower tier, and
// the row they go to (a "domains" row, an account for the account
// settings; 0 for a new one).
struct value_setter {
    bool super_admin = false;
    int32_t row = 0;
};

struct value_refusal {
    const char* word = "";
    str name;
    bool refused() const { return *word != 0; }
};

const char* refused_column_value(table_id table, const str& column, const str& value, const value_setter& setter = {});
const char* refused_setting_value(const str& name, const str& value, const value_setter& setter = {});
const char* refused_parameter_value(const str& name, const str& value);
// The first string member of the JSON object that the table's column of
// its name refuses (members of other types are stored as empty, and pass).
value_refusal refused_members(table_id table, const json_value& object, const value_setter& setter = {});
// A setting of an account: judged by the column of the account's kind
// table (its name, "extensions"), or, where that has none, of "users"; an
// extension's "mac" (its phones' addresses) as MAC addresses.
const char* refused_account_value(const str& kind, const str& column, const str& value, const value_setter& setter = {});
// The same for each string member of the object.
value_refusal refused_account_members(const str& kind, const json_value& object, const value_setter& setter = {});
// The first column of the table's row, as it will be once `values` are
// written over the stored row (0: a new row), whose form another column
// decides and which that column refuses; a column is judged when it or
// the column deciding its form is written (a caller key's action changed
// alone judges the key's stored argument).  refused_members,
// refused_account_members and refused_parameters judge their values so.
value_refusal refused_by_action(table_id table, int32_t row, const std::map<str, str>& values);
// The same for the values of an account's settings: those of columns of
// its kind's row (`account` 0: a new account).
value_refusal refused_account_by_action(const str& kind, int32_t account, const std::map<str, str>& values);
// The first parameter (a form's, by column name) that the table refuses.
value_refusal refused_parameters(table_id table, const std::map<str, str>& params, const value_setter& setter = {});
// The first member that the system settings of its name refuse.
value_refusal refused_settings(const json_value& object, const value_setter& setter = {});
// For a path that answers no JSON (a classic form, an import, SOAP):
// whether there is a refusal, logged (WEBSERVER, level 2, the domain's
// log) with what refused it.
bool logged_refusal(const value_refusal& refusal, int32_t domain, const char* what);
