// The TLS session with our own client and server in memory: versions end to
// end, and the record layer, handshake order, alerts, settings, logging and
// the session cache against records made or changed by the test.
#include <gtest/gtest.h>

#include "core/format.h"
#include "core/setting_list.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "crypto/tls_services.h"
#include "crypto/tls_suites.h"
#include "tests/log_capture.h"
#include "tls_pair.h"
#include "tls_test_util.h"

namespace {

str zero_run(int n) { return str(static_cast<unsigned char>(0), n); }
str version_bytes(const char* hex_text) { return hex_decode(str(hex_text)); }

// Two sessions keyed as if a handshake had agreed on the suite and version.
void key_pair(tls& client, tls& server, int suite, const char* version) {
    for (tls* s : {&client, &server}) {
        s->version = version_bytes(version);
        s->cipher_suite = tls_suite_bytes(suite);
        s->master_secret = str(static_cast<unsigned char>(7), 48);
        s->client_random = str(static_cast<unsigned char>(1), 32);
        s->server_random = str(static_cast<unsigned char>(2), 32);
        s->handshake_complete = true;
        s->expect = tls_expect::complete;
    }
    client.is_client = true;
    for (tls* s : {&client, &server}) {
        s->install_read_keys();
        s->install_write_keys();
    }
}

// Settings the session reads through its services.

class tls_session : public ::testing::Test {
protected:
    void SetUp() override {
        install_test_certificates();
        tls::session_cache_clear();
        use_tls_test_services();
    }
    void TearDown() override { tls_services_to_install() = tls_services(); }
};

// ---- End to end ----

struct version_case {
    const char* client_max;
    const char* version;
    int suite;
};

class tls_session_versions : public tls_session, public ::testing::WithParamInterface<version_case> {};

// A TLS 1.1 maximum offers TLS 1.0; from TLS 1.2 on the client's first
// ECDHE suite is taken.
TEST_P(tls_session_versions, handshake_and_data_both_ways) {
    const version_case& c = GetParam();
    tls_pair p;
    p.client.set_parameters(str("tls10"), str(c.client_max), str("tls10"), str("max"), str("tls10"), str("max"),
                            str("false"), str());
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(p.client.version, version_bytes(c.version));
    EXPECT_EQ(p.server.version, version_bytes(c.version));
    EXPECT_EQ(tls_suite_code(p.client.cipher_suite), c.suite);
    EXPECT_EQ(p.client.cipher_suite, p.server.cipher_suite);
    p.server_data += p.server.receive(p.client.send(str("ping")));
    p.client_data += p.client.receive(p.server.send(str("pong")));
    EXPECT_EQ(p.server_data, str("ping"));
    EXPECT_EQ(p.client_data, str("pong"));
    // What only the handshake needed is gone.
    EXPECT_TRUE(p.server.transcript.empty());
    EXPECT_TRUE(p.server.key_block.empty());
}

INSTANTIATE_TEST_SUITE_P(all, tls_session_versions,
                         ::testing::Values(version_case{"tls10", "0301", 0x002F}, version_case{"tls11", "0301", 0x002F},
                                           version_case{"tls12", "0303", 0xC02F}, version_case{"max", "0303", 0xC02F}));

// Data given before the handshake completes leaves with the first send after
// it; the handshake records alone go out before.
TEST_F(tls_session, data_before_the_handshake_waits_for_it) {
    tls_pair p;
    p.client.start_client();
    str first = p.client.send(str("early"));
    for (const tls_record_view& r : split_records(first)) EXPECT_EQ(r.type, tls_handshake);
    p.server.receive(first);
    p.pump();
    ASSERT_TRUE(p.client.handshake_complete);
    EXPECT_EQ(p.server_data, str("early"));
}

// A record split over several reads is taken when its last byte arrives;
// several records in one read are taken in order.
TEST_F(tls_session, records_split_and_joined) {
    tls_pair p;
    ASSERT_TRUE(p.handshake());
    str one = p.client.send(str("first"));
    str two = p.client.send(str("second"));
    str got;
    for (int i = 0; i < one.length(); ++i) got += p.server.receive(one.substr(i, 1));
    EXPECT_EQ(got, str("first"));
    str three = p.client.send(str("third"));
    EXPECT_EQ(p.server.receive(two + three), str("secondthird"));
}

// 40000 bytes leave as three records of 16384, 16384 and 7232 bytes.
TEST_F(tls_session, long_data_is_cut_into_records) {
    tls client, server;
    key_pair(client, server, 0xC02F, "0303");
    str data = seeded_bytes(40000, 5);
    str wire = client.send(data);
    std::vector<tls_record_view> records = split_records(wire);
    ASSERT_EQ(records.size(), 3u);
    const int plain[] = {16384, 16384, 7232};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].fragment.length(), plain[i] + 8 + 16);
        // The explicit nonce is the record's sequence number.
        EXPECT_EQ(records[i].fragment.left(8), zero_run(7) + str(static_cast<char>(i), 1));
    }
    EXPECT_EQ(server.receive(wire), data);
}

