#include "rest/call_records.h"

#include <set>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/permission_checks.h"
#include "channel/audio_posters.h"
#include "core/date_text.h"
#include "core/form_text.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

constexpr int32_t page_size_limit = 500;

// What the query of a list asks for.
struct cdr_query {
    int32_t page = 0;  // from 0
    int32_t size = 0;
    bool list = false;  // "page", "size" or "id" given
    std::vector<int32_t> ids;
    str text, user, start, end;
};

cdr_query read_query(const str& query) {
    cdr_query q;
    size_t at = 0;
    const std::string_view all = query.view();
    while (at <= all.size()) {
        size_t amp = all.find('&', at);
        if (amp == std::string_view::npos) amp = all.size();
        str item(all.data() + at, static_cast<int>(amp - at));
        at = amp + 1;
        int equals = item.find_char('=');
        if (equals < 0) continue;
        const str name = item.left(equals), rest = item.mid(equals + 1);
        const str value = rest.find_char('=') < 0 ? rest : rest.left(rest.find_char('='));
        if (name == "page") {
            q.page = value.to_int() - 1;
            q.list = true;
        } else if (name == "size") {
            q.size = value.to_int() > page_size_limit ? page_size_limit : value.to_int();
            q.list = true;
        } else if (name == "callid") {
            q.text = url_decode_form(value, true);
        } else if (name == "user") {
            q.user = url_decode_form(value, true);
        } else if (name == "start") {
            q.start = url_decode_form(value, true);
        } else if (name == "end") {
            q.end = url_decode_form(value, true);
        } else if (name == "id") {
            q.list = true;
            const str ids = url_decode_form(value, true);
            if (!ids.empty())
                for (const str& id : split(ids, ' ')) q.ids.push_back(id.to_int());
        }
    }
    return q;
}

// The lowest and highest day that any record carries ("" for none).
void recorded_days(str& first, str& last) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    const disk_table::index_entry* days = cdr.index_of(cdr.column_index(str("y")));
    if (!days) return;
    for (const auto& [day, rows] : days->value_sets)
        if (!day.empty() && !rows.empty()) {
            if (first.empty()) first = day;
            last = day;
        }
}

// The day of the scope's first or last record.
str scope_day(int32_t domain, bool last) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    const str d(domain, 0);
    int row = domain == 0 ? (last ? cdr.last() : cdr.first())
                          : (last ? cdr.last_where(str("d"), d) : cdr.first_where(str("d"), d));
    return row > 0 ? cdr.get(row, str("y")) : str();
}

bool caller_is_administrator(http_request& c, int32_t domain) {
    return domain != 0 ? rest_is_domain_admin(c, domain) : rest_is_system_admin(c);
}

// The record's domain admits the scope (domain 0: every domain).
bool in_scope(int32_t row, int32_t domain) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    return cdr.exists(row) && (domain == 0 || cdr.get(row, str("d")).to_int() == domain);
}

// Record `id` as read from `row` (0: as a record that does not exist).
str record_json(int32_t id, int32_t row, bool with_domain) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    const str call_id = cdr.get(row, str("i"));
    str cmc;
    disk_table& extensions = disk_table_of(table_id::cdre);
    if (!call_id.empty())
        for (int leg : extensions.select(str("cid"), call_id))
            if (str code = extensions.get(leg, str("cmc")); !code.empty()) cmc = code;
    str out("{\"id\":%d,\"call_id\":%j", format_arg_int(id), format_arg_str(call_id));
    if (with_domain) out += str(",\"domain\":%d", format_arg_int(cdr.get(row, str("d")).to_int()));
    out += str(",\"from\":%j,\"to\":%j,\"start\":%j,\"connect\":%j,\"end\":%j,\"rating\":%j,\"cmc\":%j,\"pcap\":%s",
               format_arg_str(cdr.get(row, str("f"))), format_arg_str(cdr.get(row, str("t"))),
               format_arg_str(cdr.get(row, str("t0"))), format_arg_str(cdr.get(row, str("t1"))),
               format_arg_str(cdr.get(row, str("t2"))), format_arg_str(cdr.get(row, str("r"))), format_arg_str(cmc),
               format_arg_cstr(cdr.get(row, str("p")).empty() ? "false" : "true"));
    out += str(",\"extensions\":") + call_leg_values_json(table_id::cdre, "u", call_id);
    out += str(",\"trunks\":") + call_leg_values_json(table_id::cdrt, "i", call_id);
    out += str(",\"referred_by\":%j}", format_arg_str(cdr.get(row, str("rb"))));
    return out;
}

