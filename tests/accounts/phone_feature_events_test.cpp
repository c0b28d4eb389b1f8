// Changes made on a desk phone (the "as-feature-event" bodies of its
// SUBSCRIBE requests) applied to the account with their change-log texts,
// and who may watch or pick up another account's calls.
#include "accounts/phone_feature_events.h"

#include <string>
#include <vector>

#include "account_fixture.h"
#include "accounts/extension_change_log.h"
#include "accounts/watch_permissions.h"
#include "tests/test_util.h"

namespace {

// Feeds phone request bodies to one account and reads the effect in three places: the account's
// column, its change log and the list that the stubbed neighbour services fill. The cases run in
// order on the same account, so a column set by one case is still there for the next, while the
// log and the list are emptied before each. The permission test sends no bodies. It asks about a
// queue and a hunt group whose members the stubs decide, then about rights written as group rows.
std::vector<std::string> told;

struct feature_events : account_world {
    int32_t subscription = 0;

    void SetUp() override {
        account_world::SetUp();
        told.clear();
        account_change_services& s = account_change_services_to_install();
        // The value is recorded as it arrives, which shows that "maybe" reaches the log unchanged
        // but is passed on as "false".
        s.set_extension_dnd_default = [](int32_t, const str& value) { told.push_back("dnd " + text(value)); };
        s.acd_agent_login_all = [](int32_t) { told.push_back("login"); };
        s.acd_agent_logout_all = [](int32_t, bool strict) { told.push_back(strict ? "logout strict" : "logout"); };
        // Membership is faked by number: 41 is an agent of every queue and 42 a member of every
        // hunt group, whatever the second argument is.
        s.acd_has_agent = [](int32_t account, int32_t) { return account == 41; };
        s.hunt_has_member = [](int32_t account, int32_t) { return account == 42; };
        db_table& regs = memory_table(table_id::registrations);
        subscription = regs.new_row(false);
        // This address is what the change log names as the source, so it returns at the front of
        // each expected log line.
        regs.set(subscription, str("adr"), str("udp:192.0.2.7:5060"), db_write::none);
    }

