/*
 * Keeps the web logins in a disk table and lists them. record_web_login prunes the domain's old
 * rows, selects the account's remaining ones and passes them to record_success or record_failure,
 * which continue a row or add one. Pruning, merging and listing all take the order of the row ids
 * for the order of time, so a row with a newer stamp has to be a new row. The lists select by the
 * text of the "domain" column, a decimal id or empty, and send a page with the newest row first.
 */
#include "rest/login/web_login_history.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "rest/login/login_names.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// Ages are whole seconds, so "at most 86399" means less than a full day: an age of 86399.9 seconds
// is cut to 86399 and still merges, 86400 does not.
constexpr int64_t merge_window_s = 86399;
// Used when the query gives a page but no size, or a size of zero or less.
constexpr int32_t default_page_size = 25;

str property(const http_session& s, const char* name) {
    auto it = s.properties.find(str(name));
    return it == s.properties.end() ? str() : it->second;
}

// Whole seconds from the stamp to `now`; an unreadable stamp is time 0.
int64_t age_s(disk_table& t, int row, uint64_t now) {
    uint64_t stamp = parse_seconds_ms(t.get(row, str("stamp")));
    // The unsigned difference is read as signed before the division, so a stamp ahead of the clock
    // gives a negative age (5000 ms ahead gives -5) and not a huge one.
    return static_cast<int64_t>(now - stamp) / 1000;
}

// Ascending ids: oldest first.
std::vector<int> rows_of(const id_set& ids) {
    // The copy does not depend on the table, so a caller can delete rows while it walks the list.
    std::vector<int> rows;
    for (int row : ids) rows.push_back(row);
    return rows;
}

void add_row(disk_table& t, const http_session& s, const str& url, const str& ua, uint64_t now, int32_t count,
             bool success) {
    int row = t.new_row(false);
    t.set(row, str("account"), property(s, "login_name"), false);
    t.set(row, str("domain"), property(s, "login_domain"), false);
    t.set(row, str("url"), url, false);
    t.set(row, str("address"), property(s, "ip"), false);
    t.set(row, str("stamp"), format_seconds_ms(now), false);
    t.set(row, str("ua"), ua, false);
    // Only the last set of a row passes true: this one for a failure, the "success" one for a good
    // login. A failure row leaves "success" unset, and the other functions test for the text
    // "true" only.
    t.set(row, str("failures"), str(count, 0), !success);
    if (success) t.set(row, str("success"), str("true"), true);
}

// Only the newest row with the same URL and User-Agent counts. If it is a recent success with
// count 4, it is deleted and a new row gets 5; changing it in place would leave a fresh stamp
// under an old id and break the order that pruning relies on.
void record_success(disk_table& t, const std::vector<int>& rows, const http_session& s, const str& url,
                    const str& ua, uint64_t now) {
    int32_t count = 1;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!(t.get(*it, str("url")) == url) || !(t.get(*it, str("ua")) == ua)) continue;
        if (t.get(*it, str("success")) == "true" && age_s(t, *it, now) <= merge_window_s) {
            count = t.get(*it, str("failures")).to_int() + 1;
            t.delete_row(*it);
        }
        // Stands outside the test, so the search ends at the first match even if that is a failure
        // or too old. Success, failure, success from one browser thus gives three rows, the last
        // with count 1.
        break;
    }
    add_row(t, s, url, ua, now, count, true);
}

// Compares the URL but not the User-Agent, so failures from different browsers share a row. Only
// its count grows; stamp, address and User-Agent stay those of the first failure.
void record_failure(disk_table& t, const std::vector<int>& rows, const http_session& s, const str& url,
                    const str& ua, uint64_t now) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!(t.get(*it, str("url")) == url)) continue;
        // A success closes the run: the next failure starts a new row with count 1 instead of
        // adding to one before the success.
        if (t.get(*it, str("success")) == "true") break;
        t.set(*it, str("failures"), str(t.get(*it, str("failures")).to_int() + 1, 0), true);
        return;
    }
    add_row(t, s, url, ua, now, 1, false);
}

