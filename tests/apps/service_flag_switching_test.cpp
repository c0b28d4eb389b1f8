// Service flags that switch, on the hand clock: the keep-alive tick's delay,
// a schedule boundary applied once with its actions (paging announcement,
// busy lamps, classroom do-not-disturb with its change-log entries), who
// may switch a flag without its PIN.
#include "apps/service_flags/service_flag_switching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "calls/call_state_services.h"
#include "calls/emergency_notice.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// What the change actions did, one word each: "lamp <account>", "page <file>".
std::vector<std::string>& sw_actions() {
    // A function-local static, so the hooks below, which capture nothing, can reach it. Callers
    // get a reference, and clearing it empties the one shared list.
    static std::vector<std::string> actions;
    return actions;
}

constexpr uint64_t monday_ms = 1797206400000;  // 2026-12-14 00:00:00 UTC, a Monday

// Gives wall-clock milliseconds for a time on that Monday: 8:00:00 is 28800 seconds, so 28800000
// is added. The largest product of a day, 86399000, still fits an int before the cast.
uint64_t monday_at(int hour, int minute, int second) {
    return monday_ms + static_cast<uint64_t>((hour * 3600 + minute * 60 + second) * 1000);
}

// One clock-mode flag that opens 8:00-17:00 on Mondays. Its "invert" stays unset, so its value is
// "true" outside those hours and "false" within them. The clock starts at 7:00, before opening.
struct service_flag_switching : testing::Test {
    int32_t domain = 0;
    int32_t flag = 0;  // 70
    int32_t row = 0;

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        use_hand_clock();
        hand_wall_ms = monday_at(7, 0, 0);
        // Default services replace the installed ones, so a hook put there earlier does not run
        // during these tests.
        account_change_services_to_install() = account_change_services();
        sw_actions().clear();
        call_state_services_to_install().schedule_dialog_state = [](int32_t account) {
            sw_actions().push_back("lamp " + std::to_string(account));
        };
        // Records group, caller text, file and flags in that order, which is the order the
        // expected "page" strings use. The second argument is left out.
        emergency_notice_services_to_install().start_hoot_request = [](int32_t group, int32_t, const str& from,
                                                                       const str& file, int32_t flags) {
            sw_actions().push_back("page " + std::to_string(group) + " " + std::string(from.view()) + " " +
                                   std::string(file.view()) + " " + std::to_string(flags));
        };
        // The change log is a disk table, emptied here so that the entry counts below belong to
        // the running test alone.
        disk_table_of(table_id::extlog).delete_all();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        flag = create_user(domain, 0, {str("70")}, str("srvflags"), true, false).to_int();
        row = memory_table(table_id::srvflags).new_row(false);
        memory_table(table_id::users).set(flag, str("id"), str(row, 0), db_write::none);
        set("mode", "clock");
        set("mon", "8:00-17:00");
    }
    // The hooks write into this file's list and the clock is shared, so both are put back before
    // another fixture runs.
    void TearDown() override {
        hand_wall_ms = 0;
        call_state_services_to_install().schedule_dialog_state = nullptr;
        emergency_notice_services_to_install().start_hoot_request = nullptr;
    }

    void set(const char* column, const char* value) {
        memory_table(table_id::srvflags).set(row, str(column), str(value), db_write::none);
    }
    std::string get(const char* column) {
        return std::string(memory_table(table_id::srvflags).get(row, str(column)).view());
    }
    // Returns the account number, not the extensions row. The "id" link must be written before
    // set_extension is called, since that finds the row through it. An empty `follows` leaves the
    // choice of flag to the domain.
    int32_t extension(const char* name, const char* use, const char* follows) {
        int32_t id = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
        int32_t ext_row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(id, str("id"), str(ext_row, 0), db_write::none);
        set_extension(id, "euse", use);
        set_extension(id, "dndflag", follows);
        return id;
    }
    static void set_extension(int32_t account, const char* column, const char* value) {
        int32_t r = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(r, str(column), str(value), db_write::none);
    }
    // Gives the raw text: an empty result means the column was never written, which the classroom
    // test tells apart from "false".
    static std::string dnd(int32_t account) {
        int32_t r = memory_table(table_id::users).get(account, str("id")).to_int();
        return std::string(memory_table(table_id::extensions).get(r, str("dnd")).view());
    }
    // Picks the entries whose "u" is this account and joins "w" and "m", giving texts such as "41:
    // DND on". The order is the one the select returns.
    static std::vector<std::string> extlog(int32_t account) {
        disk_table& log = disk_table_of(table_id::extlog);
        std::vector<std::string> out;
        for (int id : log.select(str("u"), str(account, 0)))
            out.push_back(std::string(log.get(id, str("w")).view()) + ": " + std::string(log.get(id, str("m")).view()));
        return out;
    }
    // The clock has to move first, because the tick judges the schedule by the present time.
    int32_t tick_at(uint64_t ms) {
        hand_wall_ms = ms;
        return srvflag_tick();
    }
};

