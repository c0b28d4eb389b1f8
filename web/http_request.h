// The web server's connection object.
//
// Every TCP or TLS connection that the control half accepts on its web,
// SIP, LDAP and FTP ports, and every connection relayed through a tunnel, is
// one `http_request`, whatever it carries (HTTP, CSTA, FTP, LDAP, WebSocket,
// SIP, a tunnel).  It holds the socket and the TLS session, the input not
// yet consumed, the request being served, the identity bound to it
// (session, account, domain), the reply being built, and its timers.
//
// All connections live in `connection_map` (connection id to object); nothing
// else owns them.  Timers and deferred work carry the connection id, never a
// pointer, and look the connection up again; a missing id means the
// connection is gone and the work is dropped.  Ids come from the control
// loop's counter and are never reused.
//
// Lifetime: accepted (the control loop creates the entry and calls `start`),
// receiving (`on_input` in web/dispatch/connection_input.h), replying (`send`,
// web/http/responses.h), ended by its idle timer, by the peer's close, or by
// the main loop once a connection marked `closed` has written everything
// (remove_http, web/connection_lifetime.h).  Erasing the entry runs the
// destructor, which closes the socket and tells the services that track the
// account's web clients.
//
// Bounds: the input of a connection is cut at the size limits of
// `on_input`; the socket's output queue at `tcp_output_limit`.
//
// Everything runs in the control half under ctrl_run_mutex: the main thread
// for input and replies, the control timer thread for the timers.  `send`
// asserts the lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/deflate/inflate.h"
#include "core/str.h"
#include "core/timer.h"
#include "crypto/tls.h"
#include "media/wav_reader.h"
#include "net/listening_ports.h"
#include "net/tcp_socket.h"
#include "system/control_loop.h"
#include "web/request_credentials.h"
#include "web/webrtc_call.h"

struct http_session;

struct http_request {
    http_request() = default;
    // The connection map's copy: the session id, input, reply protocol,
    // status, the three flags, protocol, TLS state, socket (one more
    // reference), ids and idle time-out; everything else starts fresh.
    http_request(const http_request& other);
    http_request& operator=(const http_request&) = delete;
    // Closes the stream file and tells the services that track the bound
    // account's web clients and the browser calls of the connection.
    ~http_request();

