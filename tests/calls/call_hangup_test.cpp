// Ending legs and calls: one final status per leg, the destroy timer, and
// exactly one "cdr" row per call whichever way the call ends.
#include "calls/call_hangup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_totals.h"
#include "calls/outgoing_legs.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "media/pcap_writer.h"
#include "system/registry.h"

namespace {

struct hangup_hooks {
    static inline int snapshots = 0;
    static inline std::vector<int32_t> delivered;
    static inline std::vector<std::string> settings_written;
    // The text contains the call's number, so a test can tell that a leg stored the snapshot of
    // its own call: call 3 gives {"call":3}.
    static str snapshot(int32_t call) {
        ++snapshots;
        return str("{\"call\":%d}", format_arg_int(call));
    }
    static void deliver(int32_t, int32_t row) { delivered.push_back(row); }
    static inline std::vector<int32_t> mailed;
    static void mail(int32_t row) { mailed.push_back(row); }
    // The legs whose records were written, and whether the call's own
    // record was there already.
    static inline std::vector<int32_t> leg_records;
    // Once set it stays set until SetUp clears it, so a single leg record written too late is
    // enough to fail the check.
    static inline bool call_record_first = false;
    // Looks into the record table at the very moment a leg's record is written; afterwards both
    // kinds of record exist and their order could no longer be told.
    static void leg_record(int32_t call, int32_t leg) {
        leg_records.push_back(leg);
        if (disk_table_of(table_id::cdr).find(str("i"), str("%d-abc@pbx", format_arg_int(call))) > 0)
            call_record_first = true;
    }
    // Accounts 42 and 7 (not an extension) ask for every call's record.
    static str setting(int32_t account, const str& column) {
        return str(column == "email_all" && (account == 42 || account == 7) ? "true" : "");
    }
    // Extensions are 40 to 49. Account 7 therefore asks for mail without being an extension, and
    // 40 is an extension that does not ask.
    static bool is_extension(int32_t account) { return account >= 40 && account < 50; }
    static void set_setting(int32_t account, const str& column, const str& value) {
        // Produces entries such as "40 avail=1f"; an emptied setting ends right after the equals
        // sign.
        settings_written.push_back(std::to_string(account) + " " + std::string(column.view()) + "=" +
                                   std::string(value.view()));
    }
};

// Gives each case empty record tables, a clock moved by hand and captured posts, so that times and
// counts can be compared exactly.
struct call_hangup_fixture : testing::Test {
    void SetUp() override {
        // The tables must be set up before their rows can be deleted. Call-IDs are built from row
        // numbers, so records left by an earlier case could be counted for a new call.
        init_tables();
        for (table_id t : {table_id::cdr, table_id::cdrt, table_id::cdre, table_id::cdri})
            disk_table_of(t).delete_all();
        use_hand_clock();
        reset_registry_for_test();
        poster_capture::install();
        hangup_hooks::snapshots = 0;
        hangup_hooks::delivered.clear();
        hangup_hooks::mailed.clear();
        hangup_hooks::settings_written.clear();
        hangup_hooks::leg_records.clear();
        hangup_hooks::call_record_first = false;
        // Only the hooks needed by several cases are installed here. A case that wants mail, leg
        // records or translations adds its own.
        call_state_services& s = call_state_services_to_install();
        s.call_cdr_snapshot = hangup_hooks::snapshot;
        s.deliver_call_cdr = hangup_hooks::deliver;
        call_account_services& a = call_account_services_to_install();
        a.account_is_extension = hangup_hooks::is_extension;
        a.set_account_setting = hangup_hooks::set_setting;
        // The calls below are put in domain "1", so rows are added until that number exists.
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        // In seconds this is 1700000000.000, on 14 November 2023 in UTC. The calls made here start
        // ten seconds earlier and are answered five seconds earlier.
        hand_wall_ms = 1700000000000;
        // The totals keep running across cases, so tests compare differences from this reading and
        // not absolute values.
        totals_before = read_call_totals();
    }
    void TearDown() override {
        // The services are reset before the timers run, so that a leftover call destroyed below no
        // longer reaches this case's hooks.
        call_state_services_to_install() = call_state_services{};
        call_account_services_to_install() = call_account_services{};
        run_due_timers(http_thread_queue);  // none may outlive the case
        // Twenty seconds is well past the ten seconds after which a hung-up call is destroyed, so
        // a timer still pending after the first run falls due in the second.
        hand_clock_ns += 20000000000;
        run_due_timers(http_thread_queue);
        hand_wall_ms = 0;
    }
    // A connected call between a phone (inbound leg) and an extension.
    static int connected_call(const char* to = "<sip:42@pbx>") {
        db_table& c = memory_table(table_id::cobjs);
        int call = c.new_row(false);
        c.set(call, str("domain"), str("1"), db_write::none);
        // Row 5 gets the Call-ID "5-abc@pbx". Tests find the call's record by this text after the
        // call's own row is gone.
        c.set(call, str("id"), str("%d-abc@pbx", format_arg_int(call)), db_write::none);
        c.set(call, str("from"), str("<sip:40@pbx>"), db_write::none);
        c.set(call, str("to"), str(to), db_write::none);
        c.set(call, str("state"), str("connected"), db_write::none);
        c.set(call, str("t0"), str("1699999990.000"), db_write::none);
        c.set(call, str("t1"), str("1699999995.000"), db_write::none);
        // The inbound leg of extension 40 is added first and becomes the primary. Tests rely on
        // that order when they take index 0 for 40 and index 1 for 42.
        int a = add_leg(call, 40, true, to);
        c.set(call, str("leg"), str(a, 0), db_write::none);
        add_leg(call, 42, false, to);
        return call;
    }
    static int add_leg(int call, int ext, bool inbound, const char* to) {
        db_table& l = memory_table(table_id::legs);
        int id = l.new_row(false);
        l.set(id, str("ref"), str(call, 0), db_write::none);
        l.set(id, str("ext"), str(ext, 0), db_write::none);
        l.set(id, str("inbound"), str(inbound ? "true" : "false"), db_write::none);
        l.set(id, str("state"), str("connected"), db_write::none);
        l.set(id, str("connect"), str("1699999995.000"), db_write::none);
        // The port is the row number plus 100, so row 3 has port 103 and a mix-up of the two
        // numbers shows in the posted commands.
        l.set(id, str("id"), str(100 + id, 0), db_write::none);
        l.set(id, str("cid"), str("leg%d@pbx", format_arg_int(id)), db_write::none);
        l.set(id, str("to"), str(to), db_write::none);
        return id;
    }
    // Returns a copy, so a test can go on using the row numbers, or loop over them, while the legs
    // themselves are being removed.
    static std::vector<int> call_legs(int call) {
        std::vector<int> out;
        for (int leg : memory_table(table_id::legs).select(str("ref"), str(call, 0))) out.push_back(leg);
        return out;
    }
    // Counts by the call's default Call-ID; a call with its own "cdrid" is recorded under that one
    // and would not be counted here.
    static int records_of(int call) {
        return disk_table_of(table_id::cdr).count(str("i"), str("%d-abc@pbx", format_arg_int(call)));
    }
    // Each entry reads as leg, status and reason, for example "103:486:Busy Here". Reading drains
    // the capture, so a second call sees only what was posted in between.
    static std::vector<std::string> final_codes() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == 65) out.push_back(c.at(19) + ":" + c.at(136) + ":" + c.at(137));
        return out;
    }
    call_totals totals_before;
};

