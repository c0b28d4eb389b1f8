/*
 * Sends HTTP and HTTPS requests from one queue per scheme and host, each client working on its
 * front request until an answer or a failure ends it. A request passes through enqueue and
 * start_next, then through name resolution and connect unless a connection is open, and
 * send_current writes it. The poll loop brings the answer in through on_readable and on_input to
 * read_response, and complete pops the request, calls its callback and starts the next. The state
 * field guards this path: start_next acts on an idle client only, so code that wants a retry or
 * the next request to begin must set idle first. Timers and DNS answers find their client by name
 * in the shared map.
 */
#include "net/webclient.h"

#include <vector>

#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "crypto/tls_services.h"
#include "net/client_dns.h"
#include "net/client_map_poll.h"
#include "net/ip_adr.h"
#include "net/loop_wakeup.h"
#include "net/net_settings.h"
#include "net/refused_peers.h"

namespace {

// Requests handed to enqueue per host (with port), dropped ones included.
std::map<str, int32_t>& webclient_host_counters() {
    // Keyed by host text as the request gave it, so "a.example" and "a.example:8080" count apart.
    // Entries are added and raised but not removed.
    static no_destroy<std::map<str, int32_t>> counters;
    return counters.value;
}

// A WEBCLIENT line with an optional detail text, to the global log and to
// the domain's when the domain id is above 0 and its level passes.
template <class F>
void webclient_log(int32_t domain, int level, F&& make_text, const str& detail = str()) {
    bool global = log_enabled(log_category::webclient, level);
    bool own = domain > 0 && log_enabled_domain(log_category::webclient, level, domain);
    if (!global && !own) return;
    // The text is built only after at least one log is known to want it, so a caller's lambda may
    // format freely at high levels. Both logs then share the one text.
    str text = make_text();
    if (global) log_add_message_global(log_category::webclient, level, domain, text, detail);
    if (own) log_add_message_domain(log_category::webclient, level, domain, text, detail);
}

// The fields every request names; false (logged) when there is no host.
bool webclient_request_start(int32_t domain_id, const str& context, const str& host, const str& path,
                             const str& method, const http_header_list& headers, webclient_callback callback,
                             int32_t attempts, webclient_request& r) {
    // Nothing is queued and the callback is not called in this case; send_request passes the false
    // on, while send and send_file return nothing and leave the log line as the only trace.
    if (host.empty()) {
        webclient_log(domain_id, 2, [] { return str("HTTP address is empty"); });
        return false;
    }
    r.context = context;
    r.host = host;
    r.path = path;
    r.method = method;
    r.headers = headers;
    r.callback = callback;
    r.domain_id = domain_id;
    r.attempts = attempts;
    return true;
}

// Decides whether complete may put an answer's body into the log. Tab, line feed, carriage return
// and 32 to 126 pass, so a single UTF-8 "é" (bytes 195 and 169) keeps the whole body out. Empty
// text passes.
bool webclient_printable(const str& text) {
    for (char c : text.view()) {
        auto b = static_cast<unsigned char>(c);
        if (!(b == '\t' || b == '\n' || b == '\r' || (b >= 32 && b <= 126))) return false;
    }
    return true;
}

// Asked anew for each request in enqueue. An empty setting means 500; a limit of 0 or below makes
// enqueue drop everything.
int32_t webclient_queue_limit() {
    str text = net_setting(setting_max_web_requests);
    return text.empty() ? 500 : text.to_int();
}

// Looks up without creating, unlike webclient_for. Timers and DNS answers carry a name rather than
// a pointer, so one that arrives for a client no longer in the map gets null and is ignored.
webclient* webclient_find(const str& name) {
    auto it = webclients().find(name);
    return it == webclients().end() ? nullptr : &it->second;
}

// The map creates the client on first use, and the empty name marks it as new. "https" and
// "example.com" give the name "https:example.com"; HTTP and HTTPS to one host therefore have
// separate queues and connections.
webclient& webclient_for(const str& scheme, const str& host) {
    str name = scheme + str(":") + host;
    webclient& c = webclients()[name];
    if (c.name.empty()) c.name = name;
    return c;
}

// The status of a head's status line: its second blank-separated field.
int32_t webclient_status(const str& head) { return head.field(1, ' ').to_int(); }

// The last "connection" header up to its first ';', lower-cased, is "close".
bool webclient_close_asked(const http_header_list& headers) {
    str last;
    bool seen = false;
    for (const http_header& h : headers.entries())
        if (h.name.equals_nocase("connection")) {
            last = h.value;
            seen = true;
        }
    return seen && last.field_of_set(0, str(";")).trim_set(whitespace_str).to_lower() == "close";
}

// A guarded request reaches none of the refused addresses; logged.
bool refuses_peer(const webclient_request& r, const str& address) {
    if (!r.guarded || !is_refused_peer(address)) return false;
    webclient_log(r.domain_id, 4, [&] {
        return str("HTTP client: %s refused, it reaches %s", format_arg_str(r.host),
                   format_arg_str(ip_bytes_to_string(address, true)));
    });
    return true;
}

}  // namespace