    str session_id;      // key of the bound web session; empty for none
    str input;           // received bytes not yet consumed (decrypted)
    str request;         // header block of the request being served
    str host;            // the request's Host, without port and brackets (net/ip_adr.h split_host_port)
    str host_port;       // the port the request's Host names, empty for none
    str origin;          // the request's Origin; not empty: CORS lines
    str reply_protocol;  // protocol word of the request line, first word of every status line
    int32_t status = 200;  // 413 (or the code of a refused request): further input is discarded
    bool closed = false;   // close once everything queued is written
    bool lingering = false;  // closed and written: our side shut, the peer's input drained until it closes
    bool continue_sent = false;  // "100 Continue" answered for the request being received
    bool answer_deferred = false;  // the request's answer comes later from elsewhere; cleared when it goes out
    bool is_tls = false;
    listener_protocol protocol = listener_protocol::web;
    listener_protocol accepted_on = listener_protocol::web;  // the kind of listener it came in on
    bool answered = false;          // something other than TLS handshake records was sent to the peer
    uint64_t accepted_in_pass = 0;  // control_loop_pass_number() at its accept
    uint64_t head_deadline_ns = 0;  // scheduler clock: the HTTP head being received is complete by then; 0: none
    // Scheduler clock: the peer's first byte (with TLS: the end of its
    // handshake) is due by then; 0 once it came, or for a connection that
    // has no such deadline.
    uint64_t opening_deadline_ns = 0;
    bool head_seen = false;  // an HTTP request head was completed on it
    // The server-side TLS state, made at its first use: a plain connection
    // (most of them, and each costs its accept and close) has none.
    ::tls& tls() {
        if (!tls_state) tls_state = std::make_unique<::tls>();
        return *tls_state;
    }
    std::unique_ptr<::tls> tls_state;
    tcp_socket socket;
    ip_adr peer;   // the socket's addresses at accept, kept past its release
    ip_adr local;
    int32_t user_id = 0;
    int32_t domain_id = 0;
    int32_t connection_id = 0;
    str accept_encoding;  // "deflate" when the request accepts it, else empty
    str user_agent;
    std::map<str, str> params;  // request parameters; FTP session values
    int32_t stream_file = -1;   // descriptor of a file being streamed, -1 for none
    wav_reader audio_file;      // a WAV file being downloaded
    str last_reply;             // body of the last 2xx reply of send_response
    std::list<str> page_output;  // pieces of the reply being built
    int32_t suppress_output = 0;  // output switch of the page templates
    std::vector<std::pair<str, str>> edit_items;  // edit mode: (page file, item) of each translatable item
    int32_t idle_ms = 60000;
    timeout remove_timer;  // remove_http with the connection id
    std::list<str> cookies;  // "Set-Cookie" values for the next reply
    bool slowed_down = false;  // set by slowdown, cleared by resume
    // The serving writer's hand-overs of the inputs whose answers have not
    // left yet (first and last of each input), the last of them (0 for
    // none), and the output held until they are settled
    // (web/durable_answers.h).
    std::vector<std::pair<uint64_t, uint64_t>> durable_ranges;
    uint64_t durable_ticket = 0;
    std::vector<str> held_output;
    bool access_granted = false;  // a credential check passed on this connection; never cleared
    // The peer's connection count that this connection's weight (3 with
    // TLS, 1 without) went into; 0 once taken back or granted, or when it
    // was not counted.
    uint64_t connection_ticket = 0;
    int32_t connection_weight = 0;
    basic_credentials basic;  // of the request being served, once read (web/request_credentials.h)
    timeout slowdown_timer;  // resume with the connection id
    // WebSocket: the inflater of permessage-deflate (one when the upgrade
    // accepted it), the keep-alive ping timer, and the message being
    // reassembled from fragments (opcode 0 while none is).
    std::vector<inflate_stream> deflate_state;
    timeout websocket_timer;  // websocket_refresh with the connection id
    str websocket_message;
    int32_t websocket_message_opcode = 0;
    bool websocket_message_compressed = false;
    // The calls this client merged into a conference room, each mapped to
    // this connection's id: they hear of the calls' joins and departures.
    std::map<int32_t, int32_t> conference_calls;
    // The browser calls of this client by SIP Call-ID
    // (web/webrtc_call.h); `operator[]` adds a fresh record
    // for an absent Call-ID.
    std::map<str, webrtc_call> webrtc_calls;
    bool has_webrtc_call(const str& call_id) const { return webrtc_calls.count(call_id) != 0; }
    // CSTA: set while a request is handled; the event frames produced
    // meanwhile wait in csta_pending and follow the response.
    bool csta_processing = false;
    std::list<str> csta_pending;
    // The client's browser registration: the line token of its contact and
    // its Call-ID (empty without one).
    str wrtc_line;
    str wrtc_call_id;

    // ---- The connection (web/http_request.cpp) ----