TEST_F(call_hangup_fixture, hanging_up_a_leg_twice_sends_one_status_and_one_snapshot) {
    int call = connected_call();
    int leg = call_legs(call)[1];
    poster_capture::drain();
    hangup_leg(call, leg, 486, str("Busy Here"));
    // The repeat must change nothing. Had it been processed, a second status would be posted and
    // "prevstate" would read "terminated" instead of "connected".
    hangup_leg(call, leg, 486, str("Busy Here"));
    EXPECT_EQ(final_codes(), (std::vector<std::string>{std::to_string(100 + leg) + ":486:Busy Here"}));
    EXPECT_EQ(hangup_hooks::snapshots, 1);
    db_table& l = memory_table(table_id::legs);
    EXPECT_EQ(l.get(leg, str("state")), "terminated");
    EXPECT_EQ(l.get(leg, str("prevstate")), "connected");
    EXPECT_EQ(l.get(leg, str("cdrinfo")), str("{\"call\":%d}", format_arg_int(call)));
    // Each of these two calls pairs one valid number with one that does not exist; neither may
    // post anything.
    hangup_leg(call, 999, 486, str("Busy Here"));  // no such leg
    hangup_leg(999, leg, 486, str("Busy Here"));   // no such call
    EXPECT_TRUE(final_codes().empty());
}