    // The prefix goes on the outer element alone. A caller that passes one has to write it into
    // the children as well, as the "x:" case does.
    static std::string body(const char* kind, const char* children, const char* prefix = "") {
        return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<") + prefix + kind +
               " xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\"><device>40</device>" +
               children + "</" + prefix + kind + ">\r\n";
    }
    // Joins the source address and the message of each log row of the account. Returning all rows
    // lets the comparison catch a surplus entry as well as a missing one.
    std::vector<std::string> log_texts() const {
        disk_table& log = disk_table_of(table_id::extlog);
        std::vector<std::string> out;
        for (int id : log.select(str("u"), str(a40, 0)))
            out.push_back(text(log.get(id, str("a"))) + " " + text(log.get(id, str("m"))));
        return out;
    }
};

TEST_F(feature_events, bodies_change_the_account) {
    struct event_case {
        std::string body;
        const char* column;  // checked after the event; empty for none
        // Compared only when a column is named; an empty value then means that the column must
        // have been cleared.
        const char* value;
        const char* logged;  // the change-log text; empty for none
        const char* told;    // what the neighbours heard; empty for nothing
    };
    // A ring counts as five seconds, so ringCount 4 stores "20". Without a ring count the log text
    // names no seconds. "true" is accepted in any case, and a missing activateForward clears the
    // forwarding just as "false" does. An unknown forwarding type or agent state, a foreign root
    // element, text that is not XML and a body one character over the limit all leave the log and
    // the neighbours alone.
    const event_case cases[] = {
        {body("SetForwarding",
              "<forwardingType>forwardImmediate</forwardingType><activateForward>true</activateForward>"
              "<forwardDN>41</forwardDN>"),
         "cfa", "41", "Call forward to 41 set from phone", ""},
        {body("SetForwarding",
              "<forwardingType>forwardBusy</forwardingType><activateForward>TRUE</activateForward>"
              "<forwardDN>0301234</forwardDN>"),
         "cfb", "0301234", "Call forward on busy to 0301234 set from phone", ""},
        {body("SetForwarding",
              "<forwardingType>forwardNoAns</forwardingType><activateForward>true</activateForward>"
              "<forwardDN>200</forwardDN><ringCount>4</ringCount>"),
         "cfn_timeout", "20", "Call forward on no answer to 200 after 20 seconds set from phone", ""},
        {body("SetForwarding",
              "<x:forwardingType>forwardNoAns</x:forwardingType><x:activateForward>true</x:activateForward>"
              "<x:forwardDN>201</x:forwardDN>",
              "x:"),
         "cfn", "201", "Call forward on no answer to 201 set from phone", ""},
        {body("SetForwarding", "<forwardingType>forwardNoAns</forwardingType><activateForward>false</activateForward>"),
         "cfn", "", "Call forward on no answer cleared from phone", ""},
        {body("SetForwarding", "<forwardingType>forwardImmediate</forwardingType>"), "cfa", "",
         "Call forward cleared from phone", ""},
        {body("SetForwarding", "<forwardingType>forwardSomewhere</forwardingType>"), "", "", "", ""},
        {body("SetDoNotDisturb", "<doNotDisturbOn>True</doNotDisturbOn>"), "", "", "DND set to true set from phone",
         "dnd true"},
        {body("SetDoNotDisturb", "<doNotDisturbOn>maybe</doNotDisturbOn>"), "", "", "DND set to maybe set from phone",
         "dnd false"},
        // Forwarding and do-not-disturb in one body: only the forwarding.
        {body("SetDoNotDisturb", "<doNotDisturbOn>true</doNotDisturbOn>") +
             body("SetForwarding",
                  "<forwardingType>forwardBusy</forwardingType><activateForward>true</activateForward>"
                  "<forwardDN>42</forwardDN>"),
         "cfb", "42", "Call forward on busy to 42 set from phone", ""},
        {body("SetAgentState", "<requestedAgentState>loggedOn</requestedAgentState>"), "", "", "", "login"},
        {body("SetAgentState", "<requestedAgentState>loggedOff</requestedAgentState>"), "", "", "", "logout strict"},
        {body("SetAgentState", "<requestedAgentState>ready</requestedAgentState>"), "", "", "", ""},
        {"<other><SetForwarding/></other>", "", "", "", ""},
        {"not xml at all <", "", "", "", ""},
        {std::string(feature_body_limit + 1, '<'), "", "", "", ""},
    };
    for (const event_case& c : cases) {
        // Cutting the text keeps a failure message readable, since the last case is longer than
        // the whole body limit.
        SCOPED_TRACE(c.body.substr(0, 120));
        // The log outlives a single case, so without this the entries of earlier cases would be
        // counted against the current one.
        disk_table_of(table_id::extlog).delete_all();
        told.clear();
        apply_phone_feature_event(a40, subscription, str(c.body.c_str()));
        // The agent and do-not-disturb cases name no column, because their effect shows in the
        // list of told neighbours.
        if (*c.column) {
            EXPECT_EQ(ext(a40, c.column), c.value);
        }
        std::vector<std::string> logged;
        if (*c.logged) logged.push_back(std::string("udp:192.0.2.7:5060 ") + c.logged);
        // Comparing with an empty or one-element list proves that exactly the expected number of
        // entries was written.
        EXPECT_EQ(log_texts(), logged);
        std::vector<std::string> heard;
        if (*c.told) heard.push_back(c.told);
        EXPECT_EQ(told, heard);
    }
    // Traced through the cases: 200 with four rings, then 201 without a count, then cleared. The
    // number ends empty, but the timeout stays at "20", as neither the later forwarding nor the
    // clearing touches it.
    EXPECT_EQ(ext(a40, "cfn"), "");
    EXPECT_EQ(ext(a40, "cfn_timeout"), "20");
}

TEST_F(feature_events, watching_and_picking_up) {
    // The two accounts differ in number and in the kind given as text. That kind decides whether
    // the agent stub or the hunt stub answers for them.
    int32_t acd = create_user(domain, 0, {str("70")}, str("acds"), true, false).to_int();
    int32_t hunt = create_user(domain, 0, {str("71")}, str("hunts"), true, false).to_int();
    // Under the "add" policy nobody has a right that no group grants.
    setting(setting_grpdef, "add");
    // The first argument is the account being watched, the second the one who wants to watch.
    EXPECT_TRUE(has_blf_permission(acd, 41));
    EXPECT_TRUE(has_pickup_permission(acd, 41));
    EXPECT_TRUE(has_blf_permission(hunt, 42));
    // 42 belongs to hunt groups only, so membership of one kind gives no right over an account of
    // the other.
    EXPECT_FALSE(has_blf_permission(acd, 42));
    EXPECT_FALSE(has_blf_permission(a40, a41));
    // A public group that grants only "pickup" lets its members watch too.
    db_table& groups = memory_table(table_id::groups);
    int32_t group = groups.new_row(false);
    groups.set(group, str("domain"), str(domain, 0), db_write::none);
    groups.set(group, str("scope"), str("public"), db_write::none);
    // Rights and members are separate rows that name their group by its id in "ref"; both are
    // needed before the group grants anything.
    int32_t right = memory_table(table_id::group_permissions).new_row(false);
    memory_table(table_id::group_permissions).set(right, str("ref"), str(group, 0), db_write::none);
    memory_table(table_id::group_permissions).set(right, str("name"), str("pickup"), db_write::none);
    int32_t member = memory_table(table_id::group_members).new_row(false);
    memory_table(table_id::group_members).set(member, str("ref"), str(group, 0), db_write::none);
    memory_table(table_id::group_members).set(member, str("user"), str(a41, 0), db_write::none);
    EXPECT_TRUE(has_blf_permission(a40, a41));
    EXPECT_TRUE(has_pickup_permission(a40, a41));
    // The right runs one way. The group gives its member a41 a view of a40, but a40 is not a
    // member and gets nothing in return.
    EXPECT_FALSE(has_blf_permission(a41, a40));
    EXPECT_FALSE(has_pickup_permission(a41, a40));
}

}  // namespace
