// The recording control of a web request on the channel: the mute commands
// posted for every leg of the call, the "rm" words, and the actions that do
// nothing.
#include "web/http/recording_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../calls/call_dispatch_fixture.h"
#include "../log_capture.h"
#include "calls/recording_list.h"

namespace {

struct recording_control : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        t = make_call("attendant", 3);
        db_table& legs = memory_table(table_id::legs);
        for (int32_t leg : t.legs) legs.set(leg, str("state"), str("connected"), db_write::none);
        legs.set(t.legs[0], str("ext"), str(account, 0), db_write::none);
        legs.set(t.legs[1], str("rm"), str("adhoc"), db_write::none);
        poster_capture::drain();
    }
    std::string rm(int i) const { return std::string(memory_table(table_id::legs).get(t.legs[i], str("rm")).view()); }
    // The posted mute commands as "port flag" ("true" or "false").
    static std::vector<std::string> mutes() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_set_mute_recording))
                out.push_back(c.at(msg_tag::port) + " " + c.at(msg_tag::mute));
        return out;
    }
    std::vector<std::string> expected(const char* flag) const {
        std::vector<std::string> out;
        for (int32_t leg : t.legs) out.push_back(port_of(leg) + " " + flag);
        return out;
    }
    static constexpr int32_t account = 7;
    test_call t;
};

}  // namespace

// "mute" on a three-leg call mutes every leg once per request; the word is
// kept once beside the leg's other words; "unmute" takes it out again.
TEST_F(recording_control, mute_and_unmute_every_leg) {
    log_capture log(log_category::app, 5);
    recording_control_request(account, str("mute"));
    EXPECT_EQ(mutes(), expected("true"));
    EXPECT_EQ(rm(0), "mute");
    EXPECT_EQ(rm(1), "adhoc mute");
    EXPECT_EQ(rm(2), "mute");
    recording_control_request(account, str("mute"));
    EXPECT_EQ(mutes(), expected("true"));
    EXPECT_EQ(rm(1), "adhoc mute");
    EXPECT_NE(log.text().find("User  muted recording"), std::string::npos) << log.text();
    recording_control_request(account, str("unmute"));
    EXPECT_EQ(mutes(), expected("false"));
    EXPECT_EQ(rm(0), "");
    EXPECT_EQ(rm(1), "adhoc");
    EXPECT_NE(log.text().find("User  unmuted recording"), std::string::npos) << log.text();
}

// "abort" stops the account's own port once and deletes every file that
// any leg of the call lists, emptying every list.
TEST_F(recording_control, abort_deletes_every_leg_s_files) {
    db_table& legs = memory_table(table_id::legs);
    std::vector<recording_entry> list(1);
    list[0].id = str("tape");
    list[0].filename = str("recordings/a.wav");
    legs.set(t.legs[0], str("reci"), recording_list_json(list), db_write::none);
    list[0].filename = str("recordings/b.wav");
    list.push_back(list[0]);
    list[1].filename = str("recordings/c.wav");
    legs.set(t.legs[2], str("reci"), recording_list_json(list), db_write::none);
    poster_capture::drain();
    recording_control_request(account, str("abort"));
    std::vector<std::string> seen;
    for (const posted_command& c : poster_capture::drain()) {
        if (c.command == static_cast<int>(srv_command::soap_set_recording))
            seen.push_back("record " + c.at(msg_tag::port));
        if (c.command == static_cast<int>(srv_command::soap_delete_file))
            seen.push_back("delete " + c.at(msg_tag::audio_file));
    }
    const std::string own = "record " + port_of(t.legs[0]);
    EXPECT_EQ(seen, (std::vector<std::string>{own, "delete recordings/a.wav", own, "delete recordings/b.wav",
                                              "delete recordings/c.wav"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(legs.get(t.legs[i], str("reci")).view()), "") << i;
}

// Words other than the five, in another case, and an account without a
// connected leg change nothing and log nothing.
TEST_F(recording_control, other_words_and_accounts_do_nothing) {
    log_capture log(log_category::app, 9);
    struct nothing_case {
        int32_t account;
        const char* action;
    } cases[] = {{account, "MUTE"}, {account, "ON"},       {account, "pause"},
                 {account, ""},     {account + 1, "mute"}, {account + 1, "on"}};
    for (const nothing_case& k : cases) {
        SCOPED_TRACE(k.action);
        recording_control_request(k.account, str(k.action));
        EXPECT_TRUE(poster_capture::drain().empty());
        EXPECT_EQ(rm(0), "");
    }
    EXPECT_EQ(log.text(), "");
}
