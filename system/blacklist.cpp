/*
 * Counts failed logins, failed digests and connections per peer address and turns an address that
 * reaches its limit into an expiring filter entry with a log line and a notice. Failures and
 * digests go through aged_counter, whose window starts at the first report, and end in
 * blacklist_after_failures. Connections are counted apart for SIP over TCP and for HTTP, under a
 * timer that each new connection restarts. All of it lives in one process-wide state that nothing
 * here locks, so callers must not run these functions at the same time.
 */
#include "system/blacklist.h"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <list>
#include <map>

#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/timer.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {

struct failure_counter {
    uint64_t first = 0;  // scheduler time of the key's first report
    int32_t count = 0;   // weighted sum; -1 once the key led to a blacklisting
    // The part of the sum that each account's failed logins added, at most
    // `blacklist_identity_limit` accounts; the weights of further accounts
    // are only in the sum.
    std::map<str, int32_t> by_identity;
};

// One address's running connection count. It exists from the first counted connection until the
// timer fires, the address gets admitted ports, or room is needed for others.
struct connection_count {
    uint32_t count = 0;
    uint64_t ticket = 0;                    // names this count among all counts of the run
    timeout reset;                          // blacklist_contdur s after the last counted connection
    std::list<str>::iterator created;       // its place in the creation order
};

// The map and the creation order must hold the same addresses, so entries are removed through
// drop_count, which takes them from both.
struct connection_counts {
    std::map<str, connection_count> by_address;  // address bytes
    std::list<str> creation_order;               // oldest first
    uint64_t last_ticket = 0;
    bool full_reported = false;
};

// Counters keyed by address bytes, aged by a first-in first-out list of
// (first report, key): the short count of weighted failures and the long
// count of failed digests.
struct aged_counts {
    std::map<str, failure_counter> counters;
    std::deque<std::pair<uint64_t, str>> list;  // oldest first
    bool full_reported = false;
};

struct blacklist_state {
    aged_counts failures;  // weights, over blacklist_period ms
    aged_counts guesses;   // failed digests, over blacklist_guess_period s
    connection_counts sip_tcp;
    connection_counts http;
    str (*describe_sip)(const str& message) = nullptr;
};

blacklist_state& state() {
    static no_destroy<blacklist_state> s;
    return s.value;
}

// A transport other than sip_stream shares the HTTP counts.
connection_counts& counts_of(ipfilter_transport transport) {
    return transport == ipfilter_transport::sip_stream ? state().sip_tcp : state().http;
}

int32_t setting_number(int index) {
    str text;
    ctrl_read_registry(index, text);
    return text.to_int();
}

void log_and_notify(const str& subject, const str& body, const str& detail) {
    log_attached_lazy(log_category::app, 4, [&] { return log_attached_line{body, detail}; });
    send_system_notice(0, setting_email_blacklist_ip, subject, body, detail);
}

bool is_any_address(const str& bytes) {
    if (bytes.length() != 4 && bytes.length() != 16) return false;
    for (int i = 0; i < bytes.length(); ++i)
        if (bytes.at(i) != 0) return false;
    return true;
}

// The prefix length in bits that covers one single address: 128 for the 16 bytes of IPv6,
// otherwise 32.
int32_t whole_address_length(const str& bytes) { return bytes.length() == 16 ? 128 : 32; }

// Drops the oldest list item and whatever counter its key has.
void age_out_front(aged_counts& c) {
    c.counters.erase(c.list.front().second);
    c.list.pop_front();
}

// The counter of the key after ageing out the items `period_ms` old or
// older (ages rounded to whole milliseconds); a new one (count 0, first
// report `now`) when there is none, the oldest making room beyond
// `blacklist_failure_limit` with one GENERAL line (`what`) for the life of
// the process.  `created` tells which.
failure_counter& aged_counter(aged_counts& c, const str& key, uint64_t now, int64_t period_ms, const char* what,
                              bool& created) {
    while (!c.list.empty() && ns_to_ms_rounded(ns_diff(now, c.list.front().first)) >= period_ms) age_out_front(c);
    auto it = c.counters.find(key);
    created = it == c.counters.end();
    if (!created) return it->second;
    bool report_full = false;
    // Room is made before the new item goes in, so the list never grows past the limit. The limit
    // is on list items, not on counters.
    while (static_cast<int32_t>(c.list.size()) >= blacklist_failure_limit) {
        report_full = !c.full_reported;
        c.full_reported = true;
        age_out_front(c);
    }
    c.list.emplace_back(now, key);
    if (report_full)
        log_message(log_category::general, 1, "Automatic blacklisting: %d %s; the oldest make room",
                    format_arg_int(blacklist_failure_limit), format_arg_cstr(what));
    return c.counters.emplace(key, failure_counter{now, 0, {}}).first->second;
}

