// The domain's trunk-call limit with its threshold notice, the counting of
// trunk legs, and the rating and credit check (over fake billing services;
// the billing folder's tests run the real rates).
#include "trunks/trunk_call_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "core/log.h"
#include "system/system_notice.h"
#include "trunk_call_world.h"

namespace {

using namespace trunk_call_world;

// What the fake sender keeps of a system notice, as std::string so that a mismatch prints as text.
// The domain id and the last argument are dropped, so nothing here checks them.
struct notice {
    int setting;
    std::string subject, body;
};
// File-wide because the sender's lambda captures nothing. SetUp empties it; a test that counts
// notices step by step clears it again itself.
std::vector<notice> notices;
// Read by the credit_covers fake at each call, so a test can flip it halfway without installing
// the services again.
bool credit_ok = true;

struct limits_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        notices.clear();
        credit_ok = true;
        set_system_notice_sender([](int32_t, int setting, const str& subject, const str& body, const str&) {
            notices.push_back({setting, text(subject), text(body)});
        });
        trunk_rating_services& rating = trunk_rating_services_to_install();
        // Only an outgoing call to a +49 number has a rate. A test reaches the refusal with
        // another country code or with an incoming call, and out is then left as it was.
        rating.find_call_rate = [](int32_t, bool outbound, const str& number, trunk_call_rate& out) {
            if (!outbound || number.left(3) != "+49") return false;
            out = {str("0.10"), 60, str("0.05"), str("germany")};
            return true;
        };
        rating.credit_covers = [](int32_t, const str&, const str&) { return credit_ok; };
        // Turns "+4930123" into "030123": the three characters "+49" are cut off and a 0 is put in
        // front. The low-credit notice shows this form.
        call_number_services_to_install().to_local_number = [](int32_t, const str& n) { return str("0") + n.mid(3); };
        set_cells(table(table_id::domains), 1, {{"name", "pbx.example"}});
        set_cells(table(table_id::trunks), 4, {{"name", "carrier"}, {"domain", "1"}});
        set_cells(table(table_id::users), 10, {{"type", "extensions"}, {"domain", "1"}, {"alias", "10"}, {"id", "10"}});
        // The alias is named 40 while its row and its user are 10, so a text that says 40 proves
        // that the name was looked up and no id was printed.
        set_cells(table(table_id::user_alias), 10, {{"user", "10"}, {"domain", "1"}, {"name", "40"}});
    }
    void TearDown() override {
        // The sender and the rating services are process-wide; left installed, they would go on
        // serving the tests that run afterwards.
        set_system_notice_sender(nullptr);
        trunk_rating_services_to_install() = trunk_rating_services{};
    }
    // A call of domain 1 with legs over trunks ("" for a leg without one).
    static void add_call(std::initializer_list<std::pair<const char*, const char*>> legs) {
        // The call's row comes first because each leg points to it by id through "ref".
        int32_t call = table(table_id::cobjs).new_row(false);
        set_cells(table(table_id::cobjs), call, {{"domain", "1"}});
        for (const auto& [trunk, inbound] : legs) {
            int32_t leg = table(table_id::legs).new_row(false);
            set_cells(table(table_id::legs), leg,
                      {{"ref", std::to_string(call).c_str()}, {"trunk", trunk}, {"inbound", inbound}});
        }
    }
};

// A call that came in over one trunk and goes out over another counts
// twice; legs without a trunk and calls of other domains do not count.
TEST_F(limits_fixture, trunk_legs_of_the_domains_calls_are_counted_by_direction) {
    // The first call adds one inbound and one outbound leg, its third leg has no trunk. The second
    // call's leg has an empty "inbound" and counts as outbound.
    add_call({{"4", "true"}, {"4", "false"}, {"", "false"}});
    add_call({{"4", ""}});
    int32_t other = table(table_id::cobjs).new_row(false);
    // This call belongs to domain 2 but uses trunk 4, which belongs to domain 1: the call's domain
    // decides, not the trunk's.
    set_cells(table(table_id::cobjs), other, {{"domain", "2"}});
    set_cells(table(table_id::legs), table(table_id::legs).new_row(false),
              {{"ref", std::to_string(other).c_str()}, {"trunk", "4"}});
    trunk_call_counts counts = count_domain_trunk_calls(1);
    EXPECT_EQ(counts.total, 3);
    EXPECT_EQ(counts.inbound, 1);
    EXPECT_EQ(counts.outbound, 2);
}

