/*
 * Builds its lists along one path: an entry point gives answer_list an account type, a log line
 * and an item function. answer_list checks the caller and the method, selects the domain's
 * accounts of that type, has the page worked out and lets the item function write the JSON of each
 * account on it. Item functions take their settings from the account's row in the table of its
 * kind, and their calls mostly from the call-object table. The code only reads these tables, so a
 * further kind needs just an item function and an entry point.
 */
#include "rest/call_object_lists.h"

#include <set>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/acd/acd_agents.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/name_order.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& users() { return memory_table(table_id::users); }

// A cell of the account's row in its kind table.
str kind_cell(table_id kind, int32_t account, const char* column) {
    // The id cell of the users row holds the row number in the kind table. The two tables number
    // their rows separately, so an account id must not be used on a kind table directly.
    return memory_table(kind).get(users().get(account, str("id")).to_int(), str(column));
}

int32_t call_count(int32_t account) {
    return static_cast<int32_t>(memory_table(table_id::cobjs).select(str("iu"), str(account, 0)).size());
}

// Returns two members without braces, for the items to insert with %s; %j would quote the whole
// text once more as a string.
str name_display(const str& name, int32_t account) {
    return str("\"name\":%j,\"display\":%j", format_arg_str(name), format_arg_str(account_display_name(account)));
}

str srvflag_item(int32_t, const str& name, int32_t account) {
    // The state arrives as text and the comparison makes it a JSON boolean, so whatever is not
    // "true" shows as off.
    return str("{%s,\"mode\":%j,\"state\":%j}", format_arg_str(name_display(name, account)),
               format_arg_str(kind_cell(table_id::srvflags, account, "mode")),
               format_arg_bool(srvflag_state(account) == "true"));
}

str paging_item(int32_t, const str& name, int32_t account) {
    return str("{\"id\":%j,%s,\"mode\":%j}", format_arg_int(account), format_arg_str(name_display(name, account)),
               format_arg_str(kind_cell(table_id::hoots, account, "mode")));
}

str plain_item(int32_t, const str& name, int32_t account) {
    return str("{%s}", format_arg_str(name_display(name, account)));
}

str counted_item(int32_t, const str& name, int32_t account) {
    return str("{%s,\"calls\":%j}", format_arg_str(name_display(name, account)), format_arg_int(call_count(account)));
}

// The From of every call parked on the orbit, in call-object order.
str orbit_item(int32_t, const str& name, int32_t account) {
    db_table& cobjs = memory_table(table_id::cobjs);
    std::vector<str> froms;
    // Only rows with an empty nolog cell are selected, so the list can be shorter than what
    // call_count gives for the same account.
    for (int32_t row : cobjs.select2(str("iu"), str(account, 0), str("nolog"), str()))
        froms.push_back(str("%j", format_arg_str(cobjs.get(row, str("from")))));
    return str("{%s,\"calls\":%j}", format_arg_str(name_display(name, account)), format_arg_list(froms));
}

// Every extension of the group as written (twice when written twice), and
// those of them logged into it.
str acd_item(int32_t domain, const str& name, int32_t account) {
    std::vector<str> agents, all_agents;
    for (const str& word : split_words(kind_cell(table_id::acds, account, "all_agents"), ' ')) {
        // A word is looked up within the domain, and one that is no extension there is left out of
        // both lists. With the words "40 99 41", where 99 is no extension and only 41 is logged
        // in, all_agents gets 40 and 41, and agents gets 41.
        const int32_t extension = find_account(domain, word);
        if (!account_is_extension(extension)) continue;
        all_agents.push_back(str("%j", format_arg_str(word)));
        if (is_acd_agent(extension, account)) agents.push_back(str("%j", format_arg_str(word)));
    }
    return str("{%s,\"agents\":%j,\"all_agents\":%j,\"calls\":%j}", format_arg_str(name_display(name, account)),
               format_arg_list(agents), format_arg_list(all_agents), format_arg_int(call_count(account)));
}

