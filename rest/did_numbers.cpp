/*
 * Lists, adds, assigns and deletes DID numbers, which are rows of the user_alias table with "type"
 * set to "did". Two entry points at the end take the requests, one for the whole system and one
 * for a single domain; GET goes to a listing and the other accepted methods to a command function
 * that reads "cmd" from the JSON body. Both sides share the helpers at the top, which check and
 * store a number, drop it, and keep the "ani" column of the owning account in step. Adding and
 * deleting finish with setup_domain_trunks, after the table has changed.
 */
#include "rest/did_numbers.h"

#include <set>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_deletion.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/user_creation.h"
#include "accounts/value_checks.h"
#include "core/json.h"
#include "core/log.h"
#include "core/value_forms.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

db_table& aliases() { return memory_table(table_id::user_alias); }

// Gives an empty string for an account that is not a positive id or has no row in users, so
// listings can pass the "user" column of a DID without an owner straight in.
str account_ani_of(const str& account) {
    const int32_t id = account.to_int();
    return id > 0 && memory_table(table_id::users).exists(id) ? memory_table(table_id::users).get(id, str("ani"))
                                                              : str();
}

// An id that is not positive or has no row is ignored without a report, so a caller that must know
// whether the account exists checks it first.
void set_account_ani(int32_t account, const str& value) {
    if (account > 0 && memory_table(table_id::users).exists(account))
        memory_table(table_id::users).set(account, str("ani"), value, db_write::notify);
}

// The reply is the bare JSON word true or false. A command that fails on a taken number or an
// unknown account therefore reports false without the reason.
void answer_truth(http_request& c, bool value) { rest_answer_json(c, str(value ? "true" : "false")); }

// A new number that is no DID (core/value_forms.h) is refused before anything
// else of the command: 400 naming "did".
bool refused_number(http_request& c, const json_value& request) {
    // An empty word means the number is acceptable. Otherwise the refusal has already been sent
    // when this returns true, and the caller must return without answering again.
    const char* word = did_number_problem(request.get_string(str("did")));
    if (*word) rest_answer_refused(c, value_refusal{word, str("did")});
    return *word;
}

// The normalised number, when no alias of the system holds it yet.
bool free_number(int32_t domain, const str& typed, str& number) {
    // The out parameter is filled even when the result is false, so it may be used only after
    // true. The search covers aliases of every type and domain, not just DIDs.
    number = normalize_number(domain, typed);
    return !number.empty() && aliases().find(str("name"), number) <= 0;
}

// Writes the new DID row; the row file is written once, with "type".
void store_did(const std::vector<std::pair<const char*, str>>& columns) {
    // Listings select on "type", so setting that column last means the row shows up as a DID only
    // once its other columns are filled.
    db_table& a = aliases();
    const int32_t row = a.new_row(false);
    for (const auto& [column, value] : columns) a.set(row, str(column), value, db_write::none);
    a.set(row, str("type"), str("did"), db_write::notify);
}

// Clears the caller ID that named the DID, deletes the row and sends the
// domain's trunks again.
void drop_did(int32_t row, const str& typed) {
    // Account and domain are read before delete_user_alias, since the row can't be asked
    // afterwards. The caller ID is cleared only if it equals this number: an account whose "ani"
    // is another of its numbers keeps it.
    const str account = aliases().get(row, str("user"));
    const int32_t domain = aliases().get(row, str("domain")).to_int();
    if (!account.empty() && account_ani_of(account) == typed) set_account_ani(account.to_int(), str());
    delete_user_alias(row);
    setup_domain_trunks(domain);
}

// ---- /rest/system/did ----

void list_all(http_request& c) {
    db_table& a = aliases();
    std::vector<str> items;
    // The JSON names differ from the columns: "did" carries the column "name", the normalised
    // number, while "name" carries "display", the number as it was typed. "ani" is not in the
    // alias row but is read from the owning account.
    for (int32_t row : a.select(str("type"), str("did")))
        items.push_back(str("{\"did\":%j,\"name\":%j,\"dom\":%j,\"user\":%j,\"ani\":%j,\"trunk\":%j,\"text\":%j,"
                            "\"comment\":%j}",
                            format_arg_str(a.get(row, str("name"))), format_arg_str(a.get(row, str("display"))),
                            format_arg_str(a.get(row, str("domain"))), format_arg_str(a.get(row, str("user"))),
                            format_arg_str(account_ani_of(a.get(row, str("user")))),
                            format_arg_str(a.get(row, str("trunk"))), format_arg_str(a.get(row, str("text"))),
                            format_arg_str(a.get(row, str("comment")))));
    rest_answer_json(c, str("%j", format_arg_list(items)));
}

