// CO lines: the choice of a line for incoming and outgoing calls, seizures
// and their expiry on the hand clock, the busy notice, and the binding and
// release of lines with the legs that carry them.
#include "trunks/co_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "calls/call_state_services.h"
#include "calls/co_line_legs.h"
#include "calls/incoming_call_services.h"
#include "core/clock.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "trunk_call_world.h"

namespace {

using namespace trunk_call_world;

struct notice {
    int32_t domain;
    int setting;
    std::string subject, body;
};
std::vector<notice> notices;
std::vector<int32_t> refreshed;  // accounts whose dialog state was asked for

constexpr int32_t carrier = 3;

struct co_lines_fixture : testing::Test {
    void SetUp() override {
        use_hand_clock();
        init_tables();
        reset_registry_for_test();
        ctrl_write_registry(setting_seize_timeout, str("60"), false);
        notices.clear();
        refreshed.clear();
        set_system_notice_sender([](int32_t domain, int setting, const str& subject, const str& body, const str&) {
            notices.push_back({domain, setting, text(subject), text(body)});
        });
        call_state_services_to_install().schedule_dialog_state = [](int32_t account) { refreshed.push_back(account); };
        set_cells(table(table_id::domains), 1, {{"name", "pbx.example"}});
        set_cells(table(table_id::trunks), carrier, {{"name", "carrier"}, {"domain", "1"}, {"send_email", "true"}});
    }
    void TearDown() override { set_system_notice_sender(nullptr); }

    // Line `id` of the trunk with its account named `name` (none when null).
    static void add_line(int32_t id, const char* name, std::initializer_list<std::pair<const char*, const char*>> cells,
                         int32_t of_trunk = carrier) {
        set_cells(table(table_id::colines), id, {{"trunk", std::to_string(of_trunk).c_str()}});
        set_cells(table(table_id::colines), id, cells);
        if (!name) return;
        int32_t account = 100 + id;
        std::string self = std::to_string(account), line = std::to_string(id);
        set_cells(table(table_id::users), account,
                  {{"type", "colines"}, {"domain", "1"}, {"alias", self.c_str()}, {"id", line.c_str()}});
        set_cells(table(table_id::user_alias), account, {{"user", self.c_str()}, {"domain", "1"}, {"name", name}});
    }
    static std::string seized_now() {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(clock_ns()));
        return hex;
    }
    static int32_t outgoing(int32_t user = 0) {
        co_line_request r;
        r.trunk = carrier;
        r.excluded_type = str("i");
        r.user = user;
        int32_t line = -1;
        return allocate_co_line(r, line) ? line : -1;
    }
    static std::string cell(int32_t line, const char* column) {
        return text(table(table_id::colines).get(line, str(column)));
    }
};

TEST_F(co_lines_fixture, a_trunk_without_lines_lets_every_call_go_on_without_a_line) {
    EXPECT_EQ(outgoing(), 0);
    EXPECT_TRUE(notices.empty());
}

// Outgoing calls never get an "i" line, incoming ones never an "o" line;
// the lowest free line wins; a line carrying a leg is busy.
TEST_F(co_lines_fixture, direction_types_and_busy_lines_are_passed_over) {
    add_line(1, "line1", {{"type", "i"}});
    add_line(2, "line2", {{"leg", "7"}});
    add_line(3, "line3", {{"type", "o"}});
    add_line(4, "line4", {{"leg", "0"}});
    EXPECT_EQ(outgoing(), 3);
    co_line_request in;
    in.trunk = carrier;
    in.excluded_type = str("o");
    int32_t line = 0;
    ASSERT_TRUE(allocate_co_line(in, line));
    EXPECT_EQ(line, 1);
}

