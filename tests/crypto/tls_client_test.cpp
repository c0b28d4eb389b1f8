// Our TLS client against openssl s_server on loopback: every suite the
// client offers, the older versions, and the check of the server's
// certificate (a chain under a stored authority with the right name passes,
// a wrong name gets certificate_unknown); then the Server Hello and key
// exchange checks against messages made by the test.
#include <gtest/gtest.h>

#include "crypto/certificate_store.h"
#include "crypto/digest.h"
#include "crypto/rsa.h"
#include "crypto/tls_suites.h"
#include "tests/log_capture.h"
#include "tests/loopback_ports.h"
#include "tls_pair.h"
#include "tls_test_util.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Connects once the peer listens (it starts beside the test); -1 after 10 s.
int connect_when_listening(int port) {
    uint64_t end = now_ms() + 10000;
    while (now_ms() < end) {
        int fd = connect_loopback(port);
        if (fd >= 0) return fd;
        pollfd none{-1, 0, 0};
        poll(&none, 0, 20);
    }
    return -1;
}

class tls_client : public ::testing::Test {
protected:
    void SetUp() override {
        install_test_certificates();
        certificate_store_delete(str("server"), str("Test Root"));
        use_tls_test_services();
        client.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"),
                              str("false"), str());
        client.set_log_prefix(str("TEST client"));
    }
    void TearDown() override { tls_services_to_install() = tls_services(); }

    // Runs our client against "openssl s_server <options>" (which reverses
    // each line it gets) and sends one line; the server's output.
    std::string run(const std::string& options) {
        // A claimed port: one the kernel hands out and the test gives back
        // may be taken by another process's connection before s_server binds it.
        int port = claimed_loopback_port();
        peer_command server("openssl s_server -accept " + std::to_string(port) +
                            " -cert leaf.pem -key leaf.key -cert_chain root.pem -naccept 1 -rev " + options);
        int fd = connect_when_listening(port);
        EXPECT_GE(fd, 0) << "s_server did not listen";
        if (fd < 0) return server.wait();
        client.start_client();
        result = drive(
            fd, client,
            [](tls&, const str& data, bool& stop) {
                if (!data.empty()) stop = true;
                return str();
            },
            20000, str("hello\n"));
        close(fd);
        return server.wait();
    }

    tls client;
    serve_result result;
};

struct client_suite_case {
    const char* options;
    int code;
    const char* version;
};

class tls_client_suites : public tls_client, public ::testing::WithParamInterface<client_suite_case> {};

TEST_P(tls_client_suites, handshake_and_line_with_openssl_server) {
    const client_suite_case& c = GetParam();
    if (std::string(c.options).find("-tls1 ") != std::string::npos ||
        std::string(c.options).find("-tls1_1") != std::string::npos)
        client.set_parameters(str("tls10"), str("tls11"), str("tls10"), str("max"), str("tls10"), str("max"),
                              str("false"), str());
    client.set_verify_peer(false);
    std::string out = run(c.options);
    EXPECT_TRUE(client.handshake_complete) << out;
    EXPECT_EQ(tls_suite_code(client.cipher_suite), c.code) << out;
    EXPECT_EQ(hex_encode(client.version, false), str(c.version));
    EXPECT_EQ(result.data, "olleh\n") << out;
    EXPECT_EQ(client.peer_name, str("localhost")) << "without verification the first name";
}

