// The JSON actions of the classic pages (see the header).
#include "web/classic/json_actions.h"

#include <vector>

#include "accounts/permission_checks.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "sip/mask_digits.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "web/classic/form_permissions.h"
#include "web/files/translation_dictionary.h"
#include "web/files/translation_portal.h"
#include "web/http/access_tiers.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Everything one action works with, gathered so that all handlers share one signature. The members
// are references to the caller's objects: a handler replies by assigning to answer, and the struct
// must not be kept beyond the call. What a handler leaves alone keeps the value the caller put
// there.
struct json_request {
    http_request& c;
    const json_value& v;
    http_session& session;
    int32_t& status;
    str& reason;
    str& answer;

    int32_t number(const char* name) const { return v.get_int(str(name)); }
    str text(const char* name) const { return v.get_string(str(name)); }
    bool system_admin() const { return is_system_admin_level(session.level); }
    // Leaves answer as it is. The method can be const because constness covers the references
    // themselves, not the caller's variables they are bound to.
    void forbid() const {
        status = 403;
        reason = str("Forbidden");
    }
};

// Lets a count action and its load action run through one function, so that both read the same
// request fields. Count gives a bare number, load a JSON array.
enum class json_list { count, load };

// The page file and item of "id": "file#item", or the item alone with
// "page" naming the file.
void split_id(const json_request& r, str& file, str& item) {
    // With "login.htm#title" the two fields give the file "login.htm" and the item "title". With
    // "title" alone the second field is empty, so the item is "title" and the file comes from
    // "page".
    const str id = r.text("id");
    file = id.field(0, '#');
    item = id.field(1, '#');
    if (item.empty()) {
        item = file;
        file = r.text("page");
    }
}

// The session's language; an edit without one is an English edit (the
// empty language is no page's language, so the text would never show).
str session_language(const json_request& r) {
    const str language = form_value(r.session.properties, "lang");
    return language.empty() ? str("en") : language;
}

// Looks the item up twice, under "en" and under the session's language. For a session without a
// language both lookups are the same.
void dict_load(json_request& r) {
    str file, item;
    split_id(r, file, item);
    const str key = strip_file_extension(file);
    // The format has no quotes around %j because %j writes a complete JSON string, quotes
    // included.
    r.answer = str("{\"original\":%j,\"translation\":%j}", format_arg_str(translate_text(key, item, str("en"))),
                   format_arg_str(translate_text(key, item, session_language(r))));
}

// Stores the text under the same language that dict_load reports as the translation. The answer is
// not touched, so the caller's preset reply stands.
void dict_save(json_request& r) {
    str file, item;
    split_id(r, file, item);
    set_translation(file, item, session_language(r), r.text("text"), true, false);
}

// Whether the recording row belongs to the selection of extension E or
// agent group G.
bool recording_selected(disk_table& recs, int32_t row, int32_t extension, int32_t group) {
    const int32_t agent_group = recs.get(row, str("a")).to_int();
    // A non-zero extension decides alone and the group asked for is ignored. Extension 41 gets the
    // rows whose "e" is 41, and also another extension's row when its agent group is non-zero and
    // 41 holds playrec or manrec on that group.
    if (extension != 0) {
        if (recs.get(row, str("e")).to_int() == extension) return true;
        return agent_group != 0 && (has_permission_on(extension, agent_group, str(permission_word::playrec)) ||
                                    has_permission_on(extension, agent_group, str(permission_word::manrec)));
    }
    // Without an extension, group 0 selects whatever row is put to the test; json_recordings
    // checks the domain before it calls this.
    return group == 0 || agent_group == group;
}

