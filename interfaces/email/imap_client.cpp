/*
 * Drives one TLS connection from the poll loop through greeting, login and select. Bytes travel
 * from `serve` to `on_input` (decryption), `on_text` (collecting until the awaited tag's line is
 * whole) and `on_response`, which sends the next command. `tag` ties the two directions together:
 * `send_command` sets it and `on_text` waits for it. The owner sets `domain_id`, `user` and
 * `password` before calling `connect`. Failures go through `end`, and only another `connect`
 * leaves the ended state.
 */
#include "interfaces/email/imap_client.h"

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "crypto/tls_services.h"
#include "net/ip_adr.h"
#include "system/location_scope.h"

namespace {

// The status word of the completed response's line for `tag` ("OK", "NO",
// "BAD", "BYE", ...), and that line's text.
str status_of(const str& input, const str& tag, str& line) {
    // The blank belongs to the match: with tag "a051" a line starting "a0512 " does not count.
    str start = tag + " ";
    int at = input.left(start.length()) == start ? 0 : input.find("\r\n" + start);
    // `find` gives the place of the CR, so two more bytes lead to the tag. In "* 3 EXISTS\r\na052
    // OK done\r\n" the line becomes "a052 OK done" and the status "OK".
    if (at > 0) at += 2;
    str rest = input.mid(at);
    int stop = rest.find(str("\r\n"));
    line = stop < 0 ? rest : rest.left(stop);
    return line.mid(start.length()).field(0, ' ').to_upper();
}

}  // namespace

std::map<int32_t, imap_client>& imap_clients() {
    // Built on the first call; later calls return the same map.
    static no_destroy<std::map<int32_t, imap_client>> clients;
    return clients.value;
}

void imap_on_dns(int32_t client, const str& type, const str& answer) {
    // `find` rather than `[]`, so an answer for an unknown id is dropped instead of creating a
    // client.
    auto it = imap_clients().find(client);
    if (it != imap_clients().end()) it->second.on_dns(type, answer);
}

str imap_quoted(const str& value) {
    str out("\"");
    for (int i = 0; i < value.length(); ++i) {
        int c = value.at(i);
        // The empty result cannot be confused with an empty value, which comes out as two double
        // quotes.
        if (c == '\r' || c == '\n' || c == 0) return str();
        // The backslash goes before the character it protects: a"b becomes "a\"b" with the outer
        // quotes.
        if (c == '\\' || c == '"') out.append('\\');
        out.append(static_cast<char>(c));
    }
    out.append('"');
    return out;
}

void imap_client::connect(const str& address, int32_t port, const str& name) {
    // Whatever an earlier connection left behind goes first, since half a response or an old tag
    // would be matched against the new greeting. `counter` is not reset, so tags keep rising
    // across connections.
    socket.release();
    input.clear();
    tag = "*";
    state = imap_state::greeting;
    // The reset comes before the settings below, which belong to the new session.
    session.reset();
    set_tls_parameters(session);
    session.set_log_domain(domain_id);
    session.set_log_prefix(str("IMAP %s", format_arg_str(name)));
    session.set_server_name(name);
    session.set_verify_peer(true);
    str bytes = parse_ip_address(address);
    // Four bytes are an IPv4 address, sixteen an IPv6 one; any other length means `address` was
    // not numeric, and no connection is tried.
    if (bytes.length() != 4 && bytes.length() != 16) {
        end(str("no numeric address"));
        return;
    }
    socket.connect(ip_adr::from_bytes(bytes, port), true);
    connecting = socket.is_open();
    if (!connecting) end(str("cannot connect"));
}

void imap_client::on_dns(const str&, const str&) {}

void imap_client::fill(poll_set& set) const {
    // Writability reports the end of a pending connect. After that it is asked for only while
    // output waits, as an idle socket is nearly always writable and would keep waking the loop.
    if (socket.fd() >= 0) set.add(socket.fd(), true, connecting || socket.has_output());
}

void imap_client::serve(poll_set& set) {
    int fd = socket.fd();
    if (fd < 0) return;
    location_scope scope("IMAP client");
    if (set.writable(fd)) {
        // Until `finish_connect` succeeds neither branch sends, so no TLS record is written to a
        // half-open connection.
        if (connecting && socket.finish_connect()) {
            connecting = false;
            session.start_client();
            // Sending empty text fetches the session's first handshake records.
            socket.send(session.send(str()));
        } else if (!connecting) {
            socket.send(str());
        }
    }
    // The descriptor is compared again because the write half may have changed the socket.
    if (set.readable(fd) && socket.fd() == fd) {
        str data = socket.receive();
        if (!data.empty()) on_input(data);
    }
    // The state test keeps a session that `end` has already closed from being logged a second
    // time.
    if (state != imap_state::ended && (socket.failed() || !socket.is_open())) end(str("connection closed"));
}

void imap_client::on_input(const str& data) {
    if (state == imap_state::ended) return;
    str text = session.receive(data);
    // Handshake answers are collected even when `receive` gave no text; without them the handshake
    // would stall.
    str records = session.send(str());
    if (!records.empty()) socket.send(records);
    if (session.failed) {
        end(str("TLS session failed"));
        return;
    }
    on_text(text);
}

void imap_client::on_text(const str& text) {
    if (state == imap_state::ended) return;
    input += text;
    // The limit counts the whole response, untagged lines included, and is tested before
    // completeness.
    if (input.length() > imap_response_limit) {
        end(str("response too long"));
        return;
    }
    str start = tag + " ";
    bool tagged = input.left(start.length()) == start || input.find("\r\n" + start) >= 0;
    // The tag alone is not enough: "a051 OK log" may be cut in the middle, so the text must also
    // end with a line break.
    if (!tagged || input.right(2) != "\r\n") return;
    log_domain_message_lazy(log_category::email, 7, domain_id,
                            [&] { return str("IMAP: Received %d bytes", format_arg_int(input.length())); });
    on_response();
}

void imap_client::on_response() {
    str line;
    // The status is read before `input` is emptied and before `send_command` replaces the tag.
    str status = status_of(input, tag, line);
    input.clear();
    if (!(status == "OK")) {
        end(str("%s: %s", format_arg_str(state == imap_state::greeting ? str("greeting") : tag), format_arg_str(line)));
        return;
    }
    switch (state) {
        case imap_state::greeting: {
            str login_user = imap_quoted(user), login_password = imap_quoted(password);
            if (login_user.empty() || login_password.empty()) {
                end(str("user name or password holds a line break or NUL"));
                return;
            }
            send_command(str("login ") + login_user + " " + login_password);
            state = imap_state::login;
            return;
        }
        case imap_state::login:
            send_command(str("select inbox"));
            state = imap_state::selected;
            return;
        // After the answer to "select inbox" nothing more is sent; the connection stays open.
        default:
            return;
    }
}

void imap_client::send_command(const str& command) {
    // The first command gets "a051", the next "a052". The tag is stored before sending, so the
    // answer is matched against it.
    tag = str("a05%d", format_arg_int(counter++));
    socket.send(session.send(tag + " " + command + "\r\n"));
}

void imap_client::end(const str& why) {
    log_domain_message(log_category::email, 5, domain_id, "IMAP: Session ended (%s)", format_arg_str(why));
    state = imap_state::ended;
    connecting = false;
    input.clear();
    socket.release();
}