// Keyed by the name that webclient_for builds. A std::map keeps its entries in place while others
// are added, so a reference to one client stays valid when a callback creates another.
std::map<str, webclient>& webclients() {
    static no_destroy<std::map<str, webclient>> clients;
    return clients.value;
}

// Returns true once the request is queued, not once it is answered; the outcome comes through the
// callback. False means that the host was empty or the queue was full, and no callback follows.
bool webclient::send_request(int32_t domain_id, const str& context, const str& scheme, const str& host,
                             const str& path, const str& method, const str& body, const http_header_list& headers,
                             webclient_callback callback, int32_t connect_timeout_ms, int32_t read_timeout_ms,
                             int32_t attempts, bool check_certificate, bool log_body, const str& log_path,
                             bool log_answer, bool guarded) {
    webclient_request r;
    if (!webclient_request_start(domain_id, context, host, path, method, headers, callback, attempts, r)) return false;
    r.log_path = log_path.empty() ? path : log_path;
    r.body = body;
    // Only the part before the first colon chooses TLS, while webclient_for takes the whole scheme
    // text. A scheme such as "https:x" thus still uses TLS but gets a client, a queue and a
    // connection of its own.
    r.use_tls = scheme.field_of_set(0, str(":")) == "https" ? 1 : 0;
    r.connect_timeout_ms = connect_timeout_ms;
    r.read_timeout_ms = read_timeout_ms;
    r.check_certificate = check_certificate;
    r.log_body = log_body;
    r.log_answer = log_answer;
    r.guarded = guarded;
    return webclient_for(scheme, host).enqueue(r);
}

// Both timeouts are 15 seconds, the certificate is checked and bodies are logged; a caller that
// needs other values uses send_request.
void webclient::send(int32_t domain_id, const str& context, const str& scheme, const str& host, const str& path,
                     const str& method, const str& body, const http_header_list& headers,
                     webclient_callback callback, int32_t attempts, bool guarded) {
    send_request(domain_id, context, scheme, host, path, method, body, headers, callback, 15000, 15000, attempts,
                 true, true, path, true, guarded);
}

// Only the file's name is queued. The file is opened when the request's turn comes and is read
// block by block in send_file_block, so it must stay in place until then.
void webclient::send_file(int32_t domain_id, const str& context, const str& scheme, const str& host,
                          const str& path, const str& method, const http_header_list& headers,
                          webclient_callback callback, const str& file, int32_t attempts) {
    webclient_request r;
    if (!webclient_request_start(domain_id, context, host, path, method, headers, callback, attempts, r)) return;
    r.log_path = path;
    r.file = file;
    r.use_tls = scheme == "https" ? 1 : 0;
    webclient_for(scheme, host).enqueue(r);
}

// One attempt only: a 408 goes straight to the callback instead of being tried again.
void webclient::get(int32_t domain_id, const str& context, const str& scheme, const str& host, const str& path,
                    webclient_callback callback) {
    send(domain_id, context, scheme, host, path, str("GET"), str(), http_header_list(str("Accept"), str("*/*")),
         callback, 1);
}

void webclient::get_url(int32_t domain_id, const str& context, const str& url, webclient_callback callback,
                        bool guarded) {
    str scheme, host, path;
    split_url(url, scheme, host, path);
    // A URL without a host ends here with a log line; the callback is not called.
    if (host.empty()) {
        webclient_log(domain_id, 4, [&] { return str("HTTP client: Cannot resolve URL %s", format_arg_str(url)); });
        return;
    }
    send(domain_id, context, scheme, host, path, str("GET"), str(), http_header_list(str("Accept"), str("*/*")),
         callback, 1, guarded);
}

