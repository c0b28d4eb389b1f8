// Ending a call from the web on hand-driven tables: a hunt-group call ends
// through the group's hang-up handler (its stage timer goes, the caller
// and the ringing member get the group's own status, not the
// administrator's 600), and a call in a mailbox stops the mailbox first (a
// message being recorded is kept) before the call is released with 486.
#include "web/classic/call_clearing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../apps/mailbox_fixture.h"
#include "apps/hunt/hunt_cobj.h"
#include "calls/number_variables.h"

namespace {

// The final statuses posted to the call ports: "port status".
std::vector<std::string> final_statuses() {
    std::vector<std::string> out;
    for (const posted_command& c : poster_capture::drain())
        if (c.command == 65 && c.at(136) != "<absent>" && std::stoi(c.at(136)) >= 300)
            out.push_back(c.at(19) + " " + c.at(136));
    return out;
}

void no_action_url(int32_t, const str&, const action_variables&) {}

struct cleared_hunt_call : testing::Test {
    int32_t domain = 0, member = 0, call = 0, primary = 0;

    void SetUp() override {
        open_call_world();
        install_hunt_events();
        action_url_services_to_install().send_action_url = no_action_url;
        hand_wall_ms = 1797242400000;
        domain = make_test_domain();
        const int32_t group = make_test_account(domain, "600", "hunts", table_id::hunts);
        const int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
        memory_table(table_id::hunts).set(row, str("st1_ext"), str("201"), db_write::none);
        memory_table(table_id::hunts).set(row, str("st1_dur"), str("30"), db_write::none);
        member = make_test_account(domain, "201", "extensions", table_id::extensions);
        db_table& regs = memory_table(table_id::registrations);
        const int32_t reg = regs.new_row(false);
        regs.set(reg, str("tuser"), str(member, 0), db_write::none);
        regs.set(reg, str("contact"), str("<sip:201@127.0.0.1:5099>"), db_write::none);
        regs.set(reg, str("callid"), str("reg-201"), db_write::none);
        call = make_test_call(domain, "hunt", group, primary, db_write::silent);
        memory_table(table_id::cobjs).set(call, str("from"), str("<sip:4930123@pbx.example>;tag=1"), db_write::none);
        memory_table(table_id::cobjs).set(call, str("to"), str("<sip:600@pbx.example>"), db_write::none);
    }
    void TearDown() override {
        clear_call_object_callbacks();
        action_url_services_to_install() = action_url_services();
        close_call_world();
    }
};

struct cleared_mailbox_call : mailbox {};

}  // namespace

TEST_F(cleared_hunt_call, ends_through_the_group_even_for_an_administrator) {
    hunt_cobj(call, 0).start(str());
    ASSERT_TRUE(has_call_object_callback(call, str("next_hunt")));
    db_table& legs = memory_table(table_id::legs);
    std::string ringing;
    for (int32_t l : legs.select(str("ref"), str(call, 0))) {
        if (l == primary) continue;
        legs.set(l, str("id"), str("9"), db_write::silent);  // the member's call port
        ringing = std::string(legs.get(l, str("party")).view());
    }
    ASSERT_EQ(ringing, "201");
    poster_capture::drain();

    clear_call(call, true);
    EXPECT_FALSE(has_call_object_callback(call, str("next_hunt")));
    std::vector<std::string> statuses = final_statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "7 486"), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "9 486"), statuses.end());
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "7 600"), statuses.end()) << "not the administrative end";

    // A call object that is gone: nothing happens.
    clear_call(call + 100, true);
    EXPECT_TRUE(final_statuses().empty());
}

TEST_F(cleared_mailbox_call, stops_the_mailbox_and_keeps_the_recording) {
    {
        mailbox_cobj m(call, 0);
        m.enter_state(str("record"));
    }
    const int32_t message = memory_table(table_id::cobjs).get(call, str("i4")).to_int();
    advance_clock_ms(3000);
    poster_capture::drain();

    clear_call(call);
    db_table& messages = memory_table(table_id::messages);
    ASSERT_TRUE(messages.exists(message)) << "the recording is delivered, not dropped";
    EXPECT_EQ(mb_text(messages.get(message, str("duration"))), "3");
    EXPECT_EQ(cobj("sc"), "200");
    std::vector<std::string> statuses = final_statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "7 486"), statuses.end());
}