    // Binds the socket just accepted on the listener: TLS settings and log
    // prefix on a TLS connection, and the connection counted for the
    // automatic blacklisting (weight 3 with TLS, 1 without) until it shows
    // a valid caller or is served without needing one.
    void start(const listener_entry& listener);
    // Encrypts (TLS) and queues the bytes, then flushes.  While the output
    // waits for the disk (web/durable_answers.h) the bytes are held as
    // they are, to be sent, or replaced by an error answer, once the
    // writes they answer are settled.
    void send(const str& bytes);
    // The same for a head and its body; in plain text they are queued as
    // two pieces that leave in one write, so that the body is not copied.
    void send(const str& head, const str& body);
    // Writes the queued output, unless the connection is slowed down.
    void flush();
    // True while `slowdown` holds the output back, until `resume`.
    bool is_slowed_down() const { return slowed_down; }
    // True while the output waits: slowed down, or held for the disk.
    bool output_held() const;
    // For web/durable_answers.h: sends the held output, or drops it.
    void release_held_output();
    void drop_held_output();
    // Closes the stream file.
    void close_file();
    // Re-arms the idle timer, after storing `ms` when forced or longer than
    // the stored time-out (so never below 60 s unless forced); 0 only
    // re-arms.  A WebSocket connection keeps its own timers.
    void set_idle_timeout(int32_t ms, bool force);
    void set_timeout(int32_t seconds) { set_idle_timeout(seconds * 1000, false); }
    // The head of an HTTP request is due `web_timeout` after its first byte
    // however slowly the rest trickles in: the connection goes at that
    // deadline (set at the first call of a head) unless its idle time-out
    // is earlier.  `head_done` once the head is complete.
    void hold_to_head_deadline(uint64_t now_ns);
    void head_done() {
        head_deadline_ns = 0;
        head_seen = true;
    }
    // The connection goes `seconds` from now unless its peer has sent a
    // byte by then (with TLS: completed the handshake), however long its
    // idle time-out; `opened` once it has.
    void expect_opening(int32_t seconds);
    void opened(uint64_t now_ns);
    // Arms the idle timer with `idle_ms`, or for the earlier of the head
    // and opening deadlines when one is set.
    void arm_remove_timer(uint64_t now_ns);
    // Records that a credential check passed; always true.  Only the first
    // call on a connection acts: this connection's own weight comes off the
    // peer's count of connections (the address's other connections still
    // count by what they showed) and the TLS session's cache entry takes
    // the lifetime "tls_session_duration".
    bool grant_access();
    // The connection is no unsuccessful one although it showed no
    // credentials: a resource that needs none was answered (a public page
    // or its files, the session resource's GET, the ring tones).  Its own
    // weight comes off the peer's count of connections, once; the
    // connections of the address that showed nothing still count.
    void served_without_credentials();

    // ---- WebSocket (web/browser_clients/websocket_frames.cpp) ----

    // Consumes every complete frame of `input` and acts on it.
    void process_websocket_input();
    // Logs and sends one unfragmented, unmasked frame.
    void send_websocket_frame(int32_t opcode, const str& payload);
    void send_websocket_ping() { send_websocket_frame(9, str()); }

    // ---- Sessions (web/http/web_sessions.cpp) ----

    bool has_session() const;
    // False without a session; true when `level_set` is false; else true
    // when the session's level is not 4.
    bool has_session_level(bool level_set) const;
    // The bound session, or the static empty session (cleared first).
    http_session& get_session() const;
    // Binds the session id; the user and domain ids come from the session's
    // "id" and "domain" properties (0 without the session).
    void set_session(const str& id);
    bool is_system_admin() const;
    bool is_admin() const;
    bool is_logged_in() const;
    // Re-arms the expiry of the bound session.
    void touch_session();
    // True when the connection has a session, existing or restored for the
    // mobile app after a restart of the system.
    bool restore_session(const str& url);

    // ---- Responses (web/http/responses.cpp) ----

