// The server's answer to Client Hellos made by the test: the suite choice,
// versions, server names and domains, session ids and resumption, secure
// renegotiation and the refused renegotiation; then alerts, the session
// cache, the settings, the log and the key log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/format.h"
#include "core/setting_list.h"
#include "crypto/certificate_store.h"
#include "crypto/tls_services.h"
#include "crypto/tls_suites.h"
#include "tests/log_capture.h"
#include "tls_pair.h"
#include "tls_test_util.h"

namespace {

std::vector<std::string>& datagrams() {
    static std::vector<std::string> sent;
    return sent;
}
void record_datagram(const str& text) { datagrams().push_back(to_std(text)); }

str hex_bytes(const char* hex_text) { return hex_decode(str(hex_text)); }

class tls_hello : public ::testing::Test {
protected:
    void SetUp() override {
        install_test_certificates();
        tls::session_cache_clear();
        use_tls_test_services();
        datagrams().clear();
        setup_server(server);
    }
    void TearDown() override { tls_services_to_install() = tls_services(); }

    // The server's handshake messages in answer to one Client Hello.
    std::vector<tls_record_view> answer(const str& hello) {
        server.receive(record_bytes(tls_handshake, hex_bytes("0301"), hello));
        return split_records(server.send(str()));
    }

    tls server;
};

// ---- Suite choice (the client's order decides) ----

struct choice_case {
    const char* name;
    const char* version;
    std::vector<int> suites;
    bool group23;
    bool rc4;
    int chosen;  // -1: handshake_failure
};

class tls_hello_choice : public tls_hello, public ::testing::WithParamInterface<choice_case> {};

TEST_P(tls_hello_choice, suite) {
    const choice_case& c = GetParam();
    if (c.rc4)
        server.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("true"),
                              str());
    std::vector<tls_record_view> out =
        answer(client_hello_message(c.version, c.suites, c.group23 ? groups_extension(23) : str()));
    ASSERT_FALSE(out.empty());
    if (c.chosen < 0) {
        EXPECT_EQ(out[0].type, tls_alert);
        EXPECT_EQ(out[0].fragment, hex_bytes("0228"));  // fatal handshake_failure
        return;
    }
    EXPECT_EQ(read_server_hello(out[0].fragment).suite, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    all, tls_hello_choice,
    ::testing::Values(choice_case{"rsa_first_in_tls12", "0303", {0x002F, 0xC02F}, true, false, 0x002F},
                      choice_case{"ecdhe_first_in_tls12", "0303", {0xC02F, 0x002F}, true, false, 0xC02F},
                      choice_case{"ecdhe_not_in_tls11", "0302", {0xC02F, 0x002F}, true, false, 0x002F},
                      choice_case{"ecdhe_only_in_tls11", "0302", {0xC02F, 0xC013}, true, false, -1},
                      choice_case{"ecdhe_without_p256", "0303", {0xC02F, 0x0035}, false, false, 0x0035},
                      choice_case{"rc4_disallowed", "0303", {0x0004, 0x002F}, true, false, 0x002F},
                      choice_case{"rc4_allowed", "0303", {0x0004, 0x002F}, true, true, 0x0004},
                      choice_case{"rc4_only_disallowed", "0303", {0x0005}, true, false, -1},
                      choice_case{"ecdsa_not_on_tls", "0303", {0xC009, 0xC00A}, true, false, -1},
                      choice_case{"sha256_cbc_rsa_unknown", "0303", {0x003C}, true, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Versions ----

TEST_F(tls_hello, versions) {
    // TLS 1.3 in the version field: TLS 1.2 at most.
    EXPECT_EQ(read_server_hello(answer(client_hello_message("0304", {0x002F}, str()))[0].fragment).version,
              hex_bytes("0303"));
    tls old;
    setup_server(old);
    old.set_parameters(str("tls10"), str("max"), str("tls12"), str("max"), str("tls10"), str("max"), str("false"),
                       str());
    log_capture capture(log_category::tls, 7);
    old.receive(record_bytes(tls_handshake, hex_bytes("0301"), client_hello_message("0301", {0x002F}, str())));
    EXPECT_TRUE(old.failed);
    EXPECT_EQ(split_records(old.send(str()))[0].fragment, hex_bytes("0246"));  // fatal protocol_version
    EXPECT_NE(capture.text().find("TLS version 3.1 is not supported"), std::string::npos) << capture.text();
}

// ---- Server names and domains ----

// The first name with a certificate of its own chooses it; a name before it
// without one is logged once.
TEST_F(tls_hello, server_name_chooses_the_certificate) {
    install_domain_certificate("pbx", "pbx.example.com");
    log_capture capture(log_category::tls, 7);
    std::vector<tls_record_view> out = answer(client_hello_message(
        "0303", {0x002F}, server_name_extension({str("other.example.com"), str("pbx.example.com")})));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(server.domain, str("pbx.example.com"));
    str der = certificate_der("pbx.pem");
    EXPECT_NE(out[1].fragment.find(der), -1) << "the Certificate message carries pbx.pem";
    std::string log = capture.text();
    size_t first = log.find("No specific certificate found for domain other.example.com");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("No specific certificate found", first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("No specific certificate found for domain pbx"), std::string::npos) << log;
}

// With ignore_wrong_domain a hello for no known name gets no answer; on a
// SIP connection it is answered while ignore_wrong_domain_sip_ldap is true;
// a name of a domain or sys_adr is answered.
TEST_F(tls_hello, wrong_domain_is_ignored_when_the_setting_says_so) {
    tls_test_settings()[setting_ignore_wrong_domain] = "true";
    tls_test_settings()[setting_ignore_wrong_domain_sip_ldap] = "true";
    tls_test_settings()[setting_sys_adr] = "sys.example.com";
    struct domain_case {
        const char* prefix;
        const char* name;
        bool answered;
    };
    for (const domain_case& c :
         {domain_case{"HTTP 1.2.3.4", "unknown.example.com", false}, domain_case{"HTTP 1.2.3.4", "", false},
          domain_case{"SIP 1.2.3.4", "unknown.example.com", true},
          domain_case{"LDAP 1.2.3.4", "unknown.example.com", true},
          domain_case{"HTTP 1.2.3.4", "pbx.example.com", true}, domain_case{"HTTP 1.2.3.4", "sys.example.com", true}}) {
        tls s;
        setup_server(s);
        s.set_log_prefix(str(c.prefix));
        str names = *c.name ? server_name_extension({str(c.name)}) : str();
        s.receive(record_bytes(tls_handshake, hex_bytes("0301"), client_hello_message("0303", {0x002F}, names)));
        str out = s.send(str());
        EXPECT_EQ(!out.empty(), c.answered) << c.prefix << " " << c.name;
        EXPECT_EQ(s.input_closed, !c.answered) << c.prefix << " " << c.name;
    }
}

// ---- Session ids and resumption ----

TEST_F(tls_hello, session_ids) {
    // Without resumption the Server Hello carries an empty id.
    EXPECT_TRUE(
        read_server_hello(answer(client_hello_message("0303", {0x002F}, str(), seeded_bytes(32, 4)))[0].fragment)
            .session_id.empty());
    // With it, an unknown id is replaced by 32 new bytes and a full handshake.
    tls s;
    setup_server(s);
    s.set_session_resumption(true);
    str unknown = seeded_bytes(32, 4);
    s.receive(record_bytes(tls_handshake, hex_bytes("0301"), client_hello_message("0303", {0x002F}, str(), unknown)));
    std::vector<tls_record_view> out = split_records(s.send(str()));
    server_hello_view hello = read_server_hello(out[0].fragment);
    EXPECT_EQ(hello.session_id.length(), 32);
    EXPECT_NE(hello.session_id, unknown);
    EXPECT_EQ(out.size(), 3u);  // Server Hello, Certificate, Server Hello Done
}

// A cached id is answered with Server Hello, Change Cipher Spec and
// Finished, and no Certificate; only with a suite the client offers again.
TEST_F(tls_hello, cached_session_is_resumed) {
    str id = seeded_bytes(32, 8);
    tls_cache_store(id, tls_suite_bytes(0x002F), str(static_cast<unsigned char>(3), 48), str(), hex_bytes("0303"));
    ASSERT_EQ(tls::session_count(), 1);
    tls s;
    setup_server(s);
    s.set_session_resumption(true);
    s.receive(
        record_bytes(tls_handshake, hex_bytes("0301"), client_hello_message("0303", {0x0035, 0x002F}, str(), id)));
    std::vector<tls_record_view> out = split_records(s.send(str()));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(read_server_hello(out[0].fragment).session_id, id);
    EXPECT_EQ(read_server_hello(out[0].fragment).suite, 0x002F);
    EXPECT_EQ(out[1].type, tls_change_cipher_spec);
    EXPECT_EQ(out[2].type, tls_handshake);
    EXPECT_TRUE(s.resumed);

    tls other;
    setup_server(other);
    other.set_session_resumption(true);
    other.receive(record_bytes(tls_handshake, hex_bytes("0301"), client_hello_message("0303", {0x0035}, str(), id)));
    EXPECT_FALSE(other.resumed);
    EXPECT_EQ(read_server_hello(split_records(other.send(str()))[0].fragment).suite, 0x0035);
}

// ---- Secure renegotiation (RFC 5746) ----

TEST_F(tls_hello, renegotiation_info_in_the_first_hello) {
    // The signalling suite alone is answered with an empty renegotiation_info.
    server_hello_view hello =
        read_server_hello(answer(client_hello_message("0303", {0x002F, 0x00FF}, str()))[0].fragment);
    EXPECT_EQ(hello.extensions, hex_bytes("ff01000100"));
    // A value in a first hello is refused.
    tls s;
    setup_server(s);
    log_capture capture(log_category::tls, 6);
    s.receive(record_bytes(tls_handshake, hex_bytes("0301"),
                           client_hello_message("0303", {0x002F}, renegotiation_extension(str("x")))));
    EXPECT_TRUE(s.failed);
    EXPECT_NE(capture.text().find("Secure renegotiation negotiation failed"), std::string::npos);
}

// A Client Hello after the handshake: with the right client verify data it
// is refused by the warning no_renegotiation and the session goes on; with
// wrong data, without any, or with the signalling suite it ends the session
// with handshake_failure.
TEST_F(tls_hello, renegotiation_is_checked_and_refused) {
    struct renegotiation_case {
        const char* name;
        int info;  // 0 none, 1 right, 2 wrong
        bool scsv;
        const char* log;
        bool survives;
    };
    for (const renegotiation_case& c :
         {renegotiation_case{"right", 1, false, "Renegotiation refused", true},
          renegotiation_case{"wrong", 2, false, "Secure renegotiation failed", false},
          renegotiation_case{"missing", 0, false, "Secure renegotiation missing", false},
          renegotiation_case{"scsv", 1, true, "Reject EMPTY_RENEGOTIATION_INFO_SCSV", false}}) {
        tls_pair p;
        ASSERT_TRUE(p.handshake());
        ASSERT_TRUE(p.server.secure_renegotiation);
        str info = c.info == 1 ? p.server.peer_verify_data : str("0123456789ab");
        std::vector<int> suites{0x002F};
        if (c.scsv) suites.push_back(0x00FF);
        p.client.encrypt_record(tls_handshake,
                                client_hello_message("0303", suites, c.info ? renegotiation_extension(info) : str()));
        log_capture capture(log_category::tls, 9);
        p.server.receive(p.client.send(str()));
        EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << "\n" << capture.text();
        EXPECT_EQ(p.server.failed, !c.survives) << c.name;
        p.client.receive(p.server.send(str()));
        if (c.survives) {
            EXPECT_NE(capture.text().find("Alert Warning (1): No renegotiation (100)"), std::string::npos)
                << capture.text();
            EXPECT_EQ(p.server.receive(p.client.send(str("still here"))), str("still here"));
        } else {
            EXPECT_NE(capture.text().find("Alert Fatal (2): Handshake failure (40)"), std::string::npos)
                << capture.text();
        }
    }
}

// ---- Alerts ----

TEST_F(tls_hello, close_notify_is_answered_once) {
    tls_pair p;
    ASSERT_TRUE(p.handshake());
    p.client.send_alert(0, tls_warning);
    p.server.receive(p.client.send(str()));
    std::vector<tls_record_view> answer = split_records(p.server.send(str()));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].type, tls_alert);
    EXPECT_TRUE(p.server.input_closed);
    // The peer's second close-notify is not taken any more.
    p.client.send_alert(0, tls_warning);
    p.server.receive(p.client.send(str()));
    EXPECT_TRUE(p.server.send(str()).empty());
    // Nothing is sent after the close-notify.
    EXPECT_TRUE(p.server.send(str("late")).empty());
}

TEST_F(tls_hello, alerts_received) {
    log_capture capture(log_category::tls, 9);
    struct alert_case {
        const char* content;
        const char* log;
        bool closes;
    };
    for (const alert_case& c :
         {alert_case{"0164", "Alert Warning (1): No renegotiation (100)", false},
          alert_case{"0328", "Alert Unknown level (3): Handshake failure (40)", true},
          alert_case{"02c8", "Alert Fatal (2): Unknown (200)", true}, alert_case{"01", "", false}}) {
        str id = seeded_bytes(32, 6);
        tls_cache_store(id, tls_suite_bytes(0x002F), str(static_cast<unsigned char>(3), 48), str(), hex_bytes("0303"));
        tls s;
        s.session_id = id;
        s.receive(record_bytes(tls_alert, hex_bytes("0303"), hex_bytes(c.content)));
        if (*c.log) {
            EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.log << capture.text();
        }
        EXPECT_EQ(s.input_closed, c.closes) << c.content;
        EXPECT_EQ(tls_cache_find(id) == nullptr, c.closes) << c.content;
        EXPECT_FALSE(s.failed);
        tls::session_cache_clear();
    }
}

// An alert sent before any version is known carries 03 03.
TEST_F(tls_hello, alert_before_a_version) {
    tls s;
    s.send_alert(40, tls_fatal);
    std::vector<tls_record_view> out = split_records(s.send(str()));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].version, hex_bytes("0303"));
    EXPECT_TRUE(s.failed);
}

