// The group's call events: the record and the post.
#include "apps/acd/acd_event_posts.h"

#include "accounts/account_names.h"
#include "apps/acd/acd_agents.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "net/http_message.h"
#include "net/webclient.h"

namespace {

// Neither the connection nor the answer may keep a post waiting longer.
constexpr int32_t ep_timeout_ms = 15000;

// One accepted word before the colon of "soap_welcome", the prefix that takes its place in the web
// address, and whether the body is JSON or SOAP.
struct ep_scheme {
    const char* word;
    const char* url_scheme;
    bool json;
};
constexpr ep_scheme ep_schemes[] = {
    {"json", "http://", true},
    {"jsons", "https://", true},
    {"soap", "http://", false},
    {"soaps", "https://", false},
};

// An id that reads as 0 means nobody, so the event gets an empty name and no account is looked up.
str ep_account_name(const str& id_text) {
    int32_t account = id_text.to_int();
    return account == 0 ? str() : account_name(account);
}

void log_acd_post_response(const str&, const str&, const str&, int32_t status, const str&, const http_header_list&) {
    log_message(log_category::webclient, 8, "ACD: Received http code %d", format_arg_int(status));
}

}  // namespace

// Leaves `reason` unset; `post_acd_event` adds it when its caller has one.
acd_event fill_acd_event(int32_t call, const str& state) {
    db_table& cobjs = memory_table(table_id::cobjs);
    acd_event event;
    event.call_id = cobjs.get(call, str("id"));
    event.from = cobjs.get(call, str("from"));
    event.to = cobjs.get(call, str("to"));
    event.state = state.empty() ? cobjs.get(call, str("is")) : state;
    event.extension = ep_account_name(cobjs.get(call, str("ia")));
    // "i7" holds seconds as text. Both times are cast to signed 64 bits before the subtraction, so
    // a stamp slightly ahead of the clock gives a small negative number and not a huge one. The
    // division drops the rest: 12900 ms are reported as 12.
    int64_t since = static_cast<int64_t>(now_ms()) - static_cast<int64_t>(parse_seconds_ms(cobjs.get(call, str("i7"))));
    event.duration = static_cast<int32_t>(since / 1000);
    event.agent = ep_account_name(cobjs.get(call, str("i3")));
    return event;
}

void post_acd_event(int32_t group, int32_t call, const str& state, const char* reason) {
    str setting = acd_column(group, "soap_welcome");
    if (setting.empty()) return;
    acd_event event = fill_acd_event(call, state);
    if (reason != nullptr) event.reason = str(reason);
    int32_t colon = setting.find_char(':');
    str word = colon < 0 ? setting : setting.left(colon);
    // `mid(colon)` still begins with the colon, which the first loop strips before the second
    // strips the slashes. "jsons:host/path" and the same text with two slashes after the colon
    // both leave "host/path".
    str rest = colon < 0 ? str() : setting.mid(colon);
    while (rest.left(1) == ":") rest = rest.mid(1);
    while (rest.left(1) == "/") rest = rest.mid(1);
    // Stands when no word of the table matches: a plain URL is used unchanged and gets the SOAP
    // body, because `json` stays false.
    str url = setting;
    bool json = false;
    for (const ep_scheme& scheme : ep_schemes) {
        if (word != scheme.word) continue;
        url = str(scheme.url_scheme) + rest;
        json = scheme.json;
    }
    str name = account_name(group);
    http_header_list headers;
    str body;
    if (json) {
        body = acd_event_json(name, event);
        headers.add(str("Content-Type"), str("application/json"));
    } else {
        body = soap_acd_welcome_request(name, event);
        headers.add(str("SOAPAction"), str("IvrInput"));
        headers.add(str("Content-Type"), str("text/xml"));
    }
    str url_scheme, host, path;
    split_url(url, url_scheme, host, path);
    webclient::send_request(account_domain(group), str(), url_scheme, host, path, str("POST"), body, headers,
                            log_acd_post_response, ep_timeout_ms, ep_timeout_ms, 1, true, false, str());
}
