// Call park on orbits: choosing the leg and the orbit, the parked call's
// start (answer, music, reminder, parked party), the reminder's ringing
// and retries, the keys the parked party presses, and finding a parked
// call to retrieve.
#include "apps/park/park_orbits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/park/orbit_cobj.h"
#include "call_object_world.h"
#include "calls/call_callbacks.h"
#include "core/format.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

struct park : testing::Test {
    int32_t domain = 0;
    int32_t parker = 0;           // extension 202
    std::vector<int32_t> orbits;  // 700, 701, 702

    void SetUp() override {
        open_call_world();
        domain = make_test_domain();
        parker = account("202", "extensions", table_id::extensions);
        for (const char* name : {"700", "701", "702"}) orbits.push_back(account(name, "orbits", table_id::orbits));
    }
    void TearDown() override {
        clear_call_object_callbacks();
        poster_capture::drain();
    }
    int32_t account(const char* name, const char* kind, table_id table) {
        return make_test_account(domain, name, kind, table);
    }
    void set_orbit(int32_t orbit, const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(orbit, str("id")).to_int();
        memory_table(table_id::orbits).set(row, str(column), str(value), db_write::none);
    }
    static void set(table_id table, int32_t row, const char* column, const std::string& value) {
        memory_table(table).set(row, str(column), str(value.c_str()), db_write::none);
    }
    static std::string get(table_id table, int32_t row, const char* column) {
        return text(memory_table(table).get(row, str(column)));
    }
    // A talking call of the parker (its leg second) with a far party
    // (inbound, the call's primary leg).
    struct test_call {
        int32_t call = 0, far = 0, own = 0;
    };
    test_call talking(const char* state = "connected") {
        db_table& cobjs = memory_table(table_id::cobjs);
        db_table& legs = memory_table(table_id::legs);
        test_call t;
        t.call = cobjs.new_row(false);
        set(table_id::cobjs, t.call, "domain", std::to_string(domain));
        set(table_id::cobjs, t.call, "type", "attendant");
        set(table_id::cobjs, t.call, "from", "<sip:201@pbx.example>;tag=a");
        set(table_id::cobjs, t.call, "to", "<sip:202@pbx.example>");
        t.far = legs.new_row(false);
        t.own = legs.new_row(false);
        for (int32_t leg : {t.far, t.own}) {
            set(table_id::legs, leg, "ref", std::to_string(t.call));
            set(table_id::legs, leg, "id", std::to_string(100 + leg));
            set(table_id::legs, leg, "state", state);
        }
        set(table_id::legs, t.far, "inbound", "true");
        set(table_id::legs, t.own, "ext", std::to_string(parker));
        set(table_id::cobjs, t.call, "leg", std::to_string(t.far));
        return t;
    }
    // Parks the parker's call on the orbit; the parker's ended leg goes
    // as call routing would remove it.
    int32_t park_on(const test_call& t, const char* orbit, int32_t user = 0) {
        int32_t result = park_call(domain, user == 0 ? parker : user, 0, str(orbit));
        if (result != 0) memory_table(table_id::legs).delete_row(t.own);
        return result;
    }
};

// A named free orbit: the far party is parked there, answered and given
// music; the parker's leg ends with 486; the parked party is noted.
TEST_F(park, parks_on_a_named_orbit) {
    test_call t = talking();
    poster_capture::drain();
    EXPECT_EQ(park_call(domain, parker, 0, str("700")), orbits[0]);
    EXPECT_EQ(get(table_id::cobjs, t.call, "type"), "orbit");
    EXPECT_EQ(get(table_id::cobjs, t.call, "iu"), std::to_string(orbits[0]));
    EXPECT_EQ(get(table_id::cobjs, t.call, "ia"), std::to_string(parker));
    EXPECT_EQ(get(table_id::cobjs, t.call, "leg"), std::to_string(t.far));
    EXPECT_EQ(get(table_id::cobjs, t.call, "i8"), "orbit");
    EXPECT_EQ(get(table_id::cobjs, t.call, "i3"), "<sip:201@pbx.example>;tag=a") << "the caller, not the parker";
    EXPECT_EQ(get(table_id::legs, t.own, "state"), "terminated");
    std::vector<posted_command> all = poster_capture::drain();
    bool answered = false, music = false;
    for (const posted_command& c : all) {
        if (c.at(19) != std::to_string(100 + t.far)) continue;
        if (c.command == 65 && c.at(136) == "200") answered = true;
        if (c.command == 69) music = true;
    }
    EXPECT_TRUE(answered);
    EXPECT_TRUE(music);
    EXPECT_EQ(find_parked_call(parker, 0, str("700")), t.call);
}

