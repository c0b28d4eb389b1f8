// Starting an external call over one fixture: extension 40 of pbx.example
// dials through plan 1 ("*" over trunk 5 at preference 10, over trunk 6 at
// 20); the cases vary the rows and read the start-dialog command, the new
// leg's columns and the refusals with their log lines.
#include "trunks/external_call.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/installs.h"
#include "calls/call_callbacks.h"
#include "channel/item_tags.h"
#include "core/log.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "trunk_call_world.h"
#include "trunks/installs.h"

namespace {

using namespace trunk_call_world;

constexpr int32_t extension = 10, trunk_a = 5, trunk_b = 6;
int32_t call = 0, primary = 0;

struct external_call_fixture : testing::Test {
    void SetUp() override {
        open_trunk_call_world();
        set_cells(table(table_id::users), extension,
                  {{"type", "extensions"}, {"domain", "1"}, {"alias", "10"}, {"id", "10"}, {"ani", "4930140"}});
        set_cells(table(table_id::user_alias), extension, {{"user", "10"}, {"domain", "1"}, {"name", "40"}});
        set_cells(table(table_id::extensions), extension, {{"first_name", "Ann"}});
        for (int32_t trunk : {trunk_a, trunk_b})
            set_cells(table(table_id::trunks), trunk,
                      {{"name", trunk == trunk_a ? "carrier-a" : "carrier-b"},
                       {"domain", "1"},
                       {"reg_registrar", trunk == trunk_a ? "a.carrier.test" : "b.carrier.test"},
                       {"reg_account", "acct"},
                       {"reg_pass", "pw"},
                       {"hru", "{replacement}"}});
        set_outside_plan({trunk_a, trunk_b});
        call = table(table_id::cobjs).new_row(false);
        primary = table(table_id::legs).new_row(false);
        set_cells(table(table_id::cobjs), call,
                  {{"domain", "1"},
                   {"dialplan", "1"},
                   {"leg", std::to_string(primary).c_str()},
                   {"from", "<sip:40@pbx.example>"},
                   {"to", "<sip:0301234@pbx.example>"}});
        set_cells(table(table_id::legs), primary,
                  {{"ref", std::to_string(call).c_str()}, {"id", "7"}, {"ext", "10"}});
    }
    void TearDown() override { set_system_notice_sender(nullptr); }

    static dial_outcome start(const char* dialled, int32_t& leg, int32_t preference = INT32_MIN) {
        external_call_request r;
        r.call = call;
        r.calling_leg = primary;
        r.account = extension;
        r.dialled = str(dialled);
        r.start_preference = preference;
        leg = 0;
        return start_external_call(r, leg);
    }
    static std::vector<posted_command> dialogs() {
        std::vector<posted_command> out;
        for (posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_start_dialog_set)) out.push_back(c);
        return out;
    }
    static std::string leg_cell(int32_t leg, const char* column) {
        return text(table(table_id::legs).get(leg, str(column)));
    }
};

// The first rule's trunk gets the INVITE: its Request-URI, the trunk and
// the calling leg, the trunk's credentials, codecs and request time-out;
// the new leg records the trunk, the caller, the numbers and the rule.
TEST_F(external_call_fixture, a_trunk_call_starts_its_dialog_and_records_its_leg) {
    set_cells(table(table_id::trunks), trunk_a,
              {{"codec_count", "2"}, {"codec_lock", "false"}, {"codecs", "0 8"}, {"request_timeout", "30"}});
    int32_t leg = 0;
    dial_outcome o = start("0301234", leg);
    ASSERT_EQ(o.kind, dial_outcome_kind::routed);
    std::vector<posted_command> d = dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at(msg_tag::called), "<sip:0301234@a.carrier.test;user=phone>");
    EXPECT_EQ(d[0].at(msg_tag::trunk), "5");
    EXPECT_EQ(d[0].at(msg_tag::other_port), "7");
    EXPECT_EQ(d[0].at(msg_tag::codec), "0 8");
    EXPECT_EQ(d[0].at(msg_tag::codec_limit), "2");
    EXPECT_EQ(d[0].at(msg_tag::codec_lock), "false");
    EXPECT_EQ(d[0].at(msg_tag::port), leg_cell(leg, "cid"));
    const std::pair<const char*, const char*> cells[] = {
        {"trunk", "5"}, {"cu", "10"}, {"cr", "0301234"}, {"cl", "40"}, {"inbound", "false"},
        {"prio", "10"}, {"number", "0301234"},
    };
    for (const auto& [column, value] : cells) EXPECT_EQ(leg_cell(leg, column), value) << column;
    EXPECT_EQ(leg_cell(leg, "ref"), std::to_string(call));
    EXPECT_TRUE(has_call_object_callback(call, str("request-timeout")));

    set_cells(table(table_id::trunks), trunk_a, {{"codec_count", ""}, {"codec_lock", ""}, {"request_timeout", "0"}});
    cancel_call_object_callbacks(call, true);
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    d = dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at(msg_tag::codec_limit), "256");
    EXPECT_EQ(d[0].at(msg_tag::codec_lock), "true");
    EXPECT_FALSE(has_call_object_callback(call, str("request-timeout")));
    // Going on after the first rule's preference takes the second trunk.
    ASSERT_EQ(start("0301234", leg, 10).kind, dial_outcome_kind::routed);
    EXPECT_EQ(leg_cell(leg, "trunk"), "6");
    EXPECT_EQ(leg_cell(leg, "prio"), "20");
}

