// The address book of a user (see the header).
#include "rest/user_adrbook.h"

#include <algorithm>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "apps/address_book_lookup.h"
#include "core/decimal.h"
#include "core/format.h"
#include "accounts/value_checks.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "rest/adrbook_cache.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// What the request may do, computed once.
struct ab_caller {
    // Filled in by rest_user_adrbook before the method is looked at; a zero account or domain
    // leaves the caller without rights to any entry.
    int32_t account = 0;
    int32_t domain = 0;
    bool permitted = false;  // "adrbook": every entry of the domain
    bool shared = false;     // the preference takes the domain's entries
};

// Both flags start as false, so an early return of {} denies everything. No path in entry_access
// gives writable without readable.
struct entry_rights {
    bool readable = false;
    bool writable = false;
};

// A shared entry is readable when the preference takes them; another
// user's personal entry only with the permission.
entry_rights entry_access(const ab_caller& who, int32_t row) {
    // A shared entry has no owner, which reads as 0, so an account of 0 would otherwise pass for
    // its owner in the comparison below.
    if (who.domain == 0 || who.account == 0) return {};
    // The domain is compared before owner and permission, so "adrbook" does not reach into another
    // domain.
    if (memory_table(table_id::adrbook).get(row, str("domain")).to_int() != who.domain) return {};
    const str owner = memory_table(table_id::adrbook).get(row, str("user"));
    if (who.permitted || owner.to_int() == who.account) return {true, true};
    // What is left is either a shared entry, readable but not writable, or another user's personal
    // entry, which gets neither right.
    return {owner.empty() && who.shared, false};
}

// GET and DELETE end here both for an id that names nothing and for an entry the caller has no
// right to, so the answer does not tell the two apart.
void ab_unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user addressbook");
    rest_answer_not_found(c);
}

void refuse(http_request& c) { c.send_response(403, str("Permission denied"), str(), str()); }

// The own categories come first, and a shared one is added only when the list lacks it: own "work"
// and "home" with shared "home" and "sales" give three items. Without any category the result is
// "[]".
str categories_json(const ab_caller& who) {
    std::vector<str> list, shared;
    memory_table(table_id::adrbook).distinct_values2(str("category"), str("user"), decimal(who.account), list);
    if (who.shared) {
        // The empty "user" value restricts the search to shared rows; other users' personal
        // categories must not show up here.
        memory_table(table_id::adrbook)
            .distinct_values3(str("category"), str("domain"), decimal(who.domain), str("user"), str(), shared);
        for (const str& category : shared)
            if (std::find(list.begin(), list.end(), category) == list.end()) list.push_back(category);
    }
    std::vector<str> items;
    for (const str& category : list) items.push_back(str("%j", format_arg_str(category)));
    return str("[%s]", format_arg_str(join(items, ',')));
}

// A row of 0, which a failed number lookup or a non-numeric id gives, keeps the default rights and
// so takes the same path as an unreadable entry. The writable flag goes into the JSON for the
// client.
void answer_entry(http_request& c, const ab_caller& who, int32_t row) {
    const entry_rights a = row > 0 ? entry_access(who, row) : entry_rights{};
    if (!a.readable) return ab_unsupported(c, who.domain);
    rest_answer_json(c, adrbook_entry_json(row, a.writable));
}

// The first non-empty parameter decides, in the order categories, id, number; with
// "id=5&number=41" the number is ignored. Only when all three are empty does the paged search run.
void ab_answer_get(http_request& c, const ab_caller& who, const str& query) {
    str categories, id, number, page, size, filter;
    get_query_params6(query, str("categories"), categories, str("id"), id, str("number"), number, str("page"), page,
                      str("size"), size, str("filter"), filter);
    if (!categories.empty()) return rest_answer_json(c, categories_json(who));
    if (!id.empty()) return answer_entry(c, who, id.to_int());
    if (!number.empty())
        return answer_entry(c, who,
                            find_address_book_entry(who.domain, who.account, to_global_number(who.domain, number)));
    // Pages count from 1 in the query and from 0 in the search, and a size below 1 becomes 25. So
    // "page=3&size=10" searches with 2 and 10, and a query without either with 0 and 25.
    int32_t n = size.to_int();
    rest_answer_json(c, adrbook_cache_search(who.account, std::max(page.to_int() - 1, 0), n < 1 ? 25 : n, filter));
}

// The own entry whose number, mobile or fax (tried in that order, while
// present) equals the normalised value sent; 0 for none.
int32_t own_entry_with_number(const ab_caller& who, const json_value& request) {
    for (const char* column : {"number", "mobile", "fax"}) {
        if (!request.has_string(str(column))) continue;
        // The lookup uses the normalised form because write_members stores that form; the text as
        // typed would miss an entry saved from a different spelling.
        const str normalised = normalize_number(who.domain, request.get_string(str(column)));
        // An empty value must not be searched for, since it would match an own entry that merely
        // has no such number.
        if (normalised.empty()) continue;
        if (int32_t row =
                memory_table(table_id::adrbook).find2(str(column), normalised, str("user"), decimal(who.account)))
            return row;
    }
    return 0;
}

