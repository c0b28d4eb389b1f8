// The handshake layer of a TLS session: framing of handshake messages, the
// transcript, the dispatcher with its order check, the Change Cipher Spec
// and the Finished messages of both roles (RFC 5246 sections 7.1, 7.3, 7.4
// and 7.4.9).  The server's and the client's messages are in tls_server.cpp
// and tls_client.cpp, the DTLS framing in dtls_handshake.cpp.
//
// Order: `expect` says what the session takes next; a known message of
// another type ends the session with unexpected_message.  Hello Request is
// only traced wherever it comes (a client ignores it; nothing renegotiates),
// and types that the session does not know are traced and dropped as the
// peer's extensions to the protocol.
#include "core/encoding.h"
#include "core/format.h"
#include "crypto/hmac.h"
#include "crypto/tls.h"

bool tls_message_known(int32_t type) {
    switch (type) {
#define CALVORN_TLS_MESSAGE_CASE(name, value) case value:
        CALVORN_TLS_HANDSHAKE_TYPES(CALVORN_TLS_MESSAGE_CASE)
#undef CALVORN_TLS_MESSAGE_CASE
        return true;
        default:
            return false;
    }
}

// ---- Body reader ----

str tls_body::bytes(int n) {
    if (n < 0 || pos_ + n > body_.length()) {
        bad_ = true;
        str out = body_.mid(pos_);
        pos_ = body_.length();
        return out;
    }
    str out = body_.substr(pos_, n);
    pos_ += n;
    return out;
}

int tls_body::u8() { return static_cast<int>(bytes_to_uint(bytes(1))); }
int tls_body::u16() { return static_cast<int>(bytes_to_uint(bytes(2))); }
int tls_body::u24() { return static_cast<int>(bytes_to_uint(bytes(3))); }

str tls_body::vector8() {
    int n = u8();
    return bad_ ? str() : bytes(n);
}

str tls_body::vector16() {
    int n = u16();
    return bad_ ? str() : bytes(n);
}

str tls_body::vector24() {
    int n = u24();
    return bad_ ? str() : bytes(n);
}

bool tls_certificate_list(const str& body, std::vector<str>& chain) {
    tls_body r(body);
    tls_body entries(r.vector24());
    while (!r.bad() && !entries.at_end() && !entries.bad()) {
        str der = entries.vector24();
        if (!der.empty()) chain.push_back(der);
    }
    return !r.bad() && r.at_end() && !entries.bad();
}

// ---- Sending ----

void tls::send_handshake(int type, const str& body) {
    if (dtls) {
        dtls_send_handshake(type, body);
        return;
    }
    str message =
        uint_to_bytes(static_cast<uint32_t>(type), 1) + uint_to_bytes(static_cast<uint32_t>(body.length()), 3) + body;
    if (type != static_cast<int>(tls_message::hello_request)) transcript += message;
    encrypt_record(tls_handshake, message);
}

// ---- Receiving ----

void tls::handshake_input(const str& data) {
    handshake_input_buffer += data;
    while (!failed && !input_closed && handshake_input_buffer.length() >= 4) {
        int type = handshake_input_buffer.at(0);
        int length = static_cast<int>(bytes_to_uint(handshake_input_buffer.substr(1, 3)));
        if (length > tls_max_handshake) {
            if (log_wanted(3)) log(3, str("Handshake message of %d bytes refused", format_arg_int(length)));
            handshake_input_buffer.clear();
            send_alert(static_cast<int>(tls_alert_code::decode_error), tls_fatal);
            return;
        }
        if (handshake_input_buffer.length() < 4 + length) break;
        str message = handshake_input_buffer.left(4 + length);
        handshake_input_buffer = handshake_input_buffer.mid(4 + length);
        handle_message(type, message, message.mid(4));
    }
    if (handshake_input_buffer.empty() || failed) handshake_input_buffer.clear();
}

namespace {

bool expected(const tls& s, int type) {
    switch (s.expect) {
        case tls_expect::idle:
            return false;
        case tls_expect::client_hello:
            return type == static_cast<int>(tls_message::client_hello);
        case tls_expect::client_certificate:
            return type == static_cast<int>(tls_message::certificate) ||
                   type == static_cast<int>(tls_message::client_key_exchange);
        case tls_expect::client_key_exchange:
            return type == static_cast<int>(tls_message::client_key_exchange);
        case tls_expect::certificate_verify:
            return type == static_cast<int>(tls_message::certificate_verify);
        case tls_expect::server_hello:
            return type == static_cast<int>(tls_message::server_hello) ||
                   (s.dtls && type == static_cast<int>(tls_message::hello_verify_request));
        case tls_expect::server_certificate:
            return type == static_cast<int>(tls_message::certificate);
        case tls_expect::server_key_exchange:
            return type == static_cast<int>(tls_message::server_key_exchange);
        case tls_expect::certificate_request:
            return type == static_cast<int>(tls_message::certificate_request) ||
                   type == static_cast<int>(tls_message::server_hello_done);
        case tls_expect::server_hello_done:
            return type == static_cast<int>(tls_message::server_hello_done);
        case tls_expect::change_cipher_spec:
            return false;
        case tls_expect::finished:
            return type == static_cast<int>(tls_message::finished);
        case tls_expect::complete:
            return !s.is_client && type == static_cast<int>(tls_message::client_hello);
    }
    return false;
}

}  // namespace

