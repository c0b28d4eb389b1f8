// Call transfer by REFER: the answer for each outcome, the hotel room, the
// Replaces lookup that stays in the caller's domain, the permission and busy
// checks, parking by code, trunk legs, and requests that need no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"
#include "calls/refer_transfer.h"
#include "core/named_mutex.h"
#include "db/row_domain.h"
#include "sip/name_addr.h"

namespace {

struct refer_transfer : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        poster_capture::capture<srv_command::soap_refer_response>();
        names.clear();
        settings.clear();
        allowed = true;
        db_table& users = memory_table(table_id::users);
        for (const char* name : {"201", "202", "203", "204", "700"}) {
            int32_t account = users.new_row(false);
            users.set(account, str("type"), str(std::string(name) == "700" ? "orbits" : "extensions"),
                      db_write::none);
            names[name] = account;
        }
        db_account_services_to_install().find_account = [](int32_t domain, const str& name) {
            auto it = names.find(std::string(name.view()));
            return domain == 1 && it != names.end() ? it->second : 0;
        };
        call_account_services& a = call_account_services_to_install();
        a.account_is_extension = [](int32_t account) {
            return memory_table(table_id::users).get(account, str("type")) == "extensions";
        };
        a.account_setting = [](int32_t account, const str& column) {
            auto it = settings.find(std::to_string(account) + " " + std::string(column.view()));
            return it == settings.end() ? str() : str(it->second.c_str());
        };
        a.has_permission_on = [](int32_t, int32_t, const str& name) { return allowed && name == "call"; };
        memory_table(table_id::domains).set(1, str("code_park"), str("*85"), db_write::none);
        t = make_call("attendant", 2);
        db_table& l = memory_table(table_id::legs);
        l.set(t.legs[0], str("domain"), str("1"), db_write::none);
        l.set(t.legs[1], str("domain"), str("1"), db_write::none);
        l.set(t.legs[1], str("ext"), str(names["202"], 0), db_write::none);
        for (int32_t leg : t.legs) l.set(leg, str("state"), str("connected"), db_write::none);
        poster_capture::drain();
    }
    void TearDown() override {
        db_account_services_to_install().find_account = nullptr;
        call_account_services_to_install() = call_account_services{};
        call_dispatch_fixture::TearDown();
    }
    // The REFER's answers, as "status reason".
    static std::vector<std::string> answers() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_refer_response))
                out.push_back(c.at(msg_tag::status) + " " + c.at(msg_tag::reason));
        return out;
    }
    refer_request from_202(const char* refer_to, uint32_t cseq = 2) const {
        refer_request r;
        r.port = port_str(t.legs[1]);
        r.refer_to = refer_to;
        r.cseq = cseq;
        return r;
    }
    static inline std::map<std::string, int32_t> names;
    static inline std::map<std::string, std::string> settings;
    static inline bool allowed = true;
    test_call t;
};

// The refusals, each with its answer and log line; nothing changes.
TEST_F(refer_transfer, refusals) {
    struct refusal {
        const char* refer_to;
        const char* answer;
        const char* log;
    };
    const refusal cases[] = {
        {"<sip:203@pbx.example?Replaces=nowhere%40far%3Bfrom-tag%3D1>", "404 Not Found",
         "Replaces: Call-ID nowhere@far not found"},
        {"sip:204@pbx.example", "403 Forbidden", "Call to extension"},
    };
    for (const refusal& r : cases) {
        allowed = std::string(r.answer) != "403 Forbidden";
        log_capture log(log_category::app, 9);
        log_capture sip_log(log_category::sip, 9);
        handle_refer_request(from_202(r.refer_to));
        EXPECT_EQ(answers(), std::vector<std::string>{r.answer}) << r.refer_to;
        EXPECT_NE((log.text() + sip_log.text()).find(r.log), std::string::npos) << r.refer_to;
        EXPECT_EQ(memory_table(table_id::legs).get(t.legs[1], str("state")), "connected");
        EXPECT_EQ(memory_table(table_id::cobjs).get(t.call, str("leg")), str(t.legs[0], 0));
    }
}

// With the threads running, a short field is a private copy rather than a
// share of the REFER's text: the log still names the Call-ID.
TEST_F(refer_transfer, the_log_names_the_call_id_while_the_threads_run) {
    log_capture sip_log(log_category::sip, 9);
    locking_disabled = false;
    handle_refer_request(from_202("<sip:203@pbx.example?Replaces=4f6c2a9e-81d3-4b7a-9c55%40phone.example>"));
    locking_disabled = true;
    EXPECT_EQ(answers(), std::vector<std::string>{"404 Not Found"});
    EXPECT_NE(sip_log.text().find("Replaces: Call-ID 4f6c2a9e-81d3-4b7a-9c55@phone.example not found"),
              std::string::npos)
        << sip_log.text();
}