void json_recordings(json_request& r, json_list kind) {
    const int32_t extension = r.number("extension"), group = r.number("group");
    const int32_t start = r.number("start"), length = r.number("length");
    // Someone who administers neither the domain nor the system must name the extension in the
    // "id" of their own session. Extension 0 is turned away separately, since in
    // recording_selected it would lift the extension filter.
    if (!r.session.is_admin_of(r.c.domain_id) && !r.system_admin() &&
        (extension == 0 || extension != form_value(r.session.properties, "id").to_int()))
        return;
    disk_table& recs = disk_table_of(table_id::recs);
    disk_table& details = disk_table_of(table_id::cdri);
    const id_set rows = recs.all_rows();
    std::vector<str> items;
    int32_t count = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); --it) {
        const int32_t row = *it;
        if (recs.get(row, str("d")).to_int() != r.c.domain_id || !recording_selected(recs, row, extension, group))
            continue;
        // The position is taken after the domain and selection tests, so start and length count
        // selected recordings, not table rows. With start 20 and length 10, positions 0 to 19 are
        // passed over and loading begins at 20.
        const int32_t k = count++;
        if (kind == json_list::count || k < start) continue;
        // A recording whose call has no row in the details table adds no item, yet it has used up
        // its position. Count and load therefore number recordings alike, and a page can hold
        // fewer items than length.
        if (const int32_t detail = details.find(str("cid"), recs.get(row, str("c"))); detail != 0)
            items.push_back(
                str("{\"file\":%d,\"from\":%j,\"to\":%j,\"agent\":%d,\"group\":%d,\"status\":%j,\"time\":%j}",
                    format_arg_int(row), format_arg_str(details.get(detail, str("f"))),
                    format_arg_str(details.get(detail, str("t"))), format_arg_int(recs.get(row, str("e")).to_int()),
                    format_arg_int(recs.get(row, str("a")).to_int()), format_arg_str(recs.get(row, str("s"))),
                    format_arg_str(details.get(detail, str("s")))));
        // Count has already continued above, so length does not limit the number it returns. For
        // load, start 20 and length 10 end the walk when count reaches 30.
        if (count - start >= length) break;
    }
    // The joined items are already JSON and go in through %s; %j would turn the whole list into
    // one quoted string.
    r.answer = kind == json_list::count ? str(count, 0) : str("[%s]", format_arg_str(join(items, str(",\n"))));
}