// ---- Session cache ----

TEST_F(tls_hello, cache_is_bounded_and_extended) {
    for (int i = 0; i < tls_session_cache_limit + 5; ++i)
        tls_cache_store(seeded_bytes(32, static_cast<unsigned>(i)), tls_suite_bytes(0x002F), str(), str(),
                        hex_bytes("0303"));
    EXPECT_EQ(tls::session_count(), tls_session_cache_limit);

    str id = seeded_bytes(32, 99999);
    tls_cache_store(id, tls_suite_bytes(0x002F), str(), str(), hex_bytes("0303"));
    tls s;
    s.session_id = id;
    tls_test_settings()[setting_tls_session_duration] = "0";
    s.extend_session();
    EXPECT_EQ(tls_cache_find(id)->lifetime, 3600);
    tls_test_settings()[setting_tls_session_duration] = "86400";
    s.extend_session();
    EXPECT_EQ(tls_cache_find(id)->lifetime, 86400);
    tls::session_delete(id);
    EXPECT_EQ(tls_cache_find(id), nullptr);
}

// A full handshake of a resumable session is cached when it completes.
TEST_F(tls_hello, completed_handshake_is_cached) {
    tls_pair p;
    p.server.set_session_resumption(true);
    ASSERT_TRUE(p.handshake());
    ASSERT_EQ(p.server.session_id.length(), 32);
    tls_cached_session* entry = tls_cache_find(p.server.session_id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->cipher_suite, p.server.cipher_suite);
    EXPECT_EQ(entry->master_secret, p.client.master_secret);
    EXPECT_TRUE(entry->expiry.is_armed());
}

