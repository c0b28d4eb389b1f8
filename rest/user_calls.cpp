/*
 * Shows a user's calls as JSON and parks, tags or hangs them up on request. Calls and legs live in
 * two in-memory tables: a leg points to its call by "ref" and to its extension by "ext", and most
 * checks follow these links. rest_user_calls settles access and the domain, then hands over by
 * method. Ids from the request name calls of any domain, so each action tests the domain before it
 * changes a live call. The flags and dial strings shown to the client are only offers; hanging up
 * checks the right again.
 */
#include "rest/user_calls.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "accounts/watch_permissions.h"
#include "apps/acd/acd_agents.h"
#include "apps/park/orbit_cobj.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "core/decimal.h"
#include "core/json.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "presence/dialog_recalc.h"
#include "rest/app_notify_caches.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

db_table& calls() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

// Ids are unique across domains, not within one, so an id sent by a client has to pass here before
// the call is changed. The existence test also covers id 0 from a failed lookup.
bool call_in_domain(int32_t call, int32_t domain) {
    return calls().exists(call) && calls().get(call, str("domain")) == decimal(domain);
}

// The user's first leg in the call; 0 without one.
int32_t user_leg(int32_t call, int32_t user) {
    const id_set rows = legs().select2(str("ref"), decimal(call), str("ext"), decimal(user));
    return rows.empty() ? 0 : *rows.begin();
}

// Having a leg in the call is enough. Without one, only an agent-group call qualifies, and the
// permission is then checked on the group in "iu". The domain is not checked here; the DELETE
// branch does that first.
bool may_hang_up(int32_t account, int32_t call) {
    if (!account_is_extension(account)) return false;
    if (user_leg(call, account) != 0) return true;
    return calls().get(call, str("type")) == "acd" &&
           has_permission_on(account, calls().get(call, str("iu")).to_int(), str(permission_word::acd));
}

// Builds each dial string as the domain's star code followed by the extension's name: code "*81"
// and extension "41" give "*8141". A string stays empty when the domain has no code or the user no
// right.
str permissions_json(int32_t call, int32_t user, int32_t domain) {
    db_table& domains = memory_table(table_id::domains);
    const str barge_code = domains.get(domain, str("code_barge")), listen_code = domains.get(domain, str("code_listen")),
              teach_code = domains.get(domain, str("code_teach")), pickup_code = domains.get(domain, str("code_pickup")),
              connect_code = domains.get(domain, str("code_connect"));
    str barge, listen, teach, pickup, connect;
    // For barge, listen and teach the first leg that allows the action wins, because a filled
    // string is not replaced.
    for (int leg : legs().select(str("ref"), decimal(call))) {
        const int32_t extension = legs().get(leg, str("ext")).to_int();
        // A leg without an extension has no account on which a permission could be checked.
        if (extension == 0) continue;
        const str name = account_name(extension);
        for (auto [code, action, word] : {std::tuple{&barge, &barge_code, permission_word::barge},
                                          std::tuple{&listen, &listen_code, permission_word::listen},
                                          std::tuple{&teach, &teach_code, permission_word::teach}})
            if (code->empty() && !action->empty() && has_permission_on(user, extension, str(word)))
                *code = *action + name;
        // Unlike the three above, pickup is overwritten, so the last leg that allows it decides.
        if (!pickup_code.empty() && has_pickup_permission(extension, user)) pickup = pickup_code + name;
    }
    // Connecting is offered only for a call of an agent group, to its agents or holders of "acd"
    // on it. Its code is followed by the call's "leg" value instead of an extension's name.
    const int32_t group = calls().get(call, str("iu")).to_int();
    if (calls().get(call, str("type")) == "acd" && account_is_acd(group) &&
        (acd_has_agent(user, group) || has_permission_on(user, group, str(permission_word::acd))) &&
        !connect_code.empty())
        connect = connect_code + calls().get(call, str("leg"));
    // The text starts with a comma because call_json puts it between its last member and the
    // closing brace; it is not valid JSON alone.
    return str(",\"permissions\":{\"barge\":%j,\"listen\":%j,\"teach\":%j,\"pickup\":%j,\"connect\":%j,\"hangup\":%s}",
               format_arg_str(barge), format_arg_str(listen), format_arg_str(teach), format_arg_str(pickup),
               format_arg_str(connect), format_arg_cstr(may_hang_up(user, call) ? "true" : "false"));
}