// The distinct values of the column over the rows whose "cid" is the call,
// each bare when it is a whole number, else a JSON string.
str distinct_values(disk_table& table, const str& call, const char* column) {
    // The first vector holds the raw values for comparison, the second their JSON form. Values 41,
    // 42, 41 give [41,42]: the order is that of first appearance.
    std::vector<str> seen, items;
    for (int32_t row : table.select(str("cid"), call)) {
        const str value = table.get(row, str(column));
        bool known = false;
        for (const str& s : seen) known = known || s == value;
        if (known) continue;
        seen.push_back(value);
        items.push_back(value.is_integer() ? value : str("%j", format_arg_str(value)));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// Starts from the legs of the connection's user and follows each leg's "cid" to its call. The
// session supplies only the level that decides on masking; whose calls are listed depends on the
// connection.
void json_cdr_summary(json_request& r, json_list kind) {
    const bool missed = r.v.get_bool(str("missed"));
    const int32_t start = r.number("start"), length = r.number("length");
    // Masking needs a level other than user, which brings in the number of digits from the
    // registry, and the domain's "lastdigits" at "true". If either is missing, digits is 0. With 3
    // in the registry, an administrator in such a domain gets digits 3.
    int32_t digits = r.session.level == session_level_user ? 0 : ctrl_read_registry(setting_last_digits).to_int();
    if (!(memory_table(table_id::domains).get(r.c.domain_id, str("lastdigits")) == "true")) digits = 0;
    // Without a domain or a user the reply is still valid JSON, 0 or [], unlike the untouched
    // answer that json_recordings leaves on refusal.
    if (r.c.domain_id == 0 || r.c.user_id == 0) {
        r.answer = str(kind == json_list::count ? "0" : "[]");
        return;
    }
    disk_table& legs = disk_table_of(table_id::cdre);
    disk_table& calls = disk_table_of(table_id::cdr);
    const id_set rows = legs.select(str("u"), str(r.c.user_id, 0));
    // The plain count is the number of the user's legs and needs no call to be read. Missed calls
    // have to be counted in the loop, since they depend on each leg's "c".
    if (kind == json_list::count && !missed) {
        r.answer = str(static_cast<int32_t>(rows.size()), 0);
        return;
    }
    std::vector<str> items;
    int32_t count = 0;
    for (auto it = rows.rbegin(); it != rows.rend(); --it) {
        const int32_t row = *it;
        const int32_t call = calls.find(str("i"), legs.get(row, str("cid")));
        // The caller, the called number and the times of start and end come from the call row, so
        // a leg without one cannot be shown.
        if (call == 0) continue;
        const str call_id = calls.get(call, str("i"));
        if (calls.get(call, str("n")) == "true" || call_id.empty()) continue;
        // This column is answered as "connect", so a value above 0 marks a leg that was connected
        // and is no missed call.
        if (missed && legs.get(row, str("c")).to_int() > 0) continue;
        const int32_t k = count++;
        if (kind == json_list::count) continue;
        // The lists from distinct_values are finished JSON arrays and go in with %s. "extensions"
        // gathers the users of all legs of the call; this leg itself supplies only "connect".
        if (k >= start)
            items.push_back(str(
                "{\"id\":%d,\"call_id\":%j,\"calledback\":%j,\"domain\":%d,\"from\":%j,\"to\":%j,"
                "\"start\":%j,\"connect\":%j,\"end\":%j,\"extensions\":%s,\"trunks\":%s}",
                format_arg_int(call), format_arg_str(call_id), format_arg_str(calls.get(call, str("calledback"))),
                format_arg_int(r.c.domain_id), format_arg_str(mask_trailing_digits(calls.get(call, str("f")), digits)),
                format_arg_str(mask_trailing_digits(calls.get(call, str("t")), digits)),
                format_arg_str(calls.get(call, str("t0"))), format_arg_str(legs.get(row, str("c"))),
                format_arg_str(calls.get(call, str("t2"))), format_arg_str(distinct_values(legs, call_id, "u")),
                format_arg_str(distinct_values(disk_table_of(table_id::cdrt), call_id, "i"))));
        if (count >= start + length) break;
    }
    r.answer = kind == json_list::count ? str(count, 0) : str("[%s]", format_arg_str(join(items, ',')));
}

// The domain is taken from the connection, not from the request, so no parameter can select
// another domain's trunks.
void json_load_trunks(json_request& r) {
    db_table& trunks = memory_table(table_id::trunks);
    std::vector<str> items;
    for (int32_t row : trunks.select(str("domain"), str(r.c.domain_id, 0))) {
        auto cell = [&](const char* column) { return format_arg_str(trunks.get(row, str(column))); };
        // Several keys differ from their columns: "ani" is remote_party, "status1" is status and
        // "status2" is minor. Only the columns named here reach the caller, which matters because
        // the action serves anyone.
        items.push_back(str(
            "{\"id\":%d,\"name\":%j,\"type\":%j,\"disabled\":%j,\"account\":%j,\"proxy\":%j,"
            "\"registrar\":%j,\"direction\":%j,\"ani\":%j,\"global\":%j,\"status1\":%j,\"status2\":%j}",
            format_arg_int(row), cell("name"), cell("type"), cell("dis"), cell("reg_account"), cell("outbound_proxy"),
            cell("reg_registrar"), cell("dir"), cell("remote_party"), cell("global"), cell("status"), cell("minor")));
    }
    r.answer = str("[%s]", format_arg_str(join(items, ',')));
}

void json_list_trunks(json_request& r) {
    const int32_t domain = r.system_admin() ? 0 : r.c.domain_id;
    // From here on domain 0 means all trunks. A caller without a domain who is no system
    // administrator must leave now, or the loop would list every trunk.
    if (!r.system_admin() && domain == 0) return;
    db_table& trunks = memory_table(table_id::trunks);
    // The fixed first entry lets each trunk begin with a comma. Trunk 7 named "Main" gives
    // {"lo":{"name":"Loopback"},"7":{"name":"Main"}}.
    str body("{\"lo\":{\"name\":\"Loopback\"}");
    for (int32_t row = trunks.first(); row > 0; row = trunks.next(row))
        if (trunks.get(row, str("global")) == "true" || domain == 0 ||
            trunks.get(row, str("domain")).to_int() == domain)
            body += str(",\"%d\":{\"name\":%j}", format_arg_int(row), format_arg_str(trunks.get(row, str("name"))));
    r.answer = body + "}";
}

// Lists all domains without a check of its own; the tier in the action's table row is what
// restricts it.
void json_load_domains(json_request& r) {
    db_table& domains = memory_table(table_id::domains);
    std::vector<str> items;
    for (int32_t row = domains.first(); row > 0; row = domains.next(row))
        items.push_back(
            str("\"%d\":{\"name\":%j}", format_arg_int(row), format_arg_str(domains.get(row, str("name")))));
    r.answer = str("{%s}", format_arg_str(join(items, str(",\n"))));
}

void json_load_mohs(json_request& r) {
    const int32_t domain = r.v.get_bool(str("domain")) ? r.c.domain_id : 0;
    // Domain 0 switches off the filter in the loop, so it is left to system administrators. Others
    // must send "domain" as true over a connection that has a domain.
    if (!r.system_admin() && domain == 0) return;
    db_table& mohs = memory_table(table_id::mohs);
    std::vector<str> items;
    for (int32_t row = mohs.first(); row > 0; row = mohs.next(row)) {
        if (domain != 0 && mohs.get(row, str("domain")).to_int() != domain) continue;
        items.push_back(str("\"%d\":{\"domain\":%d,\"name\":%j,\"type\":%j,\"file\":%j}", format_arg_int(row),
                            format_arg_int(mohs.get(row, str("domain")).to_int()),
                            format_arg_str(mohs.get(row, str("name"))), format_arg_str(mohs.get(row, str("type"))),
                            format_arg_str(mohs.get(row, str("file")))));
    }
    r.answer = str("{%s}", format_arg_str(join(items, str(",\n"))));
}

// One row of the table that process_json_action searches. A new action needs a row here, and its
// tier is tested before the handler runs.
struct json_action {
    const char* word;
    const char* scope;   // the location scope's name
    access_tier lowest;  // the lowest tier the action serves
    // A plain function pointer, so the lambdas in the table must capture nothing; they only fix
    // the json_list value for a shared function.
    void (*handler)(json_request& request);
};

using tier = access_tier;
// clang-format off
constexpr json_action json_actions[] = {
    {"dict-load",         "dict_load",         tier::system_admin, dict_load},
    // The dictionary builds every page, the sign-in page included.
    {"dict-save",         "dict_save",         tier::super_admin,  dict_save},
    {"count-recordings",  "count-recordings",  tier::user,         [](json_request& r) { json_recordings(r, json_list::count); }},
    {"load-recordings",   "load-recordings",   tier::user,         [](json_request& r) { json_recordings(r, json_list::load); }},
    {"count-cdr-summary", "count-cdr-summary", tier::user,         [](json_request& r) { json_cdr_summary(r, json_list::count); }},
    {"load-cdr-summary",  "load-cdr-summary",  tier::user,         [](json_request& r) { json_cdr_summary(r, json_list::load); }},
    {"load-trunks",       "load-trunks",       tier::anyone,       json_load_trunks},
    {"list-trunks",       "list-trunks",       tier::anyone,       json_list_trunks},
    {"load-domains",      "load-domains",      tier::system_admin, json_load_domains},
    {"load-mohs",         "load-mohs",         tier::anyone,       json_load_mohs},
};
// clang-format on

}  // namespace

// Finds the action's row, tests the tier and runs the handler. The caller must have set status,
// reason and answer beforehand, because a successful handler changes at most the answer.
void process_json_action(http_request& c, const str& body, int32_t& status, str& reason, str& answer) {
    const json_value request(body);
    const str action = request.get_string(str("action"));
    log_domain_message(log_category::webserver, 5, c.domain_id, "JSON request %s", format_arg_str(action));
    for (const json_action& row : json_actions) {
        if (!(action == row.word)) continue;
        location_scope scope(row.scope);
        json_request r{c, request, c.get_session(), status, reason, answer};
        // The level is that of the session, not of the connection's user. This test has to stay
        // ahead of the handler, since some handlers check nothing further.
        if (!tier_reaches(tier_of_level(r.session.level), row.lowest)) return r.forbid();
        row.handler(r);
        return;
    }
    // Reached only when no row matched, as a match returns from inside the loop whether it was
    // refused or carried out.
    status = 404;
    reason = str("Not Found");
}
