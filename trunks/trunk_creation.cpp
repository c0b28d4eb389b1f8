// Creating, saving and deleting trunks (see the header).
#include "trunks/trunk_creation.h"

#include <string_view>

#include "accounts/account_deletion.h"
#include "accounts/account_names.h"
#include "accounts/dial_plan_form.h"
#include "accounts/value_checks.h"
#include "channel/ctrl_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "trunks/trunk_co_line_services.h"
#include "trunks/trunk_form_fields.h"

namespace {

// Columns that SOAP never writes from a parameter: the identity of the row
// (written apart), the state the server half reports, and what other
// interfaces own.
constexpr std::string_view soap_skipped[] = {"name",   "domain",     "uuid",     "status",      "minor",
                                             "staadr", "info_agent", "use_epid", "contact_hdr", "teams"};
// Columns of which SOAP keeps only the first word: they name one host,
// account or number, and a second word would reach the server half's
// request lines.
constexpr std::string_view soap_first_word[] = {"reg_account", "reg_registrar", "wrtc_dest_name", "wrtc_dest_number",
                                                "reg_keep",    "reg_user",      "icid",           "outbound_proxy"};

template <size_t N>
bool listed(const std::string_view (&list)[N], const str& column) {
    for (std::string_view c : list)
        if (column.view() == c) return true;
    return false;
}

db_table& trunks() { return memory_table(table_id::trunks); }

// An absent parameter and an empty one look alike here. Code that must tell them apart, such as
// `set_trunk_column_from_param`, searches the map itself.
str param(const std::map<str, str>& params, const char* name) {
    auto it = params.find(str(name));
    return it == params.end() ? str() : it->second;
}

str decimal(int32_t n) { return str(n, 0); }

// The name test of both writers: a refused name sets "dom_name" and puts
// the name into the property `refused`; a name that another trunk of the
// domain has (its lowest such row is not `trunk`) sets "dom_exists" and "name", and is
// logged for the web form.
enum class name_check { ok, refused };
// Both flags are erased first, so that a refusal from an earlier attempt does not outlive a
// corrected name. The properties must already hold "domain", since the search for duplicates is
// limited to it.
name_check check_trunk_name(std::map<str, str>& properties, const str& name, int32_t trunk, const char* refused,
                            bool log_duplicate) {
    properties.erase(str("dom_exists"));
    properties.erase(str("dom_name"));
    if (!valid_name(name)) {
        properties[str("dom_name")] = str("true");
        properties[str(refused)] = name;
        return name_check::refused;
    }
    str domain = properties[str("domain")];
    int other = trunks().find2(str("domain"), domain, str("name"), name);
    // Saving trunk 7 under its own name finds row 7 and passes. A new trunk (0) that finds row 7
    // is refused, and so is trunk 7 when the lowest row with the name is 3.
    if (other == 0 || (trunk != 0 && other == trunk)) return name_check::ok;
    properties[str("dom_exists")] = str("true");
    properties[str("name")] = name;
    if (log_duplicate)
        log_domain_message(log_category::trunk, 7, domain.to_int(), "Trunk %s in domain %s already exists",
                           format_arg_str(name), format_arg_str(domain_name(domain.to_int())));
    return name_check::refused;
}

str trimmed_name(const std::map<str, str>& params) { return param(params, "name").trim_set(str(" \t\r\n")); }

// The row number comes from the request, so it must be shown to belong to the domain before
// anything is written to it.
bool trunk_of_domain(int32_t trunk, int32_t domain) {
    return trunks().exists(trunk) && trunks().get(trunk, str("domain")).to_int() == domain;
}

}  // namespace

str new_random_uuid() { return make_uuid(random_bytes(16)); }

// A parameter that is present but empty clears the column. An absent one writes the default, or
// leaves the stored value alone when the default is empty. The row itself is written out later by
// the caller's `write_row`.
void set_trunk_column_from_param(int32_t trunk, const str& column, const std::map<str, str>& params, const str& name,
                                 const str& default_value) {
    auto it = params.find(name);
    if (it != params.end())
        trunks().set(trunk, column, it->second, db_write::none);
    else if (!default_value.empty())
        trunks().set(trunk, column, default_value, db_write::none);
}

// Gives a domain without a dial plan one that sends every number to its new trunk. Both writers
// call it only after adding a row, so saving an existing trunk never creates a plan.
void ensure_default_dial_plan(int32_t domain, int32_t trunk) {
    db_table& plans = memory_table(table_id::dial_plan);
    if (plans.find(str("domain"), decimal(domain)) != 0) return;
    db_table& domains = memory_table(table_id::domains);
    int32_t current = domains.get(domain, str("default_dialplan")).to_int();
    // No plan carries this domain at this point, so an existing default is a plan filed elsewhere;
    // it is kept in use.
    if (current > 0 && plans.exists(current)) return;
    int plan = plans.new_row(false);
    plans.set(plan, str("domain"), decimal(domain), db_write::none);
    plans.set(plan, str("name"), str("Default"), db_write::silent);
    domains.set(domain, str("default_dialplan"), decimal(plan), db_write::silent);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    int rule = rules.new_row(false);
    // In this table "id" holds the row of the plan that the rule belongs to, not the rule's own
    // row.
    rules.set(rule, str("id"), decimal(plan), db_write::none);
    rules.set(rule, str("preference"), str("100"), db_write::none);
    rules.set(rule, str("trunk"), decimal(trunk), db_write::none);
    rules.set(rule, str("pattern"), str("*"), db_write::silent);
}

