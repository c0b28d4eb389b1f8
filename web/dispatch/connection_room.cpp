/*
 * Rates a connection by what ending it would interrupt, then walks the connection map once and
 * returns the id with the smallest key. Keys are pairs of rank and waiting order, so the order
 * matters only between equal ranks. Nothing is closed or changed here.
 */
#include "web/dispatch/connection_room.h"

#include <limits>
#include <utility>

#include "core/message_framing.h"
#include "web/http_request.h"

room_rank connection_room_rank(const http_request& c) {
    // Tested before the protocol, so a lingering WebSocket or tunnel is not taken for a busy one.
    if (c.lingering) return room_rank::finishing;
    switch (c.protocol) {
        case listener_protocol::websocket:
        case listener_protocol::tunnel:
            return room_rank::busy;
        case listener_protocol::web:
            return room_rank::no_request;  // nothing recognised yet (a TLS handshake included)
        case listener_protocol::http:
        case listener_protocol::csta:
        case listener_protocol::ftp:
        case listener_protocol::ftp_data:
        case listener_protocol::ldap:
        case listener_protocol::sip:
            break;
    }
    // Output held back by a slowdown is the answer to a failed check, no
    // work in progress.
    const bool sending = (c.socket.has_output() && !c.is_slowed_down()) || c.stream_file >= 0 ||
                         c.audio_file.is_open() || c.answer_deferred;
    if (sending) return room_rank::busy;
    // Reached only with nothing left to send: a closed connection whose last answer is still
    // queued counts as busy until then.
    if (c.closed) return room_rank::finishing;
    if (c.protocol == listener_protocol::http) {
        if (!c.head_seen) return room_rank::no_request;
        if (message_head_end(c.input) > 0) return room_rank::busy;  // its body is on its way
    }
    return c.access_granted ? room_rank::idle_known : room_rank::idle_unknown;
}

int32_t least_active_connection(listener_protocol kind, int32_t except) {
    int32_t best = 0;
    std::pair<room_rank, uint64_t> best_key{};
    for (const auto& [id, c] : connection_map()) {
        if (id == except || c.accepted_on != kind || c.socket.fd() < 0) continue;
        const room_rank rank = connection_room_rank(c);
        // Ids grow with each accept: the smallest waited longest.
        const uint64_t order = rank == room_rank::no_request ? static_cast<uint64_t>(id)
                               : c.remove_timer.is_armed()   ? c.remove_timer.due()
                                                             : std::numeric_limits<uint64_t>::max();
        const std::pair<room_rank, uint64_t> key{rank, order};
        // The test for 0 is needed because the initial key {finishing, 0} is the smallest possible
        // and no real key would beat it. Example: {no_request, 12} wins over {no_request, 40} and
        // over every idle key.
        if (best == 0 || key < best_key) {
            best = id;
            best_key = key;
        }
    }
    return best;
}