// The refusals, each before the dial plan's trunk is called, with its
// log line.
TEST_F(external_call_fixture, refusals_come_in_order_with_their_log_lines) {
    struct refusal_case {
        const char* what;
        std::function<void()> setup;
        const char* dialled;
        dial_outcome_kind kind;
        const char* line;
    };
    auto mailbox_only = [] { set_cells(table(table_id::extensions), extension, {{"euse", "mailbox"}}); };
    auto user_dnc = [] {
        set_cells(table(table_id::adrbook), 1, {{"domain", "1"}, {"user", "10"}, {"number", "0301234"}, {"dnc", "true"}});
    };
    auto domain_dnc = [] {
        set_cells(table(table_id::adrbook), 1, {{"domain", "1"}, {"user", ""}, {"number", "0301234"}, {"dnc", "true"}});
    };
    auto limit = [] { set_cells(table(table_id::domains), 1, {{"max_trunk_calls", "0"}}); };
    auto forbidden_rule = [] {
        set_cells(table(table_id::dial_plan_entry), 3,
                  {{"id", "1"}, {"preference", "1"}, {"trunk", "-"}, {"pattern", "0900*"}, {"replacement", "No"}});
    };
    // A From template that gives nothing for this caller.
    auto no_uri = [] { set_cells(table(table_id::trunks), trunk_a, {{"hf", "{if clip true}<sip:x@y>{fi clip true}"}}); };
    const refusal_case cases[] = {
        {"an extension that may only use its mailbox", mailbox_only, "0301234", dial_outcome_kind::forbidden,
         "Extension 40 has no permission for outbound calls"},
        {"the caller's own do-not-call list", user_dnc, "0301234", dial_outcome_kind::dnc_user,
         "Dialplan \"outside\": 0301234 is on to do-not-call list of the user"},
        {"the domain's do-not-call list", domain_dnc, "0301234", dial_outcome_kind::dnc_domain,
         "Dialplan \"outside\": 0301234 is on to do-not-call list of the domain"},
        {"the domain's trunk-call limit", limit, "0301234", dial_outcome_kind::forbidden,
         "rejecting additional outbound call because of maximum 0"},
        {"a forbidding rule", forbidden_rule, "09001", dial_outcome_kind::forbidden, "is forbidden"},
        {"no From", no_uri, "0301234", dial_outcome_kind::no_route, "Trunk carrier-a: No Request-URI or From"},
    };
    for (const refusal_case& c : cases) {
        SetUp();
        c.setup();
        log_capture trunk_log(log_category::trunk, 9);
        log_capture general_log(log_category::general, 9);
        int32_t leg = 0;
        dial_outcome o = start(c.dialled, leg);
        EXPECT_EQ(o.kind, c.kind) << c.what;
        EXPECT_NE((trunk_log.text() + general_log.text()).find(c.line), std::string::npos)
            << c.what << ": " << trunk_log.text() << general_log.text();
        EXPECT_TRUE(dialogs().empty()) << c.what;
    }
    // The forbidding rule's text comes back for the caller's announcement.
    SetUp();
    forbidden_rule();
    int32_t leg = 0;
    EXPECT_EQ(text(start("09001", leg).text), "No");
    // A do-not-call check the plan turns off, and an emergency call past
    // the limit.
    SetUp();
    user_dnc();
    set_cells(table(table_id::dial_plan), 1, {{"dnc", "false"}});
    EXPECT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    SetUp();
    limit();
    set_cells(table(table_id::cobjs), call, {{"priority", "911"}});
    EXPECT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
}

