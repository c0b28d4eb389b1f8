// The MariaDB client: `mariadb_client`, one TCP connection per server,
// database, user and password, kept in `mariadb_clients` under the key
// "%s %s %s %s" (address, database, user, SHA-256 of the password in hex),
// so that no key shows a password.
// It logs in with mysql_native_password, sends text queries (COM_QUERY) one
// at a time from its queue and hands each result (OK, error, or a text
// result set) to the callback queued with the query.  No pool, no
// reconnect of its own.  Plain TCP.
//
// Every queued query is answered: a connection that cannot be opened
// (2003), a greeting refused (2012), a login refused (the server's code), a
// closed connection (2013) or an authentication switch to another method
// (2059) fails every queued query through its callback and removes the
// client from `mariadb_clients`, so that the next query connects anew.  A
// first answer beginning 0xFE fails that query with 2027 (malformed
// packet), and a result of more than `mariadb_result_limit` bytes fails its
// query with 2020 and ends the connection.  The failures are delivered by
// the main loop's row, outside the client's own functions, so a callback
// may queue the next query at once.
//
// Length-encoded values are decoded in full (NULL arrives as the empty
// text).  The login packet is logged by its length only: no password or
// authentication response reaches the log.
//
// An idle timer (10 s, armed after a packet is sent while nothing is
// queued) removes a client that logged in with nothing to do.
//
// Control half only, under ctrl_run_mutex: the main loop's row `mariadb`
// serves the connections, the idle timer runs on the control timer queue.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "core/str.h"
#include "core/timer.h"
#include "net/tcp_socket.h"
#include "system/control_loop.h"

constexpr int32_t mariadb_default_port = 3306;
constexpr int32_t mariadb_idle_s = 10;
constexpr int64_t mariadb_result_limit = int64_t{64} << 20;
// Client-side error codes.
constexpr int32_t mariadb_cannot_connect = 2003;
constexpr int32_t mariadb_handshake_error = 2012;
constexpr int32_t mariadb_connection_lost = 2013;
constexpr int32_t mariadb_result_too_large = 2020;
constexpr int32_t mariadb_malformed_packet = 2027;
constexpr int32_t mariadb_auth_unsupported = 2059;

struct mariadb_column {
    str name;
    str table;
    int32_t type = 0;  // the protocol's column type code (252 for BLOB-type columns)
};
using mariadb_row = std::vector<str>;
using mariadb_callback = void (*)(void* context, int32_t id, int32_t error, const std::vector<mariadb_column>& columns,
                                  const std::vector<mariadb_row>& rows);

struct mariadb_query {
    str text;
    void* context = nullptr;
    int32_t id = 0;
    mariadb_callback callback = nullptr;
    bool sent = false;
};

// The protocol states.
enum class mariadb_state : int32_t { greeting = 0, login = 1, ready = 3, query = 4, columns = 5, rows = 6 };

struct mariadb_client {
    tcp_socket socket;
    mariadb_state state = mariadb_state::greeting;
    int32_t sequence = 0;  // of the last packet received; raised before each one sent
    str input;
    str connection_id;
    str scramble;
    str plugin;
    uint32_t capabilities = 0;
    uint32_t status_flag = 0;
    uint32_t character_set = 0;
    int32_t column_index = 0;
    std::vector<mariadb_column> columns;
    std::vector<mariadb_row> rows;
    int64_t result_bytes = 0;
    str key;
    str user;
    str password;
    str database;
    std::deque<mariadb_query> queue;
    timeout idle_timer;
    bool received = false;  // a byte came from the server
    int32_t failure = 0;    // set: the row fails the queue with it and removes the client

    // Starts the connection to "address[:port]" (numeric; port 3306 when
    // missing or outside 1-65535).
    void connect(const str& address);
    void query(void* context, const str& text, int32_t id, mariadb_callback callback);
    // Bytes read from the connection.
    void poll(const str& data);
    // The server closed the connection.
    void on_closed();

private:
    void on_handshake(const str& payload);
    void on_response(const str& payload);
    void on_auth_switch(const str& payload);
    void on_column(const str& payload);
    void on_row(const str& payload);
    void on_error(const str& payload);
    void on_ready();
    void send_query();
    void send_packet(const str& payload, bool secret = false);
    void deliver_result(int32_t error);
    void update_idle_timer();
};

std::map<str, mariadb_client>& mariadb_clients();
// The key of the client of these four values.
str mariadb_key(const str& address, const str& database, const str& user, const str& password);
// The client of the key, created (with its key, credentials and database)
// and connected when missing or failed.
mariadb_client& mariadb_client_for(const str& address, const str& database, const str& user, const str& password);
// Fails the queued queries of the client with its failure code and removes
// it (the main loop's row calls it).
void mariadb_finish(const str& key);

poll_source_row mariadb_poll_row();
// Names the idle timer's callback.
void name_mariadb_callbacks();
