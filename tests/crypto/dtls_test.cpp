// DTLS: our server against openssl s_client and our client against openssl
// s_server and gnutls-serv on loopback (use_srtp, the exported keying
// material, the cookie exchange, the fingerprint); the retransmission
// schedule of an owner on the hand clock; and records, flights and fragments
// made or changed by the test.
#include <gtest/gtest.h>

#include "core/format.h"
#include "crypto/certificate_store.h"
#include "crypto/digest.h"
#include "crypto/tls_suites.h"
#include "dtls_test_util.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tls_pair.h"
#include "tls_test_util.h"

namespace {

bool contains_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The hex digits after "Keying material: " in openssl's output, lower case.
std::string keying_material(const std::string& out) {
    size_t at = out.find("Keying material: ");
    if (at == std::string::npos) return std::string();
    at += 17;
    std::string hex;
    while (at < out.size() && isxdigit(static_cast<unsigned char>(out[at])))
        hex += static_cast<char>(tolower(static_cast<unsigned char>(out[at++])));
    return hex;
}

class dtls : public ::testing::Test {
protected:
    void SetUp() override {
        install_test_certificates();
        use_tls_test_services();
        session.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"),
                               str("false"), str());
    }
    void TearDown() override { tls_services_to_install() = tls_services(); }
    tls session;
};

// ---- Real peers ----

// openssl s_client against our DTLS server: ECDHE-ECDSA, SRTP profile 1,
// the keying material both sides export, and the fingerprint of the SDP.
TEST_F(dtls, openssl_client_against_our_server) {
    udp_endpoint socket;
    session.prepare_dtls_fingerprint();
    session.start_dtls(false);
    peer_command peer("printf '' | openssl s_client -dtls1_2 -connect 127.0.0.1:" + std::to_string(socket.port()) +
                      " -cipher ECDHE-ECDSA-AES128-SHA -use_srtp SRTP_AES128_CM_SHA1_80"
                      " -keymatexport EXTRACTOR-dtls_srtp -keymatexportlen 60");
    drive_dtls(socket, session);
    std::string out = peer.wait();
    ASSERT_TRUE(session.srtp_ready) << out;
    EXPECT_EQ(tls_suite_code(session.cipher_suite), 0xC009);
    EXPECT_EQ(session.srtp_profile, str("\x00\x01", 2));
    EXPECT_TRUE(contains_text(out, "SRTP Extension negotiated, profile=SRTP_AES128_CM_SHA1_80")) << out;
    EXPECT_EQ(keying_material(out), to_std(hex_encode(session.srtp_keys, false))) << out;

    std::string fingerprint = openssl("x509 -in ec.pem -noout -fingerprint -sha256");
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    fingerprint = fingerprint.substr(0, fingerprint.find_first_of("\r\n"));
    EXPECT_EQ(to_std(session.fingerprint), fingerprint);
    EXPECT_EQ(session.fingerprint.length(), 95);
}

// A client certificate under an authority stored for clients names the
// client once its Certificate Verify has been checked.
TEST_F(dtls, client_certificate_is_checked) {
    copy_test_key("client", "client.key");
    write_peer_file("client.cnf", "[leaf]\nbasicConstraints=CA:FALSE\n");
    openssl("req -new -key client.key -subj /CN=phone.example.com -out client.csr");
    openssl(
        "x509 -req -in client.csr -CA root.pem -CAkey root.key -set_serial 13 -days 365 -sha256 -extfile "
        "client.cnf -extensions leaf -out client.pem");
    ASSERT_FALSE(
        certificate_store_add(str("client"), str("Test Root"), to_str(read_file("root.pem")), str()).chain_empty());
    udp_endpoint socket;
    session.start_dtls(false);
    peer_command peer("printf '' | openssl s_client -dtls1_2 -connect 127.0.0.1:" + std::to_string(socket.port()) +
                      " -cert client.pem -key client.key -use_srtp SRTP_AES128_CM_SHA1_80");
    drive_dtls(socket, session);
    std::string out = peer.wait();
    ASSERT_TRUE(session.srtp_ready) << out;
    EXPECT_EQ(session.client_cert_domain, str("phone.example.com"));
}