INSTANTIATE_TEST_SUITE_P(all, tls_client_suites,
                         ::testing::Values(client_suite_case{"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", 0xC02F,
                                                             "0303"},
                                           client_suite_case{"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", 0xC013, "0303"},
                                           client_suite_case{"-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", 0xC027, "0303"},
                                           client_suite_case{"-tls1_2 -cipher ECDHE-RSA-AES256-SHA", 0xC014, "0303"},
                                           client_suite_case{"-tls1_2 -cipher AES128-SHA", 0x002F, "0303"},
                                           client_suite_case{"-tls1_2 -cipher AES256-SHA", 0x0035, "0303"},
                                           client_suite_case{"-tls1 -cipher AES128-SHA:@SECLEVEL=0", 0x002F, "0301"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// With the authority stored under "server" and the right server name the
// chain passes; a name the certificate does not carry gets alert 46.
TEST_F(tls_client, certificate_and_host_name_are_checked) {
    ASSERT_FALSE(
        certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str()).chain_empty());
    client.set_verify_peer(true);
    client.set_server_name(str("localhost"));
    std::string out = run("-tls1_2");
    EXPECT_TRUE(client.handshake_complete) << out;
    EXPECT_EQ(client.peer_name, str("localhost"));

    tls wrong;
    wrong.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"),
                         str());
    wrong.set_server_name(str("wrong.example.com"));
    log_capture capture(log_category::tls, 5);
    client = wrong;
    out = run("-tls1_2");
    EXPECT_TRUE(client.failed);
    EXPECT_FALSE(client.handshake_complete);
    EXPECT_TRUE(has(capture.text(), "Certificate for wrong.example.com could not be verified with localhost"))
        << capture.text();
    EXPECT_TRUE(has(out, "alert certificate unknown") || has(out, "certificate unknown")) << out;
}

// Without the authority in the store the chain does not verify.
TEST_F(tls_client, unknown_authority_fails) {
    client.set_verify_peer(true);
    client.set_server_name(str("localhost"));
    log_capture capture(log_category::tls, 5);
    run("-tls1_2");
    EXPECT_TRUE(client.failed);
    EXPECT_TRUE(has(capture.text(), "Certificate for localhost could not be verified")) << capture.text();
}

// ---- Checks against messages made by the test ----

// The Server Hello of the server session of a pair, before the client sees it.
struct hello_exchange {
    tls_pair p;
    std::vector<tls_record_view> server_flight;
    hello_exchange() {
        p.client.start_client();
        p.server.receive(p.client.send(str()));
        server_flight = split_records(p.server.send(str()));
    }
    // The server's flight with the Server Hello replaced.
    str with_hello(const str& hello) {
        str out = record_bytes(tls_handshake, server_flight[0].version, hello);
        for (size_t i = 1; i < server_flight.size(); ++i)
            out += record_bytes(server_flight[i].type, server_flight[i].version, server_flight[i].fragment);
        return out;
    }
};

str server_hello_message(const char* version, int suite, const str& extensions = str()) {
    str body = hex_decode(str(version)) + seeded_bytes(32, 2) + tls_u8(0) + tls_u16(suite) + tls_u8(0);
    if (!extensions.empty()) body += tls_u16(extensions.length()) + extensions;
    return tls_u8(2) + tls_u24(body.length()) + body;
}

// A suite that was not offered or a version above the offered one gets
// illegal_parameter (47); a version below the minimum protocol_version (70).
TEST_F(tls_client, server_hello_checks) {
    struct hello_case {
        const char* name;
        const char* client_max;
        const char* client_min;
        const char* version;
        int suite;
        const char* alert;
    };
    for (const hello_case& c :
         {hello_case{"not_offered", "max", "tls10", "0303", 0x003C, "022f"},
          hello_case{"above_offer", "tls11", "tls10", "0303", 0x002F, "022f"},
          hello_case{"tls13", "max", "tls10", "0304", 0x002F, "022f"},
          hello_case{"below_minimum", "max", "tls12", "0301", 0x002F, "0246"},
          hello_case{"renegotiation_info_with_a_value", "max", "tls10", "0303", 0x002F, "0228"}}) {
        hello_exchange x;
        x.p.client.set_parameters(str(c.client_min), str(c.client_max), str("tls10"), str("max"), str("tls10"),
                                  str("max"), str("false"), str());
        x.p.client.start_client();
        x.p.client.send(str());
        str extensions = std::string(c.name) == "renegotiation_info_with_a_value"
                             ? hello_extension(0xFF01, str("\x01\x41", 2))
                             : str();
        x.p.client.receive(x.with_hello(server_hello_message(c.version, c.suite, extensions)));
        EXPECT_TRUE(x.p.client.failed) << c.name;
        std::vector<tls_record_view> out = split_records(x.p.client.send(str()));
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.back().fragment, hex_decode(str(c.alert))) << c.name;
    }
}