void webclient::get_url_with_timeouts(int32_t domain_id, const str& context, const str& url,
                                      webclient_callback callback, int32_t connect_timeout_ms,
                                      int32_t read_timeout_ms, bool guarded) {
    str scheme, host, path;
    split_url(url, scheme, host, path);
    if (host.empty()) {
        webclient_log(domain_id, 4, [&] { return str("HTTP client: Cannot resolve URL %s", format_arg_str(url)); });
        return;
    }
    // The empty log path makes send_request log the URL's own path.
    send_request(domain_id, context, scheme, host, path, str("GET"), str(),
                 http_header_list(str("Accept"), str("*/*")), callback, connect_timeout_ms, read_timeout_ms, 1, true,
                 true, str(), true, guarded);
}

// The request is copied into the queue, so the caller's object may go away at once. The host
// counter rises before the limit is tested, which is why dropped requests are counted too.
bool webclient::enqueue(const webclient_request& request) {
    ++webclient_host_counters()[request.host];
    if (!queue.empty())
        webclient_log(request.domain_id, 6, [&] {
            return str("%d more requests pending to %s", format_arg_int(static_cast<int32_t>(queue.size())),
                       format_arg_str(request.host));
        });
    // The request under way stays at the front until complete pops it, so it takes one place: a
    // limit of 1 allows nothing to wait behind it.
    if (static_cast<int64_t>(queue.size()) < webclient_queue_limit()) {
        queue.push_back(request);
        // A busy client needs no start here, as complete starts the next request when the current
        // one ends.
        if (state == webclient_state::idle) start_next();
        return true;
    }
    webclient_log(request.domain_id, 2, [&] {
        return str("Too many webclient requests, dropping %s%s/%s",
                   format_arg_cstr(request.use_tls ? "https://" : "http://"), format_arg_str(request.host),
                   format_arg_str(request.callback_path()));
    });
    return false;
}

// Clears what the last request left before looking at the queue. An empty head also tells
// on_disconnect that no part of an answer has been read for this request.
void webclient::start_next() {
    if (state != webclient_state::idle) return;
    input.clear();
    head.clear();
    body.clear();
    if (queue.empty()) return;
    const webclient_request& r = queue.front();
    // Covers more than the connect: name resolution, the connect, the sending and the wait for the
    // peer's first bytes all run on this one timer, since on_input is the first to set it again
    // with the read timeout.
    timer.callback(http_thread_queue, static_cast<int64_t>(ms_to_ns(r.connect_timeout_ms)),
                   callback_argument(timeout_connection, name));
    if (socket.is_open()) {
        // The open connection may have been made for an unguarded request, so a guarded one must
        // test its address again before it is sent there.
        if (refuses_peer(r, parse_ip_address(address))) return fail(404);
        send_current(false);
        return;
    }
    str host_part = split_host(r.host);
    port = split_port(r.host).to_int();
    use_tls = r.use_tls != 0;
    // Without a port in the host text the scheme decides: "example.com" gives 443 over TLS and 80
    // otherwise, while "example.com:8443" keeps 8443.
    if (port == 0) port = use_tls ? 443 : 80;
    if (is_host_name(host_part)) {
        state = webclient_state::resolving;
        // IPv4 is asked for first; on_dns_answer asks for an IPv6 address only when this answer is
        // empty.
        request_client_dns(host_part, str("wc ") + name, str("a"));
        return;
    }
    address = host_part;
    connect();
}

void webclient::on_dns_answer(const str& client_name, const str& record_type, const str& dns_name,
                              const str& answer) {
    webclient* c = webclient_find(client_name);
    if (!c || c->queue.empty()) return;
    webclient_log(c->queue.front().domain_id, 7, [&] {
        return str("%s: DNS %s returned %s", format_arg_str(c->name), format_arg_str(record_type.to_upper()),
                   format_arg_str(answer));
    });
    // An answer that comes after a timeout, or after an earlier answer already started the
    // connect, must not disturb the connection of the moment.
    if (c->state != webclient_state::resolving) return;
    if (answer.empty()) {
        // An empty "a" answer leads to one "aaaa" query with the state still resolving; an empty
        // "aaaa" answer ends the request with 404.
        if (record_type == "a")
            request_client_dns(dns_name, str("wc ") + c->name, str("aaaa"));
        else if (record_type == "aaaa")
            c->fail(404);
        return;
    }
    if (record_type != "a" && record_type != "aaaa") return;
    c->address = answer;
    c->connect();
}