TEST_F(call_hangup_fixture, a_leg_without_a_port_is_ended_through_its_call_id) {
    int call = connected_call();
    int leg = call_legs(call)[1];
    // Without a port the leg can only be addressed by its "cid", which is why the posted entry
    // starts with "leg" and the row number instead of a number above 100.
    memory_table(table_id::legs).set(leg, str("id"), str(), db_write::none);
    poster_capture::drain();
    hangup_leg(call, leg, 487, str("Request Terminated"));
    EXPECT_EQ(final_codes(), (std::vector<std::string>{"leg" + std::to_string(leg) + "@pbx:487:Request Terminated"}));
}

TEST_F(call_hangup_fixture, either_legs_hang_up_tears_the_call_down_with_one_record) {
    // Runs the same ending twice, with the primary leg reported gone first and then with the other
    // one, as the result must not depend on the order.
    for (int first : {0, 1}) {
        SCOPED_TRACE(first);
        int call = connected_call();
        std::vector<int> legs = call_legs(call);
        int ended = legs[first];
        int other = legs[1 - first];
        // The far side hung up: the call is hung up, the server half reports
        // both ports gone.
        hangup_call(call, 200, str("OK"), false);
        // The hang-up only arms the destroy timer. The record is written later, when the last leg
        // goes or the timer fires.
        EXPECT_EQ(pending_call_destructions(), 1);
        EXPECT_EQ(records_of(call), 0);
        remove_leg(call, ended, str("mos=4.2"));
        EXPECT_TRUE(memory_table(table_id::cobjs).exists(call));
        // Removing the last leg destroys the call at once, which writes the record and also
        // cancels the pending timer.
        remove_leg(call, other, str());
        EXPECT_FALSE(memory_table(table_id::cobjs).exists(call));
        EXPECT_EQ(pending_call_destructions(), 0);
        EXPECT_EQ(records_of(call), 1);
        // Late reports and the timer find nothing left.
        remove_leg(call, ended, str());
        hangup_call(call, 200, str("OK"), false);
        destroy_call(call);
        EXPECT_EQ(records_of(call), 1);
    }
    EXPECT_EQ(hangup_hooks::delivered.size(), 2u);
    call_totals after = read_call_totals();
    EXPECT_EQ(after.completed - totals_before.completed, 2);
    // The clock stands still at 1700000000 and each call was answered at 1699999995, which gives 5
    // seconds per pass and 10 for the two.
    EXPECT_EQ(after.duration - totals_before.duration, 10);  // 5 s of talk each
}

TEST_F(call_hangup_fixture, an_answer_racing_the_hang_up_changes_nothing) {
    int call = connected_call();
    std::vector<int> legs = call_legs(call);
    db_table& l = memory_table(table_id::legs);
    // Puts the callee back to ringing, so that a late answer would be a real change of state.
    l.set(legs[1], str("state"), str("alerting"), db_write::none);
    hangup_call(call, 487, str("Request Terminated"), false);
    // The callee's 200 arrives after the CANCEL went out.
    set_leg_state(legs[1], str("connected"));
    EXPECT_EQ(l.get(legs[1], str("state")), "terminated");
    EXPECT_EQ(l.get(legs[1], str("prevstate")), "alerting");
    for (int leg : legs) remove_leg(call, leg, str());
    // The legs are already removed and the call with them, so this hang-up and the timer run after
    // it must not bring back a row or add a second record.
    hangup_leg(call, legs[1], 487, str("Request Terminated"));
    hand_clock_ns += 11000000000;
    run_due_timers(http_thread_queue);
    EXPECT_EQ(records_of(call), 1);
    EXPECT_EQ(memory_table(table_id::legs).count(str("ref"), str(call, 0)), 0);
}

TEST_F(call_hangup_fixture, extensions_that_ask_get_each_calls_record_mailed) {
    call_state_services_to_install().send_extension_cdr_email = hangup_hooks::mail;
    call_account_services_to_install().account_setting = hangup_hooks::setting;
    int call = connected_call();
    disk_table& cdre = disk_table_of(table_id::cdre);
    std::vector<int> rows;
    // Only 42 is both an extension and asks for mail: 40 does not ask, and 7 asks but is no
    // extension. The mailed row is therefore the second one.
    for (int account : {40, 42, 7}) {
        int row = cdre.new_row(false);
        cdre.set(row, str("cid"), str("%d-abc@pbx", format_arg_int(call)), false);
        cdre.set(row, str("u"), str(account, 0), true);
        rows.push_back(row);
    }
    hangup_call(call, 200, str("OK"), true);
    EXPECT_EQ(hangup_hooks::mailed, std::vector<int32_t>{rows[1]});
}

