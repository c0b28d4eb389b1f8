// A trunk registers with Kamailio as its provider's registrar (registrar,
// usrloc, auth and auth_db over db_text, tm, sl), on the loopback of the
// test's own network namespace.  The trunk is a row of table "trunks" that
// start-up hands to the server half; deleting the row removes the server
// half's trunk.  The server timers run on the hand clock; Kamailio logs
// every REGISTER it receives, so the test counts them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../kamailio_registrar.h"
#include "../log_capture.h"
#include "trunk_interop_case.h"
#include "trunks/trunk_creation.h"
#include "trunks/trunk_setup.h"

namespace {

// The provider's route: every REGISTER is logged, challenged and saved.
const char* const kamailio_route = R"(request_route {
    if (!is_method("REGISTER")) {
        sl_send_reply("405", "Method Not Allowed");
        exit;
    }
    xlog("L_ERR", "REGISTER seen cseq $cs\n");
    if (!auth_check("$fd", "subscriber", "1")) {
        auth_challenge("$fd", "0");
        exit;
    }
    consume_credentials();
    if (!save("location")) sl_reply_error();
    exit;
}
)";

class trunk_kamailio_interop : public trunk_interop_case {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_halves("127.0.0.1", 32));
        if (IsSkipped()) return;
        pbxsrv_flush();
        serve_also = server_timers;
        ASSERT_NO_FATAL_FAILURE(start_kamailio());
    }
    void TearDown() override {
        if (kamailio_pid > 0) {
            kill(kamailio_pid, SIGTERM);
            waitpid(kamailio_pid, nullptr, 0);
        }
        if (kamailio) pclose(kamailio);
        trunk_interop_case::TearDown();
    }

    void start_kamailio() {
        ASSERT_EQ(system("mkdir -p kamailio/db"), 0);
        write_text("kamailio/db/version", "table_name(string) table_version(int) \nsubscriber:7\nlocation:9\n");
        write_text("kamailio/db/subscriber",
                   "id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n"
                   "1:acct:127.0.0.1:pw:x:x\n");
        port = claimed_loopback_port();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        const std::string dir = std::string(cwd) + "/kamailio";
        write_text("kamailio/kamailio.cfg",
                   kamailio_registrar_config(port, dir + "/db", kamailio_route));
        const std::string command = "sh -c 'echo $$; exec kamailio -DD -E -f " + dir + "/kamailio.cfg -Y " + dir +
                                    " -w " + dir + " -m 32 -M 8 2>" + dir + "/kamailio.log'";
        kamailio = popen(command.c_str(), "r");
        ASSERT_NE(kamailio, nullptr);
        char line[32] = {};
        ASSERT_NE(fgets(line, sizeof line, kamailio), nullptr);
        kamailio_pid = atoi(line);
        ASSERT_TRUE(serve_until_udp_bound(port)) << "kamailio did not start: " << kamailio_log();
    }
    static std::string kamailio_log() {
        std::ifstream in("kamailio/kamailio.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The REGISTER requests Kamailio received.
    static int registers_seen() {
        const std::string log = kamailio_log();
        int n = 0;
        for (size_t at = log.find("REGISTER seen"); at != std::string::npos; at = log.find("REGISTER seen", at + 1))
            ++n;
        return n;
    }

    // The trunk's row, handed over by start-up.
    void add_trunk(const char* password) {
        db_table& trunks = memory_table(table_id::trunks);
        row = trunks.new_row(false);
        const std::pair<const char*, std::string> cells[] = {
            {"name", "carrier"},
            {"type", "register"},
            {"reg_account", "acct"},
            {"reg_registrar", "127.0.0.1:" + std::to_string(port)},
            {"reg_pass", password},
            {"fraction", "128"},
            {"minimum", "10"},
            {"expires", "3600"},
        };
        for (const auto& [name, value] : cells) trunks.set(row, str(name), str(value.c_str()), db_write::none);
        init_trunks();
        pbxsrv_flush();
    }
    // Serves until the row's status reads `status`.
    void serve_until_status(const char* status) {
        for (int i = 0; i < 3000 && column("status") != status; ++i) serve_pass();
    }

    FILE* kamailio = nullptr;
    pid_t kamailio_pid = 0;
    int port = 0;
};

}  // namespace

