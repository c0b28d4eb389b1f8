// The guards of new INVITEs: the admission rate over a sliding second on the
// hand clock with the shares of one address and of the unlisted sources,
// the ring's hard cap, and the media-load limit with its administrator
// e-mail.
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

ip_adr source(int n, int32_t port = 5060) {
    char bytes[4] = {10, 0, static_cast<char>(n >> 8), static_cast<char>(n)};
    return ip_adr::from_bytes(str(bytes, 4), port);
}

// INVITEs from `attempts` sources in turn (each its own address when
// `spread`, else one); how many were admitted.
int admitted_of(int attempts, bool trusted, bool spread = true) {
    int admitted = 0;
    for (int i = 0; i < attempts; ++i)
        if (!invite_rate_guard(source(spread ? i : 0, 40000 + i), trusted)) ++admitted;
    return admitted;
}

}  // namespace

TEST_F(invite_guards_test, at_most_n_plus_one_invites_pass_in_a_second) {
    set_server_setting("max_udp_invite", "10");
    for (int i = 0; i < 11; ++i) {
        EXPECT_FALSE(invite_rate_guard(source(i), false)) << i;
        advance_clock_ms(50);
    }
    EXPECT_TRUE(invite_rate_guard(source(11), false)) << "the twelfth within the second";
    EXPECT_TRUE(invite_rate_guard(source(12), false)) << "a refused INVITE is not recorded, nor let through";
    advance_clock_ms(1000 - 11 * 50);  // one second after the first
    EXPECT_FALSE(invite_rate_guard(source(13), false));
    EXPECT_TRUE(invite_rate_guard(source(14), false));
}

// The shares, N = 10: per second one address gets at most N + 1 (N / 2 + 1
// when it is neither listed nor authenticated), the unlisted sources
// together N + 1; the port does not make another source.
TEST_F(invite_guards_test, one_address_cannot_take_the_rate_of_the_others) {
    set_server_setting("max_udp_invite", "10");
    struct share_case {
        const char* what;
        int earlier_unlisted;  // INVITEs of other unlisted addresses first
        bool trusted;
        bool spread;
        int attempts;
        int admitted;
    };
    const share_case cases[] = {
        {"one unlisted address, a new port each time", 0, false, false, 20, 6},
        {"one trusted address", 0, true, false, 20, 11},
        {"unlisted addresses together", 0, false, true, 20, 11},
        {"trusted sources after the unlisted share is used", 11, true, true, 20, 20},
        {"unlisted after the unlisted share is used", 11, false, true, 5, 0},
        {"the ring's cap holds for trusted sources", 0, true, true, 300, 254},
    };
    for (const share_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_invite_rate_guard();
        for (int i = 0; i < c.earlier_unlisted; ++i) ASSERT_FALSE(invite_rate_guard(source(1000 + i), false));
        EXPECT_EQ(admitted_of(c.attempts, c.trusted, c.spread), c.admitted);
    }
    // The flooding address's share comes back with the window.
    reset_invite_rate_guard();
    EXPECT_EQ(admitted_of(10, false, false), 6);
    EXPECT_FALSE(invite_rate_guard(source(5), false)) << "another address";
    advance_clock_ms(1000);
    EXPECT_EQ(admitted_of(10, false, false), 6);
}

TEST_F(invite_guards_test, zero_or_no_number_switches_the_rate_guard_off) {
    for (const char* off : {"0", "", "many"}) {
        set_server_setting("max_udp_invite", off);
        EXPECT_EQ(admitted_of(300, false, false), 300) << off;
    }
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