// `why` ends the notice's sentence "... because there were ...".
//
// A web login admits its address and port for the session's life.  That
// vouches for the account that logged in, not for the address: guesses
// at other accounts from it blacklist it as they would any peer, and the
// blacklisting ends its admissions, so that the guesser's own connection
// is served no further.  The address-and-port entries of SIP (registered
// phones, answered dialogs) still shelter their peers.
void blacklist_after_failures(const ip_adr& address, ipfilter_transport transport, const str& message,
                              const str& description, const str& why) {
    // An empty address or the any-address names no single peer, so it gets no entry.
    if (address.address.empty() || is_any_address(address.address)) return;
    const bool web = transport == ipfilter_transport::http;
    // An address with a verdict already, whether admitted or blocked, is left as it is. For the
    // web the check uses port 0, so that an admission of one address and port does not answer for
    // the whole address; other transports are checked with the port they came from.
    if (ipfilter_check(web ? ip_adr::from_bytes(address.address, 0) : address, transport) != ipfilter_verdict::none)
        return;
    int32_t expires = setting_number(setting_blacklist_expires);
    str text;
    if (transport != ipfilter_transport::manual) {
        ip_adr whole = ip_adr::from_bytes(address.address, 0);
        ipfilter_add_address(whole, whole_address_length(address.address), false, transport, expires, description);
        if (web) ipfilter_end_admissions(address.address, transport);
        text = ip_bytes_to_string(address.address, true);
    }
    str subject("Address %s has been blacklisted", format_arg_str(text));
    // Adding 30 before the division rounds seconds to the nearest minute: 90 s gives 120 / 60 = 2,
    // and 80 s gives 110 / 60 = 1.
    str body("The IP address %s has been blacklisted for %d minutes because there were %s.", format_arg_str(text),
             format_arg_int((expires + 30) / 60), format_arg_str(why));
    log_and_notify(subject, body, message);
}

// Removes an address from the map and the creation order; an unknown address changes nothing. The
// argument may refer to the very list element erased here, so it must not be read after the first
// erase.
void drop_count(connection_counts& counts, const str& address_bytes) {
    auto it = counts.by_address.find(address_bytes);
    if (it == counts.by_address.end()) return;
    counts.creation_order.erase(it->second.created);
    counts.by_address.erase(it);
}
}  // namespace

// Adds a weighted failure to the address's sum and blacklists the address when the sum reaches 16
// times the allowed attempts, so a weight of 16 stands for one full attempt. With 5 attempts the
// limit is 80: five reports of weight 16 reach it, and so do ten of weight 8.
void report_failed_authentication(uint64_t now, const ip_adr& address, int32_t weight, ipfilter_transport transport,
                                  const str& description, const str& message, const str& identity) {
    blacklist_state& s = state();
    bool created = false;
    failure_counter& c = aged_counter(s.failures, address.address, now, setting_number(setting_blacklist_period),
                                      "failure counters", created);
    // A count of -1 marks an address already dealt with. Further failures are ignored until the
    // counter is removed, so one series of failures leads to one blacklisting.
    if (c.count < 0) return;
    if (weight < 0) weight = 0;
    // An account already listed keeps collecting its part even when the table is full; a new one
    // gets a part only while there is room. The cap bounds the memory that made-up account names
    // can take.
    if (!identity.empty() && (c.by_identity.count(identity) || c.by_identity.size() < blacklist_identity_limit)) {
        int32_t& part = c.by_identity[identity];
        part = static_cast<int32_t>(std::min<int64_t>(int64_t{part} + weight, INT32_MAX));
    }
    // The sum is formed in 64 bits and capped, since a wrapped sum would turn negative and be
    // taken for the -1 mark.
    int64_t sum = int64_t{c.count} + weight;
    c.count = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    // The first report of a window never blacklists, however heavy it is; its weight still counts
    // for the second.
    if (created) return;
    int32_t attempts = setting_number(setting_blacklist_attempts);
    if (c.count < 16 * attempts) return;
    c.count = -1;
    str reason = description;
    if (description == "SIP" && s.describe_sip) reason = s.describe_sip(message);
    blacklist_after_failures(address, transport, message, reason,
                             str("%d unsuccessful authentication attempts", format_arg_int(attempts)));
}

