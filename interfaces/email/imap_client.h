// The IMAP inbox reader: `imap_client` logs in to a mail server over TLS
// and selects the inbox, and goes no further (it reads no message).  Nothing
// in the system creates one yet: `imap_clients` stays empty, no setting
// starts a client and the main loop has no row for it; the DNS hook
// (`imap_on_dns`) finds no client.  Its owner drives the connection
// (`fill`, `serve`).
//
// The session: TLS from the first byte, the server's certificate checked
// against the trusted authorities and the name given to `connect`; then
// the greeting, "LOGIN" with user and password as IMAP quoted strings
// (a value holding CR, LF or NUL sends nothing and ends the session), and
// "select inbox".  A tagged NO or BAD (or a greeting other than OK) ends the
// session with an EMAIL level 5 line; a response above `imap_response_limit`
// bytes ends it too.  The input is emptied after each complete response.
// No log line holds the password.
//
// Control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "crypto/tls.h"
#include "net/poll_set.h"
#include "net/tcp_socket.h"

constexpr int32_t imap_response_limit = 65536;

// The session's states.
enum class imap_state : int32_t { greeting = 0, login = 1, selected = 2, ended = 3 };

struct imap_client {
    int32_t domain_id = 0;
    str user;
    str password;
    tcp_socket socket;
    tls session;
    imap_state state = imap_state::greeting;
    int32_t counter = 1;
    str input;      // decrypted text of the response being read
    str tag = "*";  // of the command whose completion is awaited; "*" for the greeting
    bool connecting = false;

    // Opens the connection to the numeric address; `name` is the name the
    // server's certificate must carry.
    void connect(const str& address, int32_t port, const str& name);
    // Bytes read from the connection.
    void on_input(const str& data);
    // Text that the TLS session decrypted.
    void on_text(const str& text);
    // The DNS answer for a client: nothing to do yet.
    void on_dns(const str& type, const str& answer);

    // Adds the connection to the poll set, and serves it when ready.
    void fill(poll_set& set) const;
    void serve(poll_set& set);

private:
    void send_command(const str& command);
    void on_response();
    void end(const str& why);
};

std::map<int32_t, imap_client>& imap_clients();
void imap_on_dns(int32_t client, const str& type, const str& answer);
// The IMAP quoted string of a value (backslash and double quote escaped);
// empty when the value holds CR, LF or NUL, which no quoted string carries.
str imap_quoted(const str& value);
