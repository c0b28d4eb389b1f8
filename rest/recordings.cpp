// The recordings resource (see the header).
#include "rest/recordings.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/permission_checks.h"
#include "channel/audio_posters.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "rest/audio_ranges.h"
#include "rest/recording_records.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
disk_table& recs() { return disk_table_of(table_id::recs); }

str column(int32_t row, const char* name) { return recs().get(row, str(name)); }

struct recs_query {
    int32_t page = 0, size = 0, user = 0;
    str search, start, end;
    std::vector<int32_t> ids;
    bool count_only = true;
};

recs_query read_query(int32_t domain, const str& query) {
    recs_query q;
    for (const str& field : split(query, '&')) {
        const std::vector<str> parts = split(field, '=');
        if (parts.size() < 2) continue;
        const str& name = parts[0];
        const str& value = parts[1];
        if (name == "page") {
            q.page = value.to_int() - 1;
            q.count_only = false;
        } else if (name == "size") {
            q.size = std::min(value.to_int(), recordings_page_limit);
            q.count_only = false;
        } else if (name == "callid") {
            q.search = value.to_lower();
        } else if (name == "user") {
            q.user = find_account(domain, value);
        } else if (name == "start") {
            q.start = value;
        } else if (name == "end") {
            q.end = value;
        } else if (name == "id") {
            q.count_only = false;
            if (!value.empty())
                for (const str& id : split_words(url_decode_form(value, true), ' ')) q.ids.push_back(id.to_int());
        }
    }
    return q;
}

struct recs_caller {
    int32_t domain = 0, account = 0;
    bool admin = false;
    str login, device, address;
};

// The rows of the base set whose column holds the account.
id_set rows_of(const id_set& base, const char* name, int32_t account) {
    return id_set::intersection(base, recs().select(str(name), str(account, 0)));
}

// What the scope's account may see of the base set.
id_set visible_rows(const id_set& base, int32_t domain, int32_t account) {
    if (account == 0) return base;
    if (!account_is_extension(account)) return rows_of(base, "a", account);
    if (!has_permission(account, str(permission_word::playrec))) return rows_of(base, "e", account);
    if (has_general_permission(account, str(permission_word::playrec))) return base;
    id_set out = rows_of(base, "e", account);
    db_table& users = memory_table(table_id::users);
    for (int32_t other : users.select(str("domain"), str(domain, 0))) {
        const str type = users.get(other, str("type"));
        const bool group = type == "acds" || type == "hunts";
        if ((group || type == "extensions") && has_permission_on(account, other, str(permission_word::playrec)))
            out.insert_all(rows_of(base, group ? "a" : "e", other));
    }
    return out;
}

// The visible rows of the days from start to end (YYYYMMDD; an empty day is
// the one of the scope's first or last row).
id_set select_recordings(int32_t domain, int32_t account, int32_t user, str start, str end) {
    const str d(domain, 0);
    id_set base;
    const char* user_column = user != 0 && account_is_extension(user) ? "e" : "a";
    if (domain != 0 && user == 0)
        base = recs().select(str("d"), d);
    else if (domain != 0)
        base = recs().select2(str("d"), d, str(user_column), str(user, 0));
    else if (user == 0)
        base = recs().all_rows();
    else
        base = recs().select(str(user_column), str(user, 0));
    id_set rows = visible_rows(base, domain, account);
    if (start.empty() && end.empty()) return rows;
    if (start.empty()) start = column(domain != 0 ? recs().first_where(str("d"), d) : recs().first(), "r");
    if (end.empty()) end = column(domain != 0 ? recs().last_where(str("d"), d) : recs().last(), "r");
    if (start.length() != 8 || end.length() != 8) return rows;
    // The days from start to end, each row once: the rows whose day lies in
    // the range (a walk over the calendar would cost one lookup per day
    // however few rows there are).
    id_set out;
    for (int32_t row : rows) {
        const str day = column(row, "r");
        if (!(day < start) && !(end < day)) out.insert(row);
    }
    return out;
}

void list_recordings(http_request& c, int32_t domain, int32_t account, const recs_query& q) {
    const id_set rows = select_recordings(domain, account, q.user, q.start, q.end);
    if (q.count_only) {
        int64_t n = 0;
        if (q.search.empty())
            n = rows.size();
        else
            for (int32_t row : rows) n += recording_matches(row, q.search) ? 1 : 0;
        return rest_answer_json(c, str(static_cast<int32_t>(n), 0));
    }
    const int64_t first = int64_t{q.page} * q.size, limit = first + q.size;
    std::vector<str> items;
    int64_t counter = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); --it) {
        if (!recording_matches(*it, q.search)) continue;
        if (counter >= limit) break;
        if (counter >= first) recording_json(items, domain, *it);
        ++counter;
    }
    rest_answer_json(c, str("[%s]", format_arg_str(join(items, ','))));
}