// `actions` is either empty, as in the lists, or the text from permissions_json. A user without a
// leg in the call gets an empty state and false for both "inbound" and "hold".
str call_json(int32_t call, int32_t user, const str& actions) {
    db_table& c = calls();
    const int32_t mine = user_leg(call, user);
    const int32_t other = first_active_leg(call, 0);
    const str state = mine != 0 ? legs().get(mine, str("state")) : str();
    return str("{\"id\":%j,\"id2\":%j,\"type\":%j,\"from\":%j,\"to\":%j,\"start\":%j,\"connect\":%j,\"inbound\":%s,"
               "\"hold\":%s,\"cmc\":%j,\"state\":%j",
               format_arg_str(c.get(call, str("id"))), format_arg_str(other != 0 ? legs().get(other, str("cid")) : str()),
               format_arg_str(c.get(call, str("type"))), format_arg_str(c.get(call, str("from"))),
               format_arg_str(c.get(call, str("to"))), format_arg_str(c.get(call, str("t0"))),
               format_arg_str(c.get(call, str("t1"))),
               format_arg_cstr(mine != 0 && legs().get(mine, str("inbound")) == "true" ? "true" : "false"),
               format_arg_cstr(state == "holding" ? "true" : "false"), format_arg_str(c.get(call, str("cmc"))),
               format_arg_str(state)) +
           actions + str("}");
}

// The first non-empty value wins: the account's own, then the domain's, then the registry's.
str appcalls_filter(int32_t user, int32_t domain) {
    str filter = get_account_setting(user, str("appcalls"));
    if (filter.empty()) filter = memory_table(table_id::domains).get(domain, str("appcalls"));
    if (filter.empty()) filter = ctrl_read_registry(setting_appcalls);
    return filter;
}

// "type=domain" is looked at before the id, so the lookup of a single call is reached only without
// it.
void answer_get(http_request& c, int32_t user, int32_t domain, const str& query) {
    str type, id;
    get_query_params2(query, str("type"), type, str("id"), id);
    if (type != "domain" && !id.empty()) {
        const int32_t call = id.to_int();
        // Another domain's call, and a private call without the user, are
        // no calls for this user.
        const bool hidden =
            calls().exists(call) &&
            (!call_in_domain(call, domain) || (!calls().get(call, str("nolog")).empty() && user_leg(call, user) == 0));
        // A hidden call gets the same empty list as an id of 0, so the answer does not reveal that
        // the call exists.
        if (call == 0 || hidden || !notify_app_cobj_cache_allows(call, user, str())) return rest_answer_json(c, str("[]"));
        return rest_answer_json(c, call_json(call, user, permissions_json(call, user, domain)));
    }
    id_set source;
    if (type == "domain") {
        const str filter = appcalls_filter(user, domain);
        // Selecting on an empty "nolog" leaves private calls out before the filter is applied to
        // the rest.
        for (int call : calls().select2(str("domain"), decimal(domain), str("nolog"), str()))
            if (notify_app_cobj_cache_allows(call, user, filter)) source.insert(call);
        // With an id the domain's first call comes alone, with the actions
        // the user may take on it (the id names no call here).
        if (!id.empty() && !source.empty()) {
            const int32_t first = *source.begin();
            return rest_answer_json(c, call_json(first, user, permissions_json(first, user, domain)));
        }
    } else {
        // The calls are found through the user's legs. The set keeps a call with two legs of the
        // same user from being listed twice.
        for (int leg : legs().select(str("ext"), decimal(user)))
            if (int32_t call = legs().get(leg, str("ref")).to_int(); call_in_domain(call, domain)) source.insert(call);
    }
    str out("[");
    for (int call : source) {
        // The text already holds "[", so a length above 1 means that an item came before.
        if (out.length() > 1) out += ',';
        out += call_json(call, user, str());
    }
    out += ']';
    rest_answer_json(c, out);
}