// ---- Settings and log ----

TEST_F(tls_hello, version_tokens) {
    struct token_case {
        const char* text;
        int tls_value;
        int dtls_value;
    };
    for (const token_case& c : {token_case{"tls10", 0x0301, 0xFEFF}, token_case{"tls11", 0x0302, 0xFEFE},
                                token_case{"tls12", 0x0303, 0xFEFD}, token_case{"tls13", 0x0304, -1},
                                token_case{"max", -1, -1}, token_case{"", -1, -1}, token_case{"TLS12", -1, -1}}) {
        EXPECT_EQ(tls_version_token(str(c.text), -1), c.tls_value) << c.text;
        EXPECT_EQ(dtls_version_token(str(c.text), -1), c.dtls_value) << c.text;
    }
    tls s;
    s.set_parameters(str("tls12"), str("tls13"), str("x"), str("max"), str("tls12"), str("tls13"), str("True"),
                     str("keys.log"));
    EXPECT_EQ(s.client_min_version, 0x0303);
    EXPECT_EQ(s.client_max_version, 0x0304);
    EXPECT_EQ(s.server_min_version, 0x0301);
    EXPECT_EQ(s.dtls_min_version, 0xFEFD);
    EXPECT_EQ(s.dtls_max_version, 0xFEFD);
    EXPECT_FALSE(s.rc4_allowed);
    EXPECT_EQ(s.key_log_file, str("keys.log"));
}