void webclient::connect() {
    webclient_log(queue.empty() ? 0 : queue.front().domain_id, 7,
                  [&] { return str("%s: Connect to %s", format_arg_str(name), format_arg_str(address)); });
    state = webclient_state::connecting;
    str bytes = parse_ip_address(address);
    // Drops any earlier connection before the address is tested, so the failing paths below leave
    // no old socket open.
    release_socket();
    // An answer that is no address would otherwise be read as the any
    // address, which reaches this host.
    if (bytes.length() != 4 && bytes.length() != 16) {
        fail(404);
        return;
    }
    // The test is made on the resolved bytes, not on the host text, so a name that points to a
    // refused address is caught as well as a literal address.
    if (!queue.empty() && refuses_peer(queue.front(), bytes)) {
        fail(404);
        return;
    }
    socket.connect(ip_adr::from_bytes(bytes, port), true);
    wake_control_loop();
}

// Over TLS the session turns the bytes into records and the socket gets those. What is written
// before the handshake ends stays in the session, and on_input fetches it later with an empty
// send.
void webclient::write(const str& bytes) {
    if (use_tls)
        socket.send(session.send(bytes));
    else
        socket.send(bytes);
}

// Writes the front request and leaves it in the queue, as a retry and the answer both need it.
// new_connection is true only from on_writable, after a connect; a reused connection goes on with
// its TLS session.
void webclient::send_current(bool new_connection) {
    const webclient_request& r = queue.front();
    str text, log_text;
    r.build(text, log_text);
    webclient_log(
        r.domain_id, 9,
        [&] { return str("%s: Send request (%d bytes)", format_arg_str(name), format_arg_int(text.length())); },
        log_text.left(http_log_body_bytes));
    state = webclient_state::awaiting;
    if (r.use_tls && new_connection) {
        webclient_log(r.domain_id, 9, [] { return str("Initialize TLS connection"); });
        certificate_checked = false;
        // The reset comes before the settings so that nothing of the last connection's session
        // carries over, and start_client comes after them because the handshake uses the server
        // name and the verify choice.
        session.reset();
        session.set_log_domain(r.domain_id);
        session.set_log_prefix(str("HTTP ") + address);
        session.set_server_name(split_host(r.host));
        session.set_verify_peer(r.check_certificate);
        set_tls_parameters(session);
        session.start_client();
    }
    write(text);
    if (!r.file.empty()) {
        // Offset 0 starts the upload and -1 means none is under way. Over plain TCP the first
        // blocks go out now; over TLS the call returns at once, and on_input repeats it as the
        // handshake proceeds.
        file_offset = 0;
        send_file_block();
    }
}

// Queues the file's next blocks while the connection's output is short, so
// that a large upload never sits whole in memory.  Over TLS nothing goes
// before the handshake is done: the session would hold it all.
void webclient::send_file_block() {
    while (file_offset >= 0 && !queue.empty() && socket.output_size() < 4 * int64_t{http_file_block}) {
        if (use_tls && !session.handshake_complete) return;
        int32_t size = 0, mtime = 0;
        str block;
        if (!read_file_part(queue.front().file, file_offset, http_file_block, size, mtime, block) ||
            block.empty()) {
            file_offset = -1;
            return;
        }
        write(block);
        // Moves on by the bytes really read, so a short block leaves no gap. At the file's end the
        // offset becomes -1, and later calls from on_writable do nothing.
        file_offset += block.length();
        if (file_offset >= size) file_offset = -1;
    }
}

bool webclient::certificate_name_matches(const str& host_part) {
    str name = session.peer_name.to_lower();
    if (name.left(2) != "*.") return name == host_part;
    str suffix = name.mid(1);  // ".domain"
    str tail = host_part.right(suffix.length());
    int dots = 0;
    while (dots < tail.length() && tail.at(dots) == '.') ++dots;
    return tail.mid(dots) == suffix.mid(1);
}

