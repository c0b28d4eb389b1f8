// The hunt group call application on the hand clock: the round-robin order,
// ring times, the stage machine with its releases (487 or completed
// elsewhere), members that keep ringing across stages, the last stage,
// night service, the shared group's single call, spam refusal, the
// membership test and the confirmation of a member's cell phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "apps/acd/acd_events.h"
#include "apps/hunt/hunt_cobj.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "call_object_world.h"
#include "calls/call_callbacks.h"
#include "calls/call_response.h"
#include "calls/number_variables.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

std::string hu_text(const str& s) { return std::string(s.view()); }

// The Action URLs sent: "url extension" each.
std::vector<std::string>& sent_urls() {
    static std::vector<std::string> urls;
    return urls;
}
void record_url(int32_t, const str& url, const action_variables& variables) {
    auto extension = variables.find(str("extension"));
    sent_urls().push_back(hu_text(url) + " " + (extension == variables.end() ? "" : hu_text(extension->second)));
}

int hu_count(const std::string& text, const char* what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

id_set hu_ids(std::initializer_list<int> ids) {
    id_set s;
    for (int id : ids) s.insert(id);
    return s;
}

// The order case of the round robin: struck-out entries, the pick and the
// new order, call after call.
TEST(hunt_round_robin, order_cases) {
    const struct {
        std::initializer_list<int> available;
        const char* order;
        int picked;
        const char* order_after;
    } cases[] = {
        {{11, 12, 15, 20}, "12 15 11", 20, "20 12 15 11"},
        {{11, 12, 15, 20}, "20 12 15 11", 11, "11 20 12 15"},
        {{12}, "12 15", 12, "12 15"},  // the only one available, used last
        {{12, 15}, "", 12, "12"},      // no order yet: the smallest id
        {{}, "12 15", 0, "12 15"},     // nobody: nothing changes
        {{15, 20}, "20 15 30", 15, "15 20 30"},
    };
    for (const auto& c : cases) {
        str order(c.order);
        EXPECT_EQ(round_robin_pick(hu_ids(c.available), order), c.picked) << c.order;
        EXPECT_EQ(hu_text(order), c.order_after) << c.order;
    }
}

TEST(hunt_ring_time, texts) {
    const struct {
        const char* text;
        const char* out;
    } cases[] = {{"", ""}, {"20", "20"}, {" \t5", " \t5"}, {"-3", "-3"}, {"abc", "10"}, {"5s", "10"}, {"-", "10"}};
    for (const auto& c : cases) EXPECT_EQ(hu_text(stage_ring_time(str(c.text))), c.out) << c.text;
}

struct hunt : testing::Test {
    int32_t domain = 0;
    int32_t group = 0;  // hunt group 600
    int32_t row = 0;    // its "hunts" row
    int32_t m201 = 0, m202 = 0, m203 = 0, m204 = 0;
    int32_t call = 0;
    int32_t primary = 0;

    void SetUp() override {
        open_call_world();
        install_hunt_events();
        action_url_services_to_install().send_action_url = record_url;
        sent_urls().clear();
        hand_wall_ms = 1797242400000;
        domain = make_test_domain();
        group = account("600", "hunts", table_id::hunts);
        row = memory_table(table_id::users).get(group, str("id")).to_int();
        m201 = registered("201");
        m202 = registered("202");
        m203 = registered("203");
        m204 = account("204", "extensions", table_id::extensions);  // no phone
        call = new_call();
    }
    void TearDown() override {
        clear_call_object_callbacks();
        action_url_services_to_install() = action_url_services();
        poster_capture::drain();
        hand_wall_ms = 0;
    }
    int32_t account(const char* name, const char* type, table_id kind) {
        return make_test_account(domain, name, type, kind);
    }
    int32_t registered(const char* name) {
        int32_t a = account(name, "extensions", table_id::extensions);
        db_table& regs = memory_table(table_id::registrations);
        int32_t r = regs.new_row(false);
        regs.set(r, str("tuser"), str(a, 0), db_write::none);
        regs.set(r, str("contact"), str("<sip:%s@127.0.0.1:5099>", format_arg_cstr(name)), db_write::none);
        regs.set(r, str("callid"), str("reg-%d", format_arg_int(r)), db_write::none);
        return a;
    }
    int32_t new_call() {
        int32_t c = make_test_call(domain, "hunt", group, primary, db_write::silent);
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(c, str("from"), str("\"Caller\" <sip:4930123@pbx.example>;tag=1"), db_write::none);
        cobjs.set(c, str("to"), str("<sip:600@pbx.example>"), db_write::none);
        return c;
    }
    void set(const char* column, const char* value) {
        memory_table(table_id::hunts).set(row, str(column), str(value), db_write::none);
    }
    std::string cobj(const char* column) { return hu_text(memory_table(table_id::cobjs).get(call, str(column))); }
    void start() { hunt_cobj(call, 0).start(str()); }
    void timer() { hunt_cobj(call, 0).on_timeout(str("next_hunt")); }
    // The member legs still ringing, as "party" words in leg order; each
    // gets the call port the server half would give it.
    std::vector<std::string> ringing() {
        std::vector<std::string> out;
        db_table& legs = memory_table(table_id::legs);
        for (int32_t l : legs.select(str("ref"), str(call, 0))) {
            if (l == primary || legs.get(l, str("state")) == "terminated") continue;
            if (legs.get(l, str("id")).empty()) legs.set(l, str("id"), str("9%d", format_arg_int(l)), db_write::silent);
            out.push_back(hu_text(legs.get(l, str("party"))));
        }
        return out;
    }
    int32_t leg_of(const char* party) {
        db_table& legs = memory_table(table_id::legs);
        for (int32_t l : legs.select(str("ref"), str(call, 0)))
            if (legs.get(l, str("party")) == party && !(legs.get(l, str("state")) == "terminated")) return l;
        return 0;
    }
    // The final statuses posted to the call ports: "port status".
    static std::vector<std::string> releases() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == 65 && c.at(136) != "<absent>" && std::stoi(c.at(136)) >= 300)
                out.push_back(c.at(19) + " " + c.at(136));
        return out;
    }
    bool ended_with(const char* status) {
        std::vector<std::string> r = releases();
        std::string want = std::string("7 ") + status;
        for (const std::string& s : r)
            if (s == want) return true;
        return false;
    }
};

