// The control half's outbound HTTP/1.1 client: `webclient`.
//
// Callers hand over a request (scheme, host with port, path, method, body,
// headers) and a completion callback.  Requests queue on the `webclient` of
// their scheme and host (its name "scheme:host"), one at a time: the client
// resolves the host through the server half's resolver (client_dns.h),
// connects without blocking (TLS for https, the server's certificate and
// name checked unless the request says otherwise), sends, reads the
// response (Content-Length, chunked or until close; interim 1xx responses
// dropped) and calls the callback once with the status, body and headers.
// The connection is kept while more requests wait and the last answer
// (HTTP/1.1, no "Connection: close") leaves it open; a failed request never
// hands its connection on.  No redirects are followed: a 3xx goes to the
// callback like any status.
//
// Failures reach the callback with an empty body and no headers: 404 when
// the host has no address, 408 when connect, handshake or response miss
// their time-outs (a request with attempts left is tried again), 500 when
// the peer closes before answering or the response breaks a bound of
// http_message.h, 503 when the certificate name does not match the host.  An
// empty host or a full queue (setting max_web_requests) never reaches it.
//
// Scale: one client per scheme and host, at most max_web_requests queued on
// each; responses bounded as http_message.h says.
//
// Everything runs in the control half under ctrl_run_mutex: the poll hooks on
// the main thread, the time-outs on the control timer queue.  Timers and DNS
// answers carry the client's name, never a pointer, and look it up again.
// The main loop removes an idle client (state 0, no timer, empty queue);
// nothing else destroys one, so a reference stays valid through a callback.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "crypto/tls.h"
#include "net/http_message.h"
#include "net/poll_set.h"
#include "net/tcp_socket.h"

enum class webclient_state : int32_t { idle = 0, resolving = 1, connecting = 2, awaiting = 3 };

struct webclient {
    str name;  // "scheme:host"
    tcp_socket socket;
    std::deque<webclient_request> queue;  // the front is in progress
    tls session;
    bool use_tls = false;
    bool persistent = false;
    str address;  // the server address as text
    int32_t port = 0;
    str head, body, input;
    timeout timer;
    webclient_state state = webclient_state::idle;
    bool certificate_checked = false;
    // The answer being completed leaves the connection open for the next
    // request: HTTP/1.1 without "Connection: close".
    bool reusable = false;
    int32_t file_offset = -1;  // the next block of an upload; -1 when none

    // Entry points; a domain id above 0 also logs into that domain.  The
    // log shows `log_path` in place of a path that holds secrets, the
    // request body only with `log_body`, the answer's only with
    // `log_answer`.  `send_request` is false when the request was not
    // queued (an empty host or a full queue): its callback never runs.  A
    // `guarded` request (a host named below the super administrator) fails
    // with 404 instead of connecting to an address of net/refused_peers.h.
    static bool send_request(int32_t domain_id, const str& context, const str& scheme, const str& host,
                             const str& path, const str& method, const str& body, const http_header_list& headers,
                             webclient_callback callback, int32_t connect_timeout_ms, int32_t read_timeout_ms,
                             int32_t attempts, bool check_certificate, bool log_body, const str& log_path,
                             bool log_answer = true, bool guarded = false);
    static void send(int32_t domain_id, const str& context, const str& scheme, const str& host, const str& path,
                     const str& method, const str& body, const http_header_list& headers,
                     webclient_callback callback, int32_t attempts, bool guarded = false);
    static void send_file(int32_t domain_id, const str& context, const str& scheme, const str& host,
                          const str& path, const str& method, const http_header_list& headers,
                          webclient_callback callback, const str& file, int32_t attempts);
    static void get(int32_t domain_id, const str& context, const str& scheme, const str& host, const str& path,
                    webclient_callback callback);
    static void get_url(int32_t domain_id, const str& context, const str& url, webclient_callback callback,
                        bool guarded = false);
    static void get_url_with_timeouts(int32_t domain_id, const str& context, const str& url,
                                      webclient_callback callback, int32_t connect_timeout_ms,
                                      int32_t read_timeout_ms, bool guarded = false);

    // The answer for the client of that name (the rest of a "wc" tag).
    static void on_dns_answer(const str& client_name, const str& record_type, const str& dns_name,
                              const str& answer);
    // Timer callbacks with the client's name.
    static void timeout_connection(const str& client_name);
    static void close_connection(const str& client_name);

    // False when the queue was full and the request dropped.
    bool enqueue(const webclient_request& request);
    void start_next();
    void connect();
    void send_current(bool new_connection);
    void on_input(const str& data);
    void on_disconnect();
    void complete(int32_t status, const str& response_body, const http_header_list& headers);
    void fail(int32_t status) { complete(status, str(), http_header_list()); }

    // Poll interest and events.
    bool removable() const { return state == webclient_state::idle && !timer.is_armed() && queue.empty(); }
    bool wants_write() const {
        return state == webclient_state::connecting || socket.has_output() ||
               (file_offset >= 0 && (!use_tls || session.handshake_complete));
    }
    void on_writable();
    void on_readable();

    // The name under which the session accepted the server, against the
    // host: equal, or for "*.D" the host D itself or any host ending in
    // ".D".
    bool certificate_name_matches(const str& host_part);

private:
    void release_socket();
    void send_file_block();
    // Writes application bytes: through the TLS session on https.
    void write(const str& bytes);
    void read_response(bool closed);
};

// Every client by name.
std::map<str, webclient>& webclients();

// The main loop's hooks: adds the clients' sockets, serves the ready ones
// and removes the idle clients ("Closing connection %s").
void webclient_poll_fill(poll_set& set);
void webclient_poll_serve(poll_set& set);

// {"count":N,"counters":[{"host":count},...]}: the queued requests of all
// clients and every host's request count.  Under ctrl_run_mutex.
str web_requests_size();

// Names the timer callbacks for the statistics.
void name_webclient_callbacks();