// The tick puts the keep-alive on the multiples of 15 seconds.
TEST_F(service_flag_switching, tick_returns_the_seconds_to_the_next_quarter_minute) {
    // The delay is 15 minus the second modulo 15: second 44 leaves 14, so 1; second 1 gives 14. On
    // a multiple the answer is a full 15, never 0.
    const struct {
        int second;
        int32_t delay;
    } cases[] = {{0, 15}, {15, 15}, {30, 15}, {45, 15}, {44, 1}, {1, 14}, {59, 1}};
    // The added 999 milliseconds show that parts of a second are dropped: 7:00:59.999 still gives
    // 1.
    for (const auto& c : cases) EXPECT_EQ(tick_at(monday_at(7, 0, c.second) + 999), c.delay) << c.second;
}

// A schedule boundary: the first check writes the first value, the tick at
// 8:00:00 writes "false" once with its actions, later ticks write nothing.
TEST_F(service_flag_switching, boundary_applied_once_with_its_actions) {
    int32_t group = create_user(domain, 0, {str("80")}, str("hoots"), true, false).to_int();
    // "audio1" is announced when the flag turns "true" and "audio2" when it turns "false", each
    // named by its row number in this table.
    db_table& audio = memory_table(table_id::audiofiles);
    int32_t on_file = audio.new_row(false), off_file = audio.new_row(false);
    audio.set(on_file, str("name"), str("night.wav"), db_write::none);
    audio.set(off_file, str("name"), str("day.wav"), db_write::none);
    set("page", std::to_string(group).c_str());
    set("audio1", std::to_string(on_file).c_str());
    set("audio2", std::to_string(off_file).c_str());
    int32_t pupil = extension("41", "class", "70");

    // "last" is still empty here, so the computed "true" counts as a change and is applied with
    // all its actions, although no boundary has passed.
    tick_at(monday_at(7, 59, 45));
    EXPECT_EQ(get("last"), "true");
    EXPECT_EQ(get("state"), "true");
    EXPECT_EQ(dnd(pupil), "true");
    EXPECT_EQ(sw_actions(), (std::vector<std::string>{"lamp " + std::to_string(flag),
                                                      "page " + std::to_string(group) + " 80 night.wav 0"}));
    // Emptied so that the next comparison holds only what the 8:00:00 tick does.
    sw_actions().clear();

    // The opening time belongs to the range, so the value turns "false" exactly at 8:00:00, not
    // one tick later.
    EXPECT_EQ(tick_at(monday_at(8, 0, 0)), 15);
    EXPECT_EQ(get("last"), "false");
    EXPECT_EQ(get("state"), "false");
    EXPECT_EQ(dnd(pupil), "false");
    EXPECT_EQ(sw_actions(), (std::vector<std::string>{"lamp " + std::to_string(flag),
                                                      "page " + std::to_string(group) + " 80 day.wav 0"}));
    // The log is not cleared between the two changes, so it shows one entry for each.
    EXPECT_EQ(extlog(pupil), (std::vector<std::string>{"41: DND on", "41: DND off"}));

    // Later ticks of the day write nothing, even over a state set by hand.
    sw_actions().clear();
    set("state", "true");
    // The computed value is "false" and so is "last", hence nothing is applied. The tick compares
    // with "last", not with "state", which is what lets a switch by hand survive until the next
    // boundary.
    for (int minute : {0, 1, 30}) tick_at(monday_at(8, minute, 15));
    tick_at(monday_at(16, 59, 45));
    EXPECT_EQ(get("state"), "true");
    EXPECT_TRUE(sw_actions().empty());
    EXPECT_EQ(extlog(pupil).size(), 2u);

    // At 17:00 the value changes again; "state" already holds it: only "last" moves.
    tick_at(monday_at(17, 0, 0));
    // The closing time is outside the range, so 17:00:00 computes "true" against a "last" of
    // "false". As "state" was set to "true" by hand, neither lamp nor page follows.
    EXPECT_EQ(get("last"), "true");
    EXPECT_TRUE(sw_actions().empty());

    // A manual flag is not looked at by the tick.
    set("mode", "");
    tick_at(monday_at(17, 0, 15));
    EXPECT_EQ(get("last"), "true");
}

