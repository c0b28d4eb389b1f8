/*
 * Lists, creates, deletes, shows and rewrites the dial plans a domain can see. A plan is one row
 * in the plan table, and its lines are rows of the entry table whose "id" column holds the plan's
 * number; an entry's own identity is its row number. The list resource works on plans as units,
 * the edit resource on one plan together with its entries. What a caller may do depends on the
 * plan's owning domain, its "global" mark and whether he is a system administrator.
 */
#include "rest/domain_dialplans.h"

#include <vector>

#include "calls/call_supervision.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "trunks/area_code_groups.h"
#include "trunks/dial_plan.h"
#include "web/http_request.h"

namespace {

db_table& plans() { return memory_table(table_id::dial_plan); }
db_table& entries() { return memory_table(table_id::dial_plan_entry); }

str area_list_json() {
    std::vector<str> items;
    for (const auto& [name, description] : area_code_descriptions())
        items.push_back(str("{\"name\":%j,\"description\":%j}", format_arg_str(name), format_arg_str(description)));
    return str("[%s]", format_arg_str(join(items, ',')));
}

str plan_list_json(int32_t domain) {
    // The global plans are kept as a set of their own, because the loop below needs to know for
    // each plan whether it came from there.
    id_set global = plans().select(str("global"), str("true"));
    id_set rows = plans().select(str("domain"), decimal(domain));
    // Merging into a set lists a global plan owned by this domain once, with both "global" and
    // "local" true.
    rows.insert_all(global);
    std::vector<str> items;
    for (int plan : rows) {
        bool is_global = global.contains(plan);
        // The plan's number is sent as a string: a private plan 12 of this domain gives
        // "value":"12","global":false,"local":true.
        items.push_back(str("{\"name\":%j,\"value\":\"%d\",\"global\":%s,\"local\":%s,\"indomain\":%s,\"inuse\":%s}",
                            format_arg_str(plans().get(plan, str("name"))), format_arg_int(plan),
                            format_arg_bool(is_global),
                            format_arg_bool(plans().get(plan, str("domain")).to_int() == domain),
                            format_arg_bool(is_global), format_arg_bool(!dial_plan_users(plan).empty())));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

void create_plan(http_request& c, int32_t domain, const str& body) {
    str name = json_value(body).get_string(str("name"));
    // Names must be unique within the domain only; another domain may use the same one. An empty
    // or taken name is answered 404.
    if (name.empty() || plans().find2(str("domain"), decimal(domain), str("name"), name) != 0)
        return rest_answer_not_found(c);
    int plan = plans().new_row(false);
    plans().set(plan, str("domain"), decimal(domain), db_write::none);
    plans().set(plan, str("name"), name, db_write::silent);
    // The answer is the bare row number, which the caller can use as "dialplan" or "id" in later
    // requests.
    rest_answer_json(c, decimal(plan));
}

void delete_plan(http_request& c, int32_t domain, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    int32_t plan = id.to_int();
    // A system administrator may also delete a global plan of another domain, but not a private
    // one, although open_plan lets him edit it.
    bool allowed = plan > 0 && plans().exists(plan) &&
                   (plans().get(plan, str("domain")).to_int() == domain ||
                    (rest_caller_is_admin(c, 0) && plans().get(plan, str("global")) == "true"));
    if (!allowed) return rest_answer_not_found(c);
    // A plan still in use is kept: its users go to the log, and the caller only sees "false".
    str usage = dial_plan_users(plan);
    if (usage.empty()) {
        plans().delete_row(plan);
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 1, domain,
                       "REST: Cannot delete dial plan because it is still in use: %s", format_arg_str(usage));
    rest_answer_json(c, str("false"));
}

// The plan named by "dialplan" when the caller may open it: a plan of the
// domain, or any plan for a system administrator; 0 otherwise.
int32_t open_plan(http_request& c, int32_t domain, const str& id) {
    int32_t plan = id.to_int();
    if (plan <= 0 || !plans().exists(plan)) return 0;
    // A global plan of another domain appears in the list, yet a domain administrator cannot open
    // it here.
    return plans().get(plan, str("domain")).to_int() == domain || rest_caller_is_admin(c, 0) ? plan : 0;
}

// "true" is true; with `empty_is_true`, everything but "false" is.
bool flag(const str& stored, bool empty_is_true) { return stored == "true" || (empty_is_true && stored != "false"); }

str plan_json(int32_t plan, const str& id) {
    std::vector<str> items;
    // The "id" column selects by plan, while the "id" sent for each entry is its row number.
    // replace_plan relies on getting that number back to recognise the entry.
    for (int entry : entries().select(str("id"), id)) {
        auto cell = [&](const char* column) { return format_arg_str(entries().get(entry, str(column))); };
        items.push_back(
            str("{\"id\":%j,\"preference\":%j,\"trunk\":%j,\"pattern\":%j,\"replacement\":%j,\"cmc\":%j,"
                "\"sf\":%j,\"dis\":%j}",
                format_arg_str(decimal(entry)), cell("preference"), cell("trunk"), cell("pattern"), cell("replacement"),
                cell("cmc"), cell("sf"), cell("dis")));
    }
    auto get = [&](const char* column) { return plans().get(plan, str(column)); };
    // An empty cell reads as false for "global" but as true for "dnc" and "internal", which must
    // be stored as "false" to be off.
    return str("{\"name\":%j,\"global\":%s,\"glob\":%j,\"dnc\":%s,\"starcodes\":%j,\"internal\":%s,\"dps\":[%s]}",
               format_arg_str(get("name")), format_arg_bool(flag(get("global"), false)), format_arg_str(get("glob")),
               format_arg_bool(flag(get("dnc"), true)), format_arg_str(get("starcodes")),
               format_arg_bool(flag(get("internal"), true)), format_arg_str(join(items, ',')));
}

// An entry dials out on a trunk of the plan's domain, a global trunk, or
// none, or takes one of the actions "-", "+" and "*"; a system
// administrator may name any trunk.
bool trunks_allowed(http_request& c, int32_t plan, const json_value& dps) {
    if (rest_caller_is_admin(c, 0)) return true;
    db_table& trunks = memory_table(table_id::trunks);
    // Trunks are measured against the domain that owns the plan, taken from its row.
    str owner = plans().get(plan, str("domain"));
    for (const json_value& element : dps.items()) {
        str trunk = element.get_string(str("trunk"));
        // Empty text and the action words must be let through before the conversion below, since
        // they name no trunk row.
        if (trunk.empty() || is_dial_plan_action_word(trunk)) continue;
        int32_t id = trunk.to_int();
        bool usable = id > 0 && trunks.exists(id) &&
                      (trunks.get(id, str("domain")) == owner || trunks.get(id, str("global")) == "true");
        // One unusable trunk rejects the whole list.
        if (!usable) return false;
    }
    return true;
}

void replace_plan(http_request& c, int32_t plan, const str& id, const str& body) {
    json_value request(body);
    const json_value& dps = request.get_array(str("dps"));
    // Checked before the first write, so a denied request leaves the plan and its entries
    // unchanged.
    if (!trunks_allowed(c, plan, dps)) return rest_answer_denied(c);
    for (const char* column : {"name", "glob", "starcodes"})
        if (request.has_string(str(column)))
            plans().set(plan, str(column), request.get_string(str(column)), db_write::silent);
    for (const char* column : {"global", "dnc", "internal"}) {
        // A "global" sent by anyone but a system administrator is ignored without an error, and
        // the rest of the request still applies.
        if (!request.has_bool(str(column)) || (str(column) == "global" && !rest_caller_is_admin(c, 0))) continue;
        plans().set(plan, str(column), str(request.get_bool(str(column)) ? "true" : "false"), db_write::silent);
    }
    // Starts as all entries of the plan; each one the request names is taken out, and the
    // remainder is deleted at the end. With 5 and 7 stored and a list naming "7" and one entry
    // without an id, 7 is updated, a new row is added and 5 is deleted.
    id_set left = entries().select(str("id"), id);
    for (const json_value& element : dps.items()) {
        int32_t entry = element.get_string(str("id")).to_int();
        // Only a number still in the set is reused. An id from another plan therefore gets a new
        // row here instead of changing that plan, and so does an id repeated in the same list.
        if (entry > 0 && left.contains(entry)) {
            left.erase(entry);
        } else {
            entry = entries().new_row(false);
            entries().set(entry, str("id"), id, db_write::none);
        }
        // Every cell is rewritten, also on a reused entry, so a member left out becomes empty;
        // callers must send entries complete.
        for (const char* column : {"preference", "trunk", "pattern", "replacement", "cmc", "sf", "dis"})
            entries().set(entry, str(column), element.get_string(str(column)), db_write::none);
        entries().write_row(entry, false);
    }
    // An empty "dps" array leaves the set full, and the plan loses all its entries.
    entries().delete_rows(left);
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_domain_dialplans(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (method == "GET") {
        // Reading stays open to the domain's administrators whatever the setting checked below
        // says.
        if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
        str area;
        get_query_param(query, str("area"), area);
        return rest_answer_json(c, area == "true" ? area_list_json() : plan_list_json(domain));
    }
    // Only the exact value "false" restricts creating and deleting to system administrators; an
    // unset one does not.
    bool allowed =
        ctrl_read_registry(setting_dp_dom_admin) == "false" ? rest_is_system_admin(c) : rest_is_domain_admin(c, domain);
    if (!allowed) return rest_answer_denied(c);
    if (method == "POST" || method == "PUT") return create_plan(c, domain, body);
    if (method == "DELETE") return delete_plan(c, domain, query);
    rest_answer_not_found(c);
}

void rest_domain_edit_dialplan(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    str id;
    get_query_param(query, str("dialplan"), id);
    // One lookup covers reading and writing, so a plan the caller may not open looks the same as
    // one that does not exist.
    int32_t plan = open_plan(c, domain, id);
    if (plan == 0) return rest_answer_not_found(c);
    // Entries are looked up by the number written out again, not by the query's text, so "07"
    // finds the entries stored under "7".
    if (method == "GET") return rest_answer_json(c, plan_json(plan, decimal(plan)));
    if (method == "POST" || method == "PUT") return replace_plan(c, plan, decimal(plan), body);
    rest_answer_not_found(c);
}
