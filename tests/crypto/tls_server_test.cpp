// Our TLS server against real clients on loopback: openssl s_client and
// gnutls-cli.  Each case serves one connection with a small owner that echoes
// the first line and closes, and checks what both sides saw: the suite and
// version, the alerts, resumption, the refused renegotiation, the key log
// (against s_client's own and by letting tshark decrypt a capture), and the
// certificate chosen by server name.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "crypto/tls_services.h"
#include "crypto/tls_suites.h"
#include "tests/log_capture.h"
#include "tls_test_util.h"

namespace {

std::string s_client(int port, const std::string& options, const std::string& input = "hello\\n") {
    return "printf '" + input + "' | openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -ign_eof " +
           options;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class tls_server : public ::testing::Test {
protected:
    void SetUp() override {
        install_test_certificates();
        setup_server(session);
        tls::session_cache_clear();
    }
    void TearDown() override { tls_services_to_install() = tls_services(); }

    // One connection of a peer command; the peer's output.
    std::string run(const std::string& command,
                    const std::function<str(tls&, const str&, bool&)>& on_data = echo_then_close) {
        peer_command peer(command);
        result = serve_peer(listener, session, peer, on_data);
        return peer.wait();
    }

    loopback_listener listener;
    tls session;
    serve_result result;
};

struct suite_case {
    const char* openssl_name;
    int code;
};

class tls_server_suites : public tls_server, public ::testing::WithParamInterface<suite_case> {};

// Every suite the server chooses under TLS 1.2, each offered alone.
TEST_P(tls_server_suites, openssl_client_completes_and_echoes) {
    const suite_case& c = GetParam();
    std::string out = run(s_client(listener.port(), std::string("-tls1_2 -cipher ") + c.openssl_name));
    EXPECT_TRUE(session.handshake_complete) << out;
    EXPECT_EQ(tls_suite_code(session.cipher_suite), c.code);
    EXPECT_EQ(result.data, "hello\n");
    EXPECT_TRUE(contains(out, std::string("Cipher is ") + c.openssl_name)) << out;
    EXPECT_TRUE(contains(out, "Protocol  : TLSv1.2")) << out;
    EXPECT_TRUE(contains(out, "\nhello\n")) << out;
    EXPECT_TRUE(contains(out, "Secure Renegotiation IS supported")) << out;
}

INSTANTIATE_TEST_SUITE_P(all, tls_server_suites,
                         ::testing::Values(suite_case{"ECDHE-RSA-AES128-GCM-SHA256", 0xC02F},
                                           suite_case{"ECDHE-RSA-AES128-SHA", 0xC013},
                                           suite_case{"ECDHE-RSA-AES128-SHA256", 0xC027},
                                           suite_case{"ECDHE-RSA-AES256-SHA", 0xC014}, suite_case{"AES128-SHA", 0x002F},
                                           suite_case{"AES256-SHA", 0x0035}),
                         [](const auto& info) {
                             std::string name = info.param.openssl_name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// Only a suite the server does not know: handshake_failure (40).
TEST_F(tls_server, unknown_suite_only_gets_handshake_failure) {
    std::string out = run(s_client(listener.port(), "-tls1_2 -cipher AES128-SHA256"));
    EXPECT_TRUE(session.failed);
    EXPECT_TRUE(contains(out, "alert handshake failure")) << out;
}

struct old_version_case {
    const char* option;
    const char* cipher;
    const char* protocol;  // empty: handshake_failure
};

class tls_server_old : public tls_server, public ::testing::WithParamInterface<old_version_case> {};

// Under TLS 1.0 and 1.1 only the RSA suites can be chosen.
TEST_P(tls_server_old, versions_before_tls12) {
    const old_version_case& c = GetParam();
    std::string out = run(s_client(listener.port(), std::string(c.option) + " -cipher '" + c.cipher + ":@SECLEVEL=0'"));
    if (!*c.protocol) {
        EXPECT_TRUE(session.failed);
        EXPECT_TRUE(contains(out, "alert handshake failure")) << out;
        return;
    }
    EXPECT_TRUE(session.handshake_complete) << out;
    EXPECT_TRUE(contains(out, std::string("Protocol  : ") + c.protocol + "\n")) << out;
    EXPECT_TRUE(contains(out, "\nhello\n")) << out;
}

INSTANTIATE_TEST_SUITE_P(all, tls_server_old,
                         ::testing::Values(old_version_case{"-tls1", "AES128-SHA", "TLSv1"},
                                           old_version_case{"-tls1", "AES256-SHA", "TLSv1"},
                                           old_version_case{"-tls1_1", "AES128-SHA", "TLSv1.1"},
                                           old_version_case{"-tls1_1", "AES256-SHA", "TLSv1.1"},
                                           old_version_case{"-tls1", "ECDHE-RSA-AES128-SHA", ""},
                                           old_version_case{"-tls1_1", "ECDHE-RSA-AES256-SHA", ""}));

// A client below the minimum version gets protocol_version (70).
TEST_F(tls_server, version_below_the_minimum) {
    session.set_parameters(str("tls10"), str("max"), str("tls12"), str("max"), str("tls10"), str("max"), str("false"),
                           str());
    std::string out = run(s_client(listener.port(), "-tls1_1 -cipher 'AES128-SHA:@SECLEVEL=0'"));
    EXPECT_TRUE(session.failed);
    EXPECT_TRUE(contains(out, "alert protocol version")) << out;
}

// Clients with their default settings (which offer TLS 1.3 as well) reach TLS 1.2.
TEST_F(tls_server, default_clients_reach_tls12) {
    std::string out = run(s_client(listener.port(), ""));
    EXPECT_TRUE(session.handshake_complete) << out;
    EXPECT_TRUE(contains(out, "Protocol  : TLSv1.2")) << out;
    EXPECT_EQ(result.data, "hello\n");

    tls second;
    setup_server(second);
    peer_command peer("printf 'hello\\n' | gnutls-cli --insecure -p " + std::to_string(listener.port()) + " 127.0.0.1");
    serve_result gnutls = serve_peer(listener, second, peer);
    std::string gnutls_out = peer.wait();
    EXPECT_TRUE(second.handshake_complete) << gnutls_out;
    EXPECT_TRUE(contains(gnutls_out, "- Description: (TLS1.2")) << gnutls_out;
    EXPECT_EQ(gnutls.data, "hello\n") << gnutls_out;
}

// RC4 only through a client that still offers it, and only while tls_rc4
// allows it.
TEST_F(tls_server, rc4_only_when_allowed) {
    for (bool allowed : {true, false}) {
        for (const char* mac : {"MD5", "SHA1"}) {
            tls s;
            setup_server(s);
            s.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"),
                             str(allowed ? "true" : "false"), str());
            peer_command peer(
                "printf 'hello\\n' | gnutls-cli --insecure --priority "
                "'NONE:+VERS-TLS1.2:+ARCFOUR-128:+" +
                std::string(mac) + ":+RSA:+COMP-NULL:+SIGN-ALL' -p " + std::to_string(listener.port()) + " 127.0.0.1");
            serve_result r = serve_peer(listener, s, peer);
            std::string out = peer.wait();
            if (allowed) {
                EXPECT_TRUE(s.handshake_complete) << mac << out;
                EXPECT_EQ(tls_suite_code(s.cipher_suite), std::string(mac) == "MD5" ? 0x0004 : 0x0005) << out;
                EXPECT_EQ(r.data, "hello\n") << out;
            } else {
                EXPECT_TRUE(s.failed) << mac << out;
                EXPECT_TRUE(contains(out, "Handshake failed")) << out;
            }
        }
    }
}

// Resumption: the session written by one connection is reused by the next.
TEST_F(tls_server, resumption_is_reported_reused) {
    session.set_session_resumption(true);
    std::string first = run(s_client(listener.port(), "-tls1_2 -sess_out session.pem"));
    EXPECT_TRUE(contains(first, "New, TLSv1.2")) << first;
    EXPECT_EQ(tls::session_count(), 1);
    tls second;
    setup_server(second);
    second.set_session_resumption(true);
    peer_command peer(s_client(listener.port(), "-tls1_2 -sess_in session.pem"));
    serve_result r = serve_peer(listener, second, peer);
    std::string out = peer.wait();
    EXPECT_TRUE(contains(out, "Reused, TLSv1.2")) << out;
    EXPECT_TRUE(second.resumed);
    EXPECT_EQ(r.data, "hello\n");
}

// A renegotiation started by the client ("R" in s_client) is refused with
// the warning no_renegotiation; the session itself is not failed by it.
TEST_F(tls_server, client_renegotiation_is_refused) {
    log_capture capture(log_category::tls, 9);
    // s_client takes its commands only without -ign_eof; its input stays
    // open for a moment so that the answer arrives before its end.
    std::string out =
        run("(printf 'R\\n'; sleep 1) | openssl s_client -tls1_2 -connect 127.0.0.1:" + std::to_string(listener.port()),
            nullptr);
    EXPECT_TRUE(contains(out, "RENEGOTIATING")) << out;
    EXPECT_TRUE(contains(out, "no renegotiation")) << out;
    EXPECT_TRUE(contains(capture.text(), "Renegotiation refused")) << capture.text();
    EXPECT_TRUE(contains(capture.text(), "Send Alert(0164)")) << capture.text();
}

// The key log equals s_client's, and tshark decrypts a capture with it.
TEST_F(tls_server, key_log_decrypts_a_capture) {
    session.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"),
                           str("ours.log"));
    std::string out = run(s_client(listener.port(), "-tls1_2 -keylogfile theirs.log", "secret payload\\n"));
    ASSERT_TRUE(session.handshake_complete) << out;
    std::string ours = read_file("ours.log");
    std::string theirs = read_file("theirs.log");
    size_t at = theirs.find("CLIENT_RANDOM ");
    ASSERT_NE(at, std::string::npos) << theirs;
    std::string their_line = theirs.substr(at, theirs.find('\n', at) - at + 1);
    for (char& ch : their_line) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ours, their_line);
    write_capture(result.stream, true, "capture.pcap");
    std::string decrypted =
        run_command("tshark -r capture.pcap -o tls.keylog_file:ours.log -d tcp.port==443,tls -x 2>&1");
    EXPECT_TRUE(contains(decrypted, "Decrypted TLS")) << decrypted;
    EXPECT_TRUE(contains(decrypted, "secret payload")) << decrypted;
}

// The server name selects the domain's certificate.
TEST_F(tls_server, server_name_selects_the_certificate) {
    install_domain_certificate("sni", "sni.example.com");
    std::string out = run(s_client(listener.port(), "-tls1_2 -servername sni.example.com"));
    EXPECT_TRUE(contains(out, "subject=CN = sni.example.com")) << out;
    EXPECT_EQ(session.domain, str("sni.example.com"));

    tls other;
    setup_server(other);
    peer_command peer(s_client(listener.port(), "-tls1_2 -servername other.example.com"));
    serve_peer(listener, other, peer);
    std::string default_out = peer.wait();
    EXPECT_TRUE(contains(default_out, "subject=CN = localhost")) << default_out;
}

}  // namespace
