// A trunk registers with a provider's registrar through both halves, on the
// loopback of the test's own network namespace: sipp plays the registrar,
// challenges with digest, grants an expiry, and receives the refresh on the
// trunk's one registration dialog.  The server timers run on the hand
// clock, so the refresh time is exact.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "channel/ctrl_posters.h"
#include "trunk_interop_case.h"
#include "sipp_messages.h"

namespace {

// An answer to the last REGISTER; `extra` are further header lines.
std::string reg_answer(const char* status, const std::string& extra) {
    return std::string("  <send><![CDATA[\nSIP/2.0 ") + status +
           "\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]\n[last_Call-ID:]\n[last_CSeq:]\n" + extra +
           "Content-Length: 0\n\n]]></send>\n";
}

// The registrar: a challenge, the answer checked against the password, 200
// granting 120 s to the Contact that came, then the refresh on the same
// Call-ID (sipp matches it to the same call) answered with 200 again.  A
// wrong answer gets 403 and the case fails on the trunk's status.
std::string challenging_registrar() {
    return sipp_scenario(
        "registrar",
           "  <recv request=\"REGISTER\">\n    <action><ereg regexp=\";line=[0-9a-f]{8}\" search_in=\"hdr\" "
           "header=\"Contact:\" check_it=\"true\" assign_to=\"line\"/></action>\n  </recv>\n" +
           reg_answer("401 Unauthorized",
                      "WWW-Authenticate: Digest realm=\"provider.example\", nonce=\"n0nce42\", algorithm=MD5\n") +
           "  <recv request=\"REGISTER\">\n    <action><verifyauth assign_to=\"authok\" username=\"acct\" password=\"pw\"/></action>\n  </recv>\n"
           "  <nop hide=\"true\" test=\"authok\" next=\"good\"/>\n" +
           reg_answer("403 Forbidden", "") + "  <nop hide=\"true\" next=\"end\"/>\n  <label id=\"good\"/>\n" +
           reg_answer("200 OK", "[last_Contact:];expires=120\n") +
           "  <recv request=\"REGISTER\" timeout=\"20000\"/>\n" + reg_answer("200 OK", "[last_Contact:];expires=120\n") +
           "  <label id=\"end\"/>\n  <Reference variables=\"line\"/>\n");
}

// A registrar that refuses: either a digest challenge whose answer it does
// not accept (challenged again, as a registrar does for a wrong password)
// or a plain 403; then it waits for the retry and refuses that too.
std::string refusing_registrar(bool challenge) {
    const std::string challenge_answer =
        reg_answer("401 Unauthorized", "WWW-Authenticate: Digest realm=\"provider.example\", nonce=\"n0nce42\"\n");
    std::string refusal = challenge ? challenge_answer + "  <recv request=\"REGISTER\"/>\n" + challenge_answer
                                    : reg_answer("403 Forbidden", "");
    return sipp_scenario("registrar", "  <recv request=\"REGISTER\"/>\n" + refusal +
                                          "  <recv request=\"REGISTER\" timeout=\"20000\"/>\n" +
                                          reg_answer("403 Forbidden", ""));
}

// A provider that watches an "options" trunk: each OPTIONS must carry the
// trunk's Allow and Accept and no Supported; each gets 200, and the second
// comes on the same Call-ID.
std::string options_peer() {
    const std::string checks =
        "    <action>\n"
        "      <ereg regexp=\"REGISTER, OPTIONS, INVITE, ACK, CANCEL, BYE, SUBSCRIBE, NOTIFY, PRACK, REFER, INFO, "
        "UPDATE\" search_in=\"hdr\" header=\"Allow:\" check_it=\"true\" assign_to=\"allow\"/>\n"
        "      <ereg regexp=\"application/sdp, application/simple-message-summary, message/sipfrag\" "
        "search_in=\"hdr\" header=\"Accept:\" check_it=\"true\" assign_to=\"accept\"/>\n"
        "      <ereg regexp=\"Supported:\" search_in=\"msg\" check_it_inverse=\"true\" assign_to=\"supported\"/>\n"
        "    </action>\n";
    return sipp_scenario("registrar", "  <recv request=\"OPTIONS\">\n" + checks + "  </recv>\n" +
           reg_answer("200 OK", "") + "  <recv request=\"OPTIONS\" timeout=\"20000\">\n" + checks + "  </recv>\n" +
           reg_answer("200 OK", "") + "  <Reference variables=\"allow,accept,supported\"/>\n");
}

class trunk_registration_interop : public trunk_interop_case {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_halves("127.0.0.1", 32));
        if (IsSkipped()) return;
        pbxsrv_flush();
        db_table& trunks = memory_table(table_id::trunks);
        row = trunks.new_row(false);
        serve_also = server_timers;
        trunks.set(row, str("name"), str("carrier"), db_write::none);
    }

    static void pass() { serve_pass(); }
    trunk_settings settings(int registrar_port) const {
        trunk_settings t;
        t.id = str(row, 0);
        t.name = str("carrier");
        t.type = str("register");
        t.reg_account = str("acct");
        t.reg_registrar = str("127.0.0.1:%d", format_arg_int(registrar_port));
        t.reg_pass = str("pw");
        t.fraction = str("128");
        t.minimum = str("10");
        t.expires = str("3600");
        return t;
    }

    // sipp as the registrar of the scenario, started and listening.
    FILE* start_registrar(const std::string& scenario, int registrar_port) {
        write_text("registrar.xml", scenario);
        FILE* registrar = popen(sipp("-sf registrar.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(registrar_port),
                                     20000, "registrar.errors")
                                    .c_str(),
                                "r");
        for (int i = 0; registrar && i < 500 && !udp_port_bound(registrar_port); ++i) pass();
        return registrar;
    }
    // Serves until sipp ends; expects it to have seen its whole scenario.
    void expect_registrar_done(FILE* registrar) {
        int status = -1;
        std::string out = serve_until_done(registrar, &status);
        EXPECT_EQ(std::atoi(out.c_str()), 0) << serve_while("head -c 3000 registrar.errors", &status);
    }
};

}  // namespace

