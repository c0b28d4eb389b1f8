// User state and call state documents and their delivery (see the header).
#include "presence/user_state.h"

#include <algorithm>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/extension_states.h"
#include "apps/notices/notice_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "core/timer.h"
#include "db/schema.h"
#include "net/http_message.h"
#include "net/webclient.h"
#include "presence/browser_events.h"
#include "sip/name_addr.h"
#include "system/target_settings.h"

namespace {

// An armed timer means that the domain's one-second window is running; pending records that a
// change arrived within it. The map does not move its entries, so the timer stays in place while
// it is armed.
struct throttle_entry {
    bool pending = false;
    timeout timer;
};

std::map<int32_t, throttle_entry>& throttles() {
    static no_destroy<std::map<int32_t, throttle_entry>> value;
    return value.value;
}

// Posts the body to each status URL of the domain; the body is built at the
// first URL, once.
void post_to_status_urls(int32_t domain, str (*build)(int32_t), int32_t argument) {
    // The argument is whatever the builder takes: an account for user_state_json, a domain for
    // call_state_json. Without a URL the builder is never called.
    str urls = memory_table(table_id::domains).get(domain, str("notification_url"));
    str body;
    for (const str& url : split(urls, ' ')) {
        if (url.empty()) continue;
        str scheme, host, path;
        split_url(url, scheme, host, path);
        if (body.empty()) body = build(argument);
        webclient::send(domain, str(), scheme, host, path, str("POST"), body,
                        http_header_list(str("Content-Type: application/json\r\n")), discard_http_response, 1,
                        is_guarded_host(host));
    }
}

// The JSON-quoted names, sorted by their quoted text, without duplicates.
str quoted_names(std::vector<str>& names) {
    // unique removes equal neighbours only, so the sort has to come first. The names arrive
    // quoted, which makes the joined text ready to stand between the brackets of a JSON array.
    // "41" and "41*" differ and can both appear.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return join(names, str(","));
}

// Describes one call as a JSON object, from its own row and from the leg rows whose "ref" points
// to it.
str call_element(int32_t cobj) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    auto column = [&](const char* name) { return cobjs.get(cobj, str(name)); };
    int32_t primary = column("leg").to_int();
    std::vector<str> trunks, extensions;
    str rec;
    bool first = true;
    for (int32_t leg : legs.select(str("ref"), str(cobj, 0))) {
        // The recording mark comes from the first leg alone, and this runs before the test for
        // terminated legs, so an ended first leg still supplies it. Of several words the greatest
        // is taken: "a c b" gives "c". No word at all gives "none".
        if (first) {
            for (const str& word : split(legs.get(leg, str("rm")), ' '))
                if (!word.empty() && (rec.empty() || rec < word)) rec = word;
            first = false;
        }
        if (legs.get(leg, str("state")) == "terminated") continue;
        // The asterisk marks the leg that the call row names as its own: if that leg belongs to
        // extension 41, the list holds "41*".
        const char* mark = leg == primary ? "*" : "";
        str trunk = legs.get(leg, str("trunk"));
        if (!trunk.empty())
            trunks.push_back(str("%j", format_arg_str(str("%s%s", format_arg_str(memory_table(table_id::trunks).get(
                                                                                     trunk.to_int(), str("name"))),
                                                            format_arg_cstr(mark)))));
        str ext = legs.get(leg, str("ext"));
        if (!ext.empty())
            extensions.push_back(str("%j", format_arg_str(str("%s%s", format_arg_str(account_name(ext.to_int())),
                                                                format_arg_cstr(mark)))));
    }
    if (rec.empty()) rec = str("none");
    name_addr from(column("from"));
    name_addr to(column("to"));
    int32_t account = column("iu").to_int();
    // The two lists go in with %s because their elements are already quoted; %j would quote them a
    // second time. "callstate" is sent as an empty string each time.
    return str("{\"id\":%j,\"from\":%j,\"from-name\":%j,\"from-number\":%j,\"to\":%j,\"to-name\":%j,\"to-number\":%j,"
               "\"account\":%j,\"start\":%j,\"domain\":%j,\"rec\":%j,\"cmc\":%j,\"priority\":%j,\"trunk\":[%s],"
               "\"extension\":[%s],\"callstate\":%j,\"state\":%j}",
               format_arg_int(cobj), format_arg_str(column("from")), format_arg_str(from.display_name()),
               format_arg_str(from.uri().get_user()), format_arg_str(column("to")), format_arg_str(to.display_name()),
               format_arg_str(to.uri().get_user()), format_arg_str(account == 0 ? str() : account_name(account)),
               format_arg_str(column("ss")), format_arg_str(domain_name(column("domain").to_int())),
               format_arg_str(rec), format_arg_str(column("cmc")), format_arg_str(column("priority")),
               format_arg_str(quoted_names(trunks)), format_arg_str(quoted_names(extensions)), format_arg_str(str()),
               format_arg_str(column("state")));
}

// Sends the text to the live connections of the set and drops the others.
void send_to_connections(std::set<int32_t>& connections, const str& text) {
    // The open connections are read once for the whole pass. Closed ones are erased from the
    // caller's own set, which can therefore be empty afterwards; send_call_state relies on that to
    // drop the domain's entry.
    std::set<int32_t> open = open_connection_ids();
    for (auto id = connections.begin(); id != connections.end();) {
        if (!open.contains(*id)) {
            id = connections.erase(id);
            continue;
        }
        send_connection_text(*id, text);
        ++id;
    }
}