// The Server Key Exchange signature is checked whole: a changed byte of the
// parameters gets decrypt_error (51) "Hash mismatch".
TEST_F(tls_client, server_key_exchange_signature_is_checked) {
    hello_exchange x;
    ASSERT_GE(x.server_flight.size(), 4u);  // Server Hello, Certificate, Server Key Exchange, Server Hello Done
    str exchange = x.server_flight[2].fragment;
    ASSERT_EQ(exchange.at(0), 12);
    exchange.set_at(10, static_cast<uint8_t>(exchange.at(10) ^ 1));  // a byte of the point
    str flight;
    for (size_t i = 0; i < x.server_flight.size(); ++i)
        flight += record_bytes(x.server_flight[i].type, x.server_flight[i].version,
                               i == 2 ? exchange : x.server_flight[i].fragment);
    log_capture capture(log_category::tls, 3);
    x.p.client.receive(flight);
    EXPECT_TRUE(x.p.client.failed);
    EXPECT_TRUE(has(capture.text(), "Hash mismatch")) << capture.text();
    EXPECT_EQ(split_records(x.p.client.send(str())).back().fragment, hex_decode(str("0233")));
}

// Server Key Exchange parameters signed with the server's own key, so that
// only the parameters are at fault: another curve gets alert 255, a signed
// point off the curve illegal_parameter (47) and no master secret, a Server
// Hello Done with a body decode_error (50).
TEST_F(tls_client, server_key_exchange_parameters) {
    struct exchange_case {
        const char* name;
        int curve;
        bool point_off_curve;
        bool done_with_body;
        const char* alert;
    };
    for (const exchange_case& c : {exchange_case{"other_curve", 24, false, false, "02ff"},
                                   exchange_case{"point_off_curve", 23, true, false, "022f"},
                                   exchange_case{"done_with_body", 23, false, true, "0232"}}) {
        hello_exchange x;
        ASSERT_EQ(x.server_flight.size(), 4u) << c.name;
        str exchange = x.server_flight[2].fragment.mid(4);
        str point = exchange.substr(4, 65);
        if (c.point_off_curve) point.set_at(64, static_cast<uint8_t>(point.at(64) ^ 1));
        str params = tls_u8(3) + tls_u16(c.curve) + tls_u8(point.length()) + point;
        const certificate& own = x.p.server.own_certificate;
        rsa_key key;
        key.set_private(own.rsa_d(), own.rsa_e(), own.rsa_n(), own.rsa_p(), own.rsa_q());
        str signature =
            key.sign(digest_info_sha256(sha256_raw(x.p.client.client_random + x.p.server.server_random + params)));
        str body = params + str("\x04\x01", 2) + tls_u16(signature.length()) + signature;
        str done = c.done_with_body ? hex_decode(str("0e00000100")) : x.server_flight[3].fragment;
        str flight;
        for (size_t i = 0; i < 2; ++i)
            flight += record_bytes(x.server_flight[i].type, x.server_flight[i].version, x.server_flight[i].fragment);
        flight += record_bytes(tls_handshake, x.server_flight[2].version, tls_u8(12) + tls_u24(body.length()) + body);
        flight += record_bytes(tls_handshake, x.server_flight[3].version, done);
        x.p.client.receive(flight);
        EXPECT_TRUE(x.p.client.failed) << c.name;
        std::vector<tls_record_view> out = split_records(x.p.client.send(str()));
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.back().fragment, hex_decode(str(c.alert))) << c.name;
        if (c.point_off_curve) {
            EXPECT_TRUE(x.p.client.master_secret.empty());
        }
    }
}

// Host names against certificate names.
TEST_F(tls_client, name_matching) {
    struct name_case {
        const char* pattern;
        const char* host;
        bool match;
    };
    for (const name_case& c :
         {name_case{"a.b.example.org", "A.B.Example.org", true}, name_case{"*.example.org", "a.b.example.org", true},
          name_case{"*.example.org", "example.org", true}, name_case{"*.example.org", "badexample.org", false},
          name_case{"*.example.org", "", false}, name_case{"example.org", "www.example.org", false},
          name_case{"*", "example.org", false}, name_case{"w*.example.org", "www.example.org", false}})
        EXPECT_EQ(tls_name_matches(str(c.pattern), str(c.host)), c.match) << c.pattern << " " << c.host;
    str padding = tls_nonzero_random(1000);
    EXPECT_EQ(padding.length(), 1000);
    for (int i = 0; i < padding.length(); ++i) EXPECT_TRUE(padding.at(i) != 0 && padding.at(i) != 0xFF);
}

