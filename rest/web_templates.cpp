/*
 * Lets the system, a domain or an account keep its own edited copy of a web file, and answers with
 * what that level sees. The entry functions turn the request into a resource_scope, which the
 * helpers use to pick rows, fields and version tag. Copies are rows of one table keyed by domain,
 * user and name; a level without one falls back to the wider levels and then to the default file.
 * After a row changes, the file is reloaded and the version tag moved.
 */
#include "rest/web_templates.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/http_date.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/log.h"
#include "core/script_names.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/resource_scope.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/description_reload.h"
#include "web/files/web_file_store.h"
#include "web/files/web_version_tags.h"
#include "web/http/access_tiers.h"
#include "web/http_request.h"

namespace {

// Base64 lines of 72 characters.
constexpr int base64_groups_per_line = 18;

db_table& pages() { return memory_table(table_id::webpages); }

// An id of 0 stands for none: domain and user both 0 is the system's copy, user 0 alone the
// domain's. Gives 0 when there is no row.
int32_t row_of(int32_t domain, int32_t account, const str& name) {
    return pages().find3(str("domain"), scope_id_text(domain), str("user"), scope_id_text(account), str("name"), name);
}

int32_t own_row(const resource_scope& l, const str& name) { return row_of(l.domain, l.account, name); }

// The default the level sees without any copy of its own.
str level_default(const resource_scope& l, const str& name) {
    return get_default_file(name, l.kind == scope_kind::account ? l.domain : 0);
}

// True when the default has changed since the copy was made: the row keeps the default of that
// time in "original". A copy begun from "A" warns once the default reads "B".
bool warns(const resource_scope& l, int32_t row) {
    str name = pages().get(row, str("name"));
    return !(pages().get(row, str("original")) == level_default(l, name));
}

bool listed(const resource_scope& l, int32_t row, const str& query) {
    str domain = pages().get(row, str("domain")), user = pages().get(row, str("user"));
    switch (l.kind) {
        case scope_kind::system: {
            str want_domain, want_user;
            bool domain_given = false, user_given = false;
            get_query_params2_found(query, str("domain"), want_domain, domain_given, str("user"), want_user,
                                    user_given);
            // The user filter counts only along with a domain: user=5 alone lists all rows,
            // domain=2&user=5 only that account's. The given flags tell an absent parameter from
            // an empty one.
            return !domain_given || (domain == want_domain && (!user_given || user == want_user));
        }
        case scope_kind::domain: {
            str want_user;
            bool user_given = false;
            get_query_param_found(query, str("user"), want_user, user_given);
            // Without a user filter this takes in the copies of the domain's accounts too.
            return domain == scope_id_text(l.domain) && (!user_given || user == want_user);
        }
        case scope_kind::account:
            return domain == scope_id_text(l.domain) && user == scope_id_text(l.account);
    }
    return false;
}

str list_item(const resource_scope& l, int32_t row) {
    str name = pages().get(row, str("name")), comment = pages().get(row, str("comment"));
    int32_t account = pages().get(row, str("user")).to_int();
    // The wider levels list rows of several owners, so they name the owner; user 0 is shown as an
    // empty name without a lookup.
    switch (l.kind) {
        case scope_kind::system:
            return str("{\"name\":%j,\"domain\":%j,\"user\":%j,\"comment\":%j,\"warn\":%j}", format_arg_str(name),
                       format_arg_str(domain_name(pages().get(row, str("domain")).to_int())),
                       format_arg_str(account == 0 ? str() : account_name(account)), format_arg_str(comment),
                       format_arg_bool(warns(l, row)));
        case scope_kind::domain:
            return str("{\"name\":%j,\"user\":%j,\"comment\":%j,\"warn\":%j}", format_arg_str(name),
                       format_arg_str(account == 0 ? str() : account_name(account)), format_arg_str(comment),
                       format_arg_bool(warns(l, row)));
        case scope_kind::account:
            return str("{\"name\":%j,\"comment\":%j,\"warn\":%j}", format_arg_str(name), format_arg_str(comment),
                       format_arg_bool(warns(l, row)));
    }
    return str();
}

str listing(const resource_scope& l, const str& query) {
    std::vector<str> items;
    // Walks the whole table, as the filter depends on level and query; a row number of 0 ends the
    // walk.
    for (int32_t row = pages().first(); row > 0; row = pages().next(row))
        if (listed(l, row, query)) items.push_back(list_item(l, row));
    return str("[%s]", format_arg_str(join(items, ',')));
}

// The copy the level sees: its own, then the domain's (for an account),
// then the system's; 0 when there is none.
int32_t visible_row(const resource_scope& l, const str& name, bool& own) {
    own = true;
    if (int32_t row = own_row(l, name)) return row;
    own = false;
    // Only an account has a domain between itself and the system. The system's own row was already
    // tried above, so that level ends with 0.
    if (l.kind == scope_kind::account)
        if (int32_t row = row_of(l.domain, 0, name)) return row;
    return l.kind == scope_kind::system ? 0 : row_of(0, 0, name);
}

str one_template(const resource_scope& l, const str& name, bool base64) {
    // 18 groups of 4 characters fill a line of 72, which carries 54 bytes of the text.
    auto encoded = [base64](const str& text) { return base64 ? base64_encode(text, base64_groups_per_line) : text; };
    bool own = false;
    int32_t row = visible_row(l, name, own);
    str content = row == 0 ? level_default(l, name) : pages().get(row, str("content"));
    str original = row == 0 ? str() : pages().get(row, str("original"));
    // A comment belongs to the level that wrote it, so an inherited copy comes without one.
    str comment = own && row != 0 ? pages().get(row, str("comment")) : str();
    return str("{\"content\":%j,\"comment\":%j,\"original\":%j,\"template\":%j}", format_arg_str(encoded(content)),
               format_arg_str(comment), format_arg_str(encoded(original)),
               format_arg_str(encoded(get_default_file(name, 0))));
}

// Moves the level's web version tag with the changed content, so that
// browsers fetch the changed file.
void move_version(const resource_scope& l, const str& content) {
    switch (l.kind) {
        case scope_kind::system: return bump_system_web_version(content);
        case scope_kind::domain: return bump_domain_web_version(l.domain, content);
        case scope_kind::account: return bump_account_web_version(l.account, l.domain, content);
    }
}

void store(const resource_scope& l, const str& name, const str& content, const str& comment, access_tier stored_by) {
    int32_t row = own_row(l, name);
    // Only a new row takes these values. Later saves leave "original" alone, so the warning still
    // compares with the default the copy started from.
    if (row == 0) {
        row = pages().new_row(false);
        pages().set(row, str("name"), name, db_write::none);
        pages().set(row, str("domain"), scope_id_text(l.domain), db_write::none);
        pages().set(row, str("user"), scope_id_text(l.account), db_write::none);
        pages().set(row, str("original"), level_default(l, name), db_write::none);
    }
    pages().set(row, str("timestamp"), format_http_date(static_cast<int64_t>(now_ms() / 1000)),
                db_write::none);
    pages().set(row, str("comment"), comment, db_write::none);
    // Recorded before the content is set, since that last write is the one that notifies and the
    // row must be complete by then.
    record_copy_tier(row, stored_by);
    pages().set(row, str("content"), content, db_write::notify);
    reload_config_file(name);
    move_version(l, content);
}

void unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for web templates");
    rest_answer_not_found(c);
}