str records_by_id(const cdr_query& q, int32_t domain) {
    str out("[");
    for (int32_t id : q.ids) {
        if (out.length() > 1) out += ',';
        // A record of another domain reads as one that does not exist.
        out += record_json(id, in_scope(id, domain) ? id : 0, domain == 0);
    }
    out += ']';
    return out;
}

str list_records(const cdr_query& q, int32_t domain) {
    id_set rows;
    select_cdrs(rows, domain, q.start, q.end);
    const int32_t filter_account = q.user.empty() ? 0 : find_account(domain, q.user);
    const bool filtered = filter_account != 0 || !q.text.empty();
    if (!q.list) {
        if (!filtered) return str(static_cast<int32_t>(rows.size()), 0);
        int32_t count = 0;
        for (auto it = rows.rbegin(); it != rows.rend(); --it)
            if (cdr_matches(*it, filter_account, q.text)) ++count;
        return str(count, 0);
    }
    str out("[");
    const int64_t first = static_cast<int64_t>(q.page) * q.size, end = first + q.size;
    int64_t index = 0;
    for (auto it = rows.rbegin(); it != rows.rend() && index < end; --it) {
        if (filtered && !cdr_matches(*it, filter_account, q.text)) continue;
        if (index++ < first) continue;
        if (out.length() > 1) out += ',';
        out += cdr_json(*it, domain == 0);
    }
    out += ']';
    return out;
}

int32_t delete_records(const cdr_query& q, int32_t domain) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    int32_t count = 0;
    for (int32_t id : q.ids) {
        if (!in_scope(id, domain)) continue;
        str capture = cdr.get(id, str("p"));
        if (!capture.empty()) post_delete_file(domain, capture, false);
        cdr.delete_row(id);
        ++count;
    }
    return count;
}

}  // namespace

str call_leg_values_json(table_id legs, const char* column, const str& call_id) {
    disk_table& t = disk_table_of(legs);
    id_set rows = call_id.empty() ? id_set() : t.select(str("cid"), call_id);
    std::set<str> seen;
    str out("[");
    for (int row : rows) {
        str value = t.get(row, str(column));
        if (!seen.insert(value).second) continue;
        if (out.length() > 1) out += ',';
        out += value.is_integer() ? value : str("%j", format_arg_str(value));
    }
    out += ']';
    return out;
}

str cdr_json(int32_t row, bool with_domain) { return record_json(row, row, with_domain); }

bool cdr_matches(int32_t row, int32_t account, const str& text) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    if (account != 0) {
        disk_table& legs = disk_table_of(table_id::cdre);
        const str call_id = cdr.get(row, str("i"));
        bool took_part = false;
        if (!call_id.empty())
            for (int leg : legs.select(str("cid"), call_id))
                if (legs.get(leg, str("u")).to_int() == account) took_part = true;
        if (!took_part) return false;
    }
    return text.empty() || cdr.get(row, str("f")).find(text) >= 0 || cdr.get(row, str("t")).find(text) >= 0;
}

void select_cdrs(id_set& out, int32_t domain, const str& start_day, const str& end_day) {
    disk_table& cdr = disk_table_of(table_id::cdr);
    out = domain == 0 ? cdr.select(str("n"), str()) : cdr.select2(str("n"), str(), str("d"), str(domain, 0));
    if (start_day.empty() && end_day.empty()) return;
    const str start = start_day.empty() ? scope_day(domain, false) : start_day;
    const str end = end_day.empty() ? scope_day(domain, true) : end_day;
    if (start.length() != 8 || end.length() != 8) return;
    // No record lies outside the recorded days, so the walk covers only
    // those; every start and end gives the result of the whole walk.
    str first, last;
    recorded_days(first, last);
    id_set days;
    for (str day = end < last ? end : last; !first.empty() && !(day < start) && !(day < first);
         day = previous_date(day))
        days.insert_all(id_set::intersection(cdr.select(str("y"), day), out));
    out = days;
}

void rest_cdrs(http_request& c, int32_t domain, int32_t account, const str& method, const str&, const str& query) {
    const bool administrator = caller_is_administrator(c, domain);
    if (!administrator && !(domain != 0 && account != 0 && rest_is_user(c, account))) return rest_answer_denied(c);
    const cdr_query q = read_query(query);
    const bool deleting = method == "DELETE";
    if (!deleting && method != "GET") {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for recs");
        return rest_answer_not_found(c);
    }
    if (!administrator && !has_permission(account, str(permission_word::mancdr)) &&
        (deleting || !has_permission(account, str(permission_word::viewcdr))))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    if (deleting) return rest_answer_json(c, str(delete_records(q, domain), 0));
    rest_answer_json(c, q.ids.empty() ? list_records(q, domain) : records_by_id(q, domain));
}