TEST_F(call_hangup_fixture, the_record_holds_the_calls_columns) {
    int call = connected_call();
    db_table& c = memory_table(table_id::cobjs);
    c.set(call, str("wuc"), str("work"), db_write::none);
    c.set(call, str("pcap"), str("pcap/20231114/2213"), db_write::none);
    // Three seconds pass before the hang-up, so the end time "t2" becomes 1700000003.000 while the
    // start and answer times keep the call's own values.
    hand_wall_ms = 1700000003000;
    hangup_call(call, 200, str("OK"), true);
    EXPECT_TRUE(call_legs(call).empty());
    disk_table& cdr = disk_table_of(table_id::cdr);
    int row = cdr.find(str("i"), str("%d-abc@pbx", format_arg_int(call)));
    // Stops the case here if no record was found, since the reads below need a valid row.
    ASSERT_GT(row, 0);
    EXPECT_EQ(cdr.get(row, str("d")), "1");
    EXPECT_EQ(cdr.get(row, str("f")), "<sip:40@pbx>");
    EXPECT_EQ(cdr.get(row, str("t")), "<sip:42@pbx>");
    EXPECT_EQ(cdr.get(row, str("w")), "work");
    // The name the capture wrote, also past four hex digits of the call.
    EXPECT_EQ(cdr.get(row, str("p")), pcap_file_name(str("pcap/20231114/2213"), call));
    EXPECT_EQ(cdr.get(row, str("t0")), "1699999990.000");
    EXPECT_EQ(cdr.get(row, str("t1")), "1699999995.000");
    EXPECT_EQ(cdr.get(row, str("t2")), "1700000003.000");
    EXPECT_EQ(cdr.get(row, str("y")), "20231114");
    // An immediate end destroys the call inside the hang-up itself and leaves no timer behind.
    EXPECT_EQ(pending_call_destructions(), 0);
}

TEST_F(call_hangup_fixture, records_by_kind_of_call) {
    // One row per kind of call. A star code is left unrecorded unless the domain says "false", a
    // private call is recorded but not delivered, and a call without a start time gets the current
    // time, 1700000000.000.
    struct record_case {
        const char* name;
        const char* to;
        const char* cdrid;
        const char* nolog;
        const char* ignore_star;
        const char* t0;
        int records;  // under the record Call-ID
        int deliveries;
        const char* t0_written;
    } cases[] = {
        {"ordinary", "<sip:42@pbx>", "", "", "", "1699999990.000", 1, 1, "1699999990.000"},
        {"star code", "<sip:*72@pbx>", "", "", "", "1699999990.000", 0, 0, ""},
        {"star code recorded", "<sip:*72@pbx>", "", "", "false", "1699999990.000", 1, 1, "1699999990.000"},
        {"private", "<sip:42@pbx>", "", "true", "", "1699999990.000", 1, 0, "1699999990.000"},
        {"own record id", "<sip:42@pbx>", "rec-1@pbx", "", "", "1699999990.000", 1, 1, "1699999990.000"},
        {"never timed", "<sip:42@pbx>", "", "", "", "", 1, 1, "1700000000.000"},
    };
    for (const record_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        hangup_hooks::delivered.clear();
        hangup_hooks::mailed.clear();
        // The domain row is shared by all passes, so the setting is written each time, also when
        // empty; otherwise "false" would carry over into the cases after it.
        memory_table(table_id::domains).set(1, str("ignore_star_cdr"), str(rc.ignore_star), db_write::none);
        int call = connected_call(rc.to);
        db_table& c = memory_table(table_id::cobjs);
        c.set(call, str("cdrid"), str(rc.cdrid), db_write::none);
        c.set(call, str("nolog"), str(rc.nolog), db_write::none);
        c.set(call, str("t0"), str(rc.t0), db_write::none);
        // A call with its own record id is looked up under that id, the others under the Call-ID
        // made from the row number.
        str record_id = *rc.cdrid ? str(rc.cdrid) : str("%d-abc@pbx", format_arg_int(call));
        disk_table& cdrt = disk_table_of(table_id::cdrt);
        // A trunk record under the same id shares the fate of the call's record: it stays when one
        // is written and is deleted when the star code leaves none.
        int trunk_record = cdrt.new_row(false);
        cdrt.set(trunk_record, str("cid"), record_id, true);
        hangup_call(call, 200, str("OK"), true);
        disk_table& cdr = disk_table_of(table_id::cdr);
        EXPECT_EQ(cdr.count(str("i"), record_id), rc.records);
        EXPECT_EQ(static_cast<int>(hangup_hooks::delivered.size()), rc.deliveries);
        EXPECT_EQ(cdrt.exists(trunk_record), rc.records == 1);
        int row = cdr.find(str("i"), record_id);
        if (row > 0) {
            EXPECT_EQ(cdr.get(row, str("t0")), rc.t0_written);
            EXPECT_EQ(cdr.get(row, str("n")), rc.nolog);
            // Removes the record so that the next pass starts without it.
            cdr.delete_row(row);
        }
    }
}

