/*
 * Serves a domain's shared address book over REST, both as a whole and entry by entry. Each of the
 * two entry points checks the caller first, then picks the work by method and answers on the same
 * connection. Shared rows are those whose "user" cell is empty, and the whole-book queries filter
 * on that as well as on the domain. Posted values pass refused_members before any row is touched.
 * Edits of a single entry change the table directly and therefore finish by dropping the domain's
 * cached books.
 */
#include "rest/domain_address_book.h"

#include <algorithm>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "accounts/value_checks.h"
#include "core/decimal.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/adrbook_cache.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "trunks/address_book_entries.h"
#include "web/classic/adrbook_entries.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

db_table& book() { return memory_table(table_id::adrbook); }

void unsupported(http_request& c, int32_t domain, const char* message) {
    log_domain_message(log_category::webserver, 4, domain, message);
    rest_answer_not_found(c);
}

// An administrator of the domain, or the session of one of the domain's
// extensions that holds "adrbook".
bool may_use_book(http_request& c, int32_t domain) {
    if (rest_is_domain_admin(c, domain)) return true;
    if (!c.has_session()) return false;
    // A session without an "id" property counts as account 0, which the account > 0 test below
    // refuses.
    auto id = c.get_session().properties.find(str("id"));
    int32_t account = id == c.get_session().properties.end() ? 0 : id->second.to_int();
    // The tests stop at the first failure, so grant_access is reached only for an extension of
    // this very domain that holds the permission.
    return account > 0 && account_domain(account) == domain && account_is_extension(account) &&
           has_permission(account, str(permission_word::adrbook)) && c.grant_access();
}

str categories_json(int32_t domain) {
    std::vector<str> values;
    // The empty "user" value keeps categories used only in personal books out of the list.
    book().distinct_values3(str("category"), str("domain"), decimal(domain), str("user"), str(), values);
    std::vector<str> items;
    for (const str& value : values) items.push_back(str("%j", format_arg_str(value)));
    return str("[%s]", format_arg_str(join(items, ',')));
}

void answer_page(http_request& c, int32_t domain, const str& query) {
    str search, length, page, categories;
    get_query_params4(query, str("search"), search, str("length"), length, str("page"), page, str("categories"),
                      categories);
    // Any non-empty "categories" value selects this answer; search and paging are then ignored.
    if (!categories.empty()) return rest_answer_json(c, categories_json(domain));
    // Callers count pages from 1, the entry list from 0: page=3 is passed on as 2.
    rest_answer_json(c, address_book_entry_json(domain, 0, search, length.to_int(), page.to_int() - 1, true));
}

void save_entry(http_request& c, int32_t domain, const str& body) {
    json_value request(body);
    if (const value_refusal refused = refused_members(table_id::adrbook, request); refused.refused())
        return rest_answer_refused(c, refused);
    auto text = [&](const char* name) { return request.get_string(str(name)); };
    // The initialiser is positional, so this order must match the member order of
    // adrbook_entry_fields. The values are all strings, and two swapped ones would compile and
    // land in the wrong columns.
    adrbook_entry_fields fields{text("number"),  text("mobile"),  text("fax"),    text("first"),  text("last"),
                                text("type"),    text("cmc"),     text("comment"), text("speed"), text("email"),
                                text("company"), text("position"), text("melody"), text("category")};
    fields.dnc = request.get_bool(str("dnc"));
    // An id that names no entry of the domain's book stores nothing.
    rest_answer_json(c, str(save_adrbook_entry(c, domain, true, text("adrbook"), fields) ? "true" : "false"));
}

void empty_book(http_request& c, int32_t domain) {
    // Rows with a non-empty "user" are not selected, which is how the personal books survive.
    book().delete_rows(book().select2(str("domain"), decimal(domain), str("user"), str()));
    adrbook_cache_invalidate_domain(domain);
    rest_answer_json(c, str("true"));
}

str entry_json(int32_t entry) {
    std::vector<str> names = book().column_names();
    // Sorting by name makes the member order independent of the order of the table's columns.
    std::sort(names.begin(), names.end());
    std::vector<str> items;
    for (const str& name : names)
        items.push_back(str("\"%s\":%j", format_arg_str(name), format_arg_str(book().get(entry, name))));
    return str("{%s}", format_arg_str(join(items, ',')));
}

void set_columns(int32_t domain, int32_t entry, const str& body) {
    json_value request(body);
    if (request.type() == json_type::object) {
        for (const auto& [name, value] : request.members()) {
            // Skipping "domain" and "user" keeps an entry from moving to another tenant or into a
            // personal book. Members that match no column are passed over without an error.
            if (name == "domain" || name == "user" || book().column_index(name) < 0) continue;
            // A value that is not a string becomes empty text, so {"first":42} clears the column
            // instead of storing 42.
            str text = value.type() == json_type::string ? value.string_ref() : str();
            if (name == "dnc") {
                text = str(value.boolean() ? "true" : "false");
            } else if (name == "number" || name == "mobile" || name == "fax") {
                // The text as entered must be saved before the next line replaces it with the
                // normalised form; "number" goes to "display_number" this way.
                book().set(entry, str("display_%s", format_arg_str(name)), text, db_write::none);
                text = normalize_number(domain, text);
            }
            book().set(entry, name, text, db_write::none);
        }
    }
    book().write_row(entry, true);
}

}  // namespace

void rest_domain_adrbook(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!may_use_book(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return answer_page(c, domain, query);
    if (method == "POST" || method == "PUT") return save_entry(c, domain, body);
    if (method == "DELETE") return empty_book(c, domain);
    unsupported(c, domain, "REST: Unsupported call for domain address book");
}

void rest_domain_edit_adrbook(http_request& c, int32_t domain, const str& method, const str& body, const str& id) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    int32_t entry = id.to_int();
    // The row's existence is tested before its domain is read; an id of 0 or below never reaches
    // the table.
    bool in_domain = entry > 0 && book().exists(entry) && book().get(entry, str("domain")).to_int() == domain;
    if (!in_domain) return unsupported(c, domain, "REST: Unsupported call for domain edit adrbook");
    if (method == "GET") return rest_answer_json(c, entry_json(entry));
    if (method == "POST" || method == "PUT") {
        if (const value_refusal refused = refused_members(table_id::adrbook, json_value(body)); refused.refused())
            return rest_answer_refused(c, refused);
        set_columns(domain, entry, body);
    } else if (method == "DELETE") {
        book().delete_row(entry);
    } else {
        return unsupported(c, domain, "REST: Unsupported call for domain edit adrbook");
    }
    // Reached only after an edit or a delete, since GET, refusals and unsupported methods have
    // returned already.
    adrbook_cache_invalidate_domain(domain);
    rest_answer_json(c, str("true"));
}