// A Certificate Verify whose signature does not fit the certificate gets
// decrypt_error (51).
TEST_F(dtls, wrong_certificate_verify) {
    tls_pair p;
    p.client.start_dtls(true);
    p.server.start_dtls(false);
    for (const str& d : pack_flight(p.client.dtls_flight())) p.server.receive_dtls(d);
    for (const str& d : pack_flight(p.server.dtls_flight())) p.client.receive_dtls(d);
    std::map<int, str> flight = p.client.dtls_flight();
    ASSERT_EQ(flight.size(), 5u);
    str verify = flight[2];  // Certificate, Client Key Exchange, Certificate Verify, ...
    ASSERT_EQ(verify.at(13), 15);
    verify.set_at(verify.length() - 3, static_cast<uint8_t>(verify.at(verify.length() - 3) ^ 0x10));
    flight[2] = verify;
    for (const auto& [k, record] : flight) p.server.receive_dtls(record);
    EXPECT_TRUE(p.server.failed);
    EXPECT_FALSE(p.server.srtp_ready);
    EXPECT_EQ(p.server.flight.rbegin()->second.body, str("\x02\x33", 2));
}

// Our DTLS client against openssl s_server: the same keying material.
TEST_F(dtls, our_client_against_openssl_server) {
    udp_endpoint socket;
    int port;
    {
        udp_endpoint probe;
        port = probe.port();
    }
    // s_server ends at the end of its input: the input stays open until the
    // test stops it.
    peer_command server("sleep 30 | openssl s_server -dtls1_2 -accept 127.0.0.1:" + std::to_string(port) +
                        " -cert ec.pem -key ec.key -naccept 1 -use_srtp SRTP_AES128_CM_SHA1_80"
                        " -keymatexport EXTRACTOR-dtls_srtp -keymatexportlen 60");
    socket.set_peer_port(port);
    session.start_dtls(true);
    drive_dtls(socket, session);
    std::string out = server.stop();
    ASSERT_TRUE(session.srtp_ready) << out;
    EXPECT_EQ(session.srtp_profile, str("\x00\x01", 2));
    EXPECT_EQ(keying_material(out), to_std(hex_encode(session.srtp_keys, false))) << out;
}

// Our DTLS client against gnutls-serv, which asks for a cookie first.
TEST_F(dtls, our_client_against_gnutls_server_with_cookie) {
    udp_endpoint socket;
    int port;
    {
        udp_endpoint probe;
        port = probe.port();
    }
    peer_command server("gnutls-serv --udp --port " + std::to_string(port) +
                        " --x509certfile ec.pem --x509keyfile ec.key --srtp-profiles=SRTP_AES128_CM_HMAC_SHA1_80");
    socket.set_peer_port(port);
    session.start_dtls(true);
    log_capture capture(log_category::tls, 9);
    drive_dtls(socket, session);
    std::string out = server.stop();
    EXPECT_TRUE(session.srtp_ready) << out << capture.text();
    EXPECT_TRUE(contains_text(capture.text(), "Receive Hello Verify Request")) << capture.text();
    EXPECT_FALSE(session.cookie.empty());
    EXPECT_EQ(session.srtp_profile, str("\x00\x01", 2));
}

// ---- The retransmission schedule on the hand clock ----

// An owner for each side of an in-memory pair: it sends each new flight to
// the other side (or drops it while told to), arms the session's timer with
// the interval, and on expiry sends the flight again and doubles the
// interval while it stays below 60 s.
struct hand_owner {
    tls session;
    hand_owner* peer = nullptr;
    int drop = 0;                     // flights still to lose
    std::vector<uint64_t> sent_at_s;  // hand-clock seconds of each sending
    std::vector<str> last_datagrams;
};

hand_owner* owners[2];

uint64_t hand_seconds() { return hand_clock_ns.load() / 1000000000; }

void send_now(hand_owner& o) {
    std::vector<str> datagrams = pack_flight(o.session.dtls_flight());
    o.last_datagrams = datagrams;
    o.sent_at_s.push_back(hand_seconds());
    if (o.drop > 0) {
        --o.drop;
        return;
    }
    for (const str& d : datagrams) o.peer->session.receive_dtls(d);
}

void retransmit(int32_t side);

void arm(hand_owner& o, int32_t side) {
    o.session.retransmit_timer.callback(
        http_thread_queue, static_cast<int64_t>(s_to_ns(static_cast<int32_t>(o.session.retransmit_interval))),
        callback_argument(retransmit, side));
}