// The name, all field values and the ownership of a given trunk are tested before the first write,
// so a refused form leaves neither a half-filled row nor a new dial plan. Success shows in the
// properties by "name" being gone.
void create_trunk(std::map<str, str>& properties, std::map<str, str>& params) {
    str name = trimmed_name(params);
    int32_t given = param(params, "trunk").to_int();
    if (check_trunk_name(properties, name, given, "tname", true) == name_check::refused) return;
    int32_t domain = properties[str("domain")].to_int();
    value_refusal refused;
    // A field's parameter is called by its `saved` name if it has one, otherwise by its column.
    // Only the first refusal is kept, and absent parameters are not tested.
    for (const trunk_form_field& f : trunk_form_fields)
        if (auto it = params.find(str(f.saved ? f.saved : f.column)); it != params.end() && !refused.refused())
            refused = {refused_column_value(table_id::trunks, str(f.column), it->second), str(f.column)};
    if (logged_refusal(refused, domain, "Trunk form")) return;
    int32_t id = given;
    if (given != 0) {
        if (!trunk_of_domain(given, domain)) return;
    } else {
        id = trunks().new_row(false);
        ensure_default_dial_plan(domain, id);
        log_domain_message(log_category::trunk, 7, domain, "Adding new trunk %s (id=%d, type=%s) in domain %s",
                           format_arg_str(name), format_arg_int(id), format_arg_str(param(params, "type")),
                           format_arg_str(domain_name(domain)));
        // Hands the new row back to the caller; the same parameters sent again then save this
        // trunk and do not add a second.
        params[str("trunk")] = decimal(id);
        trunks().set(id, str("uuid"), new_random_uuid(), db_write::none);
        trunks().set(id, str("domain"), decimal(domain), db_write::none);
    }
    trunks().set(id, str("name"), name, db_write::none);
    // No default is given, so a form that leaves the password out keeps the stored one.
    set_trunk_column_from_param(id, str("reg_pass"), params, str("reg_pass"), str());
    // A field with an `absent` text is set to that text when the form does not send it; one
    // without keeps its stored value.
    for (const trunk_form_field& f : trunk_form_fields)
        set_trunk_column_from_param(id, str(f.column), params, str(f.saved ? f.saved : f.column),
                                    str(f.absent ? f.absent : ""));
    trunks().write_row(id, true);
    properties.erase(str("name"));
}

// Unlike the web form, this replaces the whole set of columns: a parameter left out is stored as
// empty text, also on an existing trunk. Callers must therefore send every value they want to
// keep. The result is the trunk's row, or 0 after a refusal.
int32_t create_trunk_from_soap(std::map<str, str>& properties, const std::map<str, str>& params) {
    str name = trimmed_name(params);
    int32_t given = param(params, "trunk").to_int();
    if (check_trunk_name(properties, name, given, "name", false) == name_check::refused) return 0;
    str domain = properties[str("domain")];
    // A request that names a trunk must name an existing one of this domain; only leaving the
    // parameter out asks for a new trunk.
    if (params.contains(str("trunk")) && !trunk_of_domain(given, domain.to_int())) return 0;
    // The columns' values as SOAP sends them; one of the wrong form
    // refuses the whole request.
    std::map<str, str> values;
    for (const str& column : trunks().column_names()) {
        if (listed(soap_skipped, column)) continue;
        auto it = params.find(column);
        str value = it == params.end() ? str() : it->second;
        // The cut comes before the test, so the value tested is the value stored: "alpha beta" in
        // "reg_user" is tested and kept as "alpha".
        values[column] = listed(soap_first_word, column) ? value.field(0, ' ') : value;
    }
    if (logged_refusal(refused_parameters(table_id::trunks, values), domain.to_int(), "SOAP trunk")) return 0;
    int32_t id = given;
    if (id == 0) {
        id = trunks().new_row(false);
        ensure_default_dial_plan(domain.to_int(), id);
        // Set only on a new row. The column is among the skipped ones, so a later save cannot
        // change it.
        trunks().set(id, str("uuid"), new_random_uuid(), db_write::none);
    }
    trunks().set(id, str("name"), name, db_write::none);
    // Name and domain are skipped in the loop below, so no parameter can move the trunk to another
    // domain.
    trunks().set(id, str("domain"), domain, db_write::none);
    for (const auto& [column, value] : values) trunks().set(id, column, value, db_write::none);
    trunks().write_row(id, true);
    properties.erase(str("name"));
    return id;
}

// The lines go first, while the trunk's row still exists: an empty list names none of them, so all
// count as unlisted. The dial plan rules go before the row, so that none is left pointing at a
// deleted trunk, and the aliases filed under the trunk's number follow. The result is true in
// every case, also when there was nothing to delete.
bool delete_trunk(http_session* session, int32_t trunk) {
    sync_trunk_colines(trunk, str(), session);
    memory_table(table_id::dial_plan_entry).delete_where(str("trunk"), decimal(trunk));
    trunks().delete_row(trunk);
    for (int alias : memory_table(table_id::user_alias).select(str("trunk"), decimal(trunk))) delete_user_alias(alias);
    return true;
}
