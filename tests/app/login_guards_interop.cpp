// The guards of the web logins against the server program, with curl on
// loopback: what counts towards the automatic blacklisting of an address
// (wrong passwords, and only those), a challenge proof that can be used
// once and only near the server's time, and the size of a request body
// that a caller may send.  The blacklisting period is a minute here, so that
// the counts do not depend on the pace of the machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <string>

#include "guard_server.h"

namespace {

const char* const long_period = "<blacklist_period>60000</blacklist_period>";

class login_guards : public guard_server {
protected:
    // The resident memory of the server, in KiB; 0 when it cannot be read.
    long resident_kib() const {
        std::string status = case_file_text("/proc/" + std::to_string(server.pid) + "/status");
        size_t at = status.find("VmRSS:");
        return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
    }
    // The answer of the challenge form of the login for extension 40.
    std::string challenge_login(const std::string& nonce, long time, long validity) {
        const std::string name = "40@pbx.example", t = std::to_string(time), v = std::to_string(validity);
        return post("", "/rest/system/session",
                    "{\"name\":\"auth\",\"value\":\"" + name + " " + password_proof(name + "web40" + nonce + t + v) +
                        " true " + nonce + " " + t + " " + v + "\"}");
    }
};

// Eight wrong passwords for 40, then a correct login as 41, over and over:
// the correct logins forgive nothing of 40's, so the tenth wrong password
// blacklists the address (10 attempts of the default blacklist_attempts),
// and the next request is not served.
TEST_F(login_guards, a_correct_login_forgives_the_wrong_passwords_of_other_accounts_nothing) {
    ASSERT_TRUE(start(nullptr, long_period)) << logs();
    int wrong = 0;
    bool refused = false;
    for (int round = 0; round < 6 && !refused; ++round) {
        for (int i = 0; i < 8 && !refused; ++i) {
            std::string status;
            std::string answer = login_answer("40@pbx.example", "guess" + std::to_string(wrong), &status);
            refused = status == "000";
            if (refused) break;
            EXPECT_EQ(answer, "\"\"");
            ++wrong;
        }
        std::string status;
        if (!refused) login_answer("41@pbx.example", "web41", &status);
        refused = refused || status == "000";
    }
    EXPECT_TRUE(refused) << wrong << " wrong passwords were answered" << logs();
    EXPECT_EQ(wrong, 10);
    EXPECT_EQ(server.log_count_within("The IP address 127.0.0.1 has been blacklisted", 10, 1), 1) << logs();
}

// A proof of the challenge form (name, web password, nonce, time and
// validity) logs in once: a second use of its nonce is refused, and so is a
// time far from the server's clock whatever validity the client claims.
TEST_F(login_guards, a_challenge_proof_logs_in_once_and_only_near_the_servers_time) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const long now = static_cast<long>(std::time(nullptr));
    const long ten_years = 315360000;
    EXPECT_EQ(challenge_login("n-once", now, ten_years).size(), 22u) << logs();
    EXPECT_EQ(challenge_login("n-once", now, ten_years), "\"\"") << "replayed";
    EXPECT_EQ(challenge_login("n-once", now, ten_years), "\"\"") << "replayed";
    EXPECT_EQ(challenge_login("n-old", now - 3600, ten_years), "\"\"") << "an hour old";
    EXPECT_EQ(challenge_login("n-ahead", now + 3600, 60), "\"\"") << "an hour ahead";
    EXPECT_EQ(challenge_login("n-fresh", now, 60).size(), 22u) << logs();
}

// A user who opens, one connection after the other, a hundred resources
// it may not see (403) or that do not exist (404) tried no password: the
// address stays served.
TEST_F(login_guards, refused_requests_of_a_session_are_no_failed_logins) {
    ASSERT_TRUE(start(nullptr, long_period)) << logs();
    const std::string id = login("40@pbx.example", "web40");
    ASSERT_FALSE(id.empty());
    std::string urls;
    for (int i = 0; i < 25; ++i)
        for (const char* path :
             {"/rest/domain/pbx.example/settings", "/rest/system/domains",
              "/rest/domain/pbx.example/account/41/user_settings", "/rest/domain/pbx.example/nothing"})
            urls += " 'http://127.0.0.1:" + std::to_string(http_port) + path + "'";
    std::string codes =
        run_command("curl -s --max-time 60 -H 'Connection: close' -b session=" + id + " -w '%{http_code}\\n'" + urls);
    EXPECT_EQ(text_count(codes, "403\n") + text_count(codes, "404\n"), 100) << codes << logs();
    std::string status;
    EXPECT_NE(get(id, "/rest/system/session", &status).find("\"type\":\"user\""), std::string::npos);
    EXPECT_EQ(status, "200");
    EXPECT_EQ(server.log_count("has been blacklisted"), 0) << logs();
}

// A body past the caller's limit is refused as soon as its Content-Length
// is read: 64 MiB announced without credentials get 413 before a byte of
// the body.  A caller with a session may send 12 MiB, and once that request
// is served the server's memory is back where it was.
TEST_F(login_guards, a_body_past_the_callers_limit_is_refused_at_its_length_and_memory_returns) {
    ASSERT_TRUE(start(nullptr)) << logs();
    const std::string head =
        "POST /rest/system/session HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nContent-Type: "
        "application/json\\r\\nContent-Length: 67108864\\r\\n\\r\\n";
    std::string answer = run_command("timeout 10 bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(http_port) +
                                     "; printf \"" + head + "\" >&3; timeout 5 head -c 12 <&3'");
    EXPECT_EQ(answer, "HTTP/1.1 413") << logs();

    const std::string id = login("40@pbx.example", "web40");
    ASSERT_FALSE(id.empty());
    const std::string big = server.dir + "/big.json";
    ASSERT_EQ(run_command("head -c 12582912 /dev/zero | tr '\\0' x > " + big + "; echo $?"), "0\n");
    std::string status;
    rest("-o /dev/null -H 'Content-Type: application/json' --data-binary @" + big, "/rest/system/session", &status);
    EXPECT_EQ(status, "413") << "no credentials";
    const long before = resident_kib();
    rest("-H 'Content-Type: application/json' --data-binary @" + big + " -b session=" + id, "/rest/system/session",
         &status);
    EXPECT_EQ(status, "200") << logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = resident_kib();
    EXPECT_GT(before, 0);
    EXPECT_LT(after - before, 6 * 1024) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