// The Client Hello: a TLS 1.1 maximum offers 03 01 and only the RSA suites
// (and the signalling suite); the signature algorithms of TLS.
TEST_F(tls_client, client_hello_offers) {
    tls c;
    c.set_parameters(str("tls10"), str("tls11"), str("tls10"), str("max"), str("tls10"), str("max"), str("true"),
                     str());
    c.set_server_name(str("pbx.example.com"));
    c.start_client();
    std::vector<tls_record_view> out = split_records(c.send(str()));
    ASSERT_EQ(out.size(), 1u);
    str body = out[0].fragment.mid(4);
    EXPECT_EQ(body.left(2), hex_decode(str("0301")));
    int suites_at = 2 + 32 + 1;
    int n = body.at(suites_at) << 8 | body.at(suites_at + 1);
    EXPECT_EQ(body.substr(suites_at + 2, n), hex_decode(str("002f00350004000500ff")));
    EXPECT_NE(body.find(str("pbx.example.com")), -1);
    EXPECT_NE(body.find(hex_decode(str("000d00080006040105010201"))), -1);
}

// A DTLS client offers the ECDSA suites first, the DTLS signature
// algorithms and use_srtp with both profiles.
TEST_F(tls_client, dtls_client_hello_offers) {
    tls c;
    c.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"), str());
    c.start_dtls(true);
    std::map<int, str> flight = c.dtls_flight();
    ASSERT_EQ(flight.size(), 1u);
    str body = c.transcript.mid(12);
    EXPECT_EQ(body.left(2), hex_decode(str("fefd")));
    int at = 2 + 32 + 1 + 1;  // random, empty session id, empty cookie
    int n = body.at(at) << 8 | body.at(at + 1);
    EXPECT_EQ(body.substr(at + 2, n), hex_decode(str("c009c00ac02fc013c027c014002f003500ff")));
    EXPECT_NE(body.find(hex_decode(str("000d00080006040104030203"))), -1);
    EXPECT_NE(body.find(hex_decode(str("000e000700040001000200"))), -1);
}

// A Certificate Request that names other authorities gets an empty
// Certificate and no Certificate Verify.
TEST_F(tls_client, certificate_request_for_another_authority) {
    tls_pair p;
    p.client.set_domain(str("localhost"));
    p.client.start_client();
    p.server.receive(p.client.send(str()));
    std::vector<tls_record_view> flight = split_records(p.server.send(str()));
    ASSERT_EQ(flight.size(), 4u);
    str authority = str("\x30\x0f\x31\x0d\x30\x0b\x06\x03\x55\x04\x03\x0c\x04Else", 17);
    str request_body = str("\x01\x01", 2) + tls_u16(2) + str("\x04\x01", 2) + tls_u16(authority.length() + 2) +
                       tls_u16(authority.length()) + authority;
    str request = tls_u8(13) + tls_u24(request_body.length()) + request_body;
    str wire;
    for (size_t i = 0; i < flight.size(); ++i) {
        if (i == 3) wire += record_bytes(tls_handshake, flight[i].version, request);
        wire += record_bytes(flight[i].type, flight[i].version, flight[i].fragment);
    }
    p.client.receive(wire);
    std::vector<tls_record_view> answer = split_records(p.client.send(str()));
    ASSERT_GE(answer.size(), 3u);
    EXPECT_EQ(answer[0].fragment, hex_decode(str("0b000003000000")));  // Certificate, empty list
    EXPECT_EQ(answer[1].fragment.at(0), 16);                           // Client Key Exchange
    EXPECT_EQ(answer[2].type, tls_change_cipher_spec);                 // no Certificate Verify
}

// A server name that is an address is matched against the certificate's
// iPAddress entries and is not sent as a server name.
TEST_F(tls_client, address_as_server_name) {
    write_peer_file("ip.cnf", "[leaf]\nbasicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    openssl(
        "x509 -req -in leaf.csr -CA root.pem -CAkey root.key -set_serial 12 -days 365 -sha256 -extfile ip.cnf "
        "-extensions leaf -out leaf.pem");
    ASSERT_FALSE(
        certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str()).chain_empty());
    client.set_verify_peer(true);
    client.set_server_name(str("127.0.0.1"));
    std::string out = run("-tls1_2");
    EXPECT_TRUE(client.handshake_complete) << out;
    EXPECT_EQ(client.peer_name, str("127.0.0.1"));

    tls hello;
    hello.set_server_name(str("127.0.0.1"));
    hello.start_client();
    EXPECT_EQ(hello.send(str()).find(str("127.0.0.1")), -1);
}

}  // namespace
