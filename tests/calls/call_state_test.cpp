// Call and leg state words with their time stamps, the extension's script
// and CRM events a leg's state change raises, and the answer of a call.
#include "calls/call_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Runs the call and leg state functions against rows in memory tables and checks three kinds of
// result: cells of those rows, calls to stubbed services, and commands caught by the poster
// capture. The fixture installs the static functions below as services, so what a state change
// raises ends up in static lists that the tests compare. These lists outlive a test, so SetUp
// empties them, and TearDown takes the stubs out again. A test builds a call row first, then legs
// that name it in ref, then changes a state. Time stamps come from a hand-set wall clock and are
// therefore exact.
struct state_events {
    static inline std::vector<std::string> events;  // "name leg ext"
    static inline std::vector<int32_t> dialog_states;
    static inline int crm = 0;
    static void event(const str& name, int32_t, int32_t leg, int32_t extension) {
        events.push_back(std::string(name.view()) + " " + std::to_string(leg) + " " + std::to_string(extension));
    }
    static void dialog(int32_t account) { dialog_states.push_back(account); }
    // The checks sit in the callback, so a report of another kind or with a duration other than 0
    // fails whichever test raised it, even one that only looks at the count.
    static void crm_event(const crm_call_event& e) {
        ++crm;
        EXPECT_EQ(e.kind, "dr");
        EXPECT_EQ(e.duration, "0");
    }
    // Accounts 40 to 49 of domain 1 are extensions named by their id.
    static int32_t find(int32_t domain, const str& name) {
        // Zero means no such account: 42 in domain 1 gives 42, while 77, or 42 in domain 2, gives
        // 0. The tests lean on this to tell inside parties from outside numbers.
        int32_t n = name.to_int();
        return domain == 1 && n >= 40 && n < 50 ? n : 0;
    }
    static bool is_extension(int32_t account) { return account >= 40 && account < 50; }
    static str setting(int32_t, const str&) { return str(); }
    static inline std::vector<std::string> settings_written;
    static void set_setting(int32_t account, const str& column, const str& value) {
        // An emptied setting still leaves an entry, with nothing after the equals sign, as in "40
        // call_return=".
        settings_written.push_back(std::to_string(account) + " " + std::string(column.view()) + "=" +
                                   std::string(value.view()));
    }
};

struct call_state_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        reset_registry_for_test();
        poster_capture::install();
        state_events::events.clear();
        state_events::dialog_states.clear();
        state_events::settings_written.clear();
        state_events::crm = 0;
        call_state_services& s = call_state_services_to_install();
        s.emit_call_event = state_events::event;
        s.schedule_dialog_state = state_events::dialog;
        s.send_crm_call_event = state_events::crm_event;
        call_account_services& a = call_account_services_to_install();
        a.account_is_extension = state_events::is_extension;
        a.account_setting = state_events::setting;
        a.set_account_setting = state_events::set_setting;
        db_account_services_to_install().find_account = state_events::find;
        // In milliseconds; the time columns hold seconds with three decimals, so this moment reads
        // 1700000000.000 in t0.
        hand_wall_ms = 1700000000000;
    }
    void TearDown() override {
        call_state_services_to_install() = call_state_services{};
        call_account_services_to_install() = call_account_services{};
        db_account_services_to_install().find_account = nullptr;
        hand_wall_ms = 0;
    }
    // The defaults describe a call from extension 40 to an outside number, so it does not count as
    // internal. The result is the row number, which differs from the text in the id column: row 3
    // gets 3@pbx.
    static int add_call(const char* from = "<sip:40@pbx>", const char* to = "+4930123") {
        db_table& c = memory_table(table_id::cobjs);
        int id = c.new_row(false);
        c.set(id, str("domain"), str("1"), db_write::none);
        c.set(id, str("id"), str("%d@pbx", format_arg_int(id)), db_write::none);
        c.set(id, str("ofrom"), str(from), db_write::none);
        c.set(id, str("oto"), str(to), db_write::none);
        return id;
    }
    static int add_leg(int call, int ext, bool inbound, const char* state = "") {
        db_table& l = memory_table(table_id::legs);
        int id = l.new_row(false);
        l.set(id, str("ref"), str(call, 0), db_write::none);
        // Zero leaves ext unset, for a leg that belongs to no extension.
        if (ext) l.set(id, str("ext"), str(ext, 0), db_write::none);
        l.set(id, str("inbound"), str(inbound ? "true" : "false"), db_write::none);
        l.set(id, str("state"), str(state), db_write::none);
        // The leg's id is kept apart from its row number, so that mixing up the two shows: row 3
        // has id 103.
        l.set(id, str("id"), str(100 + id, 0), db_write::none);
        return id;
    }
    static std::string cell(table_id t, int row, const char* column) {
        return std::string(memory_table(t).get(row, str(column)).view());
    }
};

