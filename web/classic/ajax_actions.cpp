// The ajax questions of the classic pages (see the header).
#include "web/classic/ajax_actions.h"

#include "core/form_text.h"
#include "core/message_framing.h"
#include "web/classic/ajax_lookups.h"
#include "web/classic/ajax_queue_calls.h"
#include "web/classic/ajax_texts.h"
#include "web/classic/form_permissions.h"
#include "web/http/access_tiers.h"
#include "web/http/own_origins.h"
#include "web/http/request_routes.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// Answers the small questions of the classic pages' scripts. The query is split into a map,
// bundled with the connection and its session in one object, and matched against a table that
// gives each action its lowest tier and its handler. The tier is tested in one place before the
// handler runs. The bundle only refers to its parts, so it must not be kept after ajax_action
// returns. Handlers send their own response, and some return without sending one.
struct ajax_request {
    http_request& c;
    const std::map<str, str>& values;
    http_session& session;

    str value(const char* name) const { return form_value(values, name); }
    // Taken from the connection, not from the query, so the actions that use it cannot be pointed
    // at another domain by a parameter.
    str domain() const { return str(c.domain_id, 0); }
    str session_value(const char* name) const { return form_value(session.properties, name); }
    void answer(const str& xml) const { c.send_response_cacheable(200, str("Ok"), str("text/xml"), xml); }
};

// Ties a query parameter to the function that builds its suggestions. The lambdas in the table
// capture nothing, which lets them convert to this plain function pointer.
struct suggestion_kind {
    const char* parameter;
    str (*builder)(const ajax_request& r, const str& prefix);
};

// clang-format off
constexpr suggestion_kind suggestion_kinds[] = {
    {"extension",     [](const ajax_request& r, const str& p) { return ajax_suggest_extensions(p, r.domain()); }},
    {"autoattendant", [](const ajax_request& r, const str& p) { return ajax_suggest_attendants(p, r.domain()); }},
    {"conference",    [](const ajax_request& r, const str& p) { return ajax_suggest_conferences(p, r.domain()); }},
    {"serviceflag",   [](const ajax_request& r, const str& p) { return ajax_suggest_service_flags(p, r.domain()); }},
    {"ivr",           [](const ajax_request& r, const str& p) { return ajax_suggest_ivr_nodes(p, r.domain()); }},
    {"speed",         [](const ajax_request& r, const str& p) { return ajax_suggest_speed_codes(p, r.domain()); }},
    {"adrbook",       [](const ajax_request& r, const str& p) {
                          // The address book also gets the session's account id, as the account
                          // has a book of its own beside the domain's.
                          return ajax_suggest_address_book(p, r.domain(), r.session_value("id")); }},
    {"accounts",      [](const ajax_request& r, const str& p) { return ajax_suggest_accounts(p, r.domain()); }},
};
// clang-format on

void search_suggest(const ajax_request& r) {
    // The order of the table decides, not that of the query: with "speed=*1&extension=4" the
    // extension is looked up and the speed dial ignored. If all the parameters are empty, no
    // response is sent.
    for (const suggestion_kind& kind : suggestion_kinds) {
        const str prefix = r.value(kind.parameter);
        if (!prefix.empty()) return r.answer(kind.builder(r, prefix));
    }
}

void acd_calls(const ajax_request& r) {
    // The queue comes from the session, so a "queue" parameter in the query has no effect.
    const int32_t queue = r.session_value("queue").to_int();
    if (queue == 0) return;
    r.answer(ajax_acd_calls(queue, r.session, r.value("c"), r.value("r"), r.value("w")));
    // Reached only after an answer, so a page that keeps asking about a queue keeps its session
    // alive, while a session without a queue gains no time.
    r.c.touch_session();
}

void csta(const ajax_request& r) {
    const str command = r.value("cmd");
    const str body = message_body(r.c.request);
    const request_routes& routes = web_request_routes();
    // The commands are compared in full. The SOAP route is an optional hook, so it is tested
    // before the call below.
    if (!(command == "MakeCall" || command == "ClearCall" || command == "DirectedPickup") || body.empty() ||
        !routes.soap_process_request)
        return;
    // Passed with reason and answer for the route to fill in. The status stays 200 unless the
    // route changes it. The shared answer function is not used because it always sends 200 and
    // text/xml.
    int32_t status = 200;
    str reason, answer;
    routes.soap_process_request(r.c, r.session, body, status, reason, answer);
    r.c.send_response_cacheable(status, reason, str("application/xml"), answer);
}

