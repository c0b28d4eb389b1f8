// The SMTP client's connection life: start, DNS, connect, TLS set-up,
// sending, the closing of a connection, failed attempts and the retry timer.
#include "interfaces/email/email_client.h"

#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/setting_list.h"
#include "crypto/tls_services.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/client_dns.h"
#include "net/ip_adr.h"
#include "net/loop_wakeup.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {

int32_t sent_count = 0;
int32_t dropped_count = 0;

// Traffic lines show at most this much of the text.
constexpr int traffic_log_bytes = 500;

// Never creates a client, unlike `email_client_for`, so a timer or DNS answer that outlives its
// client finds nothing and is dropped.
email_client* find_client(const str& server) {
    auto it = email_clients().find(server);
    return it == email_clients().end() ? nullptr : &it->second;
}

}  // namespace

// Map nodes do not move when other entries come or go, so a reference to a client holds until that
// client itself is erased.
std::map<str, email_client>& email_clients() {
    static no_destroy<std::map<str, email_client>> clients;
    return clients.value;
}

email_client& email_client_for(const str& server) {
    auto it = email_clients().find(server);
    if (it != email_clients().end()) return it->second;
    email_client& c = email_clients()[server];
    c.name = server;
    return c;
}

int32_t emails_sent() { return sent_count; }
int32_t emails_dropped() { return dropped_count; }
void count_email_sent() { ++sent_count; }
void count_email_dropped() { ++dropped_count; }

void reset_email_counts_for_test() {
    sent_count = 0;
    dropped_count = 0;
}

// The macro makes one case per entry of the state list, so a state added there gets its name here
// too.
const char* email_client::state_name() const {
    switch (state) {
#define CALVORN_EMAIL_STATE_NAME(id, value) \
    case email_state::id:                   \
        return #id;
        CALVORN_EMAIL_STATES(CALVORN_EMAIL_STATE_NAME)
#undef CALVORN_EMAIL_STATE_NAME
    }
    return "";
}

void email_client::log(int level, const str& text, const str& detail) const {
    int32_t domain = current.domain;
    bool global = log_enabled(log_category::email, level);
    bool own = domain > 0 && log_enabled_domain(log_category::email, level, domain);
    if (global) log_add_message_global(log_category::email, level, domain, text, detail);
    if (own) log_add_message_domain(log_category::email, level, domain, text, detail);
}

void email_client::arm_retry_timer() {
    retry_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(email_retry_delay_s)),
                         callback_argument(retry_sending, name));
}

// The three values change together: a domain with its own `email_user` also brings its password
// and TLS mode, so a system password is never paired with a domain's user. Without that user, the
// domain's `email_pass` and `email_starttls` are ignored.
void email_client::load_credentials(int32_t domain) {
    user = ctrl_read_registry(setting_email_user);
    password = ctrl_read_registry(setting_email_pass);
    tls_mode = ctrl_read_registry(setting_smtp_starttls);
    if (domain <= 0 || ctrl_read_registry(setting_email_global) == "true") return;
    db_table& domains = memory_table(table_id::domains);
    str domain_user = domains.get(domain, str("email_user"));
    if (domain_user.empty()) return;
    user = domain_user;
    password = domains.get(domain, str("email_pass"));
    tls_mode = domains.get(domain, str("email_starttls"));
}

void email_client::start_sending() {
    load_next_email();
    // With nothing loaded, the client stays as it was and the timer is not armed.
    if (current.empty()) return;
    log(7, str("%s: Start sending to %s", format_arg_str(name), format_arg_str(current.address_of(str("to")))));
    load_credentials(current.domain);
    // Armed before the lookup, so a DNS answer that never comes still ends the attempt.
    arm_retry_timer();
    str host = split_host(name);
    port = split_port(name).to_int();
    // Set anew for each attempt, because STARTTLS may have switched it on during the previous
    // connection. Only "tls" encrypts from the first byte; any other mode starts plain. Without a
    // port in the server text the first case uses 465 and the second 25, while "host:587" keeps
    // 587 in both.
    tls_active = tls_mode == "tls";
    if (port == 0) port = tls_active ? 465 : 25;
    if (is_host_name(host)) {
        state = email_state::dns;
        request_client_dns(host, str("email ") + name, str("a"));
        return;
    }
    address = host;
    connect();
}

void email_client::on_dns(const str& record_type, const str& host, const str& answer) {
    log(7, str("%s: DNS %s returned %s", format_arg_str(name), format_arg_str(record_type.to_upper()),
               format_arg_str(answer)));
    // An answer that arrives after the attempt timed out, or after the connection was begun, is
    // only logged.
    if (state != email_state::dns) return;
    if (record_type == "a" && answer.empty()) {
        // The state stays `dns`, so the AAAA answer is accepted by the check above.
        request_client_dns(host, str("email ") + name, str("aaaa"));
        return;
    }
    if (record_type == "aaaa" && answer.empty()) {
        log(7, str("%s: Could not locate server", format_arg_str(name)));
        // Without an open socket `retry` leaves the state at `dns`; `close` then makes it idle, so
        // the timer starts the next e-mail instead of reporting a timeout.
        retry();
        close();
        return;
    }
    if (record_type != "a" && record_type != "aaaa") return;
    address = answer;
    connect();
}

void email_client::on_dns_answer(const str& server, const str& record_type, const str& host, const str& answer) {
    if (email_client* c = find_client(server)) c->on_dns(record_type, host, answer);
}