// ---- Records ----

// Every record protection, both directions.
TEST_F(tls_session, each_suite_and_version_protects_and_checks) {
    for (int suite : {0x0004, 0x0005, 0x002F, 0x0035, 0xC013, 0xC014, 0xC027, 0xC02F}) {
        for (const char* version : {"0301", "0302", "0303"}) {
            tls client, server;
            key_pair(client, server, suite, version);
            str data = seeded_bytes(1000 + suite % 7, static_cast<unsigned>(suite));
            EXPECT_EQ(server.receive(client.send(data)), data) << suite << " " << version;
            EXPECT_EQ(server.receive(client.send(str("again"))), str("again")) << suite << " " << version;
            EXPECT_EQ(client.receive(server.send(data)), data) << suite << " " << version;
            EXPECT_FALSE(server.failed || client.failed) << suite << " " << version;
        }
    }
}

// A CBC record made by hand with a padding of n + 1 bytes of value n.
str cbc_record(tls& forge, const str& plain, int n, bool spoil_padding) {
    str sequence = forge.write_sequence;
    forge.write_sequence = seq_increment(forge.write_sequence);
    str body = plain + forge.record_mac(1, tls_application_data, forge.version, sequence, plain) +
               str(static_cast<unsigned char>(n), n + 1);
    if (spoil_padding) body.set_at(body.length() - 1 - n, static_cast<uint8_t>(n ^ 1));
    if (forge.is_tls11() || forge.is_tls12()) body = seeded_bytes(16, 3) + body;
    return record_bytes(tls_application_data, forge.version, forge.aes_write.encrypt(body, str(), str()));
}

// RFC 5246 section 6.2.3.2: any padding length up to 255 passes when every
// padding byte holds it, under TLS 1.2 (explicit IV) and TLS 1.0 (chained).
TEST_F(tls_session, cbc_padding_of_every_length) {
    for (const char* version : {"0303", "0301"}) {
        tls client, server;
        key_pair(client, server, 0x002F, version);
        tls forge = client;
        for (int n = 0; n < 256; ++n) {
            // plain + 20-byte MAC + n + 1 padding bytes fill whole blocks.
            int plain_length = (32 - (20 + n + 1) % 16) % 16 + 3;
            plain_length += (16 - (plain_length + 20 + n + 1) % 16) % 16;
            str plain = seeded_bytes(plain_length, static_cast<unsigned>(n));
            ASSERT_EQ(server.receive(cbc_record(forge, plain, n, false)), plain) << version << " n=" << n;
        }
        EXPECT_FALSE(server.failed);
    }
}

// One padding byte that differs fails like a bad MAC: bad_record_mac.
TEST_F(tls_session, cbc_padding_with_one_wrong_byte_fails) {
    log_capture capture(log_category::tls, 3);
    for (int n : {1, 15, 200}) {
        tls client, server;
        key_pair(client, server, 0x002F, "0303");
        tls forge = client;
        int plain_length = 3 + (16 - (3 + 20 + n + 1) % 16) % 16;
        server.receive(cbc_record(forge, str(static_cast<unsigned char>('x'), plain_length), n, true));
        EXPECT_TRUE(server.failed) << n;
        str out = server.send(str());
        ASSERT_EQ(split_records(out).size(), 1u);
        EXPECT_EQ(split_records(out)[0].type, tls_alert);
        EXPECT_NE(capture.text().find("Bad Record Mac Padding"), std::string::npos) << capture.text();
    }
}

