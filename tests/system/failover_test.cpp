// The failover monitor's configuration file, JSON form, schedule on the hand
// clock and its check-result state machine (up to the verification; the
// take-over with the database is tested in tests/app).
#include "system/failover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "core/file.h"
#include "system/process.h"

namespace {

std::string fo_text(const str& s) { return std::string(s.view()); }

struct failover_case : testing::Test {
    void SetUp() override {
        use_hand_clock();
        reset_failover_for_test();
        remove_file(str(failover_file_name), true);
    }
    void TearDown() override { reset_failover_for_test(); }
};

}  // namespace

// Without a file: the initial values, state "starting", no polling.
TEST_F(failover_case, initial_json_and_no_file) {
    failover_load();
    EXPECT_EQ(
        fo_text(failover_get_json()),
        "{\"interval\":0,\"failures\":5,\"primary\":\"\",\"validate\":\"\",\"actionurl\":{},\"state\":\"starting\"}");
    EXPECT_FALSE(failover_monitoring());
    EXPECT_FALSE(failover_standby_guard());
    EXPECT_FALSE(failover_settings().poll_timer.is_armed());
}

// The file's values, missing Interval/Failures read as 0, missing strings
// kept; the poll timer armed Interval seconds ahead.
TEST_F(failover_case, file_load_and_schedule) {
    log_capture log(log_category::general, 9);
    write_file(str("<?xml version=\"1.0\"?>\n<!-- c --><Anything><Interval>30</Interval><Failures>3</Failures>"
                   "<Primary>http://a/&amp;x</Primary><Validate>http://b/</Validate>"
                   "<ActionUrl>{&quot;url&quot;:&quot;u&quot;}</ActionUrl></Anything>"),
               str(failover_file_name));
    uint64_t before = clock_ns();
    failover_load();
    EXPECT_NE(log.text().find("Check failover every 30s"), std::string::npos) << log.text();
    EXPECT_EQ(fo_text(failover_settings().primary), "http://a/&x");
    EXPECT_EQ(fo_text(failover_settings().action_url), "{\"url\":\"u\"}");
    EXPECT_TRUE(failover_standby_guard());
    EXPECT_EQ(failover_settings().poll_timer.due(), before + s_to_ns(30));
    write_file(str("<Failover><Primary>p</Primary></Failover>"), str(failover_file_name));
    failover_load();
    EXPECT_EQ(failover_settings().interval, 0);
    EXPECT_EQ(failover_settings().failures, 0);
    EXPECT_EQ(fo_text(failover_settings().validate), "http://b/");
    EXPECT_FALSE(failover_settings().poll_timer.is_armed());
    EXPECT_NE(log.text().find("Clear failover checking"), std::string::npos);
    // An empty file changes nothing but the state.
    failover_settings().state = failover_state::failover;
    write_file(str(), str(failover_file_name));
    failover_load();
    EXPECT_EQ(failover_settings().state, failover_state::starting);
    EXPECT_EQ(fo_text(failover_settings().primary), "p");
}

// The save writes the template with XML escaping; load reads it back.
TEST_F(failover_case, save_writes_the_template) {
    failover_settings().interval = 2;
    failover_settings().failures = 3;
    failover_settings().primary = str("http://127.0.0.1:1/?a=1&b=<2>");
    failover_settings().action_url = str("{\"url\":\"x\"}");
    failover_save();
    EXPECT_EQ(fo_text(read_file(str(failover_file_name), true)),
              "<?xml version=\"1.0\"?>\n<Failover>\n  <Interval>2</Interval>\n  <Failures>3</Failures>\n"
              "  <Primary>http://127.0.0.1:1/?a=1&amp;b=&lt;2&gt;</Primary>\n  <Validate></Validate>\n"
              "  <ActionUrl>{&quot;url&quot;:&quot;x&quot;}</ActionUrl>\n</Failover>\n");
    reset_failover_for_test();
    failover_load();
    EXPECT_EQ(fo_text(failover_settings().primary), "http://127.0.0.1:1/?a=1&b=<2>");
    EXPECT_EQ(fo_text(failover_settings().action_url), "{\"url\":\"x\"}");
    EXPECT_EQ(failover_settings().failures, 3);
}