// The members of the first three stages, each once, in byte order; the
// fourth stage is the final destination, no member list.
str hunt_item(int32_t, const str& name, int32_t account) {
    // The set compares the quoted words as text: stages of "41 40" and "40 7" give 40, 41, 7.
    // Unlike the agents in acd_item the words are not looked up, so one without an account is
    // listed too.
    std::set<str> members;
    for (const char* stage : {"st1_ext", "st2_ext", "st3_ext"})
        for (const str& word : split_words(kind_cell(table_id::hunts, account, stage), ' '))
            members.insert(str("%j", format_arg_str(word)));
    return str("{%s,\"agents\":%j,\"calls\":%j}", format_arg_str(name_display(name, account)),
               format_arg_list(std::vector<str>(members.begin(), members.end())), format_arg_int(call_count(account)));
}

str conference_item(int32_t, const str& name, int32_t account) {
    return str("{%s,\"type\":%j,\"calls\":%j}", format_arg_str(name_display(name, account)),
               format_arg_str(kind_cell(table_id::conferences, account, "type")), format_arg_int(call_count(account)));
}

// The line's trunk and type, the extension that holds it ("" for none) and
// 1 while a leg occupies it.
str coline_item(int32_t, const str& name, int32_t account) {
    // A holder of 0 gives an empty user without asking for an account name. The calls member is
    // taken from the leg cell and is 0 or 1, not a count of call objects as in the other items.
    const int32_t holder = kind_cell(table_id::colines, account, "user").to_int();
    return str("{\"name\":%j,\"trunk\":%j,\"type\":%j,\"user\":%j,\"display\":%j,\"calls\":%j}", format_arg_str(name),
               format_arg_str(kind_cell(table_id::colines, account, "trunk")),
               format_arg_str(kind_cell(table_id::colines, account, "type")),
               format_arg_str(holder == 0 ? str() : account_name(holder)),
               format_arg_str(account_display_name(account)),
               format_arg_int(kind_cell(table_id::colines, account, "leg").to_int() != 0 ? 1 : 0));
}

struct kind_list {
    // Compared with the type cell of the users table, so it must be spelled as stored there, not
    // as in the name of the entry point.
    const char* kind;
    const char* unsupported;  // the log line of another method; none when null
    str (*item)(int32_t domain, const str& name, int32_t account);
};

// Rights are checked before the method, so a caller without them is denied whatever the method,
// and no log line is written for him here.
void answer_list(http_request& c, int32_t domain, const str& method, const str& query, const kind_list& list) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") {
        if (list.unsupported) log_domain_message(log_category::webserver, 4, c.domain_id, list.unsupported);
        return rest_answer_not_found(c);
    }
    const id_set ids = users().select2(str("domain"), str(domain, 0), str("type"), str(list.kind));
    rest_page_names names;
    int32_t page = 0, size = 0;
    // True means that the answer is a count alone: size then holds it and is sent as a bare
    // number. Otherwise names, page and size describe the page that is built next.
    if (rest_list_page(query, ids, names, page, size)) return rest_answer_json(c, str(size, 0));
    rest_answer_json(c, rest_page_items(names, page, size, [&](const str& name, int32_t account) {
                         return list.item(domain, name, account);
                     }));
    // Reached only after a page of items was answered; the denied, unsupported and count-only
    // answers return earlier.
    name_order_answered();
}

}  // namespace

// The braced kind_list is a temporary that lives until the call returns, so answer_list can use it
// by reference throughout.
void rest_domain_srvflags(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"srvflags", "REST: Unsupported call for service flags", srvflag_item});
}

// Paging accounts are stored with the type hoots, which paging_item also uses to pick their table.
void rest_domain_paging(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"hoots", "REST: Unsupported call for paging", paging_item});
}

void rest_domain_callingcards(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"callingcards", "REST: Unsupported call for calling cards", plain_item});
}

void rest_domain_orbits(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"orbits", "REST: Unsupported call for park orbits", orbit_item});
}

void rest_domain_acds(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"acds", nullptr, acd_item});
}

void rest_domain_hunts(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"hunts", "REST: Unsupported call for hunt groups", hunt_item});
}

void rest_domain_conferences(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"conferences", "REST: Unsupported call for conferences", conference_item});
}

// The item needs only the account's names and its call objects, so no table of the kind is read.
void rest_domain_attendants(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"attendants", "REST: Unsupported call for attendants", counted_item});
}

void rest_domain_ivrnodes(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"ivrnodes", nullptr, plain_item});
}

void rest_domain_colines(http_request& c, int32_t domain, const str& method, const str& query) {
    answer_list(c, domain, method, query, {"colines", "REST: Unsupported call for colines", coline_item});
}