// Stage 1 rings its members by their list words; the timer moves on to
// stage 2, which keeps a member of both stages ringing and releases the
// others with the completed-elsewhere status, or with 487 when stage 1's
// missed calls count.
TEST_F(hunt, stage_moves_release_and_keep_members) {
    for (const char* miss : {"", "true"}) {
        call = new_call();
        set("st1_ext", "201 202");
        set("st1_dur", "2");
        set("st1_miss", miss);
        set("st2_ext", "202  203");
        start();
        EXPECT_EQ(cobj("is"), "stage1");
        EXPECT_EQ(cobj("sc"), "487");
        EXPECT_EQ(ringing(), (std::vector<std::string>{"201", "202"}));
        EXPECT_TRUE(has_call_object_callback(call, str("next_hunt")));
        int32_t kept = leg_of("202");
        std::string released = hu_text(memory_table(table_id::legs).get(leg_of("201"), str("id")));
        poster_capture::drain();
        timer();
        EXPECT_EQ(cobj("is"), "stage2");
        EXPECT_EQ(ringing(), (std::vector<std::string>{"202", "203"}));
        EXPECT_EQ(leg_of("202"), kept) << "neither released nor called again";
        std::vector<std::string> r = releases();
        EXPECT_EQ(r, std::vector<std::string>{released + (*miss ? " 487" : " 1487")}) << "miss " << miss;
        EXPECT_FALSE(has_call_object_callback(call, str("next_hunt"))) << "stage 2 has no ring time";
    }
}

// A stage with nobody to ring passes to the next at once; after stage 3
// the call goes to the last destination, or ends busy without one.
TEST_F(hunt, empty_stages_fall_through_to_the_end) {
    set("st1_ext", "204");  // registered nowhere
    set("st2_ext", "203");
    log_capture log(log_category::app, 9);
    start();
    EXPECT_EQ(cobj("is"), "stage2");
    EXPECT_EQ(ringing(), std::vector<std::string>{"203"});
    EXPECT_EQ(hu_count(log.text(), "Moving to next stage"), 2);

    call = new_call();
    set("st1_ext", "");
    set("st2_ext", "");
    poster_capture::drain();
    start();
    EXPECT_TRUE((log.text().find("Hunt: Last stage, no destination") != std::string::npos));
    EXPECT_TRUE(ended_with("486"));
}