// Values of up to eight bytes are logged whole; longer ones by their first
// and last four bytes; secrets by their length only.
TEST_F(tls_hello, logged_values) {
    log_capture capture(log_category::tls, 9);
    tls s;
    s.set_log_prefix(str("P"));
    s.log_value("Eight", hex_bytes("0102030405060708"));
    s.log_value("Nine", hex_bytes("0a0b0c0d0e0f101112"));
    s.log_secret("Master Secret", str(static_cast<unsigned char>(0x42), 48));
    std::string log = capture.text();
    EXPECT_NE(log.find("P: Eight(0102030405060708)"), std::string::npos) << log;
    EXPECT_NE(log.find("P: Nine(0A0B0C0D..0F101112)"), std::string::npos) << log;
    EXPECT_NE(log.find("P: Master Secret(48 bytes)"), std::string::npos) << log;
}

// No secret reaches the log, whatever the level.
TEST_F(tls_hello, handshake_logs_no_secret) {
    log_capture capture(log_category::tls, 9);
    tls_pair p;
    ASSERT_TRUE(p.handshake());
    std::string log = capture.text();
    EXPECT_NE(log.find("Master Secret(48 bytes)"), std::string::npos) << log;
    for (const str& secret : {p.client.master_secret, p.client.client_mac_secret, p.client.server_mac_secret}) {
        if (secret.empty()) continue;
        for (bool upper : {false, true}) {
            EXPECT_EQ(log.find(to_std(hex_encode(secret.left(4), upper))), std::string::npos) << log;
        }
    }
}