TEST_F(call_hangup_fixture, hangup_without_legs_destroys_at_once_and_the_timer_destroys_the_rest) {
    db_table& c = memory_table(table_id::cobjs);
    int bare = c.new_row(false);
    c.set(bare, str("id"), str("bare@pbx"), db_write::none);
    c.set(bare, str("state"), str("idle"), db_write::none);
    // With no leg there is no port report to wait for, so the call goes at once although an
    // immediate end was not asked for.
    hangup_call(bare, 480, str("Temporarily Unavailable"), false);
    EXPECT_FALSE(c.exists(bare));
    EXPECT_EQ(read_call_totals().attempted - totals_before.attempted, 1);

    int call = connected_call();
    hangup_call(call, 503, str("Service Unavailable"), false);
    EXPECT_EQ(call_legs(call).size(), 2u);  // terminated rows wait for the ports
    // Steps to 9.999 seconds, where the call must still exist; the further millisecond below
    // reaches exactly 10 seconds and the timer fires.
    hand_clock_ns += 9999000000;
    run_due_timers(http_thread_queue);
    EXPECT_TRUE(c.exists(call));
    hand_clock_ns += 1000000;
    run_due_timers(http_thread_queue);
    EXPECT_FALSE(c.exists(call));
    EXPECT_TRUE(call_legs(call).empty());
    EXPECT_EQ(records_of(call), 1);
}

// A call ended at once (an administrator's end) or by its timer, without
// the hang-up reports of its ports, still writes every leg's record, before
// the call's own: the record lists its parties.
TEST_F(call_hangup_fixture, a_call_ended_without_its_reports_writes_its_legs_records_first) {
    // Installed for this case only, to note each leg's record and whether the call's record was
    // already there.
    call_state_services_to_install().write_leg_cdr = hangup_hooks::leg_record;
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate);
        hangup_hooks::leg_records.clear();
        int call = connected_call();
        std::vector<int> legs = call_legs(call);
        hangup_call(call, 600, str("Administrative"), immediate);
        if (!immediate) {
            EXPECT_TRUE(hangup_hooks::leg_records.empty()) << "the ports' reports are awaited";
            // Reaches the ten-second timer without any leg having been reported gone, so the timer
            // has to write the leg records itself.
            hand_clock_ns += 10000000000;
            run_due_timers(http_thread_queue);
        }
        // Compares the order too: each leg is recorded once, in the order the legs were added.
        EXPECT_EQ(hangup_hooks::leg_records, legs);
        EXPECT_FALSE(hangup_hooks::call_record_first);
        EXPECT_TRUE(call_legs(call).empty());
        EXPECT_EQ(records_of(call), 1);
    }
}