TEST_F(call_state_fixture, call_state_stamps_t0_once_and_t1_at_the_first_connect) {
    int call = add_call();
    set_call_state(call, str());  // same word: nothing stored, no notice, t0 stamped
    EXPECT_EQ(cell(table_id::cobjs, call, "t0"), "1700000000.000");
    EXPECT_EQ(cell(table_id::cobjs, call, "state"), "");
    // iu is filled only now, so the single 41 expected below comes from the change to alerting.
    memory_table(table_id::cobjs).set(call, str("iu"), str("41"), db_write::none);
    hand_wall_ms = 1700000001500;
    set_call_state(call, str("alerting"));
    EXPECT_EQ(state_events::dialog_states, (std::vector<int32_t>{41}));
    EXPECT_EQ(cell(table_id::cobjs, call, "t0"), "1700000000.000");
    EXPECT_EQ(cell(table_id::cobjs, call, "t1"), "");
    hand_wall_ms = 1700000002250;
    set_call_state(call, str("connected"));
    EXPECT_EQ(cell(table_id::cobjs, call, "t1"), "1700000002.250");
    // Leaving connected and entering it again 6.75 s later must keep the first t1.
    hand_wall_ms = 1700000009000;
    set_call_state(call, str("idle"));
    set_call_state(call, str("connected"));
    EXPECT_EQ(cell(table_id::cobjs, call, "t1"), "1700000002.250");
    // Emptied because the earlier changes gave notices too; only the repeated word is left to be
    // judged.
    state_events::dialog_states.clear();
    set_call_state(call, str("connected"));
    EXPECT_TRUE(state_events::dialog_states.empty());
}

TEST_F(call_state_fixture, leg_state_changes_raise_the_extensions_events) {
    // An outgoing leg rings the extension's device and gives received, answered or missed; an
    // inbound one comes from an extension that dials. For an inbound leg the state it ends from
    // matters: ringback gives call-dialed-missed, alerting gives call-error-rejected. A leg that
    // ends after connecting raises nothing.
    struct event_case {
        bool inbound;
        const char* from;
        const char* to;
        const char* expected;  // event name, empty for none
    } cases[] = {
        {false, "", "alerting", "call-received"},
        {false, "alerting", "connected", "call-answered"},
        {false, "alerting", "terminated", "call-missed"},
        {false, "connected", "terminated", ""},
        {true, "", "ringback", "call-dialed-ringing"},
        {true, "ringback", "connected", "call-dialed-answered"},
        {true, "ringback", "terminated", "call-dialed-missed"},
        {true, "alerting", "terminated", "call-error-rejected"},
        {true, "connected", "terminated", ""},
        {true, "connected", "holding", ""},
    };
    for (const event_case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        state_events::events.clear();
        // Each case gets its own call, so legs of earlier cases cannot count as still ringing. The
        // caller is an outside number, since a call between two extensions would raise no event.
        int call = add_call("<sip:+4930999@pbx>", "<sip:42@pbx>");
        int leg = add_leg(call, 42, c.inbound, c.from);
        set_leg_state(leg, str(c.to));
        EXPECT_EQ(cell(table_id::legs, leg, "state"), c.to);
        EXPECT_EQ(cell(table_id::legs, leg, "prevstate"), c.from);
        std::vector<std::string> want;
        // An empty name keeps the list empty, so the comparison also fails on an event that should
        // not have come.
        if (*c.expected) want.push_back(std::string(c.expected) + " " + std::to_string(leg) + " 42");
        EXPECT_EQ(state_events::events, want);
    }
}

TEST_F(call_state_fixture, a_leg_in_its_current_state_or_terminated_keeps_its_words) {
    int call = add_call();
    int leg = add_leg(call, 42, false, "alerting");
    set_leg_state(leg, str("alerting"));
    EXPECT_TRUE(state_events::events.empty());
    EXPECT_TRUE(state_events::dialog_states.empty());
    set_leg_state(leg, str("terminated"));
    // Ending an alerting leg raises call-missed by itself; dropping it leaves the next request
    // alone in the list.
    state_events::events.clear();
    set_leg_state(leg, str("connected"));
    // Terminated is final: neither word moves, so prevstate still shows the state before the end.
    EXPECT_EQ(cell(table_id::legs, leg, "state"), "terminated");
    EXPECT_EQ(cell(table_id::legs, leg, "prevstate"), "alerting");
    // The event still follows the requested word.
    EXPECT_EQ(state_events::events, (std::vector<std::string>{"call-answered " + std::to_string(leg) + " 42"}));
}

