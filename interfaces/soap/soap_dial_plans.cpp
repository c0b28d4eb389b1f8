// Dial plans over SOAP (see the header).
#include "interfaces/soap/soap_dial_plans.h"

#include "accounts/account_lookup.h"
#include "core/decimal.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"
#include "trunks/dial_plan_deletion.h"

namespace {

// Makes dial plans and their entries from SOAP elements and removes them by domain and name. A
// create request first gathers the entry fields into one map, then resolves the domain, and then
// either makes a plan row or reuses the one `find_dial_plan` returns. `add_entry` turns the map
// into an entry row, which points to its plan through its "id" column; the pattern check looks
// entries up by that same column.
db_table& plans() { return memory_table(table_id::dial_plan); }
db_table& entries() { return memory_table(table_id::dial_plan_entry); }

// Trunk names are tried before the three words, so a trunk actually named "*" wins and its row
// number is stored. An unknown name yields an empty string, and the caller still stores the entry
// with that empty trunk.
str entry_trunk(int32_t domain, const str& text) {
    db_table& trunks = memory_table(table_id::trunks);
    for (int trunk : trunks.select(str("domain"), decimal(domain)))
        if (trunks.get(trunk, str("name")) == text) return decimal(trunk);
    if (text == "-" || text == "+" || text == "*") return text;
    soap_log("Could not find the trunk %s. Dialplan will not be setup right", text);
    return str();
}

// The row is written even when each of the given fields was refused; it then holds little more
// than its plan number.
void add_entry(int32_t plan, int32_t domain, const soap_parameters& fields) {
    int32_t entry = entries().new_row(false);
    entries().set(entry, str("id"), decimal(plan), db_write::none);
    for (const auto& [name, value] : fields) {
        if (name == "id" || entries().column_index(name) < 0) {
            soap_log("Unknown parameter %s", name);
        } else {
            entries().set(entry, name, name == "trunk" ? entry_trunk(domain, value) : value, db_write::none);
        }
    }
    entries().write_row(entry, true);
}

}  // namespace

// With several plans of one name the first in select order is returned, so new entries go to that
// one, while a delete request goes through all of them.
int32_t find_dial_plan(int32_t domain, const str& name) {
    for (int plan : plans().select(str("domain"), decimal(domain)))
        if (plans().get(plan, str("name")) == name) return plan;
    return 0;
}

bool dial_plan_has_pattern(int32_t plan, const str& pattern) {
    for (int entry : entries().select(str("id"), decimal(plan)))
        if (entries().get(entry, str("pattern")) == pattern) return true;
    return false;
}

str soap_api_create_dialplan(const str& content) {
    str name, domain_name;
    soap_parameters fields;
    for (const soap_child& child : soap_children(content)) {
        if (child.name.equals_nocase("name")) name = child.text;
        if (child.name.equals_nocase("domain")) domain_name = child.text;
        if (!child.name.equals_nocase("entry")) continue;
        for (const soap_child& field : soap_children(child.content)) {
            // The map is shared by all "Entry" elements. An Entry with Pattern 1 and Trunk a,
            // followed by one with Pattern 2 only, ends as a single entry with pattern 2 and trunk
            // a.
            fields[field.name.to_lower()] = field.text;
            soap_log_parameter("Other parameter %s, %s", field.name.to_lower(), field.text);
        }
    }
    // Stays 0 unless a new plan is made, so Index 0 answers both a failed request and an entry
    // added to an existing plan.
    int32_t created = 0;
    int32_t domain = 0;
    if (name.empty() || domain_name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
    } else if (domain = find_domain(domain_name); domain == 0) {
        soap_log("Wrong domain %s", domain_name);
    } else if (int32_t plan = find_dial_plan(domain, name); plan == 0) {
        created = plans().new_row(false);
        plans().set(created, str("name"), name, db_write::none);
        plans().set(created, str("domain"), decimal(domain), db_write::none);
        plans().write_row(created, true);
        if (!fields.empty()) add_entry(created, domain, fields);
    } else {
        // Indexing inserts an empty pattern when none was given, so the map is never empty here: a
        // request without any Entry still adds a blank entry to an existing plan.
        str& pattern = fields[str("pattern")];
        if (dial_plan_has_pattern(plan, pattern))
            soap_log("dialplan pattern already exists %s", pattern);
        else
            add_entry(plan, domain, fields);
    }
    return soap_reply("CreateDialplanResponse", soap_index(created));
}

str soap_api_delete_dialplan(const str& content) {
    soap_parameters parameters = soap_parameter_map(content);
    str name = soap_take(parameters, "name");
    str domain_name = soap_take(parameters, "domain");
    str answer;
    if (name.empty() || domain_name.empty()) {
        soap_log_invalid("Invalid SOAP message", content);
    } else if (int32_t domain = find_domain(domain_name); domain == 0) {
        soap_log("Wrong domain %s", domain_name);
    } else {
        for (int plan : plans().select(str("domain"), decimal(domain))) {
            if (plans().get(plan, str("name")) != name) continue;
            delete_dial_plan_entries(plan);
            // Also serves as the found flag: two plans of the same name give two Ok elements, and
            // an empty answer below means that none matched.
            answer += soap_ok(true);
        }
        if (answer.empty()) soap_log("dialplan(%s) does not exists", name);
    }
    return soap_reply("DeleteDialplanResponse", answer.empty() ? soap_ok(false) : answer);
}