// An incoming call whose URI carries a higher line's parameter gets that
// line, from the Request-URI, the To or the Contact as "ih" says.
TEST_F(co_lines_fixture, an_incoming_call_is_matched_to_its_line_by_parameter) {
    add_line(1, "line1", {});
    add_line(2, "line2", {{"in", "lid"}, {"iv", "b"}, {"ih", ""}});
    add_line(3, "line3", {{"in", "lid"}, {"iv", "c"}, {"ih", "to"}});
    add_line(4, "line4", {{"in", "lid"}, {"iv", "d"}, {"ih", "contact"}});
    struct request_case {
        const char* uri;
        const char* to;
        const char* contact;
        int32_t line;
    };
    const request_case cases[] = {
        {"sip:100@pbx.example;lid=b", "", "", 2},
        {"sip:100@pbx.example", "<sip:100@pbx.example;lid=c>", "", 3},
        {"sip:100@pbx.example", "", "<sip:c@10.0.0.1;lid=d>", 4},
        {"sip:100@pbx.example;lid=c", "", "", 1},  // the parameter in the wrong place
        {"sip:100@pbx.example;lid=x", "", "", 1},
    };
    for (const request_case& c : cases) {
        co_line_request r;
        r.trunk = carrier;
        r.excluded_type = str("o");
        r.destination_uri = str(c.uri);
        r.to = str(c.to);
        r.contact = str(c.contact);
        int32_t line = 0;
        EXPECT_TRUE(allocate_co_line(r, line));
        EXPECT_EQ(line, c.line) << c.uri << " " << c.to << " " << c.contact;
    }
}

// A seizure holds for "seize_timeout" seconds after rounding: 60 s old it
// still holds and its holder gets the line whatever its type and trunk;
// 61 s old, or with a damaged time, it is released.
TEST_F(co_lines_fixture, seizures_hold_for_the_timeout_and_are_released_after_it) {
    add_line(1, "line1", {{"type", "i"}, {"user", "55"}});
    set_cells(table(table_id::colines), 1, {{"ts", seized_now().c_str()}});
    add_line(2, "line2", {{"user", "56"}, {"ts", "not-a-time"}});
    add_line(3, "line3", {{"user", "57"}});
    set_cells(table(table_id::colines), 3, {{"ts", seized_now().c_str()}});
    advance_clock_ms(60499);
    EXPECT_EQ(outgoing(55), 1) << "the holder's own line, although of type i";
    EXPECT_EQ(outgoing(), 2) << "the damaged seizure was released; line 3 is still held";
    EXPECT_EQ(cell(2, "user") + cell(2, "ts"), "");
    EXPECT_EQ(cell(3, "user"), "57");
    advance_clock_ms(1);
    process_co_lines();
    EXPECT_EQ(cell(1, "user") + cell(1, "ts") + cell(3, "user") + cell(3, "ts"), "");
    EXPECT_EQ(refreshed, (std::vector<int32_t>{102, 101, 103})) << "each release asks for the line's dialog state";
}

// All lines busy: the allocation fails; the notice names the lines that
// have an account (with their type) only when the trunk asks for it.
TEST_F(co_lines_fixture, all_lines_busy_fails_with_the_trunks_notice) {
    add_line(1, "line1", {{"leg", "3"}, {"type", "o"}});
    add_line(2, nullptr, {{"leg", "4"}});
    add_line(3, "line3", {{"type", "i"}});
    EXPECT_EQ(outgoing(), -1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].domain, 1);
    EXPECT_EQ(notices[0].setting, setting_email_coline_allocation);
    EXPECT_EQ(notices[0].subject, "CO-line allocation failed on trunk carrier");
    EXPECT_EQ(notices[0].body,
              "All lines line1:o line3:i are busy. This is a notification email. Do not\r\nreply.\r\n");
    set_cells(table(table_id::trunks), carrier, {{"send_email", ""}});
    EXPECT_EQ(outgoing(), -1);
    EXPECT_EQ(notices.size(), 1u);
}

// A leg that holds two lines frees both; a line only seized and a line of
// another leg stay; binding ends a seizure.
TEST_F(co_lines_fixture, legs_bind_and_free_their_lines) {
    add_line(1, "line1", {{"user", "9"}, {"ts", "0000000000000001"}});
    add_line(2, "line2", {{"leg", "5"}});
    add_line(3, "line3", {{"leg", "5"}});
    add_line(4, "line4", {{"leg", "6"}});
    add_line(5, "line5", {{"user", "8"}, {"ts", "0000000000000001"}});
    assign_co_line_to_leg(1, 7);
    EXPECT_EQ(cell(1, "leg") + "/" + cell(1, "user") + "/" + cell(1, "ts"), "7//");
    release_leg_co_lines(5);
    EXPECT_EQ(cell(2, "leg") + cell(3, "leg"), "");
    EXPECT_EQ(cell(4, "leg"), "6");
    EXPECT_EQ(cell(5, "user"), "8");
    EXPECT_EQ(refreshed, (std::vector<int32_t>{101, 102, 103}));
    release_leg_co_lines(99);
    EXPECT_EQ(refreshed.size(), 3u);
}

}  // namespace