// New flights of both sides, until neither has one.
void exchange() {
    for (int round = 0; round < 20; ++round) {
        bool any = false;
        for (int32_t side : {0, 1}) {
            hand_owner& o = *owners[side];
            if (!o.session.flight_ready) continue;
            any = true;
            o.session.retransmit_interval = 1;
            send_now(o);
            if (o.session.srtp_ready)
                o.session.retransmit_timer.clear();
            else
                arm(o, side);
        }
        if (!any) return;
    }
}

void retransmit(int32_t side) {
    hand_owner& o = *owners[side];
    if (o.session.srtp_ready) return;
    send_now(o);
    o.session.retransmit_interval = next_interval(o.session.retransmit_interval);
    arm(o, side);
    exchange();
}

class dtls_schedule : public dtls {
protected:
    void SetUp() override {
        dtls::SetUp();
        use_hand_clock();
        client.peer = &server;
        server.peer = &client;
        owners[0] = &client;
        owners[1] = &server;
    }
    void TearDown() override {
        client.session.retransmit_timer.clear();
        server.session.retransmit_timer.clear();
        dtls::TearDown();
    }
    hand_owner client, server;
};

// The server's first flight is lost three times: it goes out again after 1,
// 2 and 4 seconds (at 1, 3 and 7 s), and the handshake then completes.
TEST_F(dtls_schedule, lost_flight_is_sent_again_on_the_schedule) {
    server.drop = 3;
    uint64_t start = hand_seconds();
    client.session.start_dtls(true);
    server.session.start_dtls(false);
    server.session.flight_ready = false;  // a server has nothing to send before the hello
    exchange();
    for (int s = 0; s < 20 && !(client.session.srtp_ready && server.session.srtp_ready); ++s) {
        advance_clock_s(1);
        run_due_timers(http_thread_queue);
    }
    ASSERT_TRUE(client.session.srtp_ready);
    ASSERT_TRUE(server.session.srtp_ready);
    EXPECT_EQ(client.session.srtp_keys, server.session.srtp_keys);
    ASSERT_GE(server.sent_at_s.size(), 5u);  // four times the first flight, once the last
    const uint64_t expected_at[] = {0, 1, 3, 7};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(server.sent_at_s[i] - start, expected_at[i]) << i;
    // The client sent its hello again on its own schedule; the server gave
    // no new answer to the repeat.
    EXPECT_GE(client.sent_at_s.size(), 3u);

    // After the handshake a repeated final flight of the client is ignored.
    std::vector<str> repeat = client.last_datagrams;
    log_capture capture(log_category::tls, 9);
    for (const str& d : repeat) server.session.receive_dtls(d);
    EXPECT_FALSE(server.session.flight_ready);
    EXPECT_FALSE(server.session.failed);
    EXPECT_TRUE(server.session.dtls_flight().size() == 2u) << "the last flight, unchanged";
}

// ---- Records, flights and fragments ----

// A 3000-byte Certificate leaves as fragments of 1400, 1400 and 200 bytes;
// the transcript holds it once, unfragmented.  A Server Hello Done is one
// empty fragment.
TEST_F(dtls, fragments_of_a_long_message) {
    session.start_dtls(false);
    session.version = str("\xFE\xFD", 2);
    str body = seeded_bytes(3000, 4);
    session.send_handshake(11, body);
    session.send_handshake(14, str());
    ASSERT_EQ(session.flight.size(), 4u);
    int offsets[] = {0, 1400, 2800};
    int lengths[] = {1400, 1400, 200};
    for (int i = 0; i < 3; ++i) {
        const str& f = session.flight[i].body;
        EXPECT_EQ(f.at(0), 11);
        EXPECT_EQ(bytes_to_uint(f.substr(1, 3)), 3000u);
        EXPECT_EQ(bytes_to_uint(f.substr(4, 2)), 0u);
        EXPECT_EQ(static_cast<int>(bytes_to_uint(f.substr(6, 3))), offsets[i]);
        EXPECT_EQ(static_cast<int>(bytes_to_uint(f.substr(9, 3))), lengths[i]);
    }
    EXPECT_EQ(session.flight[3].body, hex_decode(str("0e0000000001000000000000")));
    EXPECT_EQ(session.transcript.length(), 12 + 3000 + 12);
    EXPECT_EQ(session.transcript.substr(12, 3000), body);
}

// A fragment header for message_seq with the body's piece.
str fragment(int type, const str& body, int message_seq, int offset, int length) {
    return tls_u8(type) + tls_u24(body.length()) + tls_u16(message_seq) + tls_u24(offset) + tls_u24(length) +
           body.substr(offset, length);
}

