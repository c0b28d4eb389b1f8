// What the handshake does differently on DTLS (RFC 6347 section 4.2): the
// reassembly of received handshake fragments within a window of message
// sequence numbers, and the client's answer to a Hello Verify Request.  The
// sending side (the 12-byte header and the cutting into fragments) is in
// dtls_record.cpp.
//
// Bounds: a message whose length field exceeds `dtls_max_handshake` ends
// the session with decode_error before any fragment of it is stored, and a
// fragment that does not fit its message does too.  Fragments are placed by
// their offset, so they may come in any order; a fragment of a message that
// has been handled already is a repeat and is dropped.
#include <algorithm>
#include <cstring>

#include "core/encoding.h"
#include "core/format.h"
#include "crypto/tls.h"

namespace {

void dtls_decode_error(tls& s, const char* what) {
    if (s.log_wanted(3)) s.log(3, str("%s", format_arg_cstr(what)));
    s.handshake_input_buffer.clear();
    s.send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
}

// Adds [start, end) to the received ranges; true when the fragment brought
// bytes not received before.
bool add_range(std::vector<std::pair<int, int>>& ranges, int start, int end) {
    bool covered = false;
    for (const auto& r : ranges) {
        if (r.first <= start && end <= r.second) covered = true;
    }
    if (covered && start < end) return false;
    ranges.emplace_back(start, end);
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges.swap(merged);
    return true;
}

}  // namespace

void tls::dtls_handshake_input(const str& data) {
    handshake_input_buffer += data;
    while (!failed && !input_closed && handshake_input_buffer.length() >= 12) {
        const str& in = handshake_input_buffer;
        int type = in.at(0);
        int length = static_cast<int>(bytes_to_uint(in.substr(1, 3)));
        int message_seq = in.at(4) << 8 | in.at(5);
        int offset = static_cast<int>(bytes_to_uint(in.substr(6, 3)));
        int fragment_length = static_cast<int>(bytes_to_uint(in.substr(9, 3)));
        if (length > dtls_max_handshake) {
            dtls_decode_error(*this, "Handshake message too long");
            return;
        }
        if (offset + fragment_length > length || in.length() < 12 + fragment_length) {
            dtls_decode_error(*this, "Handshake fragment outside its message");
            return;
        }
        str fragment = in.substr(12, fragment_length);
        handshake_input_buffer = in.mid(12 + fragment_length);

        bool in_window =
            receive_message_seq < 0 || message_seq == receive_message_seq || message_seq == receive_message_seq + 1;
        if (!in_window) continue;
        if (message_seq != receive_message_seq) {
            str total = uint_to_bytes(static_cast<uint32_t>(length), 3);
            reassembly = uint_to_bytes(static_cast<uint32_t>(type), 1) + total +
                         uint_to_bytes(static_cast<uint32_t>(message_seq), 2) + str(static_cast<unsigned char>(0), 3) +
                         total + str(static_cast<unsigned char>(0), length);
            reassembly_ranges.clear();
            reassembly_handled = false;
            receive_message_seq = message_seq;
        } else if (type != reassembly.at(0) || length != static_cast<int>(bytes_to_uint(reassembly.substr(1, 3)))) {
            continue;  // not a piece of the message being gathered
        }
        if (reassembly_handled || !add_range(reassembly_ranges, offset, offset + fragment_length)) continue;
        if (fragment_length > 0)
            memcpy(reassembly.c_str_writable() + 12 + offset, fragment.c_str(), static_cast<size_t>(fragment_length));
        bool complete = length == 0 || (reassembly_ranges.size() == 1 && reassembly_ranges[0].first == 0 &&
                                        reassembly_ranges[0].second == length);
        if (!complete) continue;
        reassembly_handled = true;
        str message = reassembly;
        handle_message(type, message, message.mid(12));
    }
    if (handshake_input_buffer.empty() || failed) handshake_input_buffer.clear();
}

void tls::receive_hello_verify_request(const str& body) {
    log_debug(str("Receive Hello Verify Request"));
    tls_body r(body);
    int server_version = r.u16();
    str new_cookie = r.vector8();
    if (r.bad() || !r.at_end()) {
        dtls_decode_error(*this, "Malformed Hello Verify Request");
        return;
    }
    if (server_version <= 0x0300) {
        log(3, str("Version not supported"));
        send_alert(static_cast<int>(tls_alert_code::protocol_version), tls_fatal);
        return;
    }
    cookie = new_cookie;
    // RFC 6347 section 4.2.6: the hello and the request stay out of the
    // transcript; the second hello is a flight of its own.
    transcript.clear();
    flight.clear();
    flight_ready = true;
    send_client_hello();
}