void throttle_fired(int32_t domain) { call_state_callback(domain); }

void arm(throttle_entry& entry, int32_t domain) {
    // The timer carries the domain number rather than the entry, and the callback looks the entry
    // up again.
    entry.timer.callback(http_thread_queue, ms_to_ns(1000), callback_argument(throttle_fired, domain));
}

}  // namespace

std::map<int32_t, std::set<int32_t>>& domain_call_subscriptions() {
    static no_destroy<std::map<int32_t, std::set<int32_t>>> value;
    return value.value;
}

std::set<int32_t>& system_call_subscriptions() {
    static no_destroy<std::set<int32_t>> value;
    return value.value;
}

str user_state_json(int32_t account) {
    str type = memory_table(table_id::users).get(account, str("type"));
    str domain = domain_name(account_domain(account));
    // The text is placed right behind the domain value without a separator, so a list that is not
    // empty has to bring its own leading comma.
    str states = extension_state_list(account, true);
    if (!account_is_extension(account))
        return str("{\"action\":\"user-state\",\"type\":%j,\"account\":%j,\"domain\":%j%s}", format_arg_str(type),
                   format_arg_str(account_name(account)), format_arg_str(domain), format_arg_str(states));
    bool online = false;
    // One WebSocket of the account is enough to count as online, however many others it has.
    for (const web_client& client : websocket_clients()) online = online || client.account == account;
    return str("{\"action\":\"user-state\",\"type\":%j,\"account\":%j,\"domain\":%j,\"chatstatus\":%j%s}",
               format_arg_str(type), format_arg_str(account_name(account)), format_arg_str(domain),
               format_arg_str(str(online ? "online" : "offline")), format_arg_str(states));
}

// Without a status URL it returns before any document is built. Extensions and orbits are the two
// kinds reported; an orbit gets the shorter document without "chatstatus".
void post_user_state(int32_t account, int32_t domain) {
    if (memory_table(table_id::domains).get(domain, str("notification_url")).empty()) return;
    if (!account_is_extension(account) && !account_is_orbit(account)) return;
    post_to_status_urls(domain, user_state_json, account);
}

str call_state_json(int32_t domain) {
    db_table& cobjs = memory_table(table_id::cobjs);
    // Domain 0 stands for the whole system. In both cases only rows with an empty "nolog" are
    // taken.
    id_set rows = domain == 0 ? cobjs.select(str("nolog"), str())
                              : cobjs.select2(str("nolog"), str(), str("domain"), str(domain, 0));
    str calls;
    for (int32_t cobj : rows) {
        // A call without a start value is left out of the document.
        if (cobjs.get(cobj, str("ss")).empty()) continue;
        str element = call_element(cobj);
        calls = calls.empty() ? element : str("%s,%s", format_arg_str(calls), format_arg_str(element));
    }
    return str("{\"action\":\"call-state\",\"calls\":[%s]}", format_arg_str(calls));
}

// Tells three audiences: the domain's browser clients, the system-wide clients, who get the
// document of all domains, and the status URLs. The client documents are built only if somebody is
// subscribed.
void send_call_state(int32_t domain) {
    auto entry = domain_call_subscriptions().find(domain);
    if (entry != domain_call_subscriptions().end()) {
        send_to_connections(entry->second, call_state_json(domain));
        if (entry->second.empty()) domain_call_subscriptions().erase(entry);
    }
    if (!system_call_subscriptions().empty()) send_to_connections(system_call_subscriptions(), call_state_json(0));
    post_to_status_urls(domain, call_state_json, domain);
}

// With changes at 0, 200 and 700 ms, the first is sent at once and the other two only set pending.
// The timer sends one event for both at about 1000 ms and starts a new window. If that one stays
// quiet, the entry goes at about 2000 ms, and the next change is again sent at once.
void schedule_call_state(int32_t domain) {
    throttle_entry& entry = throttles()[domain];
    if (entry.timer.is_armed()) {
        entry.pending = true;
        return;
    }
    // The state is read when it is sent, not when the change was reported, so one event covers all
    // changes up to then.
    send_call_state(domain);
    entry.pending = false;
    arm(entry, domain);
}

void call_state_callback(int32_t domain) {
    throttle_entry& entry = throttles()[domain];
    // A quiet window ends the throttling. The reference is invalid after the erase, hence the
    // immediate return.
    if (!entry.pending) {
        throttles().erase(domain);
        return;
    }
    send_call_state(domain);
    entry.pending = false;
    // Starts the next window, so a domain that keeps changing sends about once a second.
    arm(entry, domain);
}

bool call_state_throttled(int32_t domain) { return throttles().contains(domain); }

void watch_domain_calls(int32_t domain, int32_t connection, bool on) {
    auto& map = domain_call_subscriptions();
    if (on) {
        map[domain].insert(connection);
    } else if (auto e = map.find(domain); e != map.end()) {
        e->second.erase(connection);
        if (e->second.empty()) map.erase(e);
    }
}

void watch_system_calls(int32_t connection, bool on) {
    if (on)
        system_call_subscriptions().insert(connection);
    else
        system_call_subscriptions().erase(connection);
}

// Sends at once, past the per-domain throttle, and skips building the system-wide document when
// nobody listens.
void send_system_call_state() {
    if (system_call_subscriptions().empty()) return;
    send_to_connections(system_call_subscriptions(), call_state_json(0));
}

void discard_http_response(const str&, const str&, const str&, int32_t, const str&, const http_header_list&) {}