// An outside number as member and a member's cell phone go out through the
// dial plan; without one neither call starts, the log says why, and the
// desk phone rings alone.
TEST_F(hunt, outside_calls_that_do_not_start_are_logged) {
    set("st1_ext", "201 5550123");
    db_table& cells = memory_table(table_id::cells);
    int32_t cell = cells.new_row(false);
    cells.set(cell, str("user"), str(m201, 0), db_write::none);
    cells.set(cell, str("number"), str("5550124"), db_write::none);
    memory_table(table_id::extensions)
        .set(memory_table(table_id::users).get(m201, str("id")).to_int(), str("cell_hunt"), str("true"),
             db_write::none);
    log_capture log(log_category::app, 9);
    start();
    EXPECT_EQ(ringing(), std::vector<std::string>{"201"});
    EXPECT_EQ(hu_count(log.text(), "Hunt 600: Could not call 5550123: no route"), 1) << log.text();
    EXPECT_EQ(hu_count(log.text(), "Hunt 600: Could not call 5550124 (cell phone): no route"), 1) << log.text();
}

// The last member leg's failure starts the next stage at once; while
// another member rings, a failure changes nothing.
TEST_F(hunt, last_failing_member_moves_on) {
    set("st1_ext", "201 202");
    set("st2_ext", "203");
    start();
    ringing();
    call_response busy;
    busy.status = 486;
    int32_t first = leg_of("201");
    int32_t second = leg_of("202");
    hunt_cobj(call, 0).on_failed(first, busy);
    EXPECT_EQ(cobj("is"), "stage1") << "202 still rings";
    memory_table(table_id::legs).delete_row(first);
    hunt_cobj(call, 0).on_failed(second, busy);
    EXPECT_EQ(cobj("is"), "stage2");
    EXPECT_EQ(ringing(), std::vector<std::string>{"203"});
}

// Night service pairs: the first condition that holds sends the call to
// its destination; service flags by name or negated with "#n".
TEST_F(hunt, night_service_conditions) {
    int32_t flag = account("700", "srvflags", table_id::srvflags);
    int32_t flag_row = memory_table(table_id::users).get(flag, str("id")).to_int();
    set("st1_ext", "201");
    const struct {
        const char* flag;
        const char* night;
        const char* state;
        bool handed;
    } cases[] = {
        {"#t", "203", "", true},
        {"#T #r", "203", "", true},  // one pair only
        {"700", "203", "true", true},
        {"700", "203", "false", false},
        {"#n700", "203", "false", true},
        {"#n700", "203", "true", false},
        {"#o", "203", "", true},            // the caller is in no address book
        {"#ox", "203", "", false},          // "#o" with a rest never holds
        {"#r", "203", "", false},           // 201 has a phone
        {"  #t", "203 203 203", "", true},  // empty words keep their places
        {"#t", "", "", false},              // no destination
        {"nosuch", "203", "", false},
    };
    for (const auto& c : cases) {
        call = new_call();
        set("flag", c.flag);
        set("night", c.night);
        memory_table(table_id::srvflags).set(flag_row, str("state"), str(c.state), db_write::none);
        start();
        bool handed = cobj("is") != "stage1";
        EXPECT_EQ(handed, c.handed) << c.flag << " / " << c.night << " / " << c.state;
    }
}

// A shared group takes one call at a time.
TEST_F(hunt, shared_group_refuses_a_second_call) {
    memory_table(table_id::users).set(group, str("shared"), str("true"), db_write::none);
    set("shared", "true");
    set("st1_ext", "201");
    start();
    EXPECT_EQ(cobj("is"), "stage1");
    call = new_call();
    poster_capture::drain();
    log_capture log(log_category::app, 9);
    start();
    EXPECT_TRUE((log.text().find("Hunt: There is already another call in the group") != std::string::npos));
    EXPECT_TRUE(ended_with("486"));
    EXPECT_EQ(cobj("is"), "");
}

