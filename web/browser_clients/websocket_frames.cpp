/*
 * Turns the byte stream of a WebSocket connection into messages and builds the frames that go
 * back. Input is cut into frames in a loop; text and binary payloads are unmasked, joined from
 * their fragments, inflated if compressed and passed to the command dispatcher, while close, ping
 * and pong are handled on the spot. The fragment state, the timers and `closed` live in the
 * connection, so a frame or message may arrive over several calls.
 */
#include "web/browser_clients/websocket_frames.h"

#include "core/callback.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "crypto/digest.h"
#include "net/ip_adr.h"
#include "sip/packet_log.h"
#include "system/control_loop.h"
#include "system/location_scope.h"
#include "web/browser_clients/websocket_commands.h"
#include "web/connection_lifetime.h"
#include "web/http_request.h"

namespace {

constexpr const char* accept_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int64_t largest_frame = 0x7FFFFFFF;

enum opcode : int32_t { continuation = 0, text = 1, binary = 2, close_frame = 8, ping = 9, pong = 10 };

void log_frame_line(const http_request& c, int32_t level, const str& text) {
    log_domain_message_lazy(log_category::webserver, level, c.domain_id, [&] { return text; });
}

// Readable text (longer than 15 bytes, only LF, CR and 0x20 to 0x7F) is
// logged as it is, anything else in hexadecimal.
bool is_printable_text(const str& s) {
    if (s.length() <= 15) return false;
    for (int i = 0; i < s.length(); ++i) {
        int b = s.at(i);
        if (b != '\n' && b != '\r' && (b < 0x20 || b > 0x7F)) return false;
    }
    return true;
}

void arm_removal(http_request& c, int32_t seconds) {
    // The timer carries the connection id instead of a pointer, so it holds nothing that could
    // dangle when the connection goes first.
    c.remove_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(seconds)),
                            callback_argument(remove_http, c.connection_id));
}

// Refuses what passes the limits: a close frame with the status, the
// timers cleared, and the rest of the input dropped.
void close_too_big(http_request& c) {
    str status;
    status.append(static_cast<char>(websocket_status_too_big >> 8));
    status.append(static_cast<char>(websocket_status_too_big & 0xFF));
    c.send_websocket_frame(close_frame, status);
    c.websocket_timer.clear();
    c.remove_timer.clear();
    c.closed = true;
    c.input.clear();
    c.websocket_message.clear();
    c.websocket_message_opcode = 0;
}

// A complete text or binary message: inflated when compressed (false when
// that fails or passes the limit), then handed to the commands.
bool deliver(http_request& c, const str& message, bool compressed) {
    str payload = message;
    if (compressed && !c.deflate_state.empty()) {
        inflate_stream& inflater = c.deflate_state.front();
        inflate_start_raw(inflater);
        // The limit caps the inflated size as well, since a small compressed message can grow many
        // times over. On failure the caller closes the connection with the too-big status, also
        // when the data was merely corrupt.
        payload = zlib_inflate(inflater, message, max_input_length());
        if (inflater.failed()) return false;
    }
    process_websocket_command(c, payload);
    return true;
}

}  // namespace

str websocket_accept_key(const str& key) {
    // White space around the header value would change the hash. The raw 20-byte digest is
    // encoded, not its hex text, which gives 28 characters.
    str trimmed = key.trim_set(str(" \t\r\n"));
    return base64_encode(sha1_raw(trimmed + str(accept_guid)), -1);
}

str websocket_unmask(const str& key, const str& payload) {
    str out = payload;
    // With fewer than four key bytes i % 4 would read past the key, so the payload is returned
    // unchanged. XOR is its own inverse: 0x48 with key byte 0x0F gives 0x47, and 0x47 with it
    // gives 0x48 again.
    if (key.length() < 4) return out;
    for (int i = 0; i < out.length(); ++i) out.set_at(i, static_cast<uint8_t>(out.at(i) ^ key.at(i % 4)));
    return out;
}

// 0x80 marks the final frame, so each payload goes out whole, and unmasked. The length takes the
// shortest form: 100 bytes give 0x64; 300 give 126, 0x01, 0x2C; 70000 give 127, four zero bytes,
// then 00 01 11 70.
str websocket_frame(int32_t opcode, const str& payload) {
    str frame;
    frame.append(static_cast<char>(0x80 | (opcode & 0x0F)));
    int64_t n = payload.length();
    if (n <= 125) {
        frame.append(static_cast<char>(n));
    } else if (n <= 65535) {
        frame.append(static_cast<char>(126));
        frame.append(static_cast<char>(n >> 8));
        frame.append(static_cast<char>(n & 0xFF));
    } else {
        frame.append(static_cast<char>(127));
        for (int i = 0; i < 4; ++i) frame.append('\0');
        for (int shift = 24; shift >= 0; shift -= 8) frame.append(static_cast<char>((n >> shift) & 0xFF));
    }
    return frame + payload;
}