void load_template(const ajax_request& r) {
    const str domain = r.value("domain"), user = r.value("user");
    // A removal asked for from another site is dropped, but the request goes on and is answered as
    // an ordinary load.
    const bool remove = r.value("remove") == "true" && from_own_site(r.c);
    // An empty domain or user falls back to the connection's domain and the session's account.
    r.answer(ajax_load_template(domain.empty() ? r.domain() : domain, user.empty() ? r.session_value("id") : user,
                                r.value("page"), r.value("default") == "true", r.session, remove));
}

// One action of the table. Its handler may rely on the session having at least the tier given
// here, so a new action needs the right tier in its row and no test of its own.
struct ajax_row {
    const char* action;
    access_tier lowest;  // the lowest tier the action serves
    void (*handler)(const ajax_request& r);
};

using tier = access_tier;
// clang-format off
constexpr ajax_row ajax_rows[] = {
    {"verify_agents",       tier::user,         [](const ajax_request& r) {
                                r.answer(ajax_verify_agents(r.value("accounts"), r.domain())); }},
    {"verify_extension",    tier::user,         [](const ajax_request& r) {
                                r.answer(ajax_verify_extension(r.value("extension"), r.domain())); }},
    {"verify_service_flag", tier::user,         [](const ajax_request& r) {
                                r.answer(ajax_verify_service_flag(r.value("service_flag"), r.domain())); }},
    {"search_suggest",      tier::user,         search_suggest},
    {"acd_calls",           tier::user,         acd_calls},
    {"csta",                tier::user,         csta},
    {"get_user_id",         tier::user,         [](const ajax_request& r) {
                                r.answer(ajax_get_user_id(r.domain(), r.value("user"))); }},
    {"get_user_type",       tier::user,         [](const ajax_request& r) {
                                r.answer(ajax_get_user_type(r.domain(), r.value("user"))); }},
    {"load_template",       tier::domain_admin, load_template},
    {"load_translation",    tier::system_admin, [](const ajax_request& r) {
                                r.answer(ajax_load_translation(r.value("page"), r.value("default") == "true",
                                                               r.value("lang"))); }},
};
// clang-format on

}  // namespace

// Cuts one pair after another off the front of the text. "action=csta&&cmd=MakeCall&x" gives
// action, cmd and an empty x, and the empty piece between the two ampersands is dropped. Names are
// kept as they came, and only values are decoded.
std::map<str, str> ajax_query_values(const str& query) {
    std::map<str, str> values;
    str rest = query;
    while (!rest.empty()) {
        const int32_t end = rest.find_char('&');
        const str pair = end < 0 ? rest : rest.left(end);
        // The rest starts one past the "&". After the last pair it becomes empty, which ends the
        // loop.
        rest = end < 0 ? str() : rest.mid(end + 1);
        const int32_t equals = pair.find_char('=');
        const str name = equals < 0 ? pair : pair.left(equals);
        // A repeated name keeps its last value: "user=40&user=41" gives 41.
        if (!name.empty()) values[name] = equals < 0 ? str() : url_decode_form(pair.mid(equals + 1), true);
    }
    return values;
}

void ajax_action(http_request& c, const str& query) {
    const std::map<str, str> values = ajax_query_values(query);
    // The caller must bring a connection that has a session, as it is taken here without asking
    // first. The values map is a local that this object refers to, so it has to be declared before
    // it.
    const ajax_request r{c, values, c.get_session()};
    const str action = r.value("action");
    for (const ajax_row& row : ajax_rows) {
        // The whole name must match, so an unknown or missing action runs through the table and
        // the function ends without a response.
        if (!(action == row.action)) continue;
        if (!tier_reaches(tier_of_level(r.session.level), row.lowest))
            return c.send_response(403, str("Forbidden"), str("text/xml"), str());
        return row.handler(r);
    }
}
