// The guards of new INVITEs: the admission rate over a sliding second on the
// hand clock, the ring's hard cap, and the media-load limit with its
// administrator e-mail.
#include "sip/invite_guards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_threads.h"
#include "print_util.h"

namespace {

std::vector<msg_fields>& guard_emails() {
    static std::vector<msg_fields> e;
    return e;
}

class invite_guards_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        reset_invite_rate_guard();
        guard_emails().clear();
        set_ctrl_message_handler(ctrl_message::soap_admin_email,
                                 [](const str& p) { guard_emails().push_back(msg_fields(p)); });
    }
    void TearDown() override { set_media_load(0); }
};

int admitted_of(int attempts) {
    int admitted = 0;
    for (int i = 0; i < attempts; ++i)
        if (!invite_rate_guard()) ++admitted;
    return admitted;
}

}  // namespace

TEST_F(invite_guards_test, at_most_n_plus_one_invites_pass_in_a_second) {
    set_server_setting("max_udp_invite", "10");
    for (int i = 0; i < 11; ++i) {
        EXPECT_FALSE(invite_rate_guard()) << i;
        advance_clock_ms(50);
    }
    EXPECT_TRUE(invite_rate_guard()) << "the twelfth within the second";
    EXPECT_TRUE(invite_rate_guard()) << "a refused INVITE is not recorded, nor let through";
    advance_clock_ms(1000 - 11 * 50);  // one second after the first
    EXPECT_FALSE(invite_rate_guard());
    EXPECT_TRUE(invite_rate_guard());
}

TEST_F(invite_guards_test, zero_or_no_number_switches_the_rate_guard_off_and_the_ring_caps_at_254) {
    for (const char* off : {"0", "", "many"}) {
        set_server_setting("max_udp_invite", off);
        EXPECT_EQ(admitted_of(300), 300) << off;
    }
    reset_invite_rate_guard();
    set_server_setting("max_udp_invite", "1000");
    EXPECT_EQ(admitted_of(300), 254);
}

TEST_F(invite_guards_test, the_media_load_limit_refuses_and_reports) {
    struct load_case {
        const char* limit;
        int32_t load_percent;
        bool refused;
    };
    const load_case cases[] = {{"50", 51, true}, {"50", 50, false},  {"", 99, false},
                               {"0", 99, false}, {"100", 99, false}, {"99", 100, true}};
    for (const load_case& c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " " + std::to_string(c.load_percent));
        guard_emails().clear();
        set_server_setting("performance_limit", c.limit);
        set_media_load(c.load_percent * 100);
        log_capture log(log_category::general, 2);
        EXPECT_EQ(cpu_limit_exceeded(str("<sip:a@x>"), str("<sip:b@y>")), c.refused);
        calvorn_soap();
        EXPECT_EQ(guard_emails().size(), c.refused ? 1u : 0u);
        if (!c.refused) continue;
        EXPECT_EQ(log.text(), std::string("CPU usage ") + std::to_string(c.load_percent) + " exceeded limit " +
                                  c.limit + ", rejecting incoming call\n");
        const msg_fields& e = guard_emails()[0];
        EXPECT_EQ(std::string(e.text(msg_tag::subject).view()), "CPU Limit");
        EXPECT_EQ(std::string(e.text(msg_tag::setting).view()), "email_cpu_limit");
        EXPECT_NE(std::string(e.text(msg_tag::body).view()).find("a new call from <sip:a@x> to <sip:b@y> has been"),
                  std::string::npos);
    }
}