// Only members present with the expected JSON type are written: a missing member keeps its column,
// an empty string clears it. The sets use db_write::none, so the caller has to finish with
// write_row.
void write_members(int32_t row, int32_t domain, const json_value& request) {
    for (const char* column : {"number", "mobile", "fax"}) {
        if (!request.has_string(str(column))) continue;
        const str given = request.get_string(str(column));
        // The normalised number is for matching, and the text as sent is kept beside it in the
        // "display_" column.
        memory_table(table_id::adrbook).set(row, str(column), normalize_number(domain, given), db_write::none);
        memory_table(table_id::adrbook).set(row, str("display_") + str(column), given, db_write::none);
    }
    // "name" and "last" share one column, and the table is walked in order, so "last" wins when
    // both are sent.
    const std::pair<const char*, const char*> plain[] = {
        {"first", "first"},       {"name", "name"},       {"last", "name"},         {"company", "company"},
        {"category", "category"}, {"email", "email"},     {"melody", "melody"},     {"position", "position"},
        {"speed", "speed"},       {"type", "type"},
    };
    for (const auto& [member, column] : plain)
        if (request.has_string(str(member)))
            memory_table(table_id::adrbook).set(row, str(column), request.get_string(str(member)), db_write::none);
    if (request.has_bool(str("dnc")))
        memory_table(table_id::adrbook)
            .set(row, str("dnc"), str(request.get_bool(str("dnc")) ? "true" : "false"), db_write::none);
    // This runs after the number loop, so an explicit "display_number" replaces the text that the
    // loop derived from "number".
    for (const char* column : {"display_number", "display_mobile", "display_fax", "cmc", "tag", "comment", "expires",
                               "agent"})
        if (request.has_string(str(column)))
            memory_table(table_id::adrbook).set(row, str(column), request.get_string(str(column)), db_write::none);
}

// The owner's list for a personal entry, the domain's for a shared one.
void drop_lists(const ab_caller& who, const str& owner) {
    // Another user's entry, changed under the permission, takes the domain branch as well, because
    // its owner is not the caller.
    if (owner.to_int() == who.account)
        adrbook_cache_invalidate(who.account);
    else
        adrbook_cache_invalidate_domain(who.domain);
}

// Rights and values are both checked before a row is created or changed, so a refused request
// leaves the table and the cached lists as they were.
void answer_post(http_request& c, const ab_caller& who, const str& body, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    const json_value request(body);
    int32_t row = id.to_int();
    if (row != 0 && !entry_access(who, row).writable) return refuse(c);
    if (const value_refusal refused = refused_members(table_id::adrbook, request); refused.refused())
        return rest_answer_refused(c, refused);
    // Without an id, a number the user already has updates that entry instead of adding a second
    // one. The search covers only the account's own rows, so it cannot lead to a shared entry.
    if (row == 0) row = own_entry_with_number(who, request);
    if (row == 0) {
        row = memory_table(table_id::adrbook).new_row(true);
        // A new entry gets the caller as owner, which makes it personal.
        memory_table(table_id::adrbook).set(row, str("user"), decimal(who.account), db_write::none);
        memory_table(table_id::adrbook).set(row, str("domain"), decimal(who.domain), db_write::none);
    }
    write_members(row, who.domain, request);
    memory_table(table_id::adrbook).write_row(row, true);
    // The owner is read from the row and not taken from the caller, since with the permission the
    // row can be shared or belong to someone else.
    drop_lists(who, memory_table(table_id::adrbook).get(row, str("user")));
    // The answer is the row id, which the client can send back as "id" to change or delete the
    // entry.
    rest_answer_json(c, decimal(row));
}

void ab_answer_delete(http_request& c, const ab_caller& who, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    const int32_t row = id.to_int();
    if (row <= 0 || !entry_access(who, row).writable) return ab_unsupported(c, who.domain);
    // The owner has to be read while the row still exists, so the lists are dropped before the
    // deletion.
    drop_lists(who, memory_table(table_id::adrbook).get(row, str("user")));
    memory_table(table_id::adrbook).delete_row(row);
    rest_answer_json(c, str("true"));
}

}  // namespace

// Access is settled first, then the rights are gathered once, so the three handlers work from the
// same values.
void rest_user_adrbook(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return refuse(c);
    ab_caller who;
    who.account = account;
    who.domain = account_domain(account);
    who.permitted = has_permission(account, str(permission_word::adrbook));
    who.shared = adrbook_takes_shared(account, who.domain);
    if (method == "GET") return ab_answer_get(c, who, query);
    if (method == "POST") return answer_post(c, who, body, query);
    if (method == "DELETE") return ab_answer_delete(c, who, query);
    ab_unsupported(c, who.domain);
}