// Refusals change nothing: a taken orbit, no orbit of that name, no call.
TEST_F(park, refusals) {
    test_call first = talking();
    ASSERT_EQ(park_on(first, "700"), orbits[0]);
    test_call second = talking();
    log_capture log(log_category::app, 9);
    EXPECT_EQ(park_call(domain, parker, 0, str("700")), 0);
    EXPECT_NE(log.text().find("There is already a parked call in the orbit 700"), std::string::npos);
    EXPECT_EQ(park_call(domain, parker, 0, str("202")), 0);
    EXPECT_NE(log.text().find("No orbit found for 202"), std::string::npos);
    EXPECT_EQ(get(table_id::cobjs, second.call, "type"), "attendant");
    EXPECT_NE(get(table_id::legs, second.own, "state"), "terminated");
    EXPECT_EQ(park_call(domain, parker, second.own, str("701")), 0) << "the excepted leg is never parked";
}

// The list: the first free orbit in list order; none free is refused.
TEST_F(park, first_free_orbit_of_the_list) {
    memory_table(table_id::domains).set(domain, str("orbits"), str("700 701 702"), db_write::none);
    ASSERT_EQ(park_on(talking(), "700"), orbits[0]);
    EXPECT_EQ(park_on(talking(), ""), orbits[1]);
    EXPECT_EQ(park_on(talking(), ""), orbits[2]);
    talking();
    log_capture log(log_category::app, 9);
    EXPECT_EQ(park_call(domain, parker, 0, str()), 0);
    EXPECT_NE(log.text().find("no free orbit available in 700 701 702"), std::string::npos);
}

// Connected beats held; among held calls the one held last; without any
// hold time the highest leg.
TEST_F(park, leg_to_park) {
    test_call held_early = talking("holding");
    test_call held_late = talking("holding");
    set(table_id::cobjs, held_early.call, "hs", "1700000000.100");
    set(table_id::cobjs, held_late.call, "hs", "1700000005.000");
    EXPECT_EQ(find_held_leg(parker, 0), held_late.own);
    EXPECT_EQ(find_leg_to_park(parker, 0), held_late.own);
    test_call plain = talking("holding");
    EXPECT_EQ(find_held_leg(parker, 0), held_late.own) << "a hold time beats none";
    test_call live = talking();
    EXPECT_EQ(find_leg_to_park(parker, 0), live.own);
    EXPECT_EQ(find_connected_leg(parker), live.own);
    EXPECT_EQ(find_leg_to_park(parker, live.own), held_late.own);
    (void)plain;
}

// The reminder value: the orbit's, else the domain's; "false" or empty for
// none; below 1 means 60 seconds.  Only an extension parker is reminded.
TEST_F(park, reminder_delay) {
    struct row {
        const char* orbit;
        const char* domain_value;
        bool parker_is_extension;
        bool armed;
    } rows[] = {
        {"10", "", true, true}, {"false", "30", true, false}, {"", "", true, false},
        {"", "30", true, true}, {"0", "", true, true},        {"10", "", false, false},
    };
    for (const row& r : rows) {
        set_orbit(orbits[0], "reminder", r.orbit);
        memory_table(table_id::domains).set(domain, str("park_reminder"), str(r.domain_value), db_write::none);
        test_call t = talking();
        int32_t user = r.parker_is_extension ? parker : orbits[2];
        if (!r.parker_is_extension) set(table_id::legs, t.own, "ext", std::to_string(user));
        ASSERT_EQ(park_on(t, "700", user), orbits[0]) << r.orbit;
        EXPECT_EQ(has_call_object_callback(t.call, str("park_reminder")), r.armed) << r.orbit << "/" << r.domain_value;
        memory_table(table_id::cobjs).delete_row(t.call);
        memory_table(table_id::legs).delete_row(t.far);
        clear_call_object_callbacks();
    }
}