bool system_add(const json_value& request) {
    const str dom = request.get_string(str("dom"));
    const str user = request.get_string(str("user"));
    const int32_t domain = dom.to_int();
    str number;
    if (!free_number(domain, request.get_string(str("did")), number)) return false;
    // An account of another domain is not written to the row. With "dom" 3 and a user whose domain
    // is 5, the DID is stored with an empty "user", where domain_add would refuse the request.
    const bool owned = !user.empty() && account_domain(user.to_int()) == domain;
    store_did({{"domain", dom},
               {"user", owned ? user : str()},
               {"name", number},
               {"display", request.get_string(str("did"))},
               {"text", request.get_string(str("text"))},
               {"comment", request.get_string(str("comment"))},
               {"trunk", request.get_string(str("trunk"))}});
    if (request.get_string(str("outbound")) == "true") set_account_ani(user.to_int(), number);
    setup_domain_trunks(domain);
    return true;
}

void system_command(http_request& c, const str& body) {
    const json_value request(body);
    const str cmd = request.get_string(str("cmd"));
    if (cmd == "add") {
        if (refused_number(c, request)) return;
        return answer_truth(c, system_add(request));
    }
    // The number is looked up as sent, without normalising, so a delete has to use the stored form
    // that the listing gives as "did". An unknown command leaves the row at 0 and ends in the same
    // not-found answer as an unknown number.
    const str typed = request.get_string(str("did"));
    const int32_t row = cmd == "delete" ? aliases().find(str("name"), typed) : 0;
    if (row > 0) {
        drop_did(row, typed);
        return answer_truth(c, true);
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported cmd or DID not found.");
    rest_answer_not_found(c);
}

// ---- /rest/domain/{domain}/did ----

str domain_policy(int32_t domain) {
    // The domain's own "didr" wins; the system-wide setting counts only while that is empty.
    str policy = memory_table(table_id::domains).get(domain, str("didr"));
    return policy.empty() ? ctrl_read_registry(setting_didr) : policy;
}

// "system" shows the DIDs of all domains, and "trunk" those on the domain's trunks, whichever
// domain the DID row names. Any other word, an empty one included, falls back to the domain's own
// rows. The policy widens only the listing: domain_assign and domain_delete still search within
// the domain.
std::set<int32_t> visible_rows(int32_t domain, const str& policy) {
    db_table& a = aliases();
    std::set<int32_t> rows;
    if (policy == "system") {
        for (int32_t row : a.select(str("type"), str("did"))) rows.insert(row);
    } else if (policy == "trunk") {
        for (int32_t trunk : memory_table(table_id::trunks).select(str("domain"), str(domain, 0)))
            for (int32_t row : a.select2(str("trunk"), str(trunk, 0), str("type"), str("did"))) rows.insert(row);
    } else {
        for (int32_t row : a.select2(str("domain"), str(domain, 0), str("type"), str("did"))) rows.insert(row);
    }
    return rows;
}

void list_domain(http_request& c, int32_t domain) {
    db_table& a = aliases();
    const str policy = domain_policy(domain);
    std::vector<str> items;
    for (int32_t row : visible_rows(domain, policy)) {
        // Another domain's account and caller ID stay hidden.
        const bool own = a.get(row, str("domain")).to_int() == domain;
        // "ani" below is looked up from this blanked value, not from the column, so hiding the
        // account hides its caller ID too.
        const str user = own ? a.get(row, str("user")) : str();
        items.push_back(str("{\"did\":%j,\"name\":%j,\"user\":%j,\"ani\":%j,\"trunk\":%j}",
                            format_arg_str(a.get(row, str("name"))), format_arg_str(a.get(row, str("display"))),
                            format_arg_str(user), format_arg_str(account_ani_of(user)),
                            format_arg_str(a.get(row, str("trunk")))));
    }
    rest_answer_json(c, str("{\"policy\":%j,\"numbers\":%j}", format_arg_str(policy), format_arg_list(items)));
}

bool domain_assign(int32_t domain, const json_value& request) {
    const str typed = request.get_string(str("did"));
    const int32_t account = find_account(domain, request.get_string(str("assign")));
    const int32_t row = aliases().find2(str("name"), typed, str("domain"), str(domain, 0));
    if (account <= 0 || row <= 0) return false;
    // The previous owner stays, even with no number left: an account goes
    // only by its own deletion.
    aliases().set(row, str("user"), str(account, 0), db_write::notify);
    if (request.get_bool(str("outbound"))) {
        set_account_ani(account, typed);
        // The callback is optional and is called after the new caller ID is stored.
        if (auto change = account_change_services_to_install().js_eani_change) change(domain, account, typed, false);
    }
    return true;
}

bool trunk_of_domain(const str& trunk, int32_t domain) {
    db_table& trunks = memory_table(table_id::trunks);
    const int32_t id = trunk.to_int();
    // Writing the id back and comparing accepts only the plain decimal form: "012" is refused,
    // because a number is written without its leading zero.
    return id > 0 && str(id, 0) == trunk && trunks.exists(id) && trunks.get(id, str("domain")).to_int() == domain;
}

bool domain_add(int32_t domain, const json_value& request) {
    const str trunk = request.get_string(str("trunk"));
    str number;
    if (!free_number(domain, request.get_string(str("did")), number)) return false;
    // An empty trunk is allowed and stores a DID bound to none. The checks here and below come
    // before the first write, so a false answer leaves the caller ID and the table unchanged.
    if (!trunk.empty() && !trunk_of_domain(trunk, domain)) return false;
    // A DID of the domain always names its account: without one nothing is
    // stored, and the answer says so.
    const int32_t account = find_account(domain, request.get_string(str("user")));
    if (account <= 0 || account_domain(account) != domain) return false;
    if (request.get_string(str("outbound")) == "true") set_account_ani(account, number);
    store_did({{"domain", str(domain, 0)},
               {"user", str(account, 0)},
               {"name", number},
               {"display", request.get_string(str("did"))},
               {"trunk", trunk}});
    setup_domain_trunks(domain);
    return true;
}

bool domain_delete(int32_t domain, const json_value& request) {
    const str typed = request.get_string(str("did"));
    const int32_t row = aliases().find2(str("name"), typed, str("domain"), str(domain, 0));
    if (row <= 0) return false;
    drop_did(row, typed);
    return true;
}

void domain_command(http_request& c, int32_t domain, const str& body) {
    const json_value request(body);
    const str cmd = request.get_string(str("cmd"));
    if (cmd == "assign") return answer_truth(c, domain_assign(domain, request));
    if (cmd != "add" && cmd != "delete") return answer_truth(c, false);
    // "assign" has been answered above, so the setting restricts only "add" and "delete", and only
    // when it is exactly "false". The check precedes refused_number, so an administrator without
    // this right gets 403 even for a malformed number.
    if (ctrl_read_registry(setting_ani_dom_admin) == "false" && !rest_is_system_admin(c))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (cmd == "add" && refused_number(c, request)) return;
    answer_truth(c, cmd == "add" ? domain_add(domain, request) : domain_delete(domain, request));
}

}  // namespace

void rest_system_did(http_request& c, const str& method, const str& body) {
    if (method == "GET") return list_all(c);
    if (method == "POST" || method == "PUT") return system_command(c, body);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported cmd or DID not found.");
    rest_answer_not_found(c);
}

void rest_domain_did(http_request& c, int32_t domain, const str& method, const str& body) {
    // Rights are checked before the method, so a caller who is not an administrator of the domain
    // gets the denial for unsupported methods too.
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return list_domain(c, domain);
    if (method == "POST") return domain_command(c, domain, body);
    log_message(log_category::webserver, 4, "REST: Unsupported call for domain DID");
    rest_answer_not_found(c);
}