// A hotel room may not transfer, whatever the target.
TEST_F(refer_transfer, hotel_room) {
    settings[std::to_string(names["202"]) + " euse"] = "hotel";
    handle_refer_request(from_202("sip:203@pbx.example"));
    EXPECT_EQ(answers(), std::vector<std::string>{"404 Not Found"});
}

// A target extension that cannot take another call: 486, the call stays.
TEST_F(refer_transfer, busy_target) {
    settings[std::to_string(names["203"]) + " cw"] = "false";
    test_call busy = make_call("attendant", 1);
    memory_table(table_id::legs).set(busy.legs[0], str("ext"), str(names["203"], 0), db_write::none);
    handle_refer_request(from_202("<sip:203@pbx.example>"));
    EXPECT_EQ(answers(), std::vector<std::string>{"486 Busy Here"});
    EXPECT_EQ(memory_table(table_id::legs).get(t.legs[1], str("state")), "connected");
}

// A Replaces naming a leg of another domain is not found, even with the
// right Call-ID.
TEST_F(refer_transfer, replaces_stays_in_the_domain) {
    test_call foreign = make_call("attendant", 2);
    memory_table(table_id::cobjs).set(foreign.call, str("domain"), str("2"), db_write::none);
    for (int32_t leg : foreign.legs) memory_table(table_id::legs).set(leg, str("domain"), str("2"), db_write::none);
    std::string cid(memory_table(table_id::legs).get(foreign.legs[1], str("cid")).view());
    std::string refer_to = "<sip:x@pbx.example?Replaces=" + cid.replace(cid.find('@'), 1, "%40") + ">";
    handle_refer_request(from_202(refer_to.c_str()));
    EXPECT_EQ(answers(), std::vector<std::string>{"404 Not Found"});
    EXPECT_EQ(memory_table(table_id::legs).get(foreign.legs[1], str("state")), "");
}

// A blind transfer by an extension: 202, the transferred party becomes the
// primary leg (before the dial step), the transferring leg ends and the
// Referred-By stays on the call.
TEST_F(refer_transfer, blind_transfer_by_an_extension) {
    refer_request r = from_202("<sip:203@pbx.example>");
    r.referred_by = "<sip:202@pbx.example>";
    log_capture log(log_category::app, 5);
    handle_refer_request(r);
    std::vector<std::string> got = answers();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "202 Accepted");
    EXPECT_EQ(memory_table(table_id::legs).get(t.legs[1], str("state")), "terminated");
    const int32_t moved = memory_table(table_id::legs).get(t.legs[0], str("ref")).to_int();
    EXPECT_NE(moved, t.call) << "the party handed on is in a call of its own";
    EXPECT_EQ(memory_table(table_id::cobjs).get(moved, str("referred_by")), "<sip:202@pbx.example>");
    EXPECT_NE(log.text().find("Redirecting call to 203"), std::string::npos);
}