void answer(http_request& c, const resource_scope& l, const str& method, const str& body, const str& query) {
    str name, encoding;
    get_query_params2(query, str("name"), name, str("encoding"), encoding);
    bool base64 = encoding == "base64";
    if (!is_web_file_name(name)) return unsupported(c);
    // No name means the listing, where the encoding plays no part.
    if (method == "GET") return rest_answer_json(c, name.empty() ? listing(l, query) : one_template(l, name, base64));
    // Reads have returned by now, so the next check limits changes only, DELETE included.
    if (name.empty()) return unsupported(c);
    // The system's copies of what the server runs are the super
    // administrator's, like the scripts it runs on request.
    if (l.kind == scope_kind::system && is_engine_file(name) && !rest_is_super_admin(c, true))
        return rest_answer_denied(c);
    if (method == "POST" || method == "PUT") {
        // Pages run the system's scripts only: a domain's or an account's
        // copy of one would never be served.
        if (l.kind != scope_kind::system && is_page_script(name)) return rest_answer_denied(c);
        json_value request(body);
        str content = request.get_string(str("content"));
        // Tested before anything is stored, so malformed text leaves the existing copy as it was.
        if (base64 && !is_base64(content)) return unsupported(c);
        store(l, name, base64 ? base64_decode(content) : content, request.get_string(str("comment")),
              caller_tier(c, l.domain));
        return rest_answer_json(c, str("true"));
    }
    if (method == "DELETE") {
        // Removes only the level's own copy; afterwards the level sees the next wider copy or the
        // default.
        int32_t row = own_row(l, name);
        if (row != 0) {
            pages().delete_row(row);
            reload_config_file(name);
        }
        // Moved also when nothing was deleted.
        move_version(l, str());
        // The answer "false" tells the client that there was no copy to delete; it is not sent as
        // an error.
        return rest_answer_json(c, str(row != 0 ? "true" : "false"));
    }
    unsupported(c);
}

}  // namespace

void rest_system_webtempl(http_request& c, const str& method, const str& body, const str& query) {
    answer(c, {scope_kind::system}, method, body, query);
}

void rest_domain_webtempl(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    answer(c, {scope_kind::domain, domain}, method, body, query);
}

void rest_user_webtempl(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    // The account's domain goes along, since the row is keyed by both and the fallback to the
    // domain's copy needs it.
    answer(c, {scope_kind::account, account_domain(account), account}, method, body, query);
}