// The key log: one NSS line per full handshake in a file readable by its
// owner only, and the datagram when a sender is installed.
TEST_F(tls_hello, key_log_file_and_datagram) {
    tls_services services;
    services.read_setting = read_tls_test_setting;
    services.send_key_log = record_datagram;
    tls_services_to_install() = services;
    tls_pair p;
    p.server.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"),
                            str("logs/keys.log"));
    ASSERT_TRUE(p.handshake());
    std::string line = read_file("logs/keys.log");
    EXPECT_EQ(line.size(), 13u + 1 + 64 + 1 + 96 + 1);
    EXPECT_EQ(line, "CLIENT_RANDOM " + to_std(hex_encode(p.client.client_random, true)) + " " +
                        to_std(hex_encode(p.client.master_secret, true)) + "\n");
    struct stat st {};
    ASSERT_EQ(stat("logs/keys.log", &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(datagrams().size(), 2u);  // both sides of the pair log
    EXPECT_EQ(datagrams()[0], "{\"cipher\":\"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\",\"sessionid\":\"" +
                                  to_std(hex_encode(p.client.client_random, true)) + "\",\"mastersecret\":\"" +
                                  to_std(hex_encode(p.client.master_secret, true)) + "\"}");
}

// Without a file name and a sender nothing is written.
TEST_F(tls_hello, no_key_log_without_its_setting) {
    tls_pair p;
    ASSERT_TRUE(p.handshake());
    EXPECT_TRUE(datagrams().empty());
    EXPECT_TRUE(read_file("keys.log").empty());
}

}  // namespace
