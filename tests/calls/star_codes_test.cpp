// The domain's star codes: which dialled texts count as star codes, which
// codes the star-code application takes, and what `handle_star_code` does
// with each kind (retrieve, pickup, cell pickup, connect, hand-on), with
// the park and pickup services and the star-code application as fakes.
#include "calls/star_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"
#include "calls/dial_number.h"

namespace {

struct star_codes : call_dispatch_fixture {
    static inline std::vector<std::string> started;  // codes handed to the star-code application
    static inline int32_t parked = 0, picked = 0;
    static inline std::string asked;

    void SetUp() override {
        call_dispatch_fixture::SetUp();
        started.clear();
        parked = picked = 0;
        asked.clear();
        saved_starcode = call_application_to_install(call_application::starcode);
        call_application_to_install(call_application::starcode).start = [](int32_t, const call_start& s) {
            started.push_back(std::string(s.number.view()));
        };
        star_code_services& s = star_code_services_to_install();
        s.find_parked_call = [](int32_t, int32_t, const str& orbit) {
            asked = "retrieve " + std::string(orbit.view());
            return parked;
        };
        s.directed_pickup = [](int32_t, int32_t, const str& target, bool report) {
            asked = "directed " + std::string(target.view()) + (report ? " report" : "");
            return picked;
        };
        s.undirected_pickup = [](int32_t, int32_t) {
            asked = "undirected";
            return picked;
        };
        const char* defaults[][2] = {
            {"code_retrieve", "*86"}, {"code_pickup", "*87"}, {"code_c1", "*51"},       {"code_c3", "*608"},
            {"code_connect", "*601"}, {"code_park", "*85"},   {"code_dnc", "*50"},      {"code_govm", "*97"},
            {"code_wakeup", "*62"},   {"code_credit", "*61"}, {"code_intercom", "*90"}, {"code_callcell", "*00"},
            {"code_ob", "*55"},       {"code_dnde", "*78"},   {"code_listen", "*83"},
        };
        for (const auto& row : defaults) set_code(row[0], row[1]);
    }
    void TearDown() override {
        call_application_to_install(call_application::starcode) = saved_starcode;
        star_code_services_to_install() = star_code_services{};
        call_dispatch_fixture::TearDown();
    }
    static void set_code(const char* column, const char* value) {
        memory_table(table_id::domains).set(1, str(column), str(value), db_write::none);
    }
    static void set(table_id table, int32_t row, const char* column, const std::string& value) {
        memory_table(table).set(row, str(column), str(value.c_str()), db_write::none);
    }
    static std::string get(table_id table, int32_t row, const char* column) {
        return std::string(memory_table(table).get(row, str(column)).view());
    }
    // A dialling call of extension 40 (one leg).
    static test_call dialler() {
        test_call d = make_call("attendant", 1);
        set(table_id::legs, d.legs[0], "ext", "40");
        return d;
    }
    static bool handle(const test_call& d, const char* code) {
        return handle_star_code(d.call, d.legs[0], 40, 1, str(code));
    }
    call_application_handlers saved_starcode;
};

// Which dialled texts dialling treats as star codes, also after an
// administrator removed the "*" from codes.
TEST_F(star_codes, star_or_emergency_numbers) {
    set_code("code_govm", "97");
    set_code("code_wakeup", "62");
    set_code("code_intercom", "90");
    set_code("code_dnde", "78");
    struct row {
        const char* number;
        bool star;
    } rows[] = {
        {"*12345", true},  // any "*" first
        {"9740", true},    // voicemail prefix
        {"62", true},      // wake-up, exactly
        {"621", false},    // wake-up is no prefix here
        {"9041", true},    // intercom prefix
        {"78", false},     // other codes without "*" are numbers
        {"", false},      {"203", false},
    };
    for (const row& r : rows) {
        int32_t emergency = -7;
        EXPECT_EQ(is_star_or_emergency_number(1, str(r.number), emergency), r.star) << r.number;
        EXPECT_EQ(emergency, -7) << r.number << ": only an emergency number sets the index";
    }
}

// The do-not-call code makes every code a star code of the application;
// without it only listed prefixes match, and an empty code never does.
TEST_F(star_codes, match_star_code) {
    EXPECT_TRUE(match_star_code(1, str("*12345")));
    EXPECT_TRUE(match_star_code(1, str("*56"))) << "the echo test reaches the application through code_dnc";
    set_code("code_dnc", "");
    EXPECT_FALSE(match_star_code(1, str("*12345")));
    EXPECT_TRUE(match_star_code(1, str("*7801")));
    EXPECT_TRUE(match_star_code(1, str("*85700")));
    set_code("code_dnde", "");
    EXPECT_FALSE(match_star_code(1, str("*78")));
}

// A code that matches nothing is left to dialling, with its log line.
TEST_F(star_codes, unmatched_code_is_dialled) {
    set_code("code_dnc", "");
    test_call d = dialler();
    log_capture log(log_category::app, 9);
    EXPECT_FALSE(handle(d, "*12345"));
    EXPECT_NE(log.text().find("*12345 does not match any star code"), std::string::npos);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(handle(d, "")) << "an empty code is no code";
}

// Other codes go to the star-code application as dialled, the call
// becoming the user's "starcode" call, and the user's seized CO line is
// freed.
TEST_F(star_codes, other_codes_go_to_the_application) {
    static int32_t released = 0;
    released = 0;
    dial_services_to_install().release_co_line = [](int32_t line) { released = line; };
    int32_t line = memory_table(table_id::colines).new_row(false);
    set(table_id::colines, line, "user", "40");
    test_call d = dialler();
    EXPECT_TRUE(handle(d, "*7801"));
    EXPECT_EQ(started, (std::vector<std::string>{"*7801"}));
    EXPECT_EQ(get(table_id::cobjs, d.call, "type"), "starcode");
    EXPECT_EQ(get(table_id::cobjs, d.call, "iu"), "40");
    EXPECT_EQ(released, line);
    dial_services_to_install().release_co_line = nullptr;
}

// Without a star-code application nobody would serve the call: it ends.
TEST_F(star_codes, without_the_application_the_call_ends) {
    call_application_to_install(call_application::starcode) = call_application_handlers{};
    test_call d = dialler();
    EXPECT_TRUE(handle(d, "*7801"));
    EXPECT_EQ(get(table_id::legs, d.legs[0], "state"), "terminated");
}

// Retrieve: the argument names the orbit; the parked call's lowest leg is
// joined with the dialler and its park reminder no longer runs; a miss, or
// "*" as the whole list, hands on.
TEST_F(star_codes, retrieve) {
    test_call p = make_call("orbit", 1);
    set(table_id::legs, p.legs[0], "to", "<sip:201@pbx.example>");
    schedule_call_object_callback(p.call, 10000, str("park_reminder"), str(), false);
    parked = p.call;
    test_call d = dialler();
    EXPECT_TRUE(handle(d, "*86700"));
    EXPECT_EQ(asked, "retrieve 700");
    EXPECT_EQ(get(table_id::legs, d.legs[0], "ref"), std::to_string(p.call));
    EXPECT_FALSE(has_call_object_callback(p.call, str("park_reminder")));
    EXPECT_TRUE(started.empty());
    bool reinvited = false;
    for (const posted_command& c : poster_capture::drain())
        if (c.command == static_cast<int>(srv_command::soap_send_reinvite) && c.at(msg_tag::port) == port_of(p.legs[0]))
            reinvited = c.at(msg_tag::caller_id) == "<sip:201@pbx.example>";
    EXPECT_TRUE(reinvited) << "the parked party is shown its own To again";

    parked = 0;
    test_call miss = dialler();
    log_capture log(log_category::app, 9);
    EXPECT_TRUE(handle(miss, "*86"));
    EXPECT_EQ(asked, "retrieve ");
    EXPECT_NE(log.text().find("Could not retrieve from orbit"), std::string::npos);
    EXPECT_NE(log.text().find("Code retrieve failed *86"), std::string::npos);
    EXPECT_EQ(started, (std::vector<std::string>{"*86"}));

    memory_table(table_id::domains).set(1, str("orbits"), str("*"), db_write::none);
    asked.clear();
    test_call star = dialler();
    EXPECT_TRUE(handle(star, "*86"));
    EXPECT_EQ(asked, "") << "a list of \"*\" leaves *86 alone to the application";
    EXPECT_EQ(started.size(), 2u);
}

// *86* takes over a caller speaking to the user's own mailbox.
TEST_F(star_codes, retrieve_from_own_mailbox) {
    test_call box = make_call("mailbox", 1);
    set(table_id::cobjs, box.call, "iu", "40");
    test_call d = dialler();
    EXPECT_TRUE(handle(d, "*86*"));
    EXPECT_EQ(get(table_id::legs, d.legs[0], "ref"), std::to_string(box.call));

    test_call none = dialler();
    log_capture log(log_category::app, 9);
    EXPECT_TRUE(handle(none, "*86*"));
    EXPECT_NE(log.text().find("Code retrieve failed *86*"), std::string::npos);
    EXPECT_EQ(started, (std::vector<std::string>{"*86*"}));
}

// Pickup: directed with a name (reporting on), undirected without; the
// picked call's other phones stop ringing with 1487 (CANCEL "Call completed
// elsewhere") and the dialler is joined.
TEST_F(star_codes, pickup) {
    test_call ringing = make_call("attendant", 3);
    picked = ringing.legs[0];
    test_call d = dialler();
    poster_capture::drain();
    EXPECT_TRUE(handle(d, "*87202"));
    EXPECT_EQ(asked, "directed 202 report");
    EXPECT_EQ(get(table_id::legs, d.legs[0], "ref"), std::to_string(ringing.call));
    std::vector<std::string> ends;
    for (const std::string& s : posted_dialog_states())
        if (s.find(" 1487 ") != std::string::npos) ends.push_back(s.substr(0, s.find(' ')));
    EXPECT_EQ(ends, (std::vector<std::string>{port_of(ringing.legs[1]), port_of(ringing.legs[2])}));

    picked = 0;
    test_call again = dialler();
    log_capture log(log_category::app, 9);
    EXPECT_TRUE(handle(again, "*87"));
    EXPECT_EQ(asked, "undirected");
    EXPECT_NE(log.text().find("Code pickup failed *87"), std::string::npos);
    EXPECT_EQ(started, (std::vector<std::string>{"*87"}));
}

// *51 moves the user's trunk call to the dialling phone: the trunk leg
// ends busy, the far party is joined.  *608 does so only while the user
// has a trunk leg, else it is the application's.
TEST_F(star_codes, pickup_of_the_own_trunk_leg) {
    test_call d = dialler();
    EXPECT_TRUE(handle(d, "*608"));
    EXPECT_EQ(started, (std::vector<std::string>{"*608"}));
    EXPECT_FALSE(extension_has_trunk_leg(40));

    test_call cell = make_call("attendant", 2);
    set(table_id::legs, cell.legs[1], "ext", "40");
    set(table_id::legs, cell.legs[1], "trunk", "3");
    EXPECT_TRUE(extension_has_trunk_leg(40));
    test_call desk = dialler();
    EXPECT_TRUE(handle(desk, "*51"));
    EXPECT_EQ(get(table_id::legs, cell.legs[1], "state"), "terminated");
    EXPECT_EQ(get(table_id::legs, desk.legs[0], "ref"), std::to_string(cell.call));
    EXPECT_EQ(started.size(), 1u);
}

// Connect: a leg of the domain by id; another domain's leg, a missing row
// and a text that is no number fail to the application.
TEST_F(star_codes, connect) {
    test_call other_domain = make_call("attendant", 2);
    set(table_id::cobjs, other_domain.call, "domain", "2");
    set(table_id::legs, other_domain.legs[1], "domain", "2");
    test_call target = make_call("attendant", 2);
    struct row {
        std::string code;
        bool joins;
    } rows[] = {
        {"*601" + std::to_string(other_domain.legs[1]), false},
        {"*601999999", false},
        {"*601x" + std::to_string(target.legs[1]), false},
        {"*601" + std::to_string(target.legs[1]), true},
    };
    for (const row& r : rows) {
        test_call d = dialler();
        log_capture log(log_category::app, 9);
        EXPECT_TRUE(handle(d, r.code.c_str())) << r.code;
        EXPECT_EQ(get(table_id::legs, d.legs[0], "ref") == std::to_string(target.call), r.joins) << r.code;
        EXPECT_EQ(log.text().find("Connect failed " + r.code) != std::string::npos, !r.joins) << r.code;
    }
}

}  // namespace
