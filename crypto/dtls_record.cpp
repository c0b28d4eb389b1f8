// DTLS records and flights (RFC 6347 sections 4.1 and 4.2.4): the 13-byte
// record header with epoch and sequence number, the replay rule, the
// reception of datagrams, the flight that is sent and sent again as a whole,
// the change of epoch inside a flight, the start of a DTLS handshake and the
// certificate fingerprint of a browser call.
//
// The owner (the browser call) sends `dtls_flight` whenever `flight_ready`
// is set and on each retransmission, doubling its interval from 1 s while
// it is below 60 s and setting it back to 1 s with each new flight.
//
// Safe forms (RFC 6347 section 4.1.2.7): a record must lie wholly inside
// its datagram and must belong to the epoch the session reads; a record that
// fails its protection check is dropped without an alert, so that a forged
// datagram cannot end the session; a sequence number counts as seen only
// once its record passed the check.  A flight holds at most
// `dtls_max_flight_records` records.
#include "core/encoding.h"
#include "core/format.h"
#include "crypto/certificate_store.h"
#include "crypto/digest.h"
#include "crypto/tls.h"

namespace {

str zero_run(int n) { return str(static_cast<unsigned char>(0), n); }

void add_to_flight(tls& s, const flight_record& record) {
    if (static_cast<int>(s.flight.size()) >= dtls_max_flight_records) {
        s.log(3, str("Flight full, record dropped"));
        return;
    }
    s.flight[s.flight_counter++] = record;
}

// Switches the write epoch of a flight being framed: the other epoch's
// sequence number is kept for the way back.
void switch_epoch(tls& s, bool encrypted) {
    s.write_encrypted = encrypted;
    s.write_epoch = encrypted ? str("\x00\x01", 2) : zero_run(2);
    str kept = s.write_seq;
    s.write_seq = s.other_epoch_seq;
    s.other_epoch_seq = kept;
    s.write_sequence = s.write_epoch + s.write_seq;
}

}  // namespace

void tls::prepare_dtls_fingerprint() {
    dtls = true;
    certificate own = certificate_store_get(str("domain"), domain, true);
    str chain;
    for (const str& der : own.chain()) chain += der;
    str digest = hex_encode(sha256_raw(chain), true);
    fingerprint.clear();
    for (int i = 0; i < digest.length(); i += 2) {
        if (i > 0) fingerprint.append(':');
        fingerprint += digest.substr(i, 2);
    }
}

void tls::start_dtls(bool client) {
    dtls = true;
    dtls_started = true;
    srtp_ready = false;
    write_epoch = zero_run(2);
    write_seq = zero_run(6);
    other_epoch_seq = zero_run(6);
    write_sequence = zero_run(8);
    send_message_seq = 0;
    flight_counter = 0;
    receive_message_seq = -1;
    flight.clear();
    retransmit_interval = 1;
    flight_ready = true;
    verify_peer = false;
    if (client) {
        is_client = true;
        send_client_hello();
    } else {
        expect = tls_expect::client_hello;
    }
}

str tls::receive_dtls(const str& datagram) {
    dtls = true;
    int position = 0;
    while (!failed && !input_closed && datagram.length() - position >= 13) {
        int type = datagram.at(position);
        str header_version = datagram.substr(position + 1, 2);
        int epoch = datagram.at(position + 3) << 8 | datagram.at(position + 4);
        uint32_t sequence = bytes_to_uint(datagram.substr(position + 5, 6));
        int length = datagram.at(position + 11) << 8 | datagram.at(position + 12);
        if (datagram.length() - position - 13 < length) {
            if (log_wanted(7)) log(7, str("Dropped a record cut short by its datagram"));
            break;
        }
        str fragment = datagram.substr(position + 13, length);
        str header_sequence = datagram.substr(position + 3, 8);
        position += 13 + length;
        auto seen = replay.find(epoch);
        if (seen != replay.end() && sequence <= seen->second) {
            if (log_wanted(7))
                log(7, str("Ignored packet with sequence number %d.%d", format_arg_int(epoch),
                           format_arg_int(static_cast<int32_t>(sequence))));
            continue;
        }
        if (epoch != (read_encrypted ? 1 : 0)) {
            if (log_wanted(7)) log(7, str("Ignored packet of epoch %d", format_arg_int(epoch)));
            continue;
        }
        if (log_wanted(9))
            log(9, str("Received packet with sequence number %d.%d", format_arg_int(epoch),
                       format_arg_int(static_cast<int32_t>(sequence))));
        // After the handshake: the peer's repeated last flight, dropped.
        if (handshake_complete && (type == tls_change_cipher_spec || type == tls_alert || type == tls_handshake))
            continue;
        read_sequence = header_sequence;
        if (fragment.length() > tls_max_record) continue;
        if (receive_records(type, header_version, fragment)) {
            auto& highest = replay[epoch];
            if (seen == replay.end() || sequence > highest) highest = sequence;
        }
    }
    str out = received;
    received.clear();
    return out;
}

str tls::dtls_record(int type, const str& fragment) {
    str record = uint_to_bytes(static_cast<uint32_t>(type), 1) + version + write_sequence +
                 uint_to_bytes(static_cast<uint32_t>(fragment.length()), 2) + fragment;
    write_seq = seq_increment(write_seq);
    write_sequence = write_epoch + write_seq;
    return record;
}

std::map<int, str> tls::dtls_flight() {
    std::map<int, str> out;
    int position = 0;
    for (auto it = flight.begin(); it != flight.end();) {
        const flight_record& record = it->second;
        bool finished = record.content_type == tls_handshake && record.handshake_type == 20;
        if (finished) {
            if (!write_encrypted) switch_epoch(*this, true);
        } else if (record.content_type == tls_change_cipher_spec || record.content_type == tls_handshake) {
            if (write_encrypted) switch_epoch(*this, false);
        }
        out[position++] = encrypt_record(record.content_type, record.body);
        bool once = record.content_type == tls_alert || record.content_type == tls_application_data;
        it = once ? flight.erase(it) : std::next(it);
    }
    flight_ready = false;
    return out;
}

void tls::dtls_queue_change_cipher_spec() {
    // The server's Change Cipher Spec and Finished are a flight of their own.
    if (!is_client) flight.clear();
    add_to_flight(*this, flight_record{str(static_cast<char>(1), 1), tls_change_cipher_spec, -1});
    perform_change_cipher_spec();
    install_write_keys();
}

void tls::dtls_send_handshake(int type, const str& body) {
    str length = uint_to_bytes(static_cast<uint32_t>(body.length()), 3);
    str sequence = uint_to_bytes(static_cast<uint32_t>(send_message_seq), 2);
    if (type != 0)
        transcript += uint_to_bytes(static_cast<uint32_t>(type), 1) + length + sequence + zero_run(3) + length + body;
    int offset = 0;
    do {
        str piece = body.substr(offset, dtls_fragment_size);
        str header = uint_to_bytes(static_cast<uint32_t>(type), 1) + length + sequence +
                     uint_to_bytes(static_cast<uint32_t>(offset), 3) +
                     uint_to_bytes(static_cast<uint32_t>(piece.length()), 3);
        add_to_flight(*this, flight_record{header + piece, tls_handshake, type});
        offset += piece.length();
    } while (offset < body.length());
    ++send_message_seq;
}