// The ";x-m=" field reaches the Teams trunk past the plan and the limit
// only for a call that came in over a Teams trunk; a phone dialling it
// goes through the plan.
TEST_F(external_call_fixture, teams_routing_only_for_calls_from_a_teams_trunk) {
    set_cells(table(table_id::trunks), 8, {{"name", "teams"}, {"domain", "1"}, {"teams", "true"}});
    set_cells(table(table_id::domains), 1, {{"max_trunk_calls", "0"}});
    int32_t leg = 0;
    EXPECT_EQ(start("0301234;a;x-m=abc", leg).kind, dial_outcome_kind::forbidden) << "a phone: plan and limit apply";
    set_cells(table(table_id::legs), primary, {{"trunk", "8"}});
    set_cells(table(table_id::cobjs), call, {{"referred_by", "<sip:alice@teams.test>"}});
    ASSERT_EQ(start("0301234;a;x-m=abc", leg).kind, dial_outcome_kind::routed);
    std::vector<posted_command> d = dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at(msg_tag::called), "0301234;a;x-m=abc");
    EXPECT_EQ(d[0].at(msg_tag::to), "0301234;a;x-m=abc");
    EXPECT_EQ(d[0].at(msg_tag::referred_by), "<sip:alice@teams.test>");
    EXPECT_EQ(leg_cell(leg, "trunk"), "8");
    EXPECT_EQ(start("0301234;x-m=abc", leg).kind, dial_outcome_kind::forbidden) << "the field must be the third";
}

// A trunk whose only CO line is busy: refused without failover, the next
// rule with it; a free line puts its parameter where "oh" says and is
// bound to the new leg.
TEST_F(external_call_fixture, co_lines_are_taken_marked_and_failed_over) {
    set_cells(table(table_id::colines), 1, {{"trunk", "5"}, {"leg", "99"}});
    int32_t leg = 0;
    EXPECT_EQ(start("0301234", leg).kind, dial_outcome_kind::unreachable);
    set_cells(table(table_id::trunks), trunk_a, {{"failover", "only_5xx"}});
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    EXPECT_EQ(leg_cell(leg, "trunk"), "6");
    dialogs();

    set_cells(table(table_id::colines), 1, {{"leg", ""}, {"on", "line"}, {"ov", "7"}, {"oh", ""}});
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    std::vector<posted_command> d = dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at(msg_tag::called), "<sip:0301234@a.carrier.test;user=phone;line=7>");
    EXPECT_EQ(text(table(table_id::colines).get(1, str("leg"))), std::to_string(leg));

    set_cells(table(table_id::colines), 1, {{"leg", ""}, {"oh", "to"}});
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    d = dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at(msg_tag::called), "<sip:0301234@a.carrier.test;user=phone>");
    EXPECT_NE(d[0].at(msg_tag::to).find(";line=7>"), std::string::npos) << d[0].at(msg_tag::to);
}

// A withheld caller ID puts the trunk's block prefix before the user of
// the Request-URI, except on an emergency call.
TEST_F(external_call_fixture, a_withheld_caller_gets_the_block_prefix) {
    set_cells(table(table_id::trunks), trunk_a, {{"bcp", "*31"}});
    set_cells(table(table_id::extensions), extension, {{"block_cid", "true"}});
    int32_t leg = 0;
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    EXPECT_EQ(dialogs()[0].at(msg_tag::called), "<sip:*310301234@a.carrier.test;user=phone>");
    set_cells(table(table_id::cobjs), call, {{"priority", "911"}});
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    EXPECT_EQ(dialogs()[0].at(msg_tag::called), "<sip:0301234@a.carrier.test;user=phone>");
}

// A loopback rule sends a number of the system back into it.
TEST_F(external_call_fixture, a_loopback_rule_calls_back_into_the_system) {
    set_cells(table(table_id::dial_plan_entry), 1, {{"trunk", "*"}});
    set_cells(table(table_id::users), 11, {{"type", "extensions"}, {"domain", "1"}, {"alias", "11"}, {"id", "11"}});
    set_cells(table(table_id::user_alias), 11, {{"user", "11"}, {"domain", "1"}, {"name", "0301234"}});
    int32_t leg = 0;
    ASSERT_EQ(start("0301234", leg).kind, dial_outcome_kind::routed);
    std::vector<posted_command> d = dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].at(msg_tag::trunk), "lo");
    EXPECT_EQ(d[0].at(msg_tag::next_hop), "sip:loopback");
    EXPECT_EQ(leg_cell(leg, "trunk"), "lo");
    EXPECT_EQ(leg_cell(leg, "cr"), "0301234");
}

}  // namespace
