// A domain's log text applied to its log: levels per category, the length
// of its in-memory log, its time limit at start and after an
// administrator's change, and the SIP packet filter posted to the server
// half.
#include "accounts/domain_log_levels.h"

#include <string>
#include <vector>

#include "account_fixture.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/srv_commands.h"
#include "core/log.h"

namespace {

// Filled by the command handler as "domain:text", in order of arrival. It outlives a single test,
// so SetUp clears it.
std::vector<std::string> filters;

struct log_levels : account_world {
    void SetUp() override {
        account_world::SetUp();
        filters.clear();
        set_srv_command_handler(srv_command::soap_sip_filter, [](const str& payload) {
            msg_fields f(payload);
            filters.push_back(std::string(f.text(msg_tag::filter_domain).view()) + ":" +
                              std::string(f.text(msg_tag::value).view()));
        });
    }
    void TearDown() override {
        // The domain's log is kept apart from the account tables. Deleting it here stops levels,
        // limits and stop times from carrying over into the next test.
        log_delete_domain(domain);
        account_world::TearDown();
    }
    int32_t level(log_category c) { return domain_log(domain).levels[static_cast<int>(c)].load(); }
};

TEST_F(log_levels, words_set_levels_and_length) {
    struct level_case {
        const char* text;
        log_category category;
        int32_t level;
    };
    // "true" in any case stands for level 5, and a value that is no number, such as "yes", gives
    // 0. The word "tftp" sets the prov category. When a word is repeated the last one wins, so
    // "sip=3 sip=6" gives 6. The cases share one log: the final one starts from that 6, and its
    // bare "sip" brings the level back to 0.
    const level_case cases[] = {
        {"sip=9 media=true", log_category::sip, 9},
        {"sip=9 media=true", log_category::media, 5},
        {"sip=yes", log_category::sip, 0},
        {"media=TRUE", log_category::media, 5},
        {"tftp=7", log_category::prov, 7},
        {"register=4", log_category::reg, 4},
        {"config=2  general=3", log_category::config, 2},
        {"sip=3 sip=6", log_category::sip, 6},
        {"foo=3 sip", log_category::sip, 0},
    };
    for (const level_case& c : cases) {
        apply_log_levels(domain, str(c.text), false);
        EXPECT_EQ(level(c.category), c.level) << c.text;
    }
    // A text changes the levels it names and leaves the rest alone: "foo=3" does not touch the 8
    // set just before.
    apply_log_levels(domain, str("sip=8"), false);
    apply_log_levels(domain, str("foo=3"), false);
    EXPECT_EQ(level(log_category::sip), 8);
    struct length_case {
        const char* text;
        int32_t limit;
    };
    // The length is capped at 500, so 1000 becomes 500 while 120 is taken as it is. Text and
    // negative numbers give 0.
    const length_case lengths[] = {{"length=1000", 500}, {"length=abc", 0}, {"length=-5", 0}, {"length=120", 120}};
    for (const length_case& c : lengths) {
        apply_log_levels(domain, str(c.text), false);
        EXPECT_EQ(domain_log(domain).limit, c.limit) << c.text;
    }
}

TEST_F(log_levels, duration_at_start_and_from_an_administrator) {
    apply_log_levels(domain, str("duration=600"), false);
    // The duration is in seconds and the stop time in milliseconds: 1700000000000 on the test
    // clock plus 600 * 1000.
    EXPECT_EQ(domain_log(domain).stop_time, 1700000600000u);
    EXPECT_FALSE(domain_log(domain).stopped.load());
    // The same text now comes with the administrator flag set, and this time the log is left
    // stopped.
    apply_log_levels(domain, str("duration=600"), true);
    EXPECT_TRUE(domain_log(domain).stopped.load());
    // "never" clears both the stop time and the stopped flag, so the log runs on without a limit.
    apply_log_levels(domain, str("duration=never"), true);
    EXPECT_EQ(domain_log(domain).stop_time, 0u);
    EXPECT_FALSE(domain_log(domain).stopped.load());
}

TEST_F(log_levels, the_whole_text_goes_to_the_server_half) {
    // The server half gets the text unparsed, including words that set no level here and the "%20"
    // still encoded.
    apply_log_levels(domain, str("sip=9 regs=true watchlist=a%20b"), false);
    apply_log_levels(domain, str(), false);
    // The filter commands are queued when posted; the handler has to run before the list is
    // compared.
    drain();
    std::string d = std::to_string(domain);
    EXPECT_EQ(filters, (std::vector<std::string>{d + ":sip=9 regs=true watchlist=a%20b", d + ":"}));
}

}  // namespace