void tls::unexpected_message(int type) {
    if (log_wanted(3)) log(3, str("Unexpected handshake message %d", format_arg_int(type)));
    send_alert(static_cast<int>(tls_alert_code::unexpected_message), tls_fatal);
}

void tls::handle_message(int type, const str& message, const str& body) {
    if (type == static_cast<int>(tls_message::hello_request)) {
        receive_hello_request(body);
        return;
    }
    if (!tls_message_known(type)) {
        transcript += message;
        if (log_wanted(6)) log(6, str("Ignoring handshake type %d", format_arg_int(type)));
        return;
    }
    if (!expected(*this, type)) {
        unexpected_message(type);
        return;
    }
    // A renegotiating Client Hello is answered without a new transcript; the
    // Finished and the Certificate Verify are checked over the transcript
    // before them and join it after their handler.
    bool join_after =
        type == static_cast<int>(tls_message::finished) || type == static_cast<int>(tls_message::certificate_verify);
    bool renegotiation = expect == tls_expect::complete;
    if (!join_after && !renegotiation) transcript += message;
    switch (static_cast<tls_message>(type)) {
        case tls_message::hello_request:
            break;
        case tls_message::client_hello:
            receive_client_hello(body);
            break;
        case tls_message::server_hello:
            receive_server_hello(body);
            break;
        case tls_message::hello_verify_request:
            receive_hello_verify_request(body);
            break;
        case tls_message::certificate:
            receive_certificate(body);
            break;
        case tls_message::server_key_exchange:
            receive_server_key_exchange(body);
            break;
        case tls_message::certificate_request:
            receive_certificate_request(body);
            break;
        case tls_message::server_hello_done:
            receive_server_hello_done(body);
            break;
        case tls_message::certificate_verify:
            receive_certificate_verify(body);
            break;
        case tls_message::client_key_exchange:
            receive_client_key_exchange(body);
            break;
        case tls_message::finished:
            receive_finished(body);
            break;
    }
    if (failed) return;
    if (type == static_cast<int>(tls_message::certificate_verify)) transcript += message;
    if (type == static_cast<int>(tls_message::finished)) {
        transcript += message;
        if (finish_after_peer) {
            send_change_cipher_spec();
            send_finished();
        }
        complete_handshake();
    }
}

void tls::receive_change_cipher_spec(const str&) {
    log_debug(str("Receive Change Cipher Spec"));
    if (master_secret.empty()) {
        log(3, str("Cannot change chipher spec without master secret"));
        send_alert(static_cast<int>(tls_alert_code::unexpected_message), tls_fatal);
        return;
    }
    // A Change Cipher Spec must sit between whole handshake messages, where
    // the handshake expects it (RFC 5246 section 7.1).
    if (expect != tls_expect::change_cipher_spec || !handshake_input_buffer.empty()) {
        log(3, str("Change Cipher Spec out of order"));
        send_alert(static_cast<int>(tls_alert_code::unexpected_message), tls_fatal);
        return;
    }
    install_read_keys();
    expect = tls_expect::finished;
}

void tls::receive_finished(const str& body) {
    log_debug(str("Receive Process Finished"));
    str expected_data = finished_verify_data(false);
    if (!secret_equals(body, expected_data)) {
        log(3, str("Finished failed"));
        send_alert(static_cast<int>(tls_alert_code::decryption_failed), tls_fatal);
        return;
    }
    handshake_complete = true;
    if (dtls) {
        export_srtp_keys();
        srtp_ready = true;
        // The server's last flight (Change Cipher Spec and Finished) follows.
        if (finish_after_peer) flight_ready = true;
    }
}

void tls::send_finished() {
    log_debug(str("Send Finished"));
    finish_after_peer = false;
    send_handshake(static_cast<int>(tls_message::finished), finished_verify_data(true));
    // The side that finishes first waits for the peer's Change Cipher Spec.
    if (!handshake_complete) expect = tls_expect::change_cipher_spec;
}

void tls::receive_hello_request(const str&) { log_debug(str("Receive Hello Request")); }

void tls::complete_handshake() {
    expect = tls_expect::complete;
    if (!is_client && resumption && !resumed && !session_id.empty() && !dtls)
        tls_cache_store(session_id, cipher_suite, master_secret, client_cert_domain, version);
    // What only the handshake needed goes; the keys live on in the ciphers.
    transcript.clear();
    key_block.clear();
    handshake_input_buffer.clear();
    certificate_request.clear();
    pending_cert_domain.clear();
    ec.ephemeral = bigint();
    ec.private_scalar = bigint();
    own_certificate = certificate();
    // What stays gets buffers of its own: a value cut from a received record
    // would otherwise keep the whole read buffer for the life of the session.
    for (str* kept :
         {&client_random,  &server_random,     &session_id,        &cipher_suite,     &offered_version,    &version,
          &domain,         &srtp_profile,      &srtp_mki,          &srtp_keys,        &client_cert_domain, &peer_name,
          &master_secret,  &client_mac_secret, &server_mac_secret, &peer_verify_data, &own_verify_data,    &cookie,
          &write_sequence, &read_sequence}) {
        if (!kept->empty()) *kept = str(kept->view().data(), kept->length());
    }
}
