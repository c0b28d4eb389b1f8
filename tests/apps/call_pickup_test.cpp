// Call pickup and barge-in: which ringing leg a user may pick up from an
// extension, a hunt group, an agent group or an orbit (with the one-second
// guard and the permission check), the undirected search, and the media
// paths a barge-in sets up.
#include "apps/park/call_pickup.h"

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
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

struct pickup : testing::Test {
    int32_t domain = 0;
    int32_t picker = 0, ringing = 0;  // extensions 203, 202
    int32_t picker_call = 0, picker_leg = 0;
    static constexpr uint64_t now = 1700000100000;

    void SetUp() override {
        init_tables();
        use_hand_clock();
        hand_wall_ms = now;
        reset_registry_for_test();
        init_settings();
        install_accounts();
        poster_capture::install();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        picker = account("203", "extensions", table_id::extensions);
        ringing = account("202", "extensions", table_id::extensions);
        picker_call = call("attendant", "dialling", 0);
        picker_leg = leg(picker_call, picker, false);
    }
    void TearDown() override {
        poster_capture::drain();
        hand_wall_ms = 0;
    }
    int32_t account(const char* name, const char* kind, table_id table) {
        int32_t id = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
        int32_t row = memory_table(table).new_row(false);
        memory_table(table_id::users).set(id, str("id"), str(row, 0), db_write::none);
        return id;
    }
    static void set(table_id table, int32_t row, const char* column, const std::string& value) {
        memory_table(table).set(row, str(column), str(value.c_str()), db_write::none);
    }
    // A call of the type in the application state, which entered it `age_ms`
    // ago; its primary leg is made by `leg`.
    int32_t call(const char* type, const char* state, int64_t age_ms, int32_t owner = 0) {
        int32_t c = memory_table(table_id::cobjs).new_row(false);
        set(table_id::cobjs, c, "domain", std::to_string(domain));
        set(table_id::cobjs, c, "type", type);
        set(table_id::cobjs, c, "is", state);
        set(table_id::cobjs, c, "ss", text(format_seconds_ms(now - static_cast<uint64_t>(age_ms))));
        if (owner != 0) set(table_id::cobjs, c, "iu", std::to_string(owner));
        return c;
    }
    int32_t leg(int32_t c, int32_t ext, bool inbound) {
        int32_t l = memory_table(table_id::legs).new_row(false);
        set(table_id::legs, l, "ref", std::to_string(c));
        set(table_id::legs, l, "id", std::to_string(500 + l));
        if (ext != 0) set(table_id::legs, l, "ext", std::to_string(ext));
        if (inbound) set(table_id::legs, l, "inbound", "true");
        if (memory_table(table_id::cobjs).get(c, str("leg")).empty()) set(table_id::cobjs, c, "leg", std::to_string(l));
        return l;
    }
    // An extension call ringing at `ext`: the caller's primary leg and the
    // ringing leg; returns the primary leg.
    int32_t ringing_at(int32_t ext, int64_t age_ms, const char* type = "attendant", int32_t owner = 0) {
        int32_t c = call(type, "ringing", age_ms, owner);
        int32_t caller = leg(c, 0, true);
        leg(c, ext, false);
        return caller;
    }
};

// The guard: a call ringing for less than a second is not picked; the
// older one is, by the lower leg first.
TEST_F(pickup, extension_candidates_and_the_guard) {
    int32_t young = ringing_at(ringing, 400);
    log_capture log(log_category::app, 9);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), 0);
    EXPECT_NE(log.text().find("because the difference of 400 is too short"), std::string::npos);
    int32_t old = ringing_at(ringing, 5000);
    int32_t older = ringing_at(ringing, 9000);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), old) << "the lower leg of the old calls";
    (void)young;
    (void)older;
}

// Connected calls are not ringing.
TEST_F(pickup, connected_calls_are_not_picked) {
    int32_t c = call("attendant", "connected", 5000);
    leg(c, 0, true);
    leg(c, ringing, false);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), 0);
}

// Another user cannot take an extension's own outgoing call; the extension
// itself can, and of an external call it gets the first live leg after the
// primary one.
TEST_F(pickup, own_outgoing_calls) {
    int32_t out = call("extcall", "", 5000);
    leg(out, ringing, true);
    int32_t far = leg(out, 0, false);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), 0);
    int32_t own_leg_of_202 = leg(call("attendant", "dialling", 0), ringing, false);
    EXPECT_EQ(directed_pickup(ringing, own_leg_of_202, str("202"), true), far);
}

// Hunt-group calls show on members only with ext_blink.
TEST_F(pickup, hunt_group_calls_need_ext_blink) {
    int32_t group = account("600", "hunts", table_id::hunts);
    int32_t caller = ringing_at(ringing, 5000, "hunt", group);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), 0);
    int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    set(table_id::hunts, row, "ext_blink", "true");
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), caller);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("600"), true), caller) << "the group by its name";
}