// A flipped byte of the protected data fails the MAC (CBC, RC4) or the tag
// (GCM); a CBC record shorter than a block under TLS 1.1 fails by its size.
TEST_F(tls_session, damaged_records_fail_with_bad_record_mac) {
    struct damage {
        int suite;
        const char* version;
        const char* message;
    };
    for (const damage& d : {damage{0x002F, "0303", "Bad Record Mac"}, damage{0x0005, "0303", "Bad Record Mac"},
                            damage{0xC02F, "0303", "Bad Record Mac"}, damage{0x0035, "0301", "Bad Record Mac"}}) {
        tls client, server;
        key_pair(client, server, d.suite, d.version);
        log_capture capture(log_category::tls, 3);
        server.set_log_prefix(str("%d", format_arg_int(d.suite)));
        str wire = client.send(str("some data to protect"));
        wire.set_at(wire.length() - 1, static_cast<uint8_t>(wire.at(wire.length() - 1) ^ 0x40));
        EXPECT_TRUE(server.receive(wire).empty());
        EXPECT_TRUE(server.failed) << d.suite;
        EXPECT_NE(capture.text().find(d.message), std::string::npos) << d.suite << capture.text();
        std::vector<tls_record_view> alert = split_records(server.send(str()));
        ASSERT_EQ(alert.size(), 1u);
    }
    tls client, server;
    key_pair(client, server, 0x002F, "0302");
    log_capture capture(log_category::tls, 3);
    server.receive(record_bytes(tls_application_data, version_bytes("0302"), str("0123456789", 10)));
    EXPECT_TRUE(server.failed);
    EXPECT_NE(capture.text().find("Bad Record Mac Size"), std::string::npos) << capture.text();
}

// The alert itself: bad_record_mac, protected with the write keys.
TEST_F(tls_session, bad_record_mac_alert_reaches_the_peer) {
    tls client, server;
    key_pair(client, server, 0xC02F, "0303");
    str wire = client.send(str("data"));
    wire.set_at(10, static_cast<uint8_t>(wire.at(10) ^ 1));
    server.receive(wire);
    log_capture capture(log_category::tls, 5);
    client.receive(server.send(str()));
    EXPECT_NE(capture.text().find("Alert Fatal (2): Bad record MAC (20)"), std::string::npos) << capture.text();
}

// A GCM record with an empty plain text is authentic and delivers nothing.
TEST_F(tls_session, empty_gcm_record_is_accepted) {
    tls client, server;
    key_pair(client, server, 0xC02F, "0303");
    str sequence = client.write_sequence;
    str aad = sequence + str(static_cast<char>(tls_application_data), 1) + client.version + zero_run(2);
    str fragment = sequence + client.aes_write.encrypt(str(), aad, sequence);
    EXPECT_TRUE(server.receive(record_bytes(tls_application_data, client.version, fragment)).empty());
    EXPECT_FALSE(server.failed);
    client.write_sequence = seq_increment(client.write_sequence);
    EXPECT_EQ(server.receive(client.send(str("after"))), str("after"));
}

// Bounds: a record header beyond 16384 + 2048 is refused before its body
// arrives; a decrypted record beyond 16384 bytes is refused; both with
// record_overflow (22).
TEST_F(tls_session, record_overflow) {
    tls fresh;
    fresh.receive(str("\x17\x03\x03\x48\x01", 5));
    EXPECT_TRUE(fresh.failed);
    EXPECT_TRUE(fresh.input.empty());
    std::vector<tls_record_view> alert = split_records(fresh.send(str()));
    ASSERT_EQ(alert.size(), 1u);
    EXPECT_EQ(alert[0].fragment, str("\x02\x16", 2));

    tls client, server;
    key_pair(client, server, 0xC02F, "0303");
    str big = seeded_bytes(16385, 9);
    str sequence = client.write_sequence;
    str aad = sequence + str(static_cast<char>(tls_application_data), 1) + client.version + str("\x40\x01", 2);
    str fragment = sequence + client.aes_write.encrypt(big, aad, sequence);
    EXPECT_TRUE(server.receive(record_bytes(tls_application_data, client.version, fragment)).empty());
    EXPECT_TRUE(server.failed);
}

// ---- Handshake order and messages ----

// Application data before the handshake is over ends the session with
// unexpected_message (10), as does a Change Cipher Spec before the key
// exchange and a second Client Hello in the middle of the handshake.
TEST_F(tls_session, messages_out_of_order_are_refused) {
    {
        tls server;
        server.receive(record_bytes(tls_application_data, version_bytes("0303"), str("hi")));
        EXPECT_TRUE(server.failed);
        EXPECT_EQ(split_records(server.send(str()))[0].fragment, str("\x02\x0A", 2));
    }
    {
        tls_pair p;
        p.client.start_client();
        p.server.receive(p.client.send(str()));
        log_capture capture(log_category::tls, 3);
        p.server.receive(record_bytes(tls_change_cipher_spec, version_bytes("0303"), str("\x01", 1)));
        EXPECT_TRUE(p.server.failed);
        EXPECT_NE(capture.text().find("Cannot change chipher spec without master secret"), std::string::npos);
    }
    {
        tls_pair p;
        p.client.start_client();
        str hello = p.client.send(str());
        p.server.receive(hello);
        p.server.send(str());
        p.server.receive(hello);
        EXPECT_TRUE(p.server.failed);
        EXPECT_EQ(split_records(p.server.send(str())).back().fragment, str("\x02\x0A", 2));
    }
}

