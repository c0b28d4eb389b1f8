// The rows of field_descriptor.h for every table whose columns the
// browser client's forms show and for every system setting.
//
// A table's rows name each of its columns once, in the schema's order
// (db/schema_tables.cpp), and the settings' rows each setting once, in
// registry order (core/setting_list.h); the unit test
// (tests/rest/field_descriptors_test.cpp) fails on a column or setting
// without a row and on a row that names none.  Each group of tables keeps
// its rows in a file of its own: domain_fields.cpp, account_fields.cpp,
// call_object_fields.cpp, routing_fields.cpp, setting_fields.cpp; the
// text rows are listed, with their reasons, in free_text_fields.cpp.
#pragma once

#include <span>

#include "db/schema.h"
#include "rest/descriptors_tool/field_descriptor.h"

struct described_table {
    table_id id;
    std::span<const field_descriptor> fields;
};

// The described tables, in the order the descriptors print them.
std::span<const described_table> described_tables();

// The system settings' rows.
std::span<const field_descriptor> setting_fields();
// The rows of what the front desk's room commands take: the check-in's
// parameters (name, e-mail, dial plan, credit) and the wake-up time.
std::span<const field_descriptor> room_action_fields();
const field_descriptor* described_room_action(const str& name);

// Every named system setting in registry order, with its default,
// whether the settings file keeps it enciphered and whether only the super
// administrator writes it (core/setting_list.h).
struct named_setting {
    const char* name;
    const char* value;
    bool enciphered;
    bool super_admins;
};
std::span<const named_setting> named_settings();

// The row of a column of a described table, of a system setting; null
// when there is none.
const field_descriptor* described_column(table_id table, const str& column);
const field_descriptor* described_setting(const str& name);

// What is wrong with a value typed for the field, by its kind, as the
// browser client's form judges it (client/src/kit/fields.js): a number
// or a duration within its bounds, a period, times of a day, a number to
// dial, e-mail addresses, networks, a host and port (or a list of them),
// ports, IP addresses, a web address, MAC addresses, a date, an amount of
// money, a DSCP value, a decimal number, a host name, a schedule, levels
// by name; the word of core/value_forms.h, or "not_choice"
// for a value none of a choice's; "" when nothing is or the kind has no
// form (a text, a switch, a name of the domain's lists) or is judged with
// its row (an action's argument: described_action_problem).
const char* described_value_problem(const field_descriptor& field, const str& value);
// For a column of a `by_action` row (a caller key's argument): the name
// of the column whose value decides its form (the key's action); null for
// any other column.
const char* described_action_column(table_id table, const str& column);
// What is wrong with the value of such a column when its action column
// holds `action` (core/value_forms.h key_argument_problem).
const char* described_action_problem(table_id table, const str& column, const str& value, const str& action);
// described_value_problem by the row of the column or setting; "" where
// there is none.
const char* described_column_problem(table_id table, const str& column, const str& value);
const char* described_setting_problem(const str& name, const str& value);

// described_value_problem for a field described at run time (a
// plug-and-play parameter's declared form): the kind by its word of
// field_descriptor.h, a number's or decimal's bounds ("" where unbounded),
// a choice's values separated by "|"; "" for an empty or unknown word.
const char* described_form_problem(const str& kind, const str& min, const str& max, const str& values,
                                   const str& value);

// The columns and settings left as free text, each entry with its scope
// (a described table's name, "settings" or "room_actions"), the reason they have no form
// (a word explained in free_text_fields.cpp) and their names,
// blank-separated.
struct free_text_entry {
    const char* scope;
    const char* reason;
    const char* names;
};
std::span<const free_text_entry> free_text_fields();
// The entry listing the name in the scope; null when none does.
const free_text_entry* free_text_entry_of(const char* scope, const char* name);

// The rows of each group of tables (the files named above).
extern const std::span<const field_descriptor> domains_fields, admins_fields, locations_fields, adrbook_fields;
extern const std::span<const field_descriptor> users_fields, extensions_fields;
extern const std::span<const field_descriptor> attendants_fields, callingcards_fields, hunts_fields, hoots_fields,
    srvflags_fields, ivrnodes_fields, alerts_fields, acds_fields, conferences_fields, orbits_fields;
extern const std::span<const field_descriptor> trunks_fields, colines_fields, dial_plan_fields, dial_plan_entry_fields;
