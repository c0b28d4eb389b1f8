// Instant messages: the flight and waiting lists and their pacing.
#include "accounts/instant_messages.h"

#include <deque>
#include <map>
#include <set>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/registered_contacts.h"
#include "channel/ctrl_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// A message in flight is given up once it is older than this.
constexpr int32_t stale_after_ms = 1000;

struct queued_instant_message {
    int32_t sender = 0;
    int32_t recipient = 0;
    std::set<str> destinations;  // Call-IDs of the recipient's bindings
    str from, to, call_id, content_type, body;
    std::map<str, str> headers;
    uint64_t created = 0;  // scheduler clock
};

std::deque<queued_instant_message>& sent_instant_messages() {
    static std::deque<queued_instant_message> list;
    return list;
}
std::deque<queued_instant_message>& waiting_instant_messages() {
    static std::deque<queued_instant_message> list;
    return list;
}

void post(const queued_instant_message& m) {
    post_send_message(m.destinations, str("MESSAGE"), m.from, m.to, m.call_id, m.content_type, m.body, m.headers);
}

// Drops the head of the flight list while it is older than a second; stops
// at the first message that is not, even when a later one is older.
void drop_stale(uint64_t now) {
    std::deque<queued_instant_message>& sent = sent_instant_messages();
    // In 64 bits: a message left in flight for weeks is still old.
    while (!sent.empty() && ns_to_ms_rounded(ns_diff(now, sent.front().created)) > stale_after_ms) sent.pop_front();
}

// Every free place goes to the oldest waiting message.
void post_waiting() {
    std::deque<queued_instant_message>& sent = sent_instant_messages();
    std::deque<queued_instant_message>& waiting = waiting_instant_messages();
    while (!waiting.empty() && sent.size() < static_cast<size_t>(instant_messages_in_flight)) {
        sent.push_back(std::move(waiting.front()));
        waiting.pop_front();
        post(sent.back());
    }
}

// The account the URI of a name-addr names: its host as a domain, its user
// as an account of that domain; 0 when either is unknown.
int32_t account_of(const str& text) {
    name_addr party(text);
    int32_t domain = find_domain(party.uri().host_lowercase());
    return domain > 0 ? find_account(domain, party.uri().get_user()) : 0;
}

}  // namespace

int32_t send_instant_message(int32_t sender, int32_t recipient, const str& body, const str& content_type,
                             const str& subject) {
    queued_instant_message m;
    m.sender = sender;
    m.recipient = recipient;
    m.from = account_name_addr(sender);
    m.to = account_name_addr(recipient);
    m.call_id = random_alnum(8) + "@pbx";
    m.content_type = content_type;
    m.body = body;
    if (!subject.empty()) m.headers[str("Subject")] = subject;
    m.created = clock_ns();
    db_table& registrations = memory_table(table_id::registrations);
    int32_t count = 0;
    for (int32_t row : get_registered_contacts(recipient).contacts) {
        m.destinations.insert(registrations.get(row, str("callid")));
        ++count;
    }
    drop_stale(m.created);
    const int32_t domain = account_domain(sender);
    log_domain_message(log_category::sip, 8, domain, "Sending IM from %s to %s (%d destinations)",
                       format_arg_str(m.from), format_arg_str(m.to),
                       format_arg_int(static_cast<int32_t>(m.destinations.size())));
    post_waiting();
    std::deque<queued_instant_message>& sent = sent_instant_messages();
    std::deque<queued_instant_message>& waiting = waiting_instant_messages();
    if (waiting.empty() && sent.size() < static_cast<size_t>(instant_messages_in_flight)) {
        sent.push_back(std::move(m));
        post(sent.back());
    } else if (waiting.size() >= static_cast<size_t>(instant_messages_waiting_limit)) {
        log_domain_message(log_category::sip, 3, domain, "Dropping IM from %s to %s: %d messages are waiting already",
                           format_arg_str(m.from), format_arg_str(m.to),
                           format_arg_int(instant_messages_waiting_limit));
        return 0;
    } else {
        waiting.push_back(std::move(m));
    }
    return count;
}

void send_queued_instant_messages(const str& call_id) {
    std::deque<queued_instant_message>& sent = sent_instant_messages();
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        if (it->call_id == call_id) {
            sent.erase(it);
            break;
        }
    }
    drop_stale(clock_ns());
    post_waiting();
}

str instant_message_counters_json() {
    return str("{\"sent_messages\":%d,\"waiting_messages\":%d}",
               format_arg_int(static_cast<int32_t>(sent_instant_messages().size())),
               format_arg_int(static_cast<int32_t>(waiting_instant_messages().size())));
}

void reset_instant_messages() {
    sent_instant_messages().clear();
    waiting_instant_messages().clear();
}

void ctrl_on_instant_message(const str& payload) {
    msg_fields f(payload);
    int32_t sender = account_of(f.text(msg_tag::from));
    int32_t recipient = account_of(f.text(msg_tag::to));
    if (sender > 0 && recipient > 0)
        send_instant_message(sender, recipient, f.text(msg_tag::body), f.text(msg_tag::setting),
                             f.text(msg_tag::subject));
}

void ctrl_on_message_answered(const str& payload) {
    send_queued_instant_messages(msg_fields(payload).text(msg_tag::port));
}