    // The Set-Cookie lines of the queued cookies (emptying the queue) and
    // the CORS lines.
    str extra_headers();
    void send_response_cacheable(int32_t code, const str& reason, const str& content_type, const str& body);
    void send_response(int32_t code, const str& reason, const str& content_type, const str& body);
    // send_response for a body that is kept between requests: its deflated
    // form is made once, into `deflated` (empty until then), and sent from
    // there afterwards.
    void send_kept_response(int32_t code, const str& reason, const str& content_type, const str& body,
                            str& deflated);
    // send_response for an answer that holds a secret (a session id, login
    // credentials, a drawn password): no cache keeps it ("Cache-Control:
    // no-store").
    void send_private_response(int32_t code, const str& reason, const str& content_type, const str& body);
    // True when a REST reply of that type and length goes deflated: the
    // client accepts it, the type is compressible, the body above 256 bytes.
    bool takes_deflate(const str& content_type, int32_t length) const;
    // True when REST replies are logged with their bodies (the web server's
    // log at level 8, globally or for the request's domain).
    bool logs_rest_replies() const;
    // send_kept_response of an answer kept deflated, whose plain body need
    // not be at hand: for a request that takes deflate while REST replies
    // are not logged.  The body is not kept as `last_reply` (a script's
    // request, which reads it, takes no deflate).
    void send_kept_deflated(int32_t code, const str& reason, const str& content_type, const str& deflated);
    void send_redirect(const str& location);
    void send_audio_header();
    void send_audio_attachment_header(const str& file_name);
    // A file's answer; `policy_lines` are the header lines of a stored file
    // (web/http/stored_file_policy.h).
    void send_file_response(const str& body, const str& content_type, const str& last_modified, bool keep_alive,
                            const char* policy_lines = "");
    void send_head_response(const str& body, const str& content_type, const str& last_modified, bool keep_alive,
                            const char* policy_lines = "");
    // The HTML error page; `status` is code and reason, "404 Not Found".
    void send_error_page(const str& status, const str& title, const str& text);
    // page_output as a "200 Ok" reply (a download when the name is given),
    // with the header lines of a stored file, then emptied.
    void send_body(const str& content_type, const str& file_name, const char* policy_lines = "");
    // page_output as a backup archive ("application/x-tar", a download when
    // the name is given), which no cache keeps; then emptied.
    void send_archive(const str& file_name);

    // ---- Static files (web/http/static_files.cpp) ----

    // Answers a GET for a file of the web root (path without a leading
    // '/'): a page through the template processor, a file with its
    // Last-Modified (304 when the client's copy is current), or the 404
    // page.  The modified copies are those the viewer sees
    // (`viewer_copy_owner`, web/http/static_files.h); without a session a
    // domain argument (the domain's pictures) chooses the copies of a file
    // that is no script, of those only the super administrator's.  A file that is no page carries `more_lines`
    // (whole header lines) in its 200 and 304 answers, and a stored copy
    // the lines of web/http/stored_file_policy.h.  True when the file was
    // answered, false after the 404 page.
    bool serve_file(const str& path, const str& if_modified_since, int32_t domain, int32_t user,
                    const char* more_lines = "");

private:
    // Queues one piece of output (encrypted on a TLS connection), or holds
    // it while the output waits for the disk.
    void queue_output(const str& piece);
    void transmit(const str& piece);
    // send_body and send_archive: page_output with the cache lines and the
    // lines of a stored file.
    void send_page_output(const str& content_type, const str& file_name, const char* cache_lines,
                          const char* policy_lines = "");
};

// How long a closed connection waits for the peer to close its side after
// everything was written; closing with unread input would reset the
// stream and could take the last reply from the peer.
constexpr int32_t close_linger_ms = 2000;

// The setting max_tcp_length: the most a connection may hold of one
// request, or of one WebSocket message.
int64_t max_input_length();

// The connections by id.
std::map<int32_t, http_request>& connection_map();
// The connection of that id, or none.
http_request* find_connection(int32_t id);

// The queries of the services below the web server, by connection id:
// whether it is an open WebSocket connection, its logged-in account (0 for
// none), and raising its idle time-out.
bool connection_is_websocket(int64_t id);
int32_t connection_user(int64_t id);
void raise_connection_timeout(int64_t id, int32_t seconds);
// Answers the request that waits on the connection of that id for an
// answer from elsewhere (`answer_deferred`: a billing run, a script's
// guest login): once, and only while it still waits, since a second
// answer would be read as the answer to the client's next request.  False
// when no request waits there (a WebSocket connection never does).
bool answer_waiting_request(int32_t id, int32_t code, const str& reason, const str& content_type, const str& body);
