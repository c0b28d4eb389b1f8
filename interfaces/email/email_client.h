// The SMTP client: `email_client`, one per outgoing mail server, kept in
// `email_clients` under the server text ("host" or "host:port", an IPv6
// literal in brackets).
//
// Every e-mail is first stored as a row of the disk table "emails" (the
// queue, email_queue.cpp) and sent from there, so that e-mails survive a
// failing server and a restart.  A client works through the rows of its
// server one at a time, oldest first, one e-mail per connection: it
// resolves the host (A, then AAAA; no MX: the host is the mail server),
// connects (TLS from the first byte on port 465 when smtp_starttls is
// "tls"), runs the SMTP dialogue (smtp_dialogue.cpp), deletes the row once
// the server accepted the text, and sends QUIT.  A failed attempt stores the
// e-mail again behind the others and is retried 60 s later; after
// `email_retry` attempts (setting, default 10) the e-mail is dropped.
//
// The client's only timer (`retry_timer`, 60 s, callback
// `email_client::retry_sending` with the server text) is pushed back by
// every activity; a client that sees no activity for 60 s in any state but
// idle ends the attempt ("Timeout to %s:%d").
//
// Safe forms and bounds:
//  - A server that sends more than `smtp_input_limit` bytes without
//    completing a reply fails the attempt; the connection is released.
//  - With smtp_starttls "true" and a user name set, a plain connection whose
//    server did not offer STARTTLS sends no AUTH: the attempt fails.
//  - Passwords never reach a log: traffic lines show "AUTH PLAIN ****" and
//    "****" for the AUTH LOGIN answers.
//  - A connection that closes after DATA while the e-mail is not yet
//    accepted counts as a failed attempt (it is not sent again at once, so a
//    server that drops every message cannot keep the client in a loop).
//
// Log lines: category EMAIL, to the global log and to the log of the domain
// of the e-mail the client holds (when above 0).
//
// Everything runs in the control half under ctrl_run_mutex: the main loop's
// row (email_polling.h) on the main thread, the timer on the control timer
// queue, DNS answers through the loop's DNS-answer dispatch.  Timers and
// DNS answers carry the server text and look the client up again; a client
// is erased only by the main loop, when it is idle with no stored e-mail.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "crypto/tls.h"
#include "interfaces/email/email_message.h"
#include "net/tcp_socket.h"

// The dialogue states, with the names that the status JSON shows.
#define CALVORN_EMAIL_STATES(X) \
    X(idle, 0)                  \
    X(dns, 1)                   \
    X(connect, 2)               \
    X(connected, 3)             \
    X(ehlo, 4)                  \
    X(helo, 5)                  \
    X(starttls, 6)              \
    X(ehlo2, 7)                 \
    X(auth_login, 8)            \
    X(from_to, 9)               \
    X(data, 10)                 \
    X(body, 11)                 \
    X(quit, 12)

enum class email_state : int32_t {
#define CALVORN_EMAIL_STATE_ENUM(name, value) name = value,
    CALVORN_EMAIL_STATES(CALVORN_EMAIL_STATE_ENUM)
#undef CALVORN_EMAIL_STATE_ENUM
};

constexpr int32_t email_retry_delay_s = 60;
// More header entries or envelope entries than this: the e-mail is refused.
constexpr int32_t email_entry_limit = 1000;

struct email_client {
    str auth_mechanism;             // "", "PLAIN" or "LOGIN" from the EHLO reply
    bool starttls_offered = false;  // offered while smtp_starttls is "true"; stays set
    bool tls_active = false;        // TLS from the first byte, or after STARTTLS
    tls tls_session;                // reset at every connection
    str name;                       // the server text, the key in email_clients
    tcp_socket socket;
    str user;                // empty: no authentication
    str password;            // never logged
    str tls_mode;            // smtp_starttls or the domain's email_starttls; "tls" counts
    bool data_sent = false;  // DATA went out on this connection
    str address;             // the server's address as text
    int32_t port = 0;
    email_state state = email_state::idle;
    str input;  // received (decrypted) text not yet taken by the reply reader
    timeout retry_timer;
    email_message current;  // the e-mail being sent; empty body: none

    // Connection life (email_client.cpp).
    void start_sending();
    void on_dns(const str& record_type, const str& host, const str& answer);
    void connect();
    void on_connected();
    void on_closed();
    // Writes SMTP text (through TLS when active), logged as traffic with
    // `log_text` in place of the text when it is not empty; re-arms the
    // timer.
    void send(const str& text, const str& log_text = str());
    // Counts a failed attempt of `current`: stores it again or drops it,
    // and sends QUIT on an open connection.
    void retry();
    void close();
    bool is_removable() const { return state == email_state::idle && pending_count() == 0; }
    void load_credentials(int32_t domain);
    const char* state_name() const;
    void arm_retry_timer();
    // Logs a line, with an optional detail text, to the global log and to
    // the domain log of `current`.
    void log(int level, const str& text, const str& detail = str()) const;

    // The dialogue (smtp_dialogue.cpp).
    void on_input(const str& bytes);

    // The queue and its table (email_queue.cpp).
    void queue(const email_message& message);
    int32_t store_email(const email_message& message);
    void load_next_email();
    int32_t pending_count() const;

    // The timer callback and the DNS-answer receiver, by server text.
    static void retry_sending(const str& server);
    static void on_dns_answer(const str& server, const str& record_type, const str& host, const str& answer);

private:
    void act_on_reply(int32_t code, const str& reply, const str& prompt);
    void authenticate_or_start_envelope();
    void start_envelope();
    void send_next_address();
    void answer_login_prompt(const str& prompt);
    void send_message_text();
    void delivered();
    void refuse(int32_t code);
    void fail_oversized_input();
};

// Every client by server text.
std::map<str, email_client>& email_clients();
// The client of that server text, made when missing.
email_client& email_client_for(const str& server);

// E-mails accepted by a server and dropped after their last attempt, since
// start.
int32_t emails_sent();
int32_t emails_dropped();
void count_email_sent();
void count_email_dropped();
// Both counts back to 0, as a new process has them; for tests, which run
// many cases in one process.
void reset_email_counts_for_test();

// [{"name":...,"state":...,"address":...,"port":N,"pending":N,"next":...},...]
// in key order; "next" is `email_message_json` of the held e-mail.
str email_clients_json();
// null for no e-mail, else {"to":...,"from":...,"attempts":N} (the
// addresses not yet taken by the dialogue).
str email_message_json(const email_message& message);

// Names the timer callback for the statistics.
void name_email_client_callbacks();