// From the transfer on the party that stays talks in a call of its own,
// which names it as its caller, the target as its called party, and who
// transferred it: the REFER's Referred-By, else the transferring leg's
// side of the call, as an address without the tag of its From or To; the
// call before keeps its parties, and its Call-ID of the records differs.
// 202 is the called party here (its leg is not the primary one).
TEST_F(refer_transfer, a_blind_transfer_names_the_new_parties) {
    const struct {
        const char* referred_by;
        const char* expected_by;
    } cases[] = {{"<sip:202@pbx.example>", "<sip:202@pbx.example>"},
                 {"", "<sip:202@pbx.example;x=callee>"},
                 {"\"202\" <sip:202@pbx.example>;tag=qjmC4bcS9", "\"202\" <sip:202@pbx.example>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.referred_by);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(t.call, str("leg"), str(t.legs[0], 0), db_write::none);
        cobjs.set(t.call, str("from"), str("<sip:201@pbx.example>"), db_write::none);
        cobjs.set(t.call, str("to"), str("<sip:202@pbx.example;x=callee>;tag=qjmC4bcS9"), db_write::none);
        cobjs.set(t.call, str("cdrid"), str("before@pbx"), db_write::none);
        refer_request r = from_202("<sip:203@pbx.example>");
        r.referred_by = c.referred_by;
        handle_refer_request(r);
        const int32_t moved = memory_table(table_id::legs).get(t.legs[0], str("ref")).to_int();
        ASSERT_NE(moved, t.call);
        EXPECT_EQ(text(cobjs.get(moved, str("from"))), "<sip:201@pbx.example>");
        EXPECT_EQ(text(name_addr(cobjs.get(moved, str("to"))).uri().get_user()), "203");
        EXPECT_EQ(text(cobjs.get(moved, str("referred_by"))), c.expected_by);
        EXPECT_EQ(text(cobjs.get(moved, str("leg"))), std::to_string(t.legs[0]));
        EXPECT_NE(text(cobjs.get(moved, str("cdrid"))), "before@pbx");
        EXPECT_EQ(text(cobjs.get(t.call, str("to"))), "<sip:202@pbx.example;x=callee>;tag=qjmC4bcS9")
            << "the call before keeps its parties";
        EXPECT_EQ(text(cobjs.get(t.call, str("referred_by"))), "");
    }
}

// The party handed on starts its time after the transfer at the moment its
// talk before ended, however long the record of that talk took to write
// (a busy disk held it 1.5 s): no second of the call falls between them.
// It talks again only once the target answers: until then it is not
// answered, so that its record never counts the target's ringing as talk.
TEST_F(refer_transfer, the_talk_after_a_transfer_starts_where_the_talk_before_ended) {
    db_table& l = memory_table(table_id::legs);
    for (int32_t leg : t.legs) l.set(leg, str("connect"), str("999.000"), db_write::none);
    static std::vector<std::pair<int32_t, uint64_t>> written;  // leg, its record's end
    written.clear();
    call_state_services& s = call_state_services_to_install();
    const call_state_services before = s;
    s.write_leg_cdr = [](int32_t, int32_t leg) {
        written.emplace_back(leg, now_ms());
        advance_clock_ms(1500);
    };
    hand_wall_ms = 1000000;
    handle_refer_request(from_202("<sip:203@pbx.example>"));
    const uint64_t after = now_ms();
    hand_wall_ms = 0;
    s = before;
    ASSERT_EQ(answers().at(0), "202 Accepted");
    const auto ended = std::find_if(written.begin(), written.end(), [&](const auto& w) { return w.first == t.legs[0]; });
    ASSERT_NE(ended, written.end()) << "the talk before the transfer has its record";
    EXPECT_EQ(text(l.get(t.legs[0], str("start"))), text(format_seconds_ms(ended->second)));
    EXPECT_EQ(text(l.get(t.legs[0], str("connect"))), "") << "the target is still ringing";
    EXPECT_LT(ended->second, after);
}

// The park code and an orbit's own name park the call; the answer is 202
// even when parking fails (logged).
TEST_F(refer_transfer, park_by_code_or_orbit) {
    for (auto [target, orbit] : {std::pair{"sip:*85700@pbx.example", "700"}, std::pair{"sip:*85@pbx.example", ""},
                                 std::pair{"sip:700@x", "700"}}) {
        log_capture log(log_category::app, 5);
        handle_refer_request(from_202(target));
        EXPECT_EQ(answers(), std::vector<std::string>{"202 Accepted"}) << target;
        EXPECT_NE(log.text().find("Failed to park the call on " + std::string(orbit)), std::string::npos) << target;
    }
}

// A trunk leg on a trunk without "redirect": the primary leg has switched
// to the other party and the REFER gets 403.
TEST_F(refer_transfer, trunk_without_redirect) {
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("domain"), str("1"), db_write::none);
    db_table& l = memory_table(table_id::legs);
    l.set(t.legs[0], str("trunk"), str(trunk, 0), db_write::none);
    refer_request r;
    r.port = port_str(t.legs[0]);
    r.refer_to = "sip:203@pbx.example";
    r.cseq = 5;
    handle_refer_request(r);
    EXPECT_EQ(answers(), std::vector<std::string>{"403 Forbidden"});
    EXPECT_EQ(memory_table(table_id::cobjs).get(t.call, str("leg")), str(t.legs[1], 0));
}

// Without another active leg, or from an unknown port; CSeq 0 gets no
// answer in any outcome.
TEST_F(refer_transfer, no_party_unknown_port_and_cseq_0) {
    memory_table(table_id::legs).set(t.legs[0], str("state"), str("terminated"), db_write::none);
    handle_refer_request(from_202("sip:203@pbx.example"));
    EXPECT_EQ(answers(), std::vector<std::string>{"404 Not Found"});
    handle_refer_request(from_202("sip:203@pbx.example", 0));
    EXPECT_TRUE(answers().empty());
    log_capture log(log_category::sip, 1);
    refer_request r = from_202("sip:203@pbx.example");
    r.port = "999999";
    handle_refer_request(r);
    EXPECT_TRUE(answers().empty());
    EXPECT_NE(log.text().find("Refer: Call 999999 not found"), std::string::npos);
}

}  // namespace