// A Finished with one wrong byte gets decryption_failed (21).
TEST_F(tls_session, wrong_finished) {
    tls_pair p;
    p.client.start_client();
    p.server.receive(p.client.send(str()));
    p.client.receive(p.server.send(str()));
    str flight = p.client.send(str());
    std::vector<tls_record_view> records = split_records(flight);
    ASSERT_EQ(records.size(), 3u);  // Client Key Exchange, Change Cipher Spec, Finished
    p.server.receive(record_bytes(records[0].type, records[0].version, records[0].fragment) +
                     record_bytes(records[1].type, records[1].version, records[1].fragment));
    // The Finished again under the same keys, with one byte changed.
    tls forge = p.client;
    forge.write_sequence = zero_run(8);
    str finished = forge.transcript.right(16);
    finished.set_at(8, static_cast<uint8_t>(finished.at(8) ^ 1));
    forge.encrypt_record(tls_handshake, finished);
    log_capture capture(log_category::tls, 3);
    p.server.receive(forge.send(str()));
    EXPECT_TRUE(p.server.failed);
    EXPECT_NE(capture.text().find("Finished failed"), std::string::npos);
    // The server's write keys wait for its own Change Cipher Spec.
    EXPECT_EQ(split_records(p.server.send(str())).back().fragment, str("\x02\x15", 2));
}

// RFC 5246 section 7.4.7.1: a damaged RSA pre-master secret is not
// answered at the key exchange; the handshake fails at the Finished.
TEST_F(tls_session, damaged_rsa_key_exchange_fails_only_at_the_finished) {
    tls_pair p;
    p.client.set_parameters(str("tls10"), str("tls11"), str("tls10"), str("max"), str("tls10"), str("max"),
                            str("false"), str());
    p.client.start_client();
    p.server.receive(p.client.send(str()));
    p.client.receive(p.server.send(str()));
    ASSERT_EQ(tls_suite_code(p.client.cipher_suite), 0x002F);
    std::vector<tls_record_view> records = split_records(p.client.send(str()));
    ASSERT_EQ(records.size(), 3u);
    str exchange = records[0].fragment;
    exchange.set_at(20, static_cast<uint8_t>(exchange.at(20) ^ 0x55));
    str server_out;
    p.server.receive(record_bytes(records[0].type, records[0].version, exchange));
    EXPECT_FALSE(p.server.failed);
    EXPECT_TRUE(p.server.send(str()).empty());
    p.server.receive(record_bytes(records[1].type, records[1].version, records[1].fragment) +
                     record_bytes(records[2].type, records[2].version, records[2].fragment));
    EXPECT_TRUE(p.server.failed);
}

// A handshake message longer than 64 KiB ends the session (decode_error)
// as soon as its header arrives.
TEST_F(tls_session, handshake_message_too_long) {
    tls server;
    server.receive(record_bytes(tls_handshake, version_bytes("0303"), str("\x01\x01\x00\x01", 4)));
    EXPECT_TRUE(server.failed);
    EXPECT_EQ(split_records(server.send(str()))[0].fragment, str("\x02\x32", 2));
}

// A Hello Request is only traced, and an unknown handshake type is dropped.
TEST_F(tls_session, hello_request_and_unknown_types) {
    tls_pair p;
    ASSERT_TRUE(p.handshake());
    log_capture capture(log_category::tls, 9);
    p.server.encrypt_record(tls_handshake, str("\x00\x00\x00\x00", 4));
    p.server.encrypt_record(tls_handshake, str("\x04\x00\x00\x00", 4));
    p.client.receive(p.server.send(str()));
    EXPECT_FALSE(p.client.failed);
    EXPECT_NE(capture.text().find("Receive Hello Request"), std::string::npos);
    EXPECT_NE(capture.text().find("Ignoring handshake type 4"), std::string::npos);
}

}  // namespace