bool may_play(const recs_caller& who, int32_t row) {
    if (who.admin) return true;
    const int32_t e = column(row, "e").to_int(), a = column(row, "a").to_int();
    for (const char* right : {permission_word::playrec, permission_word::manrec})
        if (has_permission_on(who.account, e, str(right)) || has_permission_on(who.account, a, str(right)))
            return true;
    return false;
}

// The longest tail of the path made of printable bytes other than '/',
// '\' and '"'.
str download_name(const str& path) {
    int i = path.length();
    while (i > 0) {
        const int b = path.at(i - 1);
        if (b < 32 || b > 126 || b == '/' || b == '\\' || b == '"') break;
        --i;
    }
    return path.mid(i);
}

void play(http_request& c, const recs_caller& who, int32_t row) {
    if (!recs().exists(row) || (who.domain != 0 && column(row, "d").to_int() != who.domain) || !may_play(who, row))
        return rest_answer_not_found(c);
    const str file = column(row, "f");
    if (!is_safe_file_name(file)) return rest_answer_not_found(c);
    const str format = column(row, "C");
    byte_range r;
    if ((format == "linear" || format == "linear2") && requested_range(c, r, false) && send_file_slice(c, file, r)) {
        // A player fetches the rest in further ranges: one access.
        if (r.start == 0 && r.length > 64) log_recording_access(row, who.login, who.device, who.address);
        return;
    }
    log_recording_access(row, who.login, who.device, who.address);
    c.audio_file.open(file);
    if (!c.audio_file.is_open()) return rest_answer_not_found(c);
    const str name = download_name(file);
    if (name.empty())
        c.send_audio_header();
    else
        c.send_audio_attachment_header(name);
}

// The row is of the handler's domain.
bool in_domain(int32_t row, int32_t domain) { return recs().exists(row) && column(row, "d").to_int() == domain; }

bool holds_manrec_on(int32_t account, int32_t row) {
    return has_permission_on(account, column(row, "a").to_int(), str(permission_word::manrec)) ||
           has_permission_on(account, column(row, "e").to_int(), str(permission_word::manrec));
}

void set_notes(http_request& c, const recs_caller& who, const recs_query& q, const str& body) {
    const str notes = json_value(body).string_ref();
    for (int32_t row : q.ids) {
        if (!in_domain(row, who.domain)) continue;
        const int32_t e = column(row, "e").to_int(), a = column(row, "a").to_int();
        if (who.account != 0 && e != who.account && a != who.account && !holds_manrec_on(who.account, row)) continue;
        recs().set(row, str("n"), notes, true);
    }
    rest_answer_json(c, str("true"));
}

void delete_recordings(http_request& c, const recs_caller& who, const recs_query& q) {
    if (who.account != 0 && !has_permission(who.account, str(permission_word::manrec)))
        return c.send_response(403, str("Permission Denied"), str("application/json"), str("false"));
    int32_t deleted = 0;
    for (int32_t row : q.ids) {
        if (!in_domain(row, who.domain)) continue;
        const int32_t e = column(row, "e").to_int(), a = column(row, "a").to_int();
        const bool allowed =
            who.admin || e == who.account || a == who.account ||
            (account_is_extension(who.account) && has_permission_on(who.account, a, str(permission_word::manrec)));
        if (!allowed) continue;
        notify_recording_deletion(row, who.login, who.device, who.address);
        const str file = column(row, "f");
        if (is_safe_file_name(file)) post_delete_file(who.domain, file, false);
        recs().delete_row(row);
        ++deleted;
    }
    rest_answer_json(c, str(deleted, 0));
}
}  // namespace

void rest_recs(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
               const str& query) {
    recs_caller who;
    who.domain = domain;
    who.account = account;
    who.admin = rest_is_system_admin(c) || (domain != 0 && c.domain_id == domain && rest_is_domain_admin(c, domain));
    const bool permitted = who.admin || (domain != 0 && account != 0 && c.domain_id == domain &&
                                         c.user_id == account && rest_is_user(c, account));
    if (!permitted) return rest_answer_denied(c);
    who.login = c.get_session().properties[str("login_name")];
    who.device = c.user_agent;
    who.address = c.peer.to_string();
    const recs_query q = read_query(domain, query);
    if (method == "GET") return q.ids.empty() ? list_recordings(c, domain, account, q) : play(c, who, q.ids[0]);
    if (method == "POST") return set_notes(c, who, q, body);
    if (method == "DELETE") return delete_recordings(c, who, q);
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for recs");
    rest_answer_not_found(c);
}