void http_request::send_websocket_frame(int32_t opcode, const str& payload) {
    str line("Send websocket %d", format_arg_int(connection_id));
    // A lambda, so that the hex conversion runs only for a log entry that is written.
    auto detail = [&] { return is_printable_text(payload) ? payload : hex_encode(payload, false); };
    if (opcode == text && on_sip_watchlist(ip_bytes_to_string(peer.address, false))) {
        log_add_message_global(log_category::packets, 5, domain_id, line, detail());
        if (domain_id > 0 && log_enabled_domain(log_category::webserver, 9, domain_id))
            log_add_message_domain(log_category::webserver, 9, domain_id, line, detail());
    } else {
        if (log_enabled(log_category::webserver, 9))
            log_add_message_global(log_category::webserver, 9, domain_id, line, detail());
        if (domain_id > 0 && log_enabled_domain(log_category::webserver, 9, domain_id))
            log_add_message_domain(log_category::webserver, 9, domain_id, line, detail());
    }
    send(websocket_frame(opcode, payload));
}

void http_request::process_websocket_input() {
    if (closed) {
        input.clear();
        return;
    }
    touch_session();
    while (!input.empty() && !closed) {
        // An incomplete frame stays in the input untouched, and the next call reads it again from
        // its first byte; the later returns for missing length bytes or payload work alike.
        if (input.length() < 2) return;
        int first = input.at(0);
        int second = input.at(1);
        int32_t code = first & 0x0F;
        bool final_frame = (first & 0x80) != 0;
        bool compressed = (first & 0x40) != 0;
        bool masked = (second & 0x80) != 0;
        int64_t length = second & 0x7F;
        int header = 2;
        if (length == 126) {
            if (input.length() < 4) return;
            length = (input.at(2) << 8) | input.at(3);
            header = 4;
        } else if (length == 127) {
            if (input.length() < 10) return;
            // The eight-byte form: only lengths below 2^31 are taken.
            length = 0;
            for (int i = 2; i < 10; ++i) length = (length << 8) | input.at(i);
            // A length with its top bit set turns negative here and would slip under the limit
            // test, so it is replaced by one that fails it.
            if (length < 0) length = largest_frame + 1;
            header = 10;
        }
        // Fragments count together: with 900 bytes collected, a continuation of 200 is tested as
        // 1100. The test uses the announced length, before the payload has to be there.
        int64_t pending = code == continuation ? websocket_message.length() : 0;
        if (length > largest_frame || length + pending > max_input_length()) {
            close_too_big(*this);
            return;
        }
        // The four key bytes lie between header and payload: a masked frame with 5 bytes of
        // payload takes 2 + 4 + 5 = 11.
        int64_t size = header + length + (masked ? 4 : 0);
        if (input.length() < size) return;
        int start = header + (masked ? 4 : 0);
        str payload = input.substr(start, static_cast<int>(length));
        if (masked) payload = websocket_unmask(input.substr(header, 4), payload);
        input = input.mid(static_cast<int>(size));
        switch (code) {
            case text:
            case binary:
                if (final_frame) {
                    if (!deliver(*this, payload, compressed)) close_too_big(*this);
                } else {
                    websocket_message = payload;
                    websocket_message_opcode = code;
                    // The first fragment decides this for the whole message; the bit on a
                    // continuation frame is ignored.
                    websocket_message_compressed = compressed;
                }
                break;
            case continuation:
                // Opcode 0 means that no message is open, before a first fragment or after a final
                // one, so the stray payload is dropped.
                if (websocket_message_opcode == 0) {
                    log_frame_line(*this, 5, str("Received websocket frame %d", format_arg_int(code)));
                    break;
                }
                websocket_message += payload;
                if (final_frame) {
                    // Copied and reset before delivery, so the fragment state is free again while
                    // the command runs.
                    str message = websocket_message;
                    websocket_message.clear();
                    websocket_message_opcode = 0;
                    if (!deliver(*this, message, websocket_message_compressed)) close_too_big(*this);
                }
                break;
            case close_frame:
                send_websocket_frame(close_frame, str());
                websocket_timer.clear();
                remove_timer.clear();
                closed = true;
                input.clear();
                break;
            case ping:
                send_websocket_frame(pong, payload);
                break;
            case pong:
                // Each pong keeps the cycle going: it arms the next ping and the removal, so a
                // client that stops answering is removed when websocket_removal_s runs out.
                arm_websocket_ping(*this, websocket_next_ping_s);
                arm_removal(*this, websocket_removal_s);
                break;
            default:
                log_frame_line(*this, 5, str("Received websocket frame %d", format_arg_int(code)));
                break;
        }
    }
}

void arm_websocket_ping(http_request& c, int32_t seconds) {
    c.websocket_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(seconds)),
                               callback_argument(websocket_refresh, c.connection_id));
}

void websocket_refresh(int32_t connection_id) {
    location_scope scope("Websocket refresh");
    // The timer may fire after the connection is gone; the lookup then finds nothing and no ping
    // is sent.
    if (http_request* c = find_connection(connection_id)) c->send_websocket_ping();
}

void process_websocket_input(http_request& connection) { connection.process_websocket_input(); }
