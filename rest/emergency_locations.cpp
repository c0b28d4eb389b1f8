#include "rest/emergency_locations.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/value_checks.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "db/location_columns.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/automatic_reboot.h"
#include "web/classic/account_forms.h"
#include "web/http_request.h"

namespace {

db_table& locations() { return memory_table(table_id::locations); }
db_table& users() { return memory_table(table_id::users); }

void report_location(int32_t domain, const char* operation, int32_t id) {
    if (auto change = account_form_services_to_install().js_location_change) change(domain, str(operation), id);
}

void unsupported_for_domain_admins(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}

bool location_of_domain(int32_t id, int32_t domain) {
    return id > 0 && locations().exists(id) && locations().get(id, str("domain")).to_int() == domain;
}

// The one account of the domain whose own location is `id`; empty when
// none or several.  Another domain's account that names the id (a number
// typed into a form) holds none of this domain's locations.
str sole_user(int32_t id, int32_t domain) {
    const id_set holders = users().select2(str("location"), str(id, 0), str("domain"), str(domain, 0));
    return holders.size() == 1 ? account_name(*holders.begin()) : str();
}

void list_locations(http_request& c, int32_t domain) {
    const int32_t active = memory_table(table_id::domains).get(domain, str("default_location")).to_int();
    db_table& l = locations();
    std::vector<str> items;
    for (int32_t id : l.select(str("domain"), str(domain, 0)))
        items.push_back(str("{\"id\":%j,\"name\":%j,\"user\":%j,\"comment\":%j,\"street\":%j,\"apartment\":%j,"
                            "\"city\":%j,\"state\":%j,\"zip\":%j,\"country\":%j,\"latitude\":%j,\"longitude\":%j,"
                            "\"timestamp\":%j,\"active\":%j}",
                            format_arg_str(str(id, 0)), format_arg_str(l.get(id, str("name"))),
                            format_arg_str(sole_user(id, domain)), format_arg_str(l.get(id, str("comment"))),
                            format_arg_str(l.get(id, str("street"))), format_arg_str(l.get(id, str("apartment"))),
                            format_arg_str(l.get(id, str("city"))), format_arg_str(l.get(id, str("state"))),
                            format_arg_str(l.get(id, str("zip"))), format_arg_str(l.get(id, str("country"))),
                            format_arg_str(l.get(id, str("latitude"))), format_arg_str(l.get(id, str("longitude"))),
                            format_arg_uint(l.get(id, str("timestamp")).to_unsigned()),
                            format_arg_bool(id == active)));
    rest_answer_json(c, str("%j", format_arg_list(items)));
}

// Creates the location (no "id") or changes one of the domain's.
void store_location(http_request& c, int32_t domain, const str& body, const str& query) {
    const json_value request(body);
    str given;
    get_query_param(query, str("id"), given);
    int32_t id = given.to_int();
    if (request.type() != json_type::object || (!given.empty() && !location_of_domain(id, domain)))
        return unsupported_for_domain_admins(c, domain);
    if (const value_refusal refused = refused_members(table_id::locations, request); refused.refused())
        return rest_answer_refused(c, refused);
    db_table& l = locations();
    if (given.empty()) {
        id = l.new_row(false);
        l.set(id, str("domain"), str(domain, 0), db_write::none);
    }
    for (const char* column : location_text_columns)
        if (request.has_string(str(column))) l.set(id, str(column), request.get_string(str(column)), db_write::none);
    l.set(id, str("timestamp"), str(static_cast<unsigned long>(now_ms() / 1000), 0), db_write::notify);
    if (request.get_string(str("active")) == "true")
        memory_table(table_id::domains).set(domain, str("default_location"), str(id, 0), db_write::notify);
    const int32_t holder = find_account(domain, request.get_string(str("user")));
    if (holder > 0) users().set(holder, str("location"), str(id, 0), db_write::notify);
    report_location(domain, "add", id);
    if (holder > 0) report_location(domain, "assign", holder);
    rest_answer_json(c, str("true"));
}

void delete_location(http_request& c, int32_t domain, const str& query) {
    str given;
    get_query_param(query, str("id"), given);
    const int32_t id = given.to_int();
    if (!location_of_domain(id, domain)) return unsupported_for_domain_admins(c, domain);
    report_location(domain, "delete", id);
    locations().delete_row(id);
    rest_answer_json(c, str("true"));
}

// An extension's location: empty texts and timestamp 0 for a row that is
// gone or belongs to another domain.
str extension_location(int32_t account, int32_t domain, int32_t fallback) {
    int32_t loc = users().get(account, str("location")).to_int();
    if (loc == 0) loc = fallback;
    const bool known = location_of_domain(loc, domain);
    auto column = [&](const char* name) { return known ? locations().get(loc, str(name)) : str(); };
    return str("{\"user\":%j,\"locid\":%j,\"locname\":%j,\"comment\":%j,\"street\":%j,\"apartment\":%j,\"city\":%j,"
               "\"state\":%j,\"country\":%j,\"latitude\":%j,\"longitude\":%j,\"timestamp\":%j}",
               format_arg_str(account_name(account)), format_arg_str(str(loc, 0)), format_arg_str(column("name")),
               format_arg_str(column("comment")), format_arg_str(column("street")),
               format_arg_str(column("apartment")), format_arg_str(column("city")), format_arg_str(column("state")),
               format_arg_str(column("country")), format_arg_str(column("latitude")),
               format_arg_str(column("longitude")),
               format_arg_uint(column("timestamp").to_unsigned()));
}

void show_extensions(http_request& c, int32_t domain) {
    const int32_t fallback = memory_table(table_id::domains).get(domain, str("default_location")).to_int();
    std::vector<str> extensions;
    for (int32_t account : users().select2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        extensions.push_back(extension_location(account, domain, fallback));
    std::vector<str> names;
    for (int32_t id : locations().select(str("domain"), str(domain, 0)))
        names.push_back(str("{\"id\":%j,\"name\":%j}", format_arg_str(str(id, 0)),
                            format_arg_str(locations().get(id, str("name")))));
    rest_answer_json(c, str("{\"extensions\":%j,\"locations\":%j}", format_arg_list(extensions),
                            format_arg_list(names)));
}

void assign_location(http_request& c, int32_t domain, const str& body) {
    const json_value request(body);
    const str loc = request.get_string(str("loc"));
    const int32_t alias =
        memory_table(table_id::user_alias).find2(str("domain"), str(domain, 0), str("name"), request.get_string(str("user")));
    const int32_t account = alias > 0 ? memory_table(table_id::user_alias).get(alias, str("user")).to_int() : 0;
    const bool loc_allowed = loc.empty() || loc == "0" || location_of_domain(loc.to_int(), domain);
    if (account <= 0 || !users().exists(account) || !loc_allowed) return unsupported_for_domain_admins(c, domain);
    users().set(account, str("location"), loc, db_write::notify);
    rest_answer_json(c, str("{}"));
    report_location(domain, "assign", account);
}

}  // namespace

void rest_domain_locations(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return list_locations(c, domain);
    if (method == "POST") return store_location(c, domain, body, query);
    if (method == "DELETE") return delete_location(c, domain, query);
    unsupported_for_domain_admins(c, domain);
}

void rest_domain_location(http_request& c, int32_t domain, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return show_extensions(c, domain);
    if (method == "POST" || method == "PUT") return assign_location(c, domain, body);
    unsupported_for_domain_admins(c, domain);
}

void rest_system_location(http_request& c, const str& method, const str&, const str& query) {
    str sync;
    get_query_param(query, str("sync"), sync);
    if (method != "GET" || sync.empty()) {
        log_message(log_category::webserver, 4, "REST: Unsupported call for system admins");
        return rest_answer_not_found(c);
    }
    if (auto run = reboot_services_to_install().sync_emergency_numbers) run();
    rest_answer_json(c, str("true"));
}