// A page that names no paging group, an audio id without a row: no
// announcement, the rest of the change happens.
TEST_F(service_flag_switching, missing_announcements_are_skipped) {
    int32_t not_a_group = create_user(domain, 0, {str("81")}, str("hunts"), true, false).to_int();
    int32_t group = create_user(domain, 0, {str("80")}, str("hoots"), true, false).to_int();
    // Four ways to have no announcement: no page, a page naming a hunt, a row number that is not
    // in the audio table, and no audio at all.
    const struct {
        std::string page;
        const char* audio;
    } cases[] = {
        {"", "1"}, {std::to_string(not_a_group), "1"}, {std::to_string(group), "99"}, {std::to_string(group), ""}};
    for (const auto& c : cases) {
        sw_actions().clear();
        set("page", c.page.c_str());
        set("audio2", c.audio);
        // Called directly, without the tick. "false" selects "audio2", and passing the same value
        // in every round still reports the lamp each time.
        srvflag_apply_change(flag, str("false"));
        EXPECT_EQ(sw_actions(), (std::vector<std::string>{"lamp " + std::to_string(flag)})) << c.page;
    }
}

// Classroom extensions follow their own "dndflag", else the domain's; other
// uses are never touched; one already in the target state gets no entry.
TEST_F(service_flag_switching, classroom_do_not_disturb) {
    // The domain names the flag by its account name, "70", not by its number. It counts only for
    // extensions whose own "dndflag" is empty, here 42.
    memory_table(table_id::domains).set(domain, str("dndflag"), str("70"), db_write::none);
    int32_t own = extension("41", "class", "70");
    int32_t by_domain = extension("42", "class", "");
    int32_t office = extension("43", "", "70");
    int32_t already = extension("44", "class", "70");
    // Its own "71" wins over the domain's "70", so switching flag 70 must leave it alone.
    int32_t other_flag = extension("45", "class", "71");
    create_user(domain, 0, {str("71")}, str("srvflags"), true, false);
    set_extension(already, "dnd", "true");

    srvflag_set_class_dnd(flag, true);
    EXPECT_EQ(dnd(own), "true");
    EXPECT_EQ(dnd(by_domain), "true");
    // Empty, not "false": extensions that do not follow the flag are not written at all.
    EXPECT_EQ(dnd(office), "");
    EXPECT_EQ(dnd(other_flag), "");
    EXPECT_EQ(extlog(own), (std::vector<std::string>{"41: DND on"}));
    EXPECT_EQ(extlog(by_domain), (std::vector<std::string>{"42: DND on"}));
    EXPECT_TRUE(extlog(already).empty());
    EXPECT_TRUE(extlog(office).empty());

    srvflag_set_class_dnd(flag, false);
    EXPECT_EQ(dnd(own), "false");
    EXPECT_EQ(dnd(already), "false");
    // Turning on changed nothing for 44 and left no entry. Turning off is a real change, so that
    // entry is its only one.
    EXPECT_EQ(extlog(already), (std::vector<std::string>{"44: DND off"}));
}

// Who may switch without the PIN.
TEST_F(service_flag_switching, who_may_switch) {
    int32_t desk = extension("41", "", "");
    int32_t room = extension("42", "hotel", "");
    int32_t home = extension("43", "resident", "");
    int32_t other = extension("51", "", "");
    // "**" admits even caller 0 and the hotel room, while an empty list admits nobody. "4?" fits
    // 42 and 43, yet hotel and resident extensions are refused under it; 51 simply does not match.
    // Spaces separate patterns, so "50 4*" admits 41, but a comma does not, so "41,51" fits
    // neither number.
    const struct {
        const char* allowed;
        int32_t caller;
        bool may;
    } cases[] = {
        {"**", 0, true},     {"**", room, true},  {"", desk, false},    {"41", 0, false},      {"41", desk, true},
        {"4?", room, false}, {"4?", home, false}, {"4?", other, false}, {"50 4*", desk, true}, {"41,51", desk, false},
    };
    for (const auto& c : cases) {
        set("allow_ext", c.allowed);
        EXPECT_EQ(srvflag_may_switch(flag, c.caller), c.may) << c.allowed << " " << c.caller;
    }
}

}  // namespace