// Every failed condition returns false before anything is created, so a refused request leaves the
// call as it was.
bool park(int32_t user, int32_t domain, const str& orbit_name, const str& call_id) {
    const int32_t orbit = find_account(domain, orbit_name);
    // The Call-ID belongs to a leg, and the leg leads to the call. An unknown Call-ID gives call
    // 0, which fails the domain test below.
    const int32_t found = legs().find(str("cid"), call_id);
    const int32_t call = found != 0 ? legs().get(found, str("ref")).to_int() : 0;
    // The orbit must be a park orbit and free, meaning that no call object has it in "iu" yet.
    if (!account_is_orbit(orbit) || !call_in_domain(call, domain) || calls().find(str("iu"), decimal(orbit)) != 0)
        return false;
    // The leg to park is an active one other than the user's own. A user outside the call has 0
    // here, and then the permission on the parked extension is needed.
    const int32_t mine = user_leg(call, user);
    const int32_t parked = first_active_leg(call, mine);
    if (parked == 0) return false;
    // Parking another's call takes it, as a pickup does.
    if (mine == 0 && !has_permission_on(user, legs().get(parked, str("ext")).to_int(), str(permission_word::pickup)))
        return false;
    orbit_cobj::create(domain, user, call, parked, 0, orbit, false);
    // This follows the creation so that the orbit's state is worked out with the parked call in
    // place.
    schedule_dialog_state(orbit);
    return true;
}

// False for a numeric id that names no call of the user.
bool set_cmc(int32_t user, int32_t domain, const json_value& request) {
    const str code = request.get_string(str("cmc"));
    const str call_id = request.get_string(str("id"));
    // A string is taken as a Call-ID and looked up; a number is used directly as the id of the
    // call object.
    const int32_t call = call_id.empty() ? request.get_int(str("id")) : calls().find(str("id"), call_id);
    const bool mine = call_in_domain(call, domain) && user_leg(call, user) != 0;
    if (mine) {
        calls().set(call, str("cmc"), code, db_write::silent);
        return true;
    }
    // Stored records are found by Call-ID, so a bare number cannot lead to them once the live call
    // is ruled out.
    if (call_id.empty()) return false;
    disk_table& records = disk_table_of(table_id::cdre);
    // Only the user's own records are changed, and those with a value in "dl" are passed over. The
    // result is true even when no record matched.
    for (int row : records.select2(str("cid"), call_id, str("u"), decimal(user)))
        if (records.get(row, str("dl")).empty()) records.set(row, str("cmc"), code, true);
    return true;
}

void calls_unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user");
    rest_answer_not_found(c);
}

}  // namespace

// In a POST, "park" is tried first and needs "id" as a string; otherwise the request must carry
// "cmc" as a string, which may be empty to clear the code.
void rest_user_calls(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    const int32_t domain = account_domain(account);
    if (method == "GET") return answer_get(c, account, domain, query);
    if (method == "POST") {
        const json_value request(body);
        if (request.has_string(str("park")) && request.has_string(str("id")))
            return rest_answer_json(c, str(park(account, domain, request.get_string(str("park")),
                                                request.get_string(str("id")))
                                               ? "true"
                                               : "false"));
        if (!request.has_string(str("cmc")) || !set_cmc(account, domain, request)) return calls_unsupported(c, domain);
        return rest_answer_json(c, str("true"));
    }
    if (method == "DELETE") {
        str id;
        get_query_param(query, str("id"), id);
        const int32_t call = id.to_int();
        // The domain test comes first, so a foreign or missing call is never passed to
        // may_hang_up. Any refusal answers "false", not an error status.
        const bool ends = call_in_domain(call, domain) && may_hang_up(account, call);
        if (ends) hangup_call(call, 486, str("Busy Here"), false);
        return rest_answer_json(c, str(ends ? "true" : "false"));
    }
    calls_unsupported(c, domain);
}