// Fragments in any order make the message once; a repeat, a repeat of a
// complete message and a message two ahead are dropped.
TEST_F(dtls, fragment_reassembly) {
    tls_pair p;
    p.client.start_dtls(true);
    std::map<int, str> hello_flight = p.client.dtls_flight();
    str hello = p.client.transcript.mid(12);  // the Client Hello body
    p.server.start_dtls(false);
    str a = fragment(1, hello, 0, 0, 20), b = fragment(1, hello, 0, 20, 30),
        c = fragment(1, hello, 0, 50, hello.length() - 50);
    p.server.dtls_handshake_input(c);
    p.server.dtls_handshake_input(a);
    p.server.dtls_handshake_input(a);
    EXPECT_TRUE(p.server.flight.empty());
    p.server.dtls_handshake_input(b);
    ASSERT_FALSE(p.server.flight.empty()) << "the hello is complete and answered";
    size_t answered = p.server.flight.size();
    p.server.dtls_handshake_input(c);                                   // repeat of a complete message
    p.server.dtls_handshake_input(fragment(16, str("x", 1), 2, 0, 1));  // two ahead
    EXPECT_EQ(p.server.flight.size(), answered);
    EXPECT_FALSE(p.server.failed);
}

// A length field above 28000 ends the session with decode_error before
// anything is stored.
TEST_F(dtls, handshake_message_too_long) {
    session.start_dtls(false);
    session.dtls_handshake_input(tls_u8(11) + tls_u24(28001) + tls_u16(0) + tls_u24(0) + tls_u24(1) + str("x", 1));
    EXPECT_TRUE(session.failed);
    EXPECT_TRUE(session.reassembly.empty());
    ASSERT_EQ(session.flight.size(), 1u);
    EXPECT_EQ(session.flight.begin()->second.body, str("\x02\x32", 2));
}

// The replay rule: a record seen before, or older than one seen, is
// ignored; a new epoch starts anywhere.
TEST_F(dtls, replayed_records_are_ignored) {
    log_capture capture(log_category::tls, 7);
    session.start_dtls(false);
    str record = hex_decode(str("15fefd000000000000000500020101"));  // warning alert, epoch 0 seq 5
    session.receive_dtls(record);
    session.receive_dtls(record);
    session.receive_dtls(hex_decode(str("15fefd000000000000000300020101")));
    std::string log = capture.text();
    EXPECT_NE(log.find("Ignored packet with sequence number 0.5"), std::string::npos) << log;
    EXPECT_NE(log.find("Ignored packet with sequence number 0.3"), std::string::npos) << log;
}

// Every version allowed, RC4 not.
void all_versions(tls& s) {
    s.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"), str());
}

// A DTLS 1.2 record of the epoch with the sequence number.
str dtls_record_bytes(int type, int epoch, uint32_t sequence, const str& fragment) {
    return tls_u8(type) + str("\xFE\xFD", 2) + tls_u16(epoch) + uint_to_bytes(sequence, 6) +
           tls_u16(fragment.length()) + fragment;
}

// Records of one datagram are taken in order; a record cut short by the end
// of its datagram is dropped without spoiling the next datagram; a record of
// epoch 1 before the peer's Change Cipher Spec is ignored.
TEST_F(dtls, records_of_a_datagram) {
    tls client;
    all_versions(client);
    client.start_dtls(true);
    str hello = client.transcript.mid(12);
    str a = dtls_record_bytes(22, 0, 0, fragment(1, hello, 0, 0, 20)),
        b = dtls_record_bytes(22, 0, 1, fragment(1, hello, 0, 20, 30)),
        c = dtls_record_bytes(22, 0, 2, fragment(1, hello, 0, 50, hello.length() - 50));
    {
        log_capture capture(log_category::tls, 9);
        tls server;
        all_versions(server);
        server.start_dtls(false);
        server.receive_dtls(a + b + c);
        EXPECT_FALSE(server.flight.empty()) << "the hello is complete and answered";
        std::string log = capture.text();
        size_t first = log.find("sequence number 0.0"), second = log.find("sequence number 0.1"),
               third = log.find("sequence number 0.2");
        ASSERT_NE(third, std::string::npos) << log;
        EXPECT_LT(first, second);
        EXPECT_LT(second, third);
    }
    {
        log_capture capture(log_category::tls, 7);
        tls server;
        all_versions(server);
        server.start_dtls(false);
        server.receive_dtls(dtls_record_bytes(22, 1, 0, fragment(1, hello, 0, 0, 20)));
        EXPECT_TRUE(contains_text(capture.text(), "Ignored packet of epoch 1")) << capture.text();
        server.receive_dtls(a + b.left(b.length() - 5));
        EXPECT_TRUE(server.flight.empty());
        server.receive_dtls(b + c);
        EXPECT_FALSE(server.flight.empty()) << "the cut record came again whole";
        EXPECT_FALSE(server.failed);
        EXPECT_TRUE(contains_text(capture.text(), "Dropped a record cut short by its datagram")) << capture.text();
    }
}