TEST_F(call_state_fixture, a_leg_on_a_co_line_refreshes_the_lines_account) {
    int call = add_call();
    int leg = add_leg(call, 0, true);
    db_table& lines = memory_table(table_id::colines);
    int line = lines.new_row(false);
    // The account is reached in two steps: the colines row names the leg, and the users row of
    // type colines holds that line's row number in id.
    lines.set(line, str("leg"), str(leg, 0), db_write::none);
    db_table& users = memory_table(table_id::users);
    int account = users.new_row(false);
    users.set(account, str("type"), str("colines"), db_write::none);
    users.set(account, str("id"), str(line, 0), db_write::none);
    set_leg_state(leg, str("ringback"));
    EXPECT_EQ(state_events::dialog_states, (std::vector<int32_t>{account}));
}

TEST_F(call_state_fixture, an_internal_call_raises_no_event) {
    // Both parties must resolve, 41 and 42, despite the quoted display name in front of the first
    // address.
    int call = add_call("\"A\" <sip:41@pbx>", "<sip:42@pbx>");
    EXPECT_TRUE(is_internal_call(call));
    int leg = add_leg(call, 42, false);
    set_leg_state(leg, str("alerting"));
    EXPECT_TRUE(state_events::events.empty());
    EXPECT_EQ(state_events::crm, 0);
    // 77 lies outside the known extensions, and one known party is not enough.
    EXPECT_FALSE(is_internal_call(add_call("<sip:41@pbx>", "<sip:77@pbx>")));
}

TEST_F(call_state_fixture, two_ringing_devices_make_one_crm_report_and_one_missed_call) {
    int call = add_call("<sip:+4930999@pbx>", "<sip:42@pbx>");
    int a = add_leg(call, 42, false);
    int b = add_leg(call, 42, false);
    set_leg_state(a, str("alerting"));
    set_leg_state(b, str("alerting"));
    // The report is made per call and not per leg: the second device rings without another one.
    EXPECT_EQ(state_events::crm, 1);
    // The other device still rings, so the call is not missed yet. The last leg to end raises the
    // event and is the one it names.
    set_leg_state(a, str("terminated"));
    EXPECT_EQ(state_events::events.size(), 2u);  // two call-received, no missed yet
    set_leg_state(b, str("terminated"));
    EXPECT_EQ(state_events::events.back(), "call-missed " + std::to_string(b) + " 42");
    // The report set of the call is gone: a new ringing reports again.
    int c = add_leg(call, 42, false);
    set_leg_state(c, str("alerting"));
    EXPECT_EQ(state_events::crm, 2);
}

TEST_F(call_state_fixture, answering_cancels_the_other_legs_as_completed_elsewhere_and_connects) {
    int call = add_call();
    int primary = add_leg(call, 40, true, "ringback");
    int answering = add_leg(call, 42, false, "alerting");
    int other = add_leg(call, 42, false, "alerting");
    int teams = add_leg(call, 42, false, "alerting");
    // This leg has the same extension and state as the cancelled one; teamshold alone keeps it
    // alerting.
    memory_table(table_id::legs).set(teams, str("teamshold"), str("true"), db_write::none);
    // Throws away anything captured so far, so that the lists below hold the commands of the
    // answer alone.
    poster_capture::drain();
    // Each of the two legs is passed twice, as its row number and as the text in its id column.
    answer_call(call, primary, str(100 + primary, 0), answering, str(100 + answering, 0));
    EXPECT_EQ(cell(table_id::legs, other, "state"), "terminated");
    EXPECT_EQ(cell(table_id::legs, teams, "state"), "alerting");
    EXPECT_EQ(state_events::settings_written, (std::vector<std::string>{"40 call_return="}));
    std::vector<int> commands;
    std::vector<std::string> codes;
    for (const posted_command& c : poster_capture::drain()) {
        commands.push_back(c.command);
        // Judging by the strings expected below, 19 holds the leg's id, 136 the code and 90 the
        // peer's id, empty where none is given.
        if (c.command == 65) codes.push_back(c.at(19) + ":" + c.at(136) + ":" + c.at(90));
    }
    // 65 ends the other leg with 1487; 69 twice takes hold music off; 65
    // answers both ports, the primary naming its peer; 10 bridges them.
    EXPECT_EQ(commands, (std::vector<int>{65, 69, 69, 65, 65, 10}));
    std::string p = std::to_string(100 + primary), a = std::to_string(100 + answering);
    EXPECT_EQ(codes, (std::vector<std::string>{std::to_string(100 + other) + ":1487:", a + ":200:", p + ":200:" + a}));
}

}  // namespace