// The digest challenge is answered with the trunk's credentials, the 200's
// grant of 120 s with fraction 128 gives a refresh after 60 s (status "200
// OK", minor "60 s"), and the refresh goes out on the same Call-ID exactly
// then.
TEST_F(trunk_registration_interop, registers_with_digest_and_refreshes_at_the_fraction_of_the_grant) {
    const int registrar_port = claimed_loopback_port();
    FILE* registrar = start_registrar(challenging_registrar(), registrar_port);
    ASSERT_NE(registrar, nullptr);
    ASSERT_TRUE(udp_port_bound(registrar_port)) << "sipp did not start";
    post_setup_trunk(settings(registrar_port));
    for (int i = 0; i < 2000 && column("minor").empty(); ++i) pass();
    EXPECT_EQ(column("status"), "200 OK");
    EXPECT_EQ(column("minor"), "60 s");
    EXPECT_EQ(refresh_in(), 60);

    srv_run_mutex.lock("trunk_registration_interop", 3);
    run_clock_s(sip_thread_queue, 59);
    srv_run_mutex.unlock("trunk_registration_interop", 3);
    EXPECT_EQ(refresh_in(), 1) << "no refresh before its time";
    advance_clock_s(1);
    expect_registrar_done(registrar);
    EXPECT_EQ(refresh_in(), 60) << "the second 200 armed the next refresh";
}

// A refused registration (a wrong password challenged again, a 403) is
// reported with the registrar's status and retried through a new
// discovery 60 s later, which the registrar sees as a new REGISTER.
TEST_F(trunk_registration_interop, a_refused_registration_is_reported_and_retried_after_60_seconds) {
    struct refusal_case {
        bool challenge;
        const char* password;
        const char* status;
    };
    for (const refusal_case& c : {refusal_case{true, "wrong", "401 Unauthorized"},
                                  refusal_case{false, "pw", "403 Forbidden"}}) {
        SCOPED_TRACE(c.status);
        const int registrar_port = claimed_loopback_port();
        FILE* registrar = start_registrar(refusing_registrar(c.challenge), registrar_port);
        ASSERT_NE(registrar, nullptr);
        ASSERT_TRUE(udp_port_bound(registrar_port)) << "sipp did not start";
        trunk_settings t = settings(registrar_port);
        t.reg_pass = str(c.password);
        post_setup_trunk(t);
        for (int i = 0; i < 2000 && column("status") != c.status; ++i) pass();
        EXPECT_EQ(column("status"), c.status);
        EXPECT_EQ(column("minor"), "Registration failed, retry after 60 seconds");
        EXPECT_EQ(refresh_in(), 60);
        advance_clock_s(60);
        expect_registrar_done(registrar);
        post_delete_trunk(t.id);
        memory_table(table_id::trunks).set(row, str("status"), str(), db_write::none);
        for (int i = 0; i < 100 && refresh_in() != -1; ++i) pass();
    }
}