// After the handshake a record whose tag fails is dropped without an alert
// and does not take its sequence number from the real record.
TEST_F(dtls, forged_record_is_dropped_quietly) {
    tls_pair p;
    p.client.start_dtls(true);
    p.server.start_dtls(false);
    for (int i = 0; i < 6 && !(p.client.srtp_ready && p.server.srtp_ready); ++i) {
        for (const str& d : pack_flight(p.client.dtls_flight())) p.server.receive_dtls(d);
        for (const str& d : pack_flight(p.server.dtls_flight())) p.client.receive_dtls(d);
    }
    ASSERT_TRUE(p.client.srtp_ready && p.server.srtp_ready);
    str record = p.client.encrypt_record(tls_application_data, str("data"));
    str forged = record;
    forged.set_at(forged.length() - 1, static_cast<uint8_t>(forged.at(forged.length() - 1) ^ 1));
    EXPECT_TRUE(p.server.receive_dtls(forged).empty());
    EXPECT_FALSE(p.server.failed);
    EXPECT_FALSE(p.server.flight_ready);
    for (const auto& [key, r] : p.server.flight) EXPECT_NE(r.content_type, tls_alert) << "no alert";
    EXPECT_EQ(p.server.receive_dtls(record), str("data"));
    EXPECT_TRUE(p.server.receive_dtls(record).empty()) << "a replay";
}

// A Hello Verify Request of an SSL 3.0 version gets protocol_version (70).
TEST_F(dtls, hello_verify_request_of_an_old_version) {
    session.start_dtls(true);
    session.dtls_flight();
    str body = str("\x03\x00", 2) + tls_u8(2) + str("ck");
    session.dtls_handshake_input(fragment(3, body, 0, 0, body.length()));
    EXPECT_TRUE(session.failed);
    ASSERT_FALSE(session.flight.empty());
    EXPECT_EQ(session.flight.rbegin()->second.body, str("\x02\x46", 2));
}

// The Server Hello carries use_srtp only when the client offered it.
TEST_F(dtls, use_srtp_only_in_answer_to_an_offer) {
    tls client;
    all_versions(client);
    client.start_dtls(true);
    str hello = client.transcript.mid(12);
    str offer = hex_decode(str("000e000700040001000200"));
    ASSERT_EQ(hello.right(offer.length()), offer);
    str without = hello.left(hello.length() - offer.length());
    int at = 2 + 32;
    at += 1 + without.at(at);                              // session id
    at += 1 + without.at(at);                              // cookie
    at += 2 + (without.at(at) << 8 | without.at(at + 1));  // suites
    at += 1 + without.at(at);                              // compression methods
    int extensions = (without.at(at) << 8 | without.at(at + 1)) - offer.length();
    without = without.left(at) + tls_u16(extensions) + without.mid(at + 2);
    str answer = hex_decode(str("000e000500020001"));
    for (const str& body : {hello, without}) {
        tls server;
        all_versions(server);
        server.start_dtls(false);
        server.dtls_handshake_input(fragment(1, body, 0, 0, body.length()));
        ASSERT_FALSE(server.flight.empty());
        const str& server_hello = server.flight.begin()->second.body;
        EXPECT_EQ(server_hello.at(0), 2);
        EXPECT_EQ(server_hello.find(answer) != -1, body == hello);
    }
}