// A busy or unreachable parker: the reminder retries every 20 seconds.
TEST_F(park, reminder_retries_while_the_parker_cannot_be_rung) {
    set_orbit(orbits[0], "reminder", "10");
    test_call t = talking();
    ASSERT_EQ(park_on(t, "700"), orbits[0]);
    test_call other = talking();  // the parker is busy
    log_capture log(log_category::app, 9);
    auto fire = [&] {
        orbit_cobj parked(t.call, 0);
        parked.on_timeout(str("park_reminder"));
    };
    fire();
    EXPECT_NE(log.text().find("Park reminder failed, retry in 20 seconds"), std::string::npos);
    EXPECT_TRUE(has_call_object_callback(t.call, str("park_reminder")));
    EXPECT_EQ(get(table_id::cobjs, t.call, "type"), "orbit");

    // Idle and reachable: the parker's phone rings with the parked call.
    memory_table(table_id::legs).delete_row(other.own);
    db_table& regs = memory_table(table_id::registrations);
    int32_t row = regs.new_row(false);
    set(table_id::registrations, row, "tuser", std::to_string(parker));
    set(table_id::registrations, row, "contact", "<sip:202@127.0.0.1:5099>");
    set(table_id::registrations, row, "callid", "reg-202");
    fire();
    EXPECT_NE(log.text().find("Call " + std::to_string(t.call) + ": Park reminder\n"), std::string::npos) << log.text();
    EXPECT_EQ(get(table_id::cobjs, t.call, "type"), "attendant");
    EXPECT_NE(get(table_id::cobjs, t.call, "diversion").find("700"), std::string::npos);
}

// Single keys collect in "i1"; longer texts are ignored.
TEST_F(park, keys_of_the_parked_party) {
    test_call t = talking();
    ASSERT_EQ(park_on(t, "700"), orbits[0]);
    for (const char* key : {"4", "2", "##"}) {
        orbit_cobj parked(t.call, 0);
        parked.on_dtmf(str(key));
    }
    EXPECT_EQ(get(table_id::cobjs, t.call, "i1"), "42");
}

// Retrieval without a name and without a list: the domain's lowest orbit
// call, unless it waits on an extension.
TEST_F(park, find_parked_call_without_a_list) {
    memory_table(table_id::domains).set(domain, str("orbits"), str(), db_write::none);  // a new domain has "*"
    EXPECT_EQ(find_parked_call(parker, 0, str()), 0);
    test_call on_extension = talking();
    set(table_id::cobjs, on_extension.call, "type", "orbit");
    set(table_id::cobjs, on_extension.call, "iu", std::to_string(parker));
    EXPECT_EQ(find_parked_call(parker, 0, str()), 0);
    memory_table(table_id::cobjs).delete_row(on_extension.call);
    memory_table(table_id::legs).delete_where(str("ref"), str(on_extension.call, 0));
    test_call t = talking();
    ASSERT_EQ(park_on(t, "701"), orbits[1]);
    EXPECT_EQ(find_parked_call(parker, 0, str()), t.call);
    EXPECT_EQ(find_parked_call(parker, 0, str("700")), 0);
    EXPECT_EQ(find_parked_call(parker, 0, str("202")), 0) << "an extension name retrieves nothing";
    memory_table(table_id::domains).set(domain, str("orbits"), str("700 702"), db_write::none);
    EXPECT_EQ(find_parked_call(parker, 0, str()), 0) << "only the list's orbits";
}

}  // namespace