TEST_F(call_hangup_fixture, the_last_connected_leg_of_an_extension_starts_its_wrap_up) {
    int call = connected_call();
    std::vector<int> legs = call_legs(call);
    // A second call keeps extension 40 busy: its availability stays.
    int busy = connected_call();
    remove_leg(call, legs[0], str());
    EXPECT_TRUE(hangup_hooks::settings_written.empty());
    // Ended at once, the busy call's legs go as every ended leg does: 40's
    // last connected leg starts its wrap-up, 42 still talks in `call`.
    hangup_call(busy, 200, str("OK"), true);
    // Stops here unless exactly one setting was written, because the next line reads the first
    // entry.
    ASSERT_EQ(hangup_hooks::settings_written.size(), 1u);
    EXPECT_EQ(hangup_hooks::settings_written[0].substr(0, 9), "40 avail=");
    hangup_hooks::settings_written.clear();
    remove_leg(call, legs[1], str());
    ASSERT_EQ(hangup_hooks::settings_written.size(), 1u);
    // The wrap-up start reads back as the moment the leg ended.
    EXPECT_EQ(hangup_hooks::settings_written[0].substr(0, 9), "42 avail=");
    // The nine characters of "42 avail=" are skipped and the rest is read as hexadecimal. It must
    // equal the hand clock, which does not move during this case.
    EXPECT_EQ(hex_to_u64(str(hangup_hooks::settings_written[0].substr(9).c_str())), hand_clock_ns.load());

    // A star code the extension dialled empties its availability.
    hangup_hooks::settings_written.clear();
    int star = connected_call("<sip:*98@pbx>");
    hangup_call(star, 200, str("OK"), false);
    // The leg numbers are collected before the first removal, so deleting rows does not disturb
    // the loop. Extension 40's leg goes first, which puts its setting at index 0.
    for (int leg : call_legs(star)) remove_leg(star, leg, str());
    EXPECT_EQ(hangup_hooks::settings_written[0], "40 avail=");
}

TEST_F(call_hangup_fixture, disconnecting_other_legs_keeps_the_primary_the_given_and_teams_legs) {
    int call = connected_call();
    std::vector<int> legs = call_legs(call);
    // The call now has four legs: the primary of 40, the given one of 42, this one waiting for a
    // Teams transfer, and one for 44. Only the last has no reason to stay.
    int teams = add_leg(call, 43, false, "<sip:43@pbx>");
    int extra = add_leg(call, 44, false, "<sip:44@pbx>");
    memory_table(table_id::legs).set(teams, str("teamshold"), str("true"), db_write::none);
    poster_capture::drain();
    disconnect_other_legs(call, legs[1], 486, str("Busy Here"));
    EXPECT_EQ(final_codes(), (std::vector<std::string>{std::to_string(100 + extra) + ":486:Busy Here"}));
    hangup_call(call, 200, str("OK"), true);
}

TEST_F(call_hangup_fixture, an_agent_login_record_has_no_call_id_and_is_delivered) {
    call_state_services& s = call_state_services_to_install();
    // Joins the item and the language, so "agent_login" in "de" becomes "agent_login-de" and the
    // record shows which of the two was used.
    s.translate_text = [](const str&, const str& item, const str& language) {
        return str("%s-%s", format_arg_str(item), format_arg_str(language));
    };
    s.domain_language = [](int32_t) { return str("de"); };
    s.account_sip_uri = [](int32_t account) { return str("sip:%d@pbx", format_arg_int(account)); };
    outgoing_leg_services_to_install().account_name_addr = [](int32_t account) {
        return str("<sip:%d@pbx>", format_arg_int(account));
    };
    db_account_services_to_install().account_domain = [](int32_t) { return 1; };
    // The last argument tells a login from a logout; it decides the translated item and the
    // closing "true" or "false" in the texts compared below.
    record_agent_login_cdr(41, 90, str("shift"), true);
    record_agent_login_cdr(41, 90, str("break"), false);
    // These two groups of services are not reset by TearDown, so the case has to undo its own
    // hooks before it ends.
    outgoing_leg_services_to_install() = outgoing_leg_services{};
    db_account_services_to_install().account_domain = nullptr;
    disk_table& cdr = disk_table_of(table_id::cdr);
    // SetUp emptied the record table, so the records without a Call-ID are just the two written
    // above.
    id_set rows = cdr.select(str("i"), str());
    ASSERT_EQ(rows.size(), 2);
    std::vector<std::string> seen;
    for (int row : rows)
        seen.push_back(std::string(cdr.get(row, str("f")).view()) + " " + std::string(cdr.get(row, str("t")).view()) +
                       " " + std::string(cdr.get(row, str("w")).view()) + " " +
                       std::string(cdr.get(row, str("t0")).view()) + " " + std::string(cdr.get(row, str("y")).view()));
    // Five columns are joined with spaces, and some contain spaces themselves, so each text has
    // more words than columns. Both end with the hand clock's time and its day.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "<sip:41@pbx> agent_login-de <sip:90@pbx> shift true 1700000000.000 20231114",
                        "<sip:41@pbx> agent_logout-de <sip:90@pbx> break false 1700000000.000 20231114"}));
    EXPECT_EQ(hangup_hooks::delivered.size(), 2u);
}

}  // namespace