// The list of one domain value ("" for the system's).
void answer_list(http_request& c, const str& domain, const str& method, const str& query, bool system) {
    if (!(method == "GET")) {
        rest_answer_not_found(c);
        return;
    }
    disk_table& t = disk_table_of(table_id::weblogin);
    id_set ids = t.select(str("domain"), domain);
    str page_text, size_text;
    get_query_params2(query, str("page"), page_text, str("size"), size_text);
    // With neither parameter the answer is the bare number of rows, from which a client can work
    // out its pages.
    if (page_text.empty() && size_text.empty()) {
        rest_answer_json(c, str(static_cast<int32_t>(ids.size()), 0));
        return;
    }
    // Pages count from 1, and 0 or less reads as the first. Page 2 of size 10 gives page = 1 here
    // and sends positions 10 to 19.
    int64_t page = page_text.to_int() - 1;
    if (page < 0) page = 0;
    int64_t size = size_text.to_int();
    if (size <= 0) size = default_page_size;
    std::vector<int> rows = rows_of(ids);
    str out;
    int64_t position = 0;
    // position counts from the newest row. Rows before the page are passed over, and the loop
    // stops right after its last row without reading older ones.
    for (auto it = rows.rbegin(); it != rows.rend() && position < (page + 1) * size; ++it, ++position) {
        if (position < page * size) continue;
        if (!out.empty()) out += ',';
        int row = *it;
        int32_t stamp = static_cast<int32_t>(parse_seconds_ms(t.get(row, str("stamp"))) / 1000);
        int32_t failures = t.get(row, str("failures")).to_int();
        if (system)
            out += str("{\"account\":%j,\"domain\":%j,\"url\":%j,\"address\":%j,\"ua\":%j,\"stamp\":%d,\"failures\":%d,"
                       "\"success\":%j}",
                       format_arg_str(t.get(row, str("account"))),
                       format_arg_str(domain_name(t.get(row, str("domain")).to_int())),
                       format_arg_str(t.get(row, str("url"))), format_arg_str(t.get(row, str("address"))),
                       format_arg_str(t.get(row, str("ua"))), format_arg_int(stamp), format_arg_int(failures),
                       format_arg_str(t.get(row, str("success"))));
        else
            out += str("{\"account\":%j,\"url\":%j,\"address\":%j,\"ua\":%j,\"stamp\":%d,\"failures\":%d,\"success\":%j}",
                       format_arg_str(t.get(row, str("account"))), format_arg_str(t.get(row, str("url"))),
                       format_arg_str(t.get(row, str("address"))), format_arg_str(t.get(row, str("ua"))),
                       format_arg_int(stamp), format_arg_int(failures), format_arg_str(t.get(row, str("success"))));
    }
    rest_answer_json(c, str("[%s]", format_arg_str(out)));
}
}  // namespace

void prune_web_logins(const str& domain, int64_t limit_s, uint64_t now) {
    disk_table& t = disk_table_of(table_id::weblogin);
    for (int row : rows_of(t.select(str("domain"), domain))) {
        // Ids grow with time, so the rows after the first young one are younger still. With a
        // limit of 3600 and ages 5000, 4000 and 100, two rows go and the third ends the work.
        if (age_s(t, row, now) < limit_s) return;
        t.delete_row(row);
    }
}

void record_web_login(http_request& c, const http_session& s, bool success) {
    str duration_text;
    ctrl_read_registry(setting_login_storage_duration, duration_text);
    int64_t duration = duration_text.to_int();
    // Leaves before the pruning as well, so rows stored earlier stay while the history is switched
    // off.
    if (duration == 0) return;
    uint64_t now = now_ms();
    str domain = property(s, "login_domain");
    // Has to come before the select below, or the list could hold rows that no longer exist.
    prune_web_logins(domain, duration, now);
    // Later attempts are matched against this whole text, so the same page over http and over
    // https counts as two.
    str url("%s://%s/%s", format_arg_cstr(c.is_tls ? "https" : "http"), format_arg_str(c.host),
            format_arg_str(property(s, "filename")));
    str ua = without_blanks(header_value(c.request, str("User-Agent"), ':', whitespace_str));
    disk_table& t = disk_table_of(table_id::weblogin);
    std::vector<int> rows = rows_of(t.select2(str("account"), property(s, "login_name"), str("domain"), domain));
    if (success)
        record_success(t, rows, s, url, ua, now);
    else
        record_failure(t, rows, s, url, ua, now);
}

void rest_system_weblogin(http_request& c, const str& method, const str& query) {
    answer_list(c, str(), method, query, true);
}

void rest_domain_weblogin(http_request& c, int32_t domain, const str& method, const str& query) {
    if (!rest_is_domain_admin(c, domain)) {
        rest_answer_denied(c);
        return;
    }
    // The column holds the domain as decimal text, so the number is turned into the same form for
    // the select.
    answer_list(c, str(domain, 0), method, query, false);
}