// Round robin rings one member per call, in turn, and keeps the order in
// the group's row.
TEST_F(hunt, round_robin_rings_in_turn) {
    set("algo", "roundrobin");
    set("st1_ext", "201 202 204");
    std::vector<std::string> rung;
    for (int i = 0; i < 3; ++i) {
        call = new_call();
        start();
        std::vector<std::string> r = ringing();
        ASSERT_EQ(r.size(), 1u);
        rung.push_back(r[0]);
    }
    EXPECT_EQ(rung, (std::vector<std::string>{"201", "202", "201"})) << "204 cannot be reached";
    EXPECT_EQ(hu_text(memory_table(table_id::hunts).get(row, str("state"))),
              hu_text(str("%d %d", format_arg_int(m201), format_arg_int(m202))));
}

// A refused caller ends with "Number Blacklisted" without a destination
// for spam, else goes there; a caller from an extension is never screened.
TEST_F(hunt, spam_refusal) {
    set("st1_ext", "201");
    memory_table(table_id::cobjs).set(call, str("score"), str("black"), db_write::none);
    poster_capture::drain();
    start();
    EXPECT_TRUE(ended_with("486"));
    EXPECT_EQ(cobj("is"), "");

    set("hunt_anonymous_dest", "203");
    call = new_call();
    memory_table(table_id::cobjs).set(call, str("score"), str("black"), db_write::none);
    log_capture log(log_category::app, 9);
    start();
    EXPECT_NE(log.text().find("Hunt group call being redirected to 203 because of SPAM detection"), std::string::npos);
    EXPECT_EQ(cobj("is"), "");

    call = new_call();
    memory_table(table_id::cobjs).set(call, str("score"), str("black"), db_write::none);
    memory_table(table_id::legs).set(primary, str("ext"), str(m204, 0), db_write::none);
    start();
    EXPECT_EQ(cobj("is"), "stage1");
}

// A member's answer connects the call: "ia" names the member, "sc" is
// "200", and the connect Action URLs of the extension and the domain go
// out unless the group's "connect" is "false".  A second answer is refused.
TEST_F(hunt, member_answer_connects) {
    memory_table(table_id::users).set(m202, str("acturl_connect"), str("http://crm.example/ext"), db_write::none);
    memory_table(table_id::domains).set(domain, str("acturl_connect"), str("http://crm.example/dom"), db_write::none);
    for (const char* connect : {"", "false"}) {
        sent_urls().clear();
        call = new_call();
        set("connect", connect);
        set("st1_ext", "201 202");
        start();
        ringing();
        int32_t answering = leg_of("202");
        call_response ok;
        ok.status = 200;
        EXPECT_TRUE(hunt_cobj(call, 0).on_connected(answering, ok.internal));
        EXPECT_EQ(cobj("is"), "connected");
        EXPECT_EQ(cobj("ia"), hu_text(str(m202, 0)));
        EXPECT_EQ(cobj("sc"), "200");
        EXPECT_FALSE(has_call_object_callback(call, str("next_hunt")));
        if (*connect)
            EXPECT_TRUE(sent_urls().empty());
        else
            EXPECT_EQ(sent_urls(),
                      (std::vector<std::string>{"http://crm.example/ext 202", "http://crm.example/dom 202"}));
        EXPECT_FALSE(hunt_cobj(call, 0).on_connected(leg_of("201"), false));
    }
}

// A member's redirect sends the whole call to the Contact's user only with
// "allow_redirect" "true"; otherwise it is a failure like any other.
TEST_F(hunt, member_redirect) {
    for (const char* allow : {"true", ""}) {
        call = new_call();
        set("allow_redirect", allow);
        set("st1_ext", "201 202");
        start();
        ringing();
        call_response moved;
        moved.status = 302;
        moved.contact = str("<sip:203@127.0.0.1:5099>");
        log_capture log(log_category::app, 9);
        hunt_cobj(call, 0).on_failed(leg_of("201"), moved);
        bool handed = log.text().find("Hunt member returns error code (3 members)") == std::string::npos;
        EXPECT_EQ(handed, *allow != 0) << allow << log.text();
    }
}