// The 401 is answered with the trunk's user and password, the 200's grant
// of 3600 s with fraction 128 gives a refresh after 1800 s, which reaches
// Kamailio then and not before; deleting the row stops the refreshes.
TEST_F(trunk_kamailio_interop, registers_with_digest_refreshes_and_stops_when_the_row_is_deleted) {
    add_trunk("pw");
    serve_until_status("200 OK");
    EXPECT_EQ(column("status"), "200 OK") << kamailio_log();
    EXPECT_EQ(column("minor"), "1800 s");
    EXPECT_EQ(refresh_in(), 1800);
    EXPECT_EQ(registers_seen(), 2) << "the REGISTER and its answer to the challenge";

    srv_run_mutex.lock("trunk_kamailio_interop", 3);
    run_clock_s(sip_thread_queue, 1799);
    srv_run_mutex.unlock("trunk_kamailio_interop", 3);
    for (int i = 0; i < 20; ++i) serve_pass();
    EXPECT_EQ(registers_seen(), 2) << "no refresh before its time";
    advance_clock_s(1);
    for (int i = 0; i < 3000 && refresh_in() != 1800; ++i) serve_pass();
    EXPECT_EQ(refresh_in(), 1800) << "the refresh's 200 armed the next one";
    const int before_delete = registers_seen();
    EXPECT_GE(before_delete, 3);

    memory_table(table_id::trunks).delete_row(row);
    pbxsrv_flush();
    for (int i = 0; i < 100 && refresh_in() != -1; ++i) serve_pass();
    EXPECT_EQ(refresh_in(), -1) << "the server half's trunk is gone";
    srv_run_mutex.lock("trunk_kamailio_interop", 4);
    run_clock_s(sip_thread_queue, 3700);
    srv_run_mutex.unlock("trunk_kamailio_interop", 4);
    for (int i = 0; i < 50; ++i) serve_pass();
    EXPECT_EQ(registers_seen(), before_delete) << "Kamailio sees no further REGISTER";
}

// A trunk made through the administration's writer: its one save hands it
// to the server half with one set-up command, it registers, and deleting it
// through the same writers stops the refreshes at Kamailio.
TEST_F(trunk_kamailio_interop, a_created_trunk_registers_and_its_deletion_stops_the_refreshes) {
    memory_table(table_id::domains).set(1, str("name"), str("127.0.0.1"), db_write::none);
    init_trunks();
    pbxsrv_flush();
    std::map<str, str> session{{str("domain"), str("1")}};
    const std::string registrar = "127.0.0.1:" + std::to_string(port);
    std::map<str, str> form{{str("name"), str(" carrier ")},    {str("type"), str("register")},
                            {str("reg_account"), str("acct")}, {str("reg_registrar"), str(registrar.c_str())},
                            {str("reg_pass"), str("pw")},      {str("fraction"), str("128")},
                            {str("minimum"), str("10")},       {str("expires"), str("3600")}};
    const int queued = pbxsrv_queue_size();
    create_trunk(session, form);
    EXPECT_EQ(pbxsrv_queue_size(), queued + 1) << "one set-up command for the whole trunk";
    row = form[str("trunk")].to_int();
    ASSERT_GT(row, 0);
    EXPECT_EQ(column("name"), "carrier");
    pbxsrv_flush();
    serve_until_status("200 OK");
    EXPECT_EQ(column("status"), "200 OK") << kamailio_log();
    EXPECT_EQ(refresh_in(), 1800);
    EXPECT_EQ(registers_seen(), 2) << "one registration: the REGISTER and its answer to the challenge";
    EXPECT_NE(memory_table(table_id::dial_plan_entry).find(str("trunk"), str(row, 0)), 0);

    delete_trunk(nullptr, row);
    pbxsrv_flush();
    for (int i = 0; i < 100 && refresh_in() != -1; ++i) serve_pass();
    EXPECT_EQ(refresh_in(), -1) << "the server half's trunk is gone";
    EXPECT_EQ(memory_table(table_id::dial_plan_entry).find(str("trunk"), str(row, 0)), 0);
    const int seen = registers_seen();
    srv_run_mutex.lock("trunk_kamailio_interop", 5);
    run_clock_s(sip_thread_queue, 3700);
    srv_run_mutex.unlock("trunk_kamailio_interop", 5);
    for (int i = 0; i < 50; ++i) serve_pass();
    EXPECT_EQ(registers_seen(), seen) << "Kamailio sees no further REGISTER";
}

// A wrong password: Kamailio challenges the answer again, and the trunk
// reports the refusal and retries after 60 s.
TEST_F(trunk_kamailio_interop, a_wrong_password_is_refused_and_retried_after_60_seconds) {
    log_capture log(log_category::trunk, 5);
    add_trunk("wrong");
    serve_until_status("401 Unauthorized");
    EXPECT_EQ(column("status"), "401 Unauthorized") << kamailio_log();
    EXPECT_EQ(column("minor"), "Registration failed, retry after 60 seconds");
    EXPECT_EQ(refresh_in(), 60);
    EXPECT_NE(log.text().find("Registration on trunk " + std::to_string(row) +
                              " (carrier) failed with code 401. Retry in 60 seconds"),
              std::string::npos)
        << log.text();
    const int seen = registers_seen();
    advance_clock_s(60);
    for (int i = 0; i < 3000 && registers_seen() == seen; ++i) serve_pass();
    EXPECT_GT(registers_seen(), seen) << "the retry reaches Kamailio";
}