// An agent group gives a ringing call before "next", and that before the
// longest waiting (equal seconds: the higher id).
TEST_F(pickup, agent_group_precedence) {
    int32_t group = account("650", "acds", table_id::acds);
    auto queued = [&](const char* state, int64_t age) {
        int32_t c = call("acd", state, age, group);
        return leg(c, 0, true);
    };
    int32_t waiting_long = queued("waiting", 60000);
    int32_t waiting_long_later = queued("waiting", 60000);
    queued("waiting", 5000);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("650"), true), waiting_long_later);
    int32_t next = queued("next", 1000);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("650"), true), next);
    int32_t rung = queued("ringing", 1000);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("650"), true), rung);
    (void)waiting_long;
}

// Orbits (and the other kinds with one call each) give their lowest call;
// a conference cannot be picked, reported only when asked.
TEST_F(pickup, other_kinds) {
    int32_t orbit = account("700", "orbits", table_id::orbits);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("700"), true), 0);
    int32_t parked = leg(call("orbit", "", 0, orbit), 0, true);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("700"), true), parked);
    account("800", "conferences", table_id::conferences);
    log_capture log(log_category::app, 9);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("800"), false), 0);
    EXPECT_EQ(log.text().find("Cannot perform directed pick up"), std::string::npos);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("800"), true), 0);
    EXPECT_NE(log.text().find("Cannot perform directed pick up for account 800 with type conferences"),
              std::string::npos);
}

// Without the permission: refused with its log line.
TEST_F(pickup, permission) {
    ringing_at(ringing, 5000);
    set(table_id::extensions, memory_table(table_id::users).get(picker, str("id")).to_int(), "euse", "hotel");
    log_capture log(log_category::app, 9);
    EXPECT_EQ(directed_pickup(picker, picker_leg, str("202"), true), 0);
    EXPECT_NE(log.text().find("User 203 has no permission to pick up a call from 202"), std::string::npos);
    EXPECT_EQ(undirected_pickup(picker, picker_leg), 0);
}

// Undirected: the scope list in order, stopping at the first success;
// without a list, the domain's calls by kind.
TEST_F(pickup, undirected) {
    int32_t third = account("204", "extensions", table_id::extensions);
    int32_t at_third = ringing_at(third, 5000);
    int32_t at_202 = ringing_at(ringing, 5000);
    memory_table(table_id::domains).set(domain, str("pickups"), str("202 204"), db_write::none);
    EXPECT_EQ(undirected_pickup(picker, picker_leg), at_202);
    memory_table(table_id::domains).set(domain, str("pickups"), str("205 204"), db_write::none);
    EXPECT_EQ(undirected_pickup(picker, picker_leg), at_third);
    memory_table(table_id::domains).set(domain, str("pickups"), str("205"), db_write::none);
    log_capture log(log_category::app, 9);
    EXPECT_EQ(undirected_pickup(picker, picker_leg), 0);
    EXPECT_NE(log.text().find("Undirected call pickup from 205 failed"), std::string::npos);
    (void)at_third;
}

// The media of each mode, as server commands (6: media destination, 68:
// listener, 74: played file) and the joining leg's columns.
TEST_F(pickup, barge_in_media) {
    auto port = [](int32_t l) { return text(memory_table(table_id::legs).get(l, str("id"))); };
    int32_t c = call("attendant", "connected", 5000);
    int32_t a = leg(c, ringing, false);
    int32_t o = leg(c, 0, true);
    std::string x = port(a), y = port(picker_leg), z = port(o);
    struct row {
        const char* mode;
        std::vector<std::string> media;
        const char* listener;
    } rows[] = {
        {"barge",
         {"74 " + x, "74 " + z, "6 " + y + ">" + x, "6 " + y + ">" + z, "6 " + x + ">" + y, "6 " + z + ">" + y},
         "a"},
        {"teach", {"6 " + y + ">" + x, "6 " + x + ">" + y, "6 " + z + ">" + y}, ""},
        {"mixin", {"6 " + y + ">" + x}, ""},
        {"whatever", {"68 " + x + "+" + y}, "a"},
    };
    for (const row& r : rows) {
        set(table_id::legs, picker_leg, "listener", "");
        poster_capture::drain();
        barge_in_call(a, picker_leg, str(r.mode));
        std::vector<std::string> media;
        bool answered = false;
        for (const posted_command& p : poster_capture::drain()) {
            if (p.command == 65 && p.at(19) == y && p.at(136) == "200") answered = true;
            if (p.command == 6) media.push_back("6 " + p.at(19) + ">" + p.at(2));
            if (p.command == 68) media.push_back("68 " + p.at(19) + "+" + p.at(2));
            if (p.command == 74 && p.at(19) != y) media.push_back("74 " + p.at(19));
        }
        EXPECT_TRUE(answered) << r.mode;
        EXPECT_EQ(media, r.media) << r.mode;
        EXPECT_EQ(text(memory_table(table_id::legs).get(picker_leg, str("tap"))), r.mode);
        std::string listener = text(memory_table(table_id::legs).get(picker_leg, str("listener")));
        EXPECT_EQ(listener, *r.listener ? std::to_string(a) : "") << r.mode;
    }
}

}  // namespace