// An idle IVR node listed as a member takes the whole call: members called
// before it (by text order) are released busy; a busy node is skipped.
TEST_F(hunt, idle_ivr_node_member_takes_the_call) {
    install_ivrnode_events();
    int32_t node = account("500", "ivrnodes", table_id::ivrnodes);
    set("st1_ext", "500 201");
    set("st2_ext", "202");
    int32_t busy_call = new_call();
    memory_table(table_id::cobjs).set(busy_call, str("iu"), str(node, 0), db_write::none);
    memory_table(table_id::cobjs).set(busy_call, str("type"), str("ivrnode"), db_write::none);
    call = new_call();
    start();
    EXPECT_EQ(ringing(), std::vector<std::string>{"201"}) << "the node is busy";

    memory_table(table_id::cobjs).delete_row(busy_call);
    set("st1_ext", "201 500");
    call = new_call();
    poster_capture::drain();
    start();
    EXPECT_EQ(cobj("type"), "ivrnode");
    EXPECT_EQ(cobj("iu"), hu_text(str(node, 0)));
    EXPECT_EQ(cobj("state"), "connected") << "the node answered";
    EXPECT_TRUE(ringing().empty()) << "201, called first, was released";
}

// An agent group listed as a member takes the whole call only while idle
// (no call object serves it), in a stage that rings everyone and in round
// robin alike; while busy it is skipped.
TEST_F(hunt, an_agent_group_member_takes_the_call_only_when_idle) {
    install_acd_events();
    int32_t queue = account("700", "acds", table_id::acds);
    int32_t waiting = new_call();
    memory_table(table_id::cobjs).set(waiting, str("iu"), str(queue, 0), db_write::none);
    memory_table(table_id::cobjs).set(waiting, str("type"), str("acd"), db_write::none);
    set("st1_ext", "700 201");
    call = new_call();
    start();
    EXPECT_EQ(cobj("type"), "hunt");
    EXPECT_EQ(ringing(), std::vector<std::string>{"201"}) << "the busy agent group is skipped";

    set("algo", "roundrobin");
    set("st1_ext", "700 204");
    call = new_call();
    start();
    EXPECT_NE(cobj("type"), "acd");
    EXPECT_TRUE(ringing().empty()) << "round robin finds nobody available";

    memory_table(table_id::cobjs).delete_row(waiting);
    call = new_call();
    start();
    EXPECT_EQ(cobj("type"), "acd") << "round robin picks the idle agent group";
    EXPECT_EQ(cobj("iu"), hu_text(str(queue, 0)));
}

TEST_F(hunt, membership) {
    set("st1_ext", " 201\t");
    set("st3_ext", "203 9999");
    set("st4_ext", "204");
    EXPECT_TRUE(is_hunt_group_member(m201, group));
    EXPECT_FALSE(is_hunt_group_member(m202, group));
    EXPECT_TRUE(is_hunt_group_member(m203, group));
    EXPECT_FALSE(is_hunt_group_member(m204, group)) << "the last destination is no member";
}

// A cell phone leg that waits for its owner's key: the prompt repeats at
// each end, "1" confirms and releases the other members; two keys at once
// are only logged.
TEST_F(hunt, cell_phone_confirmation) {
    set("st1_ext", "201 202");
    start();
    ringing();
    db_table& legs = memory_table(table_id::legs);
    int32_t cell = leg_of("202");
    legs.set(cell, str("cell_leg"), str("alerting"), db_write::none);
    int32_t desk = leg_of("201");
    std::string desk_port = hu_text(legs.get(desk, str("id")));
    poster_capture::drain();
    hunt_cobj(call, 0).on_member_eof(cell);
    std::vector<posted_command> sent = poster_capture::drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at(99).find("aa_connect_call.wav") != std::string::npos, true) << sent[0].at(99);
    log_capture log(log_category::app, 9);
    hunt_cobj(call, 0).on_member_dtmf(cell, str("12"));
    EXPECT_TRUE((log.text().find("Hunt: Received unknown DTMF 12") != std::string::npos));
    hunt_cobj(call, 0).on_member_dtmf(cell, str("2"));
    EXPECT_EQ(hu_text(legs.get(cell, str("cell_leg"))), "confirmed");
    EXPECT_EQ(releases(), std::vector<std::string>{desk_port + " 1487"});
    EXPECT_EQ(cobj("is"), "stage1") << "another key leaves the cell phone unconnected";
}

}  // namespace