// Members apply only as strings (interval) or an object (actionurl); any
// text still rewrites the file and re-arms or clears the timer.
TEST_F(failover_case, set_json_cases) {
    struct {
        const char* json;
        int32_t interval;
        const char* actionurl;
        bool armed;
    } cases[] = {
        {"{\"interval\":30}", 0, "{}", false},
        {"{\"interval\":\"30\",\"failures\":\"2\"}", 30, "{}", true},
        {"{\"actionurl\":{\"url\":\"http://x/\",\"method\":7,\"a\":\"b\"}}", 30,
         "{\"a\":\"b\",\"method\":\"\",\"url\":\"http://x/\"}", true},
        {"{\"actionurl\":\"not an object\"}", 30, "{\"a\":\"b\",\"method\":\"\",\"url\":\"http://x/\"}", true},
        {"not json", 30, "{\"a\":\"b\",\"method\":\"\",\"url\":\"http://x/\"}", true},
        {"{\"interval\":\"0\"}", 0, "{\"a\":\"b\",\"method\":\"\",\"url\":\"http://x/\"}", false},
    };
    for (auto& c : cases) {
        remove_file(str(failover_file_name), true);
        failover_set_json(str(c.json));
        EXPECT_EQ(failover_settings().interval, c.interval) << c.json;
        EXPECT_EQ(fo_text(failover_settings().action_url), c.actionurl) << c.json;
        EXPECT_EQ(failover_settings().poll_timer.is_armed(), c.armed) << c.json;
        EXPECT_TRUE(file_exists(str(failover_file_name))) << c.json;
        EXPECT_EQ(failover_settings().state, failover_state::starting) << c.json;
    }
}

// The state machine: failed checks (408, 500) count up to Failures and start
// the verification; any other status resets the counter; a failed
// reference check returns to waiting.
TEST_F(failover_case, check_results) {
    log_capture log(log_category::general, 9);
    failover_settings().interval = 30;
    failover_settings().failures = 3;
    struct step {
        int32_t status;
        failover_state state;
        int32_t counter;
        const char* message;
    } steps[] = {
        {200, failover_state::waiting, 0, "Primary server is available, starting to monitor"},
        {404, failover_state::waiting, 0, nullptr},
        {408, failover_state::waiting, 1, "Primary host check failed 1/3"},
        {408, failover_state::waiting, 2, "Primary host check failed 2/3"},
        {503, failover_state::waiting, 0, nullptr},
        {500, failover_state::waiting, 1, "Primary host check failed 1/3"},
        {408, failover_state::waiting, 2, "Primary host check failed 2/3"},
        {408, failover_state::verifying, 3, "Primary host check failed, starting to verify with reference server"},
        {500, failover_state::waiting, 0, "Reference host check failed, no failover action triggered"},
    };
    for (const step& s : steps) {
        clear_log();
        failover_check_result(s.status);
        EXPECT_EQ(failover_settings().state, s.state) << s.status;
        EXPECT_EQ(failover_settings().failure_counter, s.counter) << s.status;
        if (s.message)
            EXPECT_NE(log.text().find(s.message), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text(), "") << s.status;
    }
    // Late answers after the take-over change nothing.
    failover_settings().state = failover_state::failover;
    for (int32_t status : {408, 500, 200}) failover_check_result(status);
    EXPECT_EQ(failover_settings().state, failover_state::failover);
    // Failures at 0 or 1: the first failed check already verifies.
    for (int32_t failures : {0, 1}) {
        failover_settings().state = failover_state::waiting;
        failover_settings().failure_counter = 0;
        failover_settings().failures = failures;
        failover_check_result(408);
        EXPECT_EQ(failover_settings().state, failover_state::verifying) << failures;
    }
}

// The poll asks nothing in state failover, but keeps its timer.
TEST_F(failover_case, poll_in_failover_only_rearms) {
    log_capture log(log_category::general, 9);
    failover_settings().interval = 2;
    failover_settings().state = failover_state::failover;
    failover_schedule();
    run_clock_s(http_thread_queue, 2);
    EXPECT_NE(log.text().find("Check failover"), std::string::npos);
    EXPECT_TRUE(failover_settings().poll_timer.is_armed());
    EXPECT_FALSE(failover_not_taken_over());
    EXPECT_FALSE(failover_standby_guard());
}

// Only a status line from the host is reachable: the client's own failures
// (no address 404, certificate 503, time-out 408, no answer 500, 0) are not.
TEST_F(failover_case, answers_from_the_host) {
    http_header_list some(str("Content-Length"), str("0"));
    struct {
        int32_t status;
        bool with_headers;
        bool from_host;
    } cases[] = {
        {0, false, false},   {404, false, false}, {503, false, false}, {408, false, false},
        {500, false, false}, {404, true, true},   {503, true, true},   {200, false, true},
        {302, true, true},   {408, true, true},   {99, true, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(failover_answer_from_host(c.status, str(), c.with_headers ? some : http_header_list()), c.from_host)
            << c.status << " " << c.with_headers;
}