void webclient::on_input(const str& data) {
    if (queue.empty() || state != webclient_state::awaiting) return;
    const webclient_request& r = queue.front();
    // Set again at each read, so the read timeout bounds the silence between two reads and not the
    // length of the whole answer.
    timer.callback(http_thread_queue, static_cast<int64_t>(ms_to_ns(r.read_timeout_ms)),
                   callback_argument(timeout_connection, name));
    if (use_tls) {
        input += session.receive(data);
        // An empty send collects what the session has ready after this input: handshake replies
        // and, once the handshake is done, the request it was holding. Without it the request
        // would not leave.
        str records = session.send(str());
        if (!records.empty()) socket.send(records);
        send_file_block();
        // Compared once per connection, as soon as the session knows the peer's name; send_current
        // clears the flag for a new one. It stands before read_response, so input that came along
        // with a wrong name is not read as an answer.
        if (!certificate_checked && r.check_certificate && !session.peer_name.empty()) {
            str host_part = split_host(r.host);
            if (!certificate_name_matches(host_part)) {
                webclient_log(r.domain_id, 2,
                              [&] { return str("Certificate mismatch for %s", format_arg_str(host_part)); });
                fail(503);
                return;
            }
            certificate_checked = true;
        }
    } else {
        input += data;
    }
    // Over TLS a read may hold handshake records alone and yield no text.
    if (!input.empty()) read_response(false);
}

// Takes responses off the input: interim ones are dropped, the first final
// one completes the request.
void webclient::read_response(bool closed) {
    while (!queue.empty()) {
        str response_body;
        http_read result = read_http_response(input, queue.front().method, closed, head, response_body);
        // While the connection is open, the rest is awaited. Once it has closed no more can come,
        // so the answer is handed on as far as it arrived; a body without a stated length ends
        // this way.
        if (result == http_read::incomplete && !closed) return;
        if (result == http_read::bad) {
            webclient_log(queue.front().domain_id, 4,
                          [&] { return str("%s: Response beyond bounds", format_arg_str(name)); });
            release_socket();
            persistent = false;
            state = webclient_state::idle;
            fail(500);
            return;
        }
        webclient_log(
            queue.front().domain_id, 9,
            [&] { return str("Received %d bytes", format_arg_int(head.length() + response_body.length())); }, head);
        int32_t status = webclient_status(head);
        // A 100 before the final answer is dropped here, and the loop goes on with what follows it
        // in the input. Its head stays set, so a later disconnect is not taken for a stale
        // connection and the request is not sent twice.
        if (result == http_read::complete && status >= 100 && status <= 199 && !closed) {
            if (input.empty()) return;
            continue;
        }
        http_header_list headers(head);
        bool http11 = head.field(0, ' ') == "HTTP/1.1";
        if (http11) persistent = true;
        // Only an HTTP/1.1 answer that does not announce its close leaves
        // the connection open for the next request: an HTTP/1.0 server
        // closes after every answer, and a request sent into that close
        // would fail.
        reusable = http11 && !webclient_close_asked(headers);
        if (headers.get(str("connection")) == "close") {
            // close_connection ignores a client that is not idle, so the state has to change
            // first.
            state = webclient_state::idle;
            close_connection(name);
        }
        complete(status, response_body, headers);
        return;
    }
}

// Ends the front request. The order matters: the request leaves the queue and the state becomes
// idle before the callback, because the callback may queue a new request on this same client,
// which enqueue then starts at once.
void webclient::complete(int32_t status, const str& response_body, const http_header_list& headers) {
    if (queue.empty()) return;
    file_offset = -1;
    webclient_request& front = queue.front();
    // The request stays at the front with one attempt fewer. With attempts at 3, two 408s are
    // absorbed and the third goes to the callback.
    if (status == 408 && front.attempts > 1) {
        --front.attempts;
        start_next();
        return;
    }
    // A copy, since pop_front destroys the original and the callback still needs its context, host
    // and path.
    webclient_request r = front;
    queue.pop_front();
    // Taken and cleared in one go, so that a later request that fails without an answer finds
    // false and its connection is released.
    bool reuse = reusable;
    reusable = false;
    state = webclient_state::idle;
    const str& log_path = r.log_path.empty() ? r.path : r.log_path;
    webclient_log(
        r.domain_id, 7,
        [&] {
            return str("%s: Return code %d (%d bytes)", format_arg_str(log_path), format_arg_int(status),
                       format_arg_int(response_body.length()));
        },
        r.log_answer && response_body.length() < 4096 && webclient_printable(response_body) ? response_body : str());
    webclient_log(
        r.domain_id, 8, [&] { return str("%s: Return headers", format_arg_str(log_path)); }, headers.print());
    // A connection that the answer does not leave open, or that a failure
    // ended (a certificate that does not name the host among them), carries
    // no further request, not even one that the callback queues.
    if (!reuse) release_socket();
    if (r.callback) r.callback(r.context, r.host, r.callback_path(), status, response_body, headers);
    if (!queue.empty()) {
        // Does nothing when the callback's own request has already started, as the state is then
        // no longer idle.
        start_next();
    } else {
        // A connection is kept only while requests wait; with an empty queue it is closed even
        // when the server would leave it open.
        release_socket();
        persistent = false;
    }
}