// Counts failed digests one by one over a longer window of its own, apart from the weighted sum. A
// setting of 0 or less turns it off. Unlike the weighted count it may act on the first report:
// with 1 attempt allowed, the first failure blacklists.
void report_failed_digest(uint64_t now, const ip_adr& address, ipfilter_transport transport, const str& description) {
    int32_t attempts = setting_number(setting_blacklist_guess_attempts);
    if (attempts <= 0) return;
    int32_t period_s = setting_number(setting_blacklist_guess_period);
    bool created = false;
    failure_counter& c =
        aged_counter(state().guesses, address.address, now, int64_t{period_s} * 1000, "guess counts", created);
    if (c.count < 0) return;
    if (++c.count < attempts) return;
    c.count = -1;
    blacklist_after_failures(address, transport, str(), description,
                             str("%d unsuccessful authentication attempts within %d minutes", format_arg_int(attempts),
                                 format_arg_int((period_s + 30) / 60)));
}

// Counts a new connection and returns the ticket of its count, which the caller hands to
// ipfilter_withdraw_connection if the connection is not to count after all. Tickets start at 1, so
// 0 tells that nothing was counted, either because the threshold is 0 or because the address has
// admitted ports.
uint64_t ipfilter_count_connection(const ip_adr& address, ipfilter_transport transport, int32_t weight) {
    int32_t threshold = setting_number(setting_blacklist_conthres);
    if (threshold == 0) return 0;
    bool sip = transport == ipfilter_transport::sip_stream;
    ipfilter_transport list = sip ? ipfilter_transport::sip_stream : ipfilter_transport::http;
    connection_counts& counts = counts_of(list);
    const str& bytes = address.address;
    if (ipfilter_white_ports(bytes, list) > 0) {
        // Whatever the address had collected before it was admitted is forgotten too, so it starts
        // from nothing if the admission ends.
        drop_count(counts, bytes);
        return 0;
    }
    auto it = counts.by_address.find(bytes);
    if (it == counts.by_address.end()) {
        bool report_full = false;
        // The oldest count in creation order gives way, even if its address connected a moment
        // ago, since a later connection does not move an address in that order.
        while (static_cast<int32_t>(counts.by_address.size()) >= blacklist_connection_limit) {
            report_full = !counts.full_reported;
            counts.full_reported = true;
            drop_count(counts, counts.creation_order.front());
        }
        it = counts.by_address.emplace(bytes, connection_count{}).first;
        it->second.ticket = ++counts.last_ticket;
        it->second.created = counts.creation_order.insert(counts.creation_order.end(), bytes);
        if (report_full)
            log_message(log_category::general, 1,
                        "Automatic blacklisting: %d %s connection counts; the oldest make room",
                        format_arg_int(blacklist_connection_limit), format_arg_cstr(sip ? "SIP/TCP" : "HTTP"));
    }
    connection_count& c = it->second;
    // A negative weight counts as 0, so a caller cannot lower the count this way.
    int64_t sum = int64_t{c.count} + (weight > 0 ? weight : 0);
    c.count = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    // Set again at each counted connection, so the count is cleared only after a full quiet
    // period. With 60 s, connections at 0 s and 50 s keep it until 110 s.
    c.reset.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(setting_number(setting_blacklist_contdur))),
                     callback_argument(sip ? clear_sip_tcp : clear_http, bytes));
    if (c.count < static_cast<uint32_t>(threshold)) return c.ticket;
    // The ticket is copied out here, so the value returned does not depend on the count outliving
    // the filter calls below.
    const uint64_t ticket = c.ticket;
    ipfilter_key whole = ipfilter_key::whole_address(ipfilter_key::from_address(address));
    // The count stays at or above the threshold after a blacklisting. Without this test each
    // further connection would add the entry and send the notice again.
    if (ipfilter_has_automatic(whole, list)) return ticket;
    int32_t expires = setting_number(setting_blacklist_expires);
    ipfilter_add_address(ip_adr::from_bytes(bytes, 0), whole_address_length(bytes), false, list, expires,
                         str("Connection"));
    str text = ip_bytes_to_string(bytes, true);
    str subject("Address %s has been blacklisted", format_arg_str(text));
    str body("The IP address %s has been blacklisted for %d minutes because there were %d unsuccessful connections.",
             format_arg_str(text), format_arg_int((expires + 30) / 60), format_arg_int(threshold));
    log_and_notify(subject, body, str());
    return ticket;
}