// The client's final flight: Client Key Exchange and Change Cipher Spec in
// epoch 0 at s and s + 1, the Finished in epoch 1 at 0; sent again, epoch 0
// goes on at s + 2 and s + 3 and the Finished at epoch 1 sequence 1.
TEST_F(dtls, epochs_of_the_final_flight) {
    tls_pair p;
    p.client.start_dtls(true);
    p.server.start_dtls(false);
    for (const str& d : pack_flight(p.client.dtls_flight())) p.server.receive_dtls(d);
    for (const str& d : pack_flight(p.server.dtls_flight())) p.client.receive_dtls(d);
    ASSERT_TRUE(p.client.flight_ready);
    auto headers = [](const std::map<int, str>& records) {
        std::vector<std::pair<int, uint32_t>> out;
        for (const auto& [k, r] : records) out.emplace_back(r.at(3) << 8 | r.at(4), bytes_to_uint(r.substr(5, 6)));
        return out;
    };
    std::vector<std::pair<int, uint32_t>> first = headers(p.client.dtls_flight());
    std::vector<std::pair<int, uint32_t>> again = headers(p.client.dtls_flight());
    ASSERT_EQ(first.size(), 5u);  // Certificate, Client Key Exchange, Certificate Verify, CCS, Finished
    uint32_t s = first[0].second;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i], std::make_pair(0, s + static_cast<uint32_t>(i)));
        EXPECT_EQ(again[i], std::make_pair(0, s + 4 + static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(first[4], std::make_pair(1, 0u));
    EXPECT_EQ(again[4], std::make_pair(1, 1u));
    // The server takes the repeat as well as the first.
    for (const str& d : pack_flight(p.client.dtls_flight())) p.server.receive_dtls(d);
    EXPECT_TRUE(p.server.srtp_ready);
}

// An alert leaves once, with the next flight output.
TEST_F(dtls, alert_leaves_once) {
    session.start_dtls(true);
    size_t hello = session.dtls_flight().size();
    session.send_alert(40, tls_fatal);
    EXPECT_EQ(session.dtls_flight().size(), hello + 1);
    EXPECT_EQ(session.dtls_flight().size(), hello);
}

// After a Hello Verify Request the second hello has message_seq 1 and the
// cookie, and the transcript starts with it.
TEST_F(dtls, hello_verify_request) {
    session.start_dtls(true);
    session.dtls_flight();
    str cookie = str("cookie-bytes");
    str body = str("\xFE\xFF", 2) + tls_u8(cookie.length()) + cookie;
    session.dtls_handshake_input(fragment(3, body, 0, 0, body.length()));
    EXPECT_EQ(session.cookie, cookie);
    ASSERT_EQ(session.flight.size(), 1u);
    const str& hello = session.flight.begin()->second.body;
    EXPECT_EQ(bytes_to_uint(hello.substr(4, 2)), 1u);
    EXPECT_NE(hello.find(cookie), -1);
    EXPECT_EQ(session.transcript.left(6), hello.left(6));
}

// DTLS 1.2 exports with the TLS 1.2 PRF and DTLS 1.0 with the TLS 1.0 one,
// the same on both sides; no key reaches the log.
TEST_F(dtls, srtp_keys_of_each_version) {
    for (const char* max : {"max", "tls10"}) {
        log_capture capture(log_category::tls, 9);
        tls_pair p;
        for (tls* s : {&p.client, &p.server})
            s->set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str(max), str("false"),
                              str());
        p.client.start_dtls(true);
        p.server.start_dtls(false);
        for (int i = 0; i < 6; ++i) {
            for (const str& d : pack_flight(p.client.dtls_flight())) p.server.receive_dtls(d);
            for (const str& d : pack_flight(p.server.dtls_flight())) p.client.receive_dtls(d);
        }
        ASSERT_TRUE(p.client.srtp_ready && p.server.srtp_ready) << max;
        str seed = p.client.client_random + p.client.server_random;
        str expected = std::string(max) == "max"
                           ? prf_tls12(p.client.master_secret, str("EXTRACTOR-dtls_srtp"), seed, 60)
                           : prf_tls10(p.client.master_secret, str("EXTRACTOR-dtls_srtp"), seed, 60);
        EXPECT_EQ(p.client.srtp_keys, expected) << max;
        EXPECT_EQ(p.server.srtp_keys, expected) << max;
        EXPECT_EQ(p.client.version, std::string(max) == "max" ? str("\xFE\xFD", 2) : str("\xFE\xFF", 2));
        EXPECT_EQ(capture.text().find(to_std(hex_encode(expected.left(4), true))), std::string::npos);
        EXPECT_NE(capture.text().find("SRTP Keys(60 bytes)"), std::string::npos);
    }
}

}  // namespace