void webclient::on_disconnect() {
    log_message(log_category::webclient, 7, "%s: TCP disconnect", format_arg_str(name));
    timer.clear();
    // Both flags are read before the cleanup, which clears persistent.
    bool was_persistent = persistent;
    bool name_refused = use_tls && session.certificate_refused;
    release_socket();
    persistent = false;
    if (state == webclient_state::idle || queue.empty()) return;
    if (name_refused) {
        fail(503);
        return;
    }
    if (input.empty()) {
        // A server may close a kept connection just as the next request goes out. If nothing of an
        // answer came, the request is sent once more over a new connection; persistent is false by
        // then, so a second early close ends in 500.
        if (was_persistent && state == webclient_state::awaiting && head.empty()) {
            log_message(log_category::webclient, 7, "%s: Redo the request", format_arg_str(name));
            state = webclient_state::idle;
            start_next();
        } else {
            fail(500);
        }
        return;
    }
    // The socket is gone but its input remains, and the close itself may mark the end of the body.
    read_response(true);
}

// Serves both the connect and the read timeout. A timer left over from a finished request finds
// the client idle and changes nothing.
void webclient::timeout_connection(const str& client_name) {
    webclient* c = webclient_find(client_name);
    if (!c || c->state == webclient_state::idle) return;
    // Idle comes before fail(408), since a retry goes through start_next, which refuses any other
    // state.
    c->state = webclient_state::idle;
    c->release_socket();
    c->persistent = false;
    if (c->queue.empty()) return;
    webclient_log(c->queue.front().domain_id, 7, [&] { return str("%s: Timeout", format_arg_str(c->name)); });
    c->fail(408);
}

// Leaves a client with a request under way alone, so a late call cannot cut that request off.
void webclient::close_connection(const str& client_name) {
    webclient* c = webclient_find(client_name);
    if (!c || c->state != webclient_state::idle) return;
    c->release_socket();
    c->persistent = false;
}

void webclient::release_socket() {
    socket.release();
    // The offset belongs to the connection that was just dropped. A retry sends the file from 0
    // again in send_current.
    file_offset = -1;
}

void webclient::on_writable() {
    if (state == webclient_state::connecting) {
        // Still connecting, so a later writable event has to try again. A socket that connected at
        // once skips the test and sends its request now.
        if (socket.is_connecting() && !socket.finish_connect()) return;
        send_current(true);
        return;
    }
    // The empty send pushes out waiting output first; that makes room below the limit in
    // send_file_block, which then reads further blocks.
    socket.send(str());
    send_file_block();
}

void webclient::on_readable() {
    str data = socket.receive();
    if (data.empty()) {
        // No data alone is no disconnect, as the read may just have found nothing waiting; only a
        // failed or closed socket ends the connection.
        if (socket.failed() || !socket.is_open()) on_disconnect();
        return;
    }
    on_input(data);
}

void webclient_poll_fill(poll_set& set) { client_map_poll_fill(set, webclients()); }

void webclient_poll_serve(poll_set& set) {
    client_map_poll_serve(set, webclients(), [](const webclient& c) { return c.removable(); });
}

str web_requests_size() {
    // The queues and counters have no lock of their own, so the caller must hold this mutex while
    // they are walked.
    ctrl_run_mutex.must_own("web_requests_size", 1);
    int32_t count = 0;
    // Includes requests under way, which stay in their queue until complete pops them.
    for (const auto& [name, c] : webclients()) count += static_cast<int32_t>(c.queue.size());
    std::vector<str> counters;
    for (const auto& [host, n] : webclient_host_counters())
        counters.push_back(str("{%j:%d}", format_arg_str(host), format_arg_int(n)));
    return str("{\"count\":%d,\"counters\":%j}", format_arg_int(count), format_arg_list(counters));
}

void name_webclient_callbacks() {
    register_callback_name(webclient::timeout_connection, "webclient::timeout_connection");
    register_callback_name(webclient::close_connection, "webclient::close_connection");
    name_client_dns_callbacks();
}