// Takes back the weight of a counted connection, stopping at 0: 5 less 2 leaves 3, and 1 less 2
// leaves 0. A count that was dropped and begun anew has another ticket, so a late withdrawal
// cannot lower a count that never included it. The timer is left running.
void ipfilter_withdraw_connection(const ip_adr& address, ipfilter_transport transport, int32_t weight,
                                  uint64_t ticket) {
    connection_counts& counts = counts_of(transport);
    auto it = counts.by_address.find(address.address);
    if (it == counts.by_address.end() || it->second.ticket != ticket || weight <= 0) return;
    connection_count& c = it->second;
    c.count = c.count > static_cast<uint32_t>(weight) ? c.count - static_cast<uint32_t>(weight) : 0;
}

void ipfilter_clear_connections(const ip_adr& address, ipfilter_transport transport) {
    blacklist_drop_connections(address.address, transport);
}

// Run by the timer of a count when the quiet period is over; the argument is the key the count was
// stored under.
void clear_sip_tcp(const str& address_bytes) {
    location_scope scope("Clear SIP/TCP");
    drop_count(state().sip_tcp, address_bytes);
}

void clear_http(const str& address_bytes) {
    location_scope scope("Clear HTTP");
    drop_count(state().http, address_bytes);
}

int32_t auth_failure_count() { return static_cast<int32_t>(state().failures.counters.size()); }
int32_t auth_list_count() { return static_cast<int32_t>(state().failures.list.size()); }
int32_t guess_count_size() { return static_cast<int32_t>(state().guesses.counters.size()); }

// The current weighted sum, 0 when the address has no counter and -1 once it has been blacklisted.
int32_t auth_failure_weight(const str& address_bytes) {
    auto it = state().failures.counters.find(address_bytes);
    return it == state().failures.counters.end() ? 0 : it->second.count;
}

// Erases the counter but leaves the key's list item to age out, which is why auth_list_count can
// be higher than auth_failure_count.
void blacklist_drop_failures(const ip_adr& address) { state().failures.counters.erase(address.address); }

// Takes back only the failures of the one account, so a login to one's own account does not wipe
// out guesses at others. If the sum is 48 and this account added 32, 16 remain. An account without
// a part, such as one that came after the table was full, changes nothing, and neither does a call
// after the blacklisting.
void blacklist_forgive(const ip_adr& address, const str& identity) {
    auto it = state().failures.counters.find(address.address);
    if (it == state().failures.counters.end() || it->second.count < 0) return;
    failure_counter& c = it->second;
    auto part = c.by_identity.find(identity);
    if (part == c.by_identity.end()) return;
    c.count = c.count > part->second ? c.count - part->second : 0;
    c.by_identity.erase(part);
}

void blacklist_drop_connections(const str& address_bytes, ipfilter_transport transport) {
    drop_count(counts_of(transport), address_bytes);
}

void blacklist_connection_counts_json(std::vector<str>& out) {
    auto add = [&](const connection_counts& counts, const char* name) {
        for (const auto& [bytes, c] : counts.by_address)
            out.push_back(str("{\"type\":\"accept\",\"transport\":\"%s\",\"adr\":%j,\"count\":%d}", format_arg_cstr(name),
                              format_arg_str(ip_bytes_to_string(bytes, true)),
                              format_arg_int(static_cast<int32_t>(c.count))));
    };
    add(state().sip_tcp, "tcp");
    add(state().http, "http");
}

int32_t blacklist_connection_count_size(ipfilter_transport transport) {
    return static_cast<int32_t>(counts_of(transport).by_address.size());
}

void set_blacklist_sip_describer(str (*describe)(const str& message)) { state().describe_sip = describe; }
bool blacklist_sip_describer_installed() { return state().describe_sip != nullptr; }

// Both clearing functions passed to the count timers get their names here; a new one needs its own
// line.
void register_blacklist_callbacks() {
    register_callback_name(clear_sip_tcp, "clear_sip_tcp");
    register_callback_name(clear_http, "clear_http");
}

void blacklist_reset_for_test() {
    blacklist_state& s = state();
    s.failures = aged_counts{};
    s.guesses = aged_counts{};
    // The members are cleared one by one because last_ticket must go on counting: starting again
    // at 1 would let an old ticket match a new count. The SIP describer stays installed too.
    for (connection_counts* c : {&s.sip_tcp, &s.http}) {
        c->by_address.clear();
        c->creation_order.clear();
        c->full_reported = false;
    }
}
