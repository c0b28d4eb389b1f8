// The keys a caller's phone sends as RFC 4733 events, as the caller's call
// history keeps them: linphone's console phone as 202 calls 201 (baresip,
// answering), keys 1, 2, 3 and # a second apart and hangs up.  A call port
// reports a key once it has received media for the setting
// "time_before_dtmf" (330 ms, counted as its packets times the packet
// time), so that a key arriving with the call's first packets is not taken
// for one pressed.  Playing a sound file, linphone sends its audio all
// along and every key is kept; with nothing to play it sends no audio at
// all, only the events' own packets, so its first key comes with the first
// packet the port receives and is not kept, while the last comes after
// more than 330 ms of packets and is.  Every peer runs on loopback ports
// claimed for the case; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../run_command.h"
#include "linphone_phone.h"
#include "rest_over_https.h"

namespace {

using namespace std::chrono_literals;

void add_201_and_202(int32_t domain, int32_t, int32_t) { add_desk_extensions(domain, {"201", "202"}); }

struct keys_case {
    const char* name;
    bool plays_audio;
};

class phone_keys : public rest_over_https, public testing::WithParamInterface<keys_case> {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty() || run_command("command -v linphonec").empty())
            GTEST_SKIP() << "baresip or linphonec is not installed";
    }
    std::string logs() const { return caller.log() + phone_logs() + server.call_lines(); }

    peer_process called;
    linphone_phone caller;
};

}  // namespace

TEST_P(phone_keys, the_history_keeps_the_keys_the_call_port_reports) {
    const keys_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_server(std::string("server_") + c.name, add_201_and_202));
    ASSERT_NO_FATAL_FAILURE(start_phone(called, 0, "201", "auto", 60));
    ASSERT_TRUE(caller.start(server.dir + "/linphone_202", "202", phone_block + 12, phone_block + 14, server.port));
    ASSERT_TRUE(caller.log_holds("to [LinphoneRegistrationOk]", 30)) << caller.log();
    ASSERT_TRUE(caller.command("call sip:201@pbx.example"));
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 30)) << logs();
    if (c.plays_audio) {
        const std::string tone = server.dir + "/tone.wav";
        ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 " + tone + " synth 30 sine 440 && echo made"), "made\n");
        ASSERT_TRUE(caller.command("play " + tone));
    }
    for (const char* key : {"1", "2", "3", "#"}) {
        std::this_thread::sleep_for(1s);  // a person's pace
        ASSERT_TRUE(caller.command(key));
    }
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Received DTMF #") >= 1; }, 30).found) << logs();
    ASSERT_TRUE(caller.command("terminate"));
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 1; }, 30).found) << logs();

    ASSERT_NE(log_in_super("sys").find('"'), std::string::npos);
    const std::string answer = as("sys", "GET", "/rest/user/202@pbx.example/history");
    const json_value rows = json_value(str(answer.c_str())).get_array(str("data"));
    ASSERT_EQ(rows.items().size(), 1u) << answer;
    // "KEY:SECONDS" entries, a blank between two.
    const std::string history = json_text(rows.items()[0], "dtmf");
    std::string keys;
    for (size_t at = 0; at < history.size(); at = history.find(' ', at) + 1) {
        keys += history[at];
        if (history.find(' ', at) == std::string::npos) break;
    }
    if (c.plays_audio) {
        EXPECT_EQ(keys, "123#") << answer << logs();
    } else {
        EXPECT_EQ(keys.find('1'), std::string::npos) << answer;
        EXPECT_EQ(keys.empty() ? ' ' : keys.back(), '#') << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(audio, phone_keys,
                         testing::Values(keys_case{"with_audio", true}, keys_case{"keys_only", false}),
                         [](const testing::TestParamInfo<keys_case>& info) { return std::string(info.param.name); });