TEST_F(limits_fixture, the_limit_refuses_the_call_beyond_it_and_warns_at_the_threshold) {
    // Two trunk legs are up in every case below, so the call being checked would be the third: a
    // maximum of 3 lets it pass, 2 refuses it.
    add_call({{"4", "true"}, {"4", "false"}});
    struct limit_case {
        const char* maximum;
        const char* notify;
        bool allowed;
        size_t notices;
    };
    // The threshold counts the new call as well: 2 + 1 reaches 3 but not 4. A threshold without
    // digits ("y") still sends a notice, whereas an empty one sends none.
    const limit_case cases[] = {
        {"", "1", true, 0},      // no limit: nothing counted, no notice
        {"3", "", true, 0},      {"2", "", false, 0}, {"0", "", false, 0},
        {"x", "", false, 0},     // no digits: 0
        {"3", "3", true, 1},     {"3", "4", true, 0}, {"3", "y", true, 1},
    };
    for (const limit_case& c : cases) {
        notices.clear();
        // Both cells are written in every round, so an empty value also wipes out the one of the
        // round before.
        set_cells(table(table_id::domains), 1, {{"max_trunk_calls", c.maximum}, {"max_trunk_notify", c.notify}});
        // A new capture for each case; with a shared one, the line of an earlier refusal would be
        // found again in a later, allowed case.
        log_capture log(log_category::general, 7);
        EXPECT_EQ(check_domain_trunk_limit(1), c.allowed) << c.maximum << "/" << c.notify;
        EXPECT_EQ(notices.size(), c.notices) << c.maximum << "/" << c.notify;
        // The line ends with the maximum as it stands in the cell, so the case "x" is looked for
        // as "x" and not as 0.
        bool refused_line = log.text().find("Domain pbx.example has already 2 trunk calls, rejecting additional "
                                            "outbound call because of maximum " +
                                            std::string(c.maximum)) != std::string::npos;
        EXPECT_EQ(refused_line, !c.allowed) << log.text();
    }
    set_cells(table(table_id::domains), 1, {{"max_trunk_calls", "3"}, {"max_trunk_notify", "3"}});
    notices.clear();
    check_domain_trunk_limit(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].setting, setting_email_trunk_calls);
    EXPECT_EQ(notices[0].subject, "Trunk call threshold");
    // The total of 3 includes the call being placed, while the two directions count only the legs
    // already up, 1 + 1.
    EXPECT_EQ(notices[0].body, "Domain pbx.example has reached 3 trunk calls (threshold is 3, inbound 1, outbound 1)");
}

TEST_F(limits_fixture, rating_hands_back_the_rate_or_refuses_without_rate_or_credit) {
    log_capture log(log_category::trunk, 5);
    trunk_call_rate rate;
    // The rate is found by the global number; the sip: destination is the text that the log lines
    // name.
    dial_outcome o = check_rate_and_credit(1, 10, 4, true, str("+4930123"), str("sip:030123@carrier"), rate);
    EXPECT_EQ(o.kind, dial_outcome_kind::routed);
    EXPECT_EQ(text(rate.connect_charge) + " " + std::to_string(rate.interval) + " " + text(rate.price) + " " +
                  text(rate.name),
              "0.10 60 0.05 germany");

    o = check_rate_and_credit(1, 10, 4, true, str("+3312"), str("sip:003312@carrier"), rate);
    EXPECT_EQ(o.kind, dial_outcome_kind::no_rate);
    EXPECT_NE(log.text().find("No rate found for destination sip:003312@carrier on trunk carrier"), std::string::npos);
    o = check_rate_and_credit(1, 10, 4, false, str("+3312"), str("sip:003312@carrier"), rate);
    EXPECT_EQ(o.kind, dial_outcome_kind::no_rate);
    // The second search starts one character after the first hit, so npos means that the outgoing
    // refusal's line is still the only one.
    EXPECT_EQ(log.text().find("No rate found", log.text().find("No rate found") + 1), std::string::npos)
        << "an incoming call is refused without the line";

    // The same call as the routed one above, so the credit alone makes the difference.
    credit_ok = false;
    o = check_rate_and_credit(1, 10, 4, true, str("+4930123"), str("sip:030123@carrier"), rate);
    EXPECT_EQ(o.kind, dial_outcome_kind::no_credit);
    EXPECT_NE(log.text().find("Extension 40 has not enough credit for destination sip:030123@carrier on trunk carrier"),
              std::string::npos);
    // Nothing has cleared the notices since SetUp, so a size of 1 also shows that the routed call
    // and the two refusals for want of a rate sent none.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].setting, setting_email_low_credit);
    EXPECT_EQ(notices[0].subject, "Not enough credit to place the call");
    EXPECT_EQ(notices[0].body, "Not enough credit to place call from 40@pbx.example to 030123.\r\n");
}

}  // namespace