void email_client::connect() {
    log(7, str("%s: Connect to %s:%d", format_arg_str(name), format_arg_str(address), format_arg_int(port)));
    state = email_state::connect;
    // `on_closed` judges a connection by this flag, so it must not carry over from the one before.
    data_sent = false;
    socket.release();
    str bytes = parse_ip_address(address);
    // Text that is no address would be read as the any address, which
    // reaches this host: no connection, the timer ends the attempt.
    if (bytes.length() == 4 || bytes.length() == 16) socket.connect(ip_adr::from_bytes(bytes, port), true);
    wake_control_loop();
    arm_retry_timer();
}

void email_client::on_connected() {
    log(7, str("%s: Connected", format_arg_str(name)));
    // The client outlives its connections: input left from the last one would be read as a reply
    // of this server, and its TLS state would not fit the new handshake.
    input.clear();
    tls_session.reset();
    // Prepared for a plain connection too, since TLS may begin later through STARTTLS.
    set_tls_parameters(tls_session);
    tls_session.set_log_domain(current.domain);
    tls_session.set_log_prefix(str("SMTP %s", format_arg_str(name)));
    // Any value but "false", an empty one included, verifies the certificate.
    tls_session.set_verify_peer(ctrl_read_registry(setting_email_certs) != "false");
    // The name from the settings, not the resolved address, because that is what a certificate is
    // issued for.
    tls_session.set_server_name(split_host(name));
    if (tls_active) {
        tls_session.start_client();
        // There is no SMTP text yet: sending an empty one collects the first handshake bytes for
        // the socket.
        socket.send(tls_session.send(str()));
    }
    // Nothing is said in SMTP yet, as the server speaks first with its greeting.
    state = email_state::connected;
}

void email_client::send(const str& text, const str& log_text) {
    arm_retry_timer();
    if (log_enabled(log_category::email, 8) ||
        (current.domain > 0 && log_enabled_domain(log_category::email, 8, current.domain))) {
        const str& shown = log_text.empty() ? text : log_text;
        if (shown.length() < traffic_log_bytes)
            log(8, str("Send SMTP traffic"), shown);
        else
            log(8, str("Send SMTP traffic (%d bytes)", format_arg_int(shown.length())), shown.left(traffic_log_bytes));
    }
    socket.send(tls_active ? tls_session.send(text) : text);
}

// There are three outcomes. After DATA with an e-mail still held, the attempt failed. After DATA
// with none held, the e-mail was settled and the next one starts at once. Before DATA, the e-mail
// stays in `current` and the timer counts the failure 60 s later. The socket is released first, so
// that `retry` does not write QUIT to it.
void email_client::on_closed() {
    socket.release();
    state = email_state::idle;
    if (data_sent && !current.empty()) {
        // The server dropped the connection after DATA without accepting
        // the text: a failed attempt, not a loop of instant retries.
        retry();
        return;
    }
    if (data_sent) {
        start_sending();
        return;
    }
    arm_retry_timer();
}

void email_client::retry() {
    if (!current.empty()) {
        ++current.retry;
        int32_t allowed = ctrl_read_registry(setting_email_retry).to_int();
        str first_to = current.address_of(str("to"));
        // With 10 allowed, failures 1 to 9 store the e-mail again and the 10th drops it; with 1 or
        // less the first failure already drops it.
        if (current.retry < allowed) {
            log(7, str("%d retries to %s", format_arg_int(current.retry), format_arg_str(first_to)));
            email_message again = current;
            // The next connection has to name the sender and all recipients again.
            again.addresses_taken = 0;
            store_email(again);
        } else {
            count_email_dropped();
            log(3,
                str("Dropping email to %s after %d retries", format_arg_str(first_to), format_arg_int(current.retry)));
        }
        // Deleted only after the new copy is stored: a stop between the two steps leaves the
        // e-mail twice rather than not at all.
        disk_table_of(table_id::emails).delete_row(current.id);
        // An empty `current` marks the e-mail as settled, so a later close or timer run does not
        // count the same failure again.
        current.clear();
    }
    arm_retry_timer();
    if (socket.is_open()) {
        send(str("QUIT\r\n"));
        state = email_state::quit;
    }
}

void email_client::close() {
    state = email_state::idle;
    socket.release();
}

void email_client::retry_sending(const str& server) {
    location_scope scope("Retry sending email");
    email_client* c = find_client(server);
    if (!c) return;
    // Closing comes before `retry`, so no QUIT goes to a server that has fallen silent. `retry`
    // arms the timer, and its next run finds the client idle and starts sending.
    if (c->state != email_state::idle) {
        c->log(3, str("Timeout to %s:%d", format_arg_str(c->address), format_arg_int(c->port)));
        c->close();
        c->retry();
        return;
    }
    // An e-mail held while idle belongs to a connection that closed before DATA; its failure is
    // counted now, then the next stored e-mail is loaded.
    if (!c->current.empty()) c->retry();
    c->start_sending();
}

void name_email_client_callbacks() {
    register_callback_name(email_client::retry_sending, "email_client::retry_sending");
}

str email_message_json(const email_message& message) {
    if (message.empty()) return str("null");
    return str("{\"to\":%j,\"from\":%j,\"attempts\":%d}", format_arg_str(message.address_of(str("to"))),
               format_arg_str(message.address_of(str("from"))), format_arg_int(message.retry));
}

str email_clients_json() {
    str out("[");
    bool first = true;
    for (const auto& [key, c] : email_clients()) {
        if (!first) out += ',';
        first = false;
        // "next" uses %s because its value is already JSON, either an object or a bare null; %j
        // would turn it into a string.
        out +=
            str("{\"name\":%j,\"state\":%j,\"address\":%j,\"port\":%d,\"pending\":%d,\"next\":%s}", format_arg_str(key),
                format_arg_str(str(c.state_name())), format_arg_str(c.address), format_arg_int(c.port),
                format_arg_int(c.pending_count()), format_arg_str(email_message_json(c.current)));
    }
    out += ']';
    return out;
}