// An outbound proxy with keepalive=stun;interval=25: after the successful
// registration a classic STUN binding request (no magic cookie, as tshark
// dissects it) goes to the registration's flow every 25 s, the first 25 s
// after the success.
TEST_F(trunk_registration_interop, stun_keep_alives_every_25_seconds_on_the_registration_flow) {
    const int registrar_port = claimed_loopback_port();
    sip_capture capture;
    ASSERT_TRUE(capture.start(registrar_port, claimed_loopback_port(), "stun"));
    FILE* registrar = start_registrar(sipp_scenario("registrar", "  <recv request=\"REGISTER\"/>\n" +
                                                                     reg_answer("200 OK", "[last_Contact:];expires=120\n")),
                                      registrar_port);
    ASSERT_NE(registrar, nullptr);
    trunk_settings t = settings(registrar_port);
    t.outbound_proxy = str("sip:127.0.0.1:%d;keepalive=stun;interval=25", format_arg_int(registrar_port));
    post_setup_trunk(t);
    expect_registrar_done(registrar);
    for (int i = 0; i < 2000 && column("minor").empty(); ++i) pass();
    EXPECT_EQ(column("status"), "200 OK");
    const std::string binding = "Message Type: Binding Request (0x0001)";
    srv_run_mutex.lock("trunk_registration_interop", 4);
    run_clock_s(sip_thread_queue, 24);
    srv_run_mutex.unlock("trunk_registration_interop", 4);
    srv_run_mutex.lock("trunk_registration_interop", 5);
    const trunk* kept = find_server_trunk(str(row, 0));
    EXPECT_EQ(kept ? seconds_until_timeout(kept->keepalive_timer) : -1, 1) << "none before 25 s";
    srv_run_mutex.unlock("trunk_registration_interop", 5);
    for (int round = 1; round <= 2; ++round) {
        srv_run_mutex.lock("trunk_registration_interop", 4);
        run_clock_s(sip_thread_queue, round == 1 ? 1 : 25);
        srv_run_mutex.unlock("trunk_registration_interop", 4);
        for (int i = 0; i < 20; ++i) pass();
        EXPECT_TRUE(capture.until(binding, round)) << round;
    }
    capture.stop();
    EXPECT_NE(capture.pdml.find("classicstun.att.type\" showname=\"Attribute Type: CHANGE-REQUEST (0x0003)\""),
              std::string::npos);
}

// Type "options": the trunk asks the provider with OPTIONS instead of
// registering, and with the grant of 60 s and no fraction asks again every
// 30 s, not before.
TEST_F(trunk_registration_interop, an_options_trunk_asks_every_30_seconds) {
    const int peer_port = claimed_loopback_port();
    FILE* peer = start_registrar(options_peer(), peer_port);
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(udp_port_bound(peer_port)) << "sipp did not start";
    trunk_settings t = settings(peer_port);
    t.type = str("options");
    t.fraction = str();
    post_setup_trunk(t);
    for (int i = 0; i < 2000 && column("status") != "200 OK"; ++i) pass();
    EXPECT_EQ(column("status"), "200 OK");
    EXPECT_EQ(refresh_in(), 30);

    srv_run_mutex.lock("trunk_registration_interop", 6);
    run_clock_s(sip_thread_queue, 29);
    srv_run_mutex.unlock("trunk_registration_interop", 6);
    EXPECT_EQ(refresh_in(), 1) << "no OPTIONS before its time";
    advance_clock_s(1);
    expect_registrar_done(peer);
    EXPECT_EQ(refresh_in(), 30) << "the second 200 armed the next OPTIONS";
}
