// The MongoDB client: `mongodb_client`, one per server, kept in
// `mongodb_clients` under "%s:%d" (host text and port).  Call records
// and other documents are queued as whole OP_MSG messages
// (mongodb_message.h) and written one at a time: a message goes out when
// nothing awaits a reply, the next after each reply.  A reply counts as
// sent only when the server acknowledged it ("ok" 1, no "writeErrors");
// otherwise "MongoDB: Request %d refused: %s" (GENERAL level 4) and it is
// not counted.  The reply handling takes the queue from the oldest message
// to the one whose request id the reply answers; messages passed on the way
// are dropped as lost.
//
// There is no timer and no reconnect of its own: callers call `connect`
// before each use.  After a loss the oldest unacknowledged message is
// written again on the next connect, so an insert applied just before the
// loss may be stored twice.  The queue holds at most `mongodb_queue_limit`
// messages; beyond it the newest is dropped and counted.
//
// A host name is resolved (the client DNS road, tag "mongodb <key>") before
// the connection opens; messages wait in the queue meanwhile.  A `guarded`
// connection (a server named below the super administrator,
// system/target_settings.h) is not opened to an address of
// net/refused_peers.h: "MongoDB: <key> refused, it reaches <address>"
// (GENERAL level 4), and its queue is dropped.  Text that is neither a name
// nor an address connects nowhere.
//
// Bounds: a reply declaring a length below 16 or above 48,000,000 drops the
// connection (the queue stays).
//
// Control half only, under ctrl_run_mutex: the main loop's row `mongodb`
// serves the connections.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "core/str.h"
#include "net/tcp_socket.h"
#include "system/control_loop.h"

constexpr int32_t mongodb_queue_limit = 16384;

struct mongodb_client {
    tcp_socket socket;
    str key;  // under `mongodb_clients`
    int32_t port = 0;
    bool resolving = false;  // the host name's address is asked for
    bool guarded = false;
    int32_t next_request_id = 1;
    bool connected = false;
    bool awaiting = false;  // the oldest message is written and awaits its reply
    std::deque<str> queue;  // whole messages not yet acknowledged, oldest first
    str input;              // received bytes not yet consumed
    int32_t sent = 0;       // acknowledged by the server
    int32_t dropped = 0;    // refused because the queue was full

    // Opens the connection when not connected (once the name is resolved)
    // and writes the oldest queued message; false when the server is
    // refused or no address (nothing opens).
    bool connect(const str& server, int32_t port, bool guarded);
    // The answer for the client with that key (the rest of a "mongodb"
    // tag).
    static void on_dns_answer(const str& key, const str& record_type, const str& name, const str& answer);
    // Queues the document for "<database>.<collection>" (a command for
    // "<database>.$cmd").
    void insert(const str& full_collection, const str& document);
    void send(const str& message);
    // Bytes read from the connection.
    void poll(const str& data);
    // The connection ended or is dropped: the queue stays.
    void on_lost();
    str status_json(const str& id) const;
    // This end's address ("[...]" for IPv6); empty without a connection.
    str local_ip();

private:
    void write_oldest(const char* line);
    bool open(const str& address);
};

std::map<str, mongodb_client>& mongodb_clients();
// The client of the server, created on first use.
mongodb_client& mongodb_client_for(const str& host, int32_t port);

// The slots of the call-record delivery: a client per host and port,
// connected before each command; nothing is queued for a refused server.
void mongodb_send_command(const str& host, int32_t port, const str& collection, const str& command, bool guarded);
str mongodb_local_address(const str& host, int32_t port, bool guarded);

poll_source_row mongodb_poll_row();
