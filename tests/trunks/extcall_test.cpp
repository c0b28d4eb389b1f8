// The external-call application through call routing's own dispatchers:
// extension 40 dials 0301234 over plan 1 ("*" over trunk 5 at preference
// 10, trunk 6 at 20); the trunk's answers come back as responses of the new
// leg, and the cases read the menu state ("is"), the queued prompts ("if"),
// the call object's state and the legs.
#include "trunks/extcall_cobj.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/installs.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_dispatch.h"
#include "calls/call_hold.h"
#include "calls/incoming_call_services.h"
#include "calls/leg_dtmf.h"
#include "core/clock.h"
#include "calls/call_responses.h"
#include "channel/item_tags.h"
#include "core/encoding.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "trunk_call_world.h"
#include "trunks/calling_card_service.h"
#include "trunks/client_matter_codes.h"
#include "trunks/extcall_prompt_services.h"
#include "trunks/installs.h"

namespace {

using namespace trunk_call_world;

constexpr int32_t extension = 10;
int32_t call = 0, primary = 0;
int next_port = 20;

struct extcall_fixture : testing::Test {
    void SetUp() override {
        open_trunk_call_world();
        set_cells(table(table_id::domains), 1, {{"default_dialplan", "1"}});
        set_cells(table(table_id::users), extension,
                  {{"type", "extensions"}, {"domain", "1"}, {"alias", "10"}, {"id", "10"}});
        set_cells(table(table_id::user_alias), extension, {{"user", "10"}, {"domain", "1"}, {"name", "40"}});
        for (int32_t trunk : {5, 6})
            set_cells(table(table_id::trunks), trunk,
                      {{"name", trunk == 5 ? "carrier-a" : "carrier-b"},
                       {"domain", "1"},
                       {"reg_registrar", trunk == 5 ? "a.carrier.test" : "b.carrier.test"},
                       {"hru", "{replacement}"}});
        set_outside_plan({5, 6});
        call = table(table_id::cobjs).new_row(false);
        primary = table(table_id::legs).new_row(false);
        set_cells(table(table_id::cobjs), call,
                  {{"domain", "1"},
                   {"type", "extcall"},
                   {"iu", "10"},
                   {"leg", std::to_string(primary).c_str()},
                   {"from", "<sip:40@pbx.example>"},
                   {"to", "<sip:0301234@pbx.example>"}});
        set_cells(table(table_id::legs), primary, {{"ref", std::to_string(call).c_str()}, {"id", "7"}, {"ext", "10"}});
    }
    void TearDown() override { set_system_notice_sender(nullptr); }

    static void start(const char* number) {
        call_start s;
        s.number = str(number);
        ASSERT_TRUE(start_call_application(call, str("extcall"), s));
    }
    // The newest outgoing leg, given the call port the server half would
    // report for it.
    static std::string newest_leg_port() {
        int32_t newest = 0;
        for (int leg : table(table_id::legs).select(str("ref"), str(call, 0)))
            if (leg != primary && text(table(table_id::legs).get(leg, str("state"))) != "terminated") newest = leg;
        if (newest == 0) return "";
        if (table(table_id::legs).get(newest, str("id")).empty())
            table(table_id::legs).set(newest, str("id"), str(next_port++, 0), db_write::none);
        return text(table(table_id::legs).get(newest, str("id")));
    }
    static void respond(int32_t status, const char* reason, bool sdp = false, const char* early = "") {
        call_response r;
        r.port = str(newest_leg_port().c_str());
        r.status = status;
        r.reason = str(reason);
        r.has_body = sdp;
        r.early_media = str(early);
        handle_primary_call_response(r);
    }
    // The call object's account becomes calling card 500 (users row 20,
    // card row 3); extension 40's PIN is 4711.
    static void make_card(const char* autodial, const char* callback) {
        set_cells(table(table_id::users), 20, {{"type", "callingcards"}, {"domain", "1"}, {"alias", "20"}, {"id", "3"}});
        set_cells(table(table_id::user_alias), 20, {{"user", "20"}, {"domain", "1"}, {"name", "500"}});
        set_cells(table(table_id::callingcards), 3, {{"autodial", autodial}, {"callback", callback}});
        set_cells(table(table_id::extensions), extension, {{"mb_pin", "4711"}});
        set_cells(table(table_id::cobjs), call, {{"iu", "20"}});
    }
    // Keys on the caller's leg, one at a time.
    static void keys(const char* pressed) {
        for (const char* k = pressed; *k != 0; ++k) dispatch_dtmf(str("7"), str(k, 1), now_ms());
    }
    static void prompt_ends() {
        for (int i = 0; i < 8 && !text(table(table_id::cobjs).get(call, str("if"))).empty(); ++i) dispatch_eof(str("7"));
        dispatch_eof(str("7"));
    }
    static std::string call_cell(const char* column) { return text(table(table_id::cobjs).get(call, str(column))); }
    static std::string leg_cell(int32_t leg, const char* column) {
        return text(table(table_id::legs).get(leg, str(column)));
    }
};

// The prompt list of each state word, with the parts the layers above
// speak (faked here); an unknown word plays nothing and is logged.
TEST_F(extcall_fixture, state_words_and_their_prompt_lists) {
    extcall_prompt_services& spoken = extcall_prompt_services_to_install();
    spoken.low_credit = [](int32_t, int32_t, const str& login) {
        return login == "low" ? str("$a/ex_your_credit.wav $a/bi_2.wav space10") : str();
    };
    spoken.caller_id_choice = [](const str& number) {
        return number == "40" ? str("$a/mb_use_caller_id.wav $a/bi_4.wav $a/bi_0.wav $a/press_1.wav") : str();
    };
    spoken.other_number_key = [] { return str("$a/press_2.wav"); };
    struct state_case {
        const char* state;
        const char* account;  // the call's account (10: extension 40, 20: a calling card)
        const char* login;    // "i1"
        const char* from;
        const char* prompts;
    };
    for (const state_case& c : {
             state_case{"numw", "10", "low", "<sip:40@pbx.example>", "$a/ex_enter_number.wav space20"},
             state_case{"numw", "20", "low", "<sip:40@pbx.example>",
                        "$a/ex_your_credit.wav $a/bi_2.wav space10 $a/ex_enter_number.wav space20"},
             state_case{"numw", "20", "rich", "<sip:40@pbx.example>", "$a/ex_enter_number.wav space20"},
             state_case{"cb1", "20", "", "<sip:40@pbx.example>",
                        "$a/mb_use_caller_id.wav $a/bi_4.wav $a/bi_0.wav $a/press_1.wav "
                        "$a/mb_use_other_caller_id.wav $a/press_2.wav space20"},
             state_case{"cb1", "20", "", "<sip:anonymous@pbx.example>",
                        "$a/mb_use_other_caller_id.wav $a/press_2.wav space20"},
             state_case{"disconnected", "10", "", "", "$a/ex_disconnected.wav space50 $a/busy.wav"},
             state_case{"ap", "10", "", "", "$a/ex_enter_access_code.wav space20"},
             state_case{"connected", "10", "", "", ""},
         }) {
        SCOPED_TRACE(std::string(c.state) + " " + c.account + " " + c.login);
        set_cells(table(table_id::users), 20, {{"type", "callingcards"}, {"domain", "1"}, {"alias", "20"}, {"id", "3"}});
        set_cells(table(table_id::cobjs), call, {{"iu", c.account}, {"i1", c.login}, {"from", c.from}});
        extcall_cobj e(call, 0);
        e.state = str(c.state);
        EXPECT_EQ(text(e.state_prompts()), c.prompts);
    }
    log_capture log(log_category::app, 0);
    extcall_cobj e(call, 0);
    e.state = str("bogus");
    EXPECT_EQ(text(e.state_prompts()), "");
    EXPECT_NE(log.text().find("Extcall: Illegal state bogus"), std::string::npos) << log.text();
    spoken = extcall_prompt_services{};
}

// Dialling goes out at once ("noise"), rings with local ringback on the
// 180, connects on the 200.
TEST_F(extcall_fixture, the_call_rings_and_connects) {
    start("0301234");
    EXPECT_EQ(call_cell("is"), "noise");
    EXPECT_EQ(call_cell("i3"), "0301234");
    EXPECT_EQ(call_cell("ia"), "10");
    respond(180, "Ringing");
    EXPECT_EQ(call_cell("is"), "ringing1");
    EXPECT_EQ(call_cell("state"), "alerting");
    respond(200, "OK");
    EXPECT_EQ(call_cell("is"), "connected");
    EXPECT_EQ(call_cell("state"), "connected");
    EXPECT_EQ(call_cell("sc"), "200");
}

// A 183 with a session description bridges the caller to the far end's
// early media, unless the trunk's "ignore_18x_sdp" says otherwise.
TEST_F(extcall_fixture, early_media_follows_the_trunks_setting) {
    struct early_case {
        const char* ignore;
        const char* header;
        const char* state;
    };
    const early_case cases[] = {
        {"", "", "ringing2"},
        {"true", "", "ringing1"},
        {"early", "inactive", "ringing1"},
        {"early", "recvonly", "ringing1"},
        {"early", "sendrecv", "ringing2"},
    };
    for (const early_case& c : cases) {
        SetUp();
        set_cells(table(table_id::trunks), 5, {{"ignore_18x_sdp", c.ignore}});
        start("0301234");
        respond(183, "Session Progress", true, c.header);
        EXPECT_EQ(call_cell("is"), c.state) << c.ignore << " " << c.header;
    }
}

// "except_busy" keeps a 486 from the next rule; the next further number
// is dialled from the first rule; with none left the caller gets the
// trunk's 486 and its reason.
TEST_F(extcall_fixture, a_busy_answer_tries_the_further_numbers_and_then_ends_the_call) {
    set_cells(table(table_id::trunks), 5, {{"failover", "except_busy"}});
    {
        extcall_cobj e(call, 0);
        e.user_name = str("40");
        e.further_numbers = str("0309999");
        e.dial_entered_number(str("0301234"), str());
    }
    respond(486, "Busy Here");
    std::string port = newest_leg_port();
    ASSERT_FALSE(port.empty());
    int32_t second = table(table_id::legs).find(str("id"), str(port.c_str()));
    EXPECT_EQ(leg_cell(second, "number"), "0309999");
    EXPECT_EQ(leg_cell(second, "trunk"), "5") << "from the first rule again";
    EXPECT_EQ(call_cell("i3"), "0309999");
    respond(486, "Busy Here");
    EXPECT_EQ(leg_cell(primary, "state"), "terminated");
    EXPECT_EQ(call_cell("sc"), "486");
}

// A 503 that the trunk lets fail over goes to the next rule's trunk; a
// request time-out counts as 408.
TEST_F(extcall_fixture, an_allowed_failure_goes_on_with_the_next_rule) {
    set_cells(table(table_id::trunks), 5, {{"failover", "only_5xx"}, {"request_timeout", "5"}});
    start("0301234");
    respond(503, "Service Unavailable");
    std::string port = newest_leg_port();
    int32_t second = table(table_id::legs).find(str("id"), str(port.c_str()));
    EXPECT_EQ(leg_cell(second, "trunk"), "6");
    EXPECT_EQ(leg_cell(second, "prio"), "20");

    SetUp();
    set_cells(table(table_id::trunks), 5, {{"failover", "only_5xx"}, {"request_timeout", "5"}});
    start("0301234");
    newest_leg_port();
    advance_clock_s(5);
    run_due_timers(http_thread_queue);
    port = newest_leg_port();
    second = table(table_id::legs).find(str("id"), str(port.c_str()));
    EXPECT_EQ(leg_cell(second, "trunk"), "6") << "408 after the trunk's 5 s";
}

// Outcomes the caller is told: no credit, the do-not-call lists, a
// forbidding rule's text spoken; an outcome without anything to tell ends
// an unanswered call with 404.
TEST_F(extcall_fixture, refused_numbers_enter_the_states_that_tell_the_caller) {
    set_cells(table(table_id::adrbook), 1, {{"domain", "1"}, {"user", "10"}, {"number", "0301234"}, {"dnc", "true"}});
    start("0301234");
    EXPECT_EQ(call_cell("is"), "dncu");
    EXPECT_EQ(call_cell("if"), "$a/ex_do_not_call2.wav space20") << "the first prompt is playing";

    SetUp();
    set_cells(table(table_id::dial_plan_entry), 3,
              {{"id", "1"}, {"preference", "1"}, {"trunk", "-"}, {"pattern", "0900*"}, {"replacement", "No way"}});
    start("09001");
    EXPECT_EQ(call_cell("is"), "rmeg");
    EXPECT_EQ(call_cell("if"), "$s/en/" + text(base64_encode(str("No way"), 0)));

    SetUp();
    set_cells(table(table_id::dial_plan_entry), 1, {{"pattern", "1*"}});
    set_cells(table(table_id::dial_plan_entry), 2, {{"pattern", "1*"}});
    start("0301234");
    EXPECT_EQ(leg_cell(primary, "state"), "terminated") << "no route: 404 to the caller";
}

// A rule that asks for a client-matter code plays its prompt and dials
// nothing until the code is there; with a stored code it dials at once.
TEST_F(extcall_fixture, a_rule_with_a_client_matter_code_asks_for_it_first) {
    set_cells(table(table_id::dial_plan_entry), 1, {{"cmc", "c"}});
    start("0301234");
    EXPECT_EQ(call_cell("is"), "ac");
    EXPECT_EQ(call_cell("if"), "$a/code_pound_confirm.wav space20");
    EXPECT_EQ(newest_leg_port(), "");
    SetUp();
    set_cells(table(table_id::dial_plan_entry), 1, {{"cmc", "c"}});
    set_cells(table(table_id::cobjs), call, {{"cmc", "4711"}});
    start("0301234");
    EXPECT_EQ(call_cell("is"), "noise");
}

// A talk limit ends the answered call that many seconds after the answer.
TEST_F(extcall_fixture, a_talk_limit_ends_the_call_after_the_answer) {
    {
        extcall_cobj e(call, 0);
        e.dial_entered_number(str("0301234"), str("60"));
    }
    respond(200, "OK");
    EXPECT_TRUE(has_call_object_callback(call, str("hang-up")));
    advance_clock_s(59);
    run_due_timers(http_thread_queue);
    EXPECT_NE(leg_cell(primary, "state"), "terminated");
    advance_clock_s(1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(leg_cell(primary, "state"), "terminated");
}

// The far end hears the music of the call's extension, else of the holding
// leg's own extension (40), else the domain's (here the default, moh.wav,
// row "0"); an entry of another domain is passed over, and a call of a
// non-extension account goes to the leg's extension.  The far end's "moh"
// names the row played until the resume.
TEST_F(extcall_fixture, the_far_end_hears_the_callers_music_on_hold) {
    struct music_case {
        const char* name;
        const char* call_account;  // 10: extension 40, 11: extension 41, 20: a calling card
        const char* entry_6_domain;  // extension 41's entry
        const char* entry_4_domain;  // extension 40's entry
        const char* file;
        const char* row;
    };
    for (const music_case& c : {
             music_case{"the caller's own entry", "10", "1", "1", "audio_moh/jazz.wav", "4"},
             music_case{"an entry for every domain", "10", "1", "", "audio_moh/jazz.wav", "4"},
             music_case{"the call's extension first", "11", "1", "1", "audio_moh/pop.wav", "6"},
             music_case{"another domain's entry passed over", "11", "2", "1", "audio_moh/jazz.wav", "4"},
             music_case{"a card call uses the leg's extension", "20", "1", "", "audio_moh/jazz.wav", "4"},
             music_case{"nothing usable: the domain's", "11", "2", "2", "moh.wav", "0"},
         }) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_cells(table(table_id::users), 11, {{"type", "extensions"}, {"domain", "1"}, {"alias", "11"}, {"id", "11"}});
        set_cells(table(table_id::user_alias), 11, {{"user", "11"}, {"domain", "1"}, {"name", "41"}});
        set_cells(table(table_id::users), 20, {{"type", "callingcards"}, {"domain", "1"}, {"alias", "20"}, {"id", "3"}});
        set_cells(table(table_id::mohs), 6, {{"domain", c.entry_6_domain}, {"type", "file"}, {"file", "pop.wav"}});
        set_cells(table(table_id::mohs), 4, {{"domain", c.entry_4_domain}, {"type", "file"}, {"file", "jazz.wav"}});
        set_cells(table(table_id::extensions), 11, {{"moh", "6"}});
        set_cells(table(table_id::extensions), extension, {{"moh", "4"}});
        set_cells(table(table_id::cobjs), call, {{"iu", c.call_account}});
        start("0301234");
        respond(200, "OK");
        const std::string far_port = newest_leg_port();
        poster_capture::drain();
        handle_hold_request(str("7"), str("sendonly"));
        std::vector<std::string> music;
        for (const posted_command& p : poster_capture::drain())
            if (p.command == static_cast<int>(srv_command::soap_set_mohfile))
                music.push_back(p.at(msg_tag::port) + " " + p.at(msg_tag::moh_file));
        EXPECT_EQ(music, std::vector<std::string>{far_port + " " + c.file});
        int32_t far = table(table_id::legs).find(str("id"), str(far_port.c_str()));
        EXPECT_EQ(leg_cell(far, "moh"), c.row);
        handle_hold_request(str("7"), str("sendrecv"));
        EXPECT_EQ(leg_cell(far, "moh"), "");
    }
}

// A calling-card caller keys in his extension, its PIN and the number,
// which is dialled through the trunk for the card's account.
TEST_F(extcall_fixture, a_calling_card_caller_keys_extension_pin_and_number) {
    make_card("", "");
    start("");
    EXPECT_EQ(call_cell("is"), "enter_extension");
    EXPECT_EQ(call_cell("state"), "connected");
    keys("4");
    EXPECT_EQ(call_cell("is"), "enter_extension");
    keys("0");
    EXPECT_EQ(call_cell("is"), "enter_pin");
    EXPECT_EQ(call_cell("i1"), "40");
    keys("4711");
    EXPECT_EQ(call_cell("is"), "numw");
    prompt_ends();
    EXPECT_EQ(call_cell("is"), "num") << "after the announcement";
    keys("0301234#");
    EXPECT_EQ(call_cell("is"), "noise");
    int32_t out = table(table_id::legs).find(str("id"), str(newest_leg_port().c_str()));
    EXPECT_EQ(leg_cell(out, "trunk"), "5");
    EXPECT_EQ(leg_cell(out, "number"), "0301234");
}

// Every miss repeats the prompt; the third miss of a call ends it with 403
// (and so in "ap", the PIN a dial-plan rule asks for).
TEST_F(extcall_fixture, the_third_wrong_pin_ends_the_call_with_403) {
    make_card("", "");
    start("");
    keys("40");
    keys("1111");
    EXPECT_EQ(call_cell("is"), "wrong_pin");
    prompt_ends();
    EXPECT_EQ(call_cell("is"), "enter_pin");
    keys("2222");
    EXPECT_EQ(call_cell("is"), "wrong_pin");
    EXPECT_NE(leg_cell(primary, "state"), "terminated");
    poster_capture::drain();
    keys("3333");
    EXPECT_EQ(leg_cell(primary, "state"), "terminated");
    std::vector<std::string> codes;
    for (const posted_command& p : poster_capture::drain())
        if (p.command == static_cast<int>(srv_command::soap_dialog_state_set) && p.at(msg_tag::port) == "7")
            codes.push_back(p.at(msg_tag::state_code));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), "403") << "after the stop of the prompt (200)";

    SetUp();
    set_cells(table(table_id::dial_plan_entry), 1, {{"cmc", "p"}});
    set_cells(table(table_id::extensions), extension, {{"mb_pin", "4711"}});
    start("0301234");
    EXPECT_EQ(call_cell("is"), "ap");
    keys("0000");
    keys("0000");
    EXPECT_EQ(call_cell("is"), "wap");
    keys("4711");
    EXPECT_EQ(call_cell("is"), "wait") << "the right PIN before the third miss";
    prompt_ends();
    EXPECT_EQ(call_cell("is"), "noise");
}

// "#" with the digits of a speed-dial code dials the address-book entry;
// a code without entry ends in "error".
TEST_F(extcall_fixture, a_star_code_in_the_number_prompt_is_a_speed_dial) {
    set_cells(table(table_id::adrbook), 2, {{"domain", "1"}, {"user", ""}, {"speed", "*12"}, {"number", "0305555"}});
    start("");
    EXPECT_EQ(call_cell("is"), "numw");
    keys("*12#");
    int32_t out = table(table_id::legs).find(str("id"), str(newest_leg_port().c_str()));
    EXPECT_EQ(leg_cell(out, "number"), "0305555");
    SetUp();
    start("");
    keys("*13#");
    EXPECT_EQ(call_cell("is"), "error");
}

// A card's "autodial" ends the number without "#": "nanpa" at the number's
// length, else five seconds after the last key ("row", international).
TEST_F(extcall_fixture, the_cards_number_style_dials_without_pound) {
    struct autodial_case {
        const char* style;
        const char* number;
        bool at_once;
    };
    for (const autodial_case& c : {autodial_case{"nanpa", "12125551234", true},
                                   autodial_case{"nanpa", "2125551234", true},
                                   autodial_case{"nanpa", "0114930123", false}, autodial_case{"row", "0301234", false},
                                   autodial_case{"aus", "000", true}}) {
        SCOPED_TRACE(std::string(c.style) + " " + c.number);
        SetUp();
        make_card(c.style, "");
        start("");
        keys("40");
        keys("4711");
        keys(c.number);
        if (c.at_once) {
            EXPECT_EQ(call_cell("is"), "noise");
            continue;
        }
        EXPECT_EQ(call_cell("is"), "numw");
        advance_clock_s(4);
        run_due_timers(http_thread_queue);
        EXPECT_EQ(call_cell("is"), "numw");
        advance_clock_s(1);
        run_due_timers(http_thread_queue);
        EXPECT_EQ(call_cell("is"), "noise") << "five seconds after the last key";
    }
    SetUp();
    make_card("nanpa", "");
    start("");
    keys("404711");
    keys("121255512");
    EXPECT_EQ(call_cell("is"), "numw") << "ten digits after a 1 are not yet a number";
}

// During a connected menu call the caller's PIN again ends the far end and
// brings back the number prompt.
TEST_F(extcall_fixture, the_pin_in_a_connected_menu_call_takes_the_line_back) {
    make_card("", "");
    start("");
    keys("404711");
    keys("0301234#");
    std::string far_port = newest_leg_port();
    respond(200, "OK");
    EXPECT_EQ(call_cell("is"), "connected");
    keys("4711");
    int32_t far = table(table_id::legs).find(str("id"), str(far_port.c_str()));
    EXPECT_EQ(leg_cell(far, "state"), "terminated");
    EXPECT_NE(leg_cell(primary, "state"), "terminated");
    EXPECT_EQ(call_cell("is"), "numw");
    EXPECT_EQ(call_cell("i6"), "");
}

// "dncu": key 1 takes the number off the caller's list (where its global
// form marked it); the call ends after "dnc2".  Other keys do nothing.
TEST_F(extcall_fixture, key_one_clears_the_do_not_call_mark) {
    install_berlin_numbering();
    set_cells(table(table_id::adrbook), 1, {{"domain", "1"}, {"user", "10"}, {"number", "+49301234"}, {"dnc", "true"}});
    start("");
    keys("0301234#");
    EXPECT_EQ(call_cell("is"), "dncu");
    keys("2");
    EXPECT_EQ(call_cell("is"), "dncu");
    keys("1");
    EXPECT_EQ(call_cell("is"), "dnc2");
    EXPECT_EQ(text(table(table_id::adrbook).get(1, str("dnc"))), "");
    prompt_ends();
    EXPECT_EQ(leg_cell(primary, "state"), "terminated");
}

// A card with call-back: "1" asks for a call-back to the caller's number in
// 10 s, "2" and a number with "#" to that number.
TEST_F(extcall_fixture, a_call_back_card_schedules_the_call_back) {
    static std::vector<std::string> wakeups;
    wakeups.clear();
    incoming_call_services_to_install().add_wakeup_element = [](int32_t seconds, int32_t account, const str& kind,
                                                                const str& first, const str& second) {
        wakeups.push_back(std::to_string(seconds) + " " + std::to_string(account) + " " + text(kind) + " " +
                          text(first) + " " + text(second));
    };
    for (const char* pressed : {"1", "2030555#"}) {
        SetUp();
        make_card("", "true");
        start("");
        keys("404711");
        EXPECT_EQ(call_cell("is"), "cb1");
        keys(pressed);
        EXPECT_EQ(leg_cell(primary, "state"), "terminated");
    }
    EXPECT_EQ(wakeups, (std::vector<std::string>{"10 10 callback 40 20", "10 10 callback 030555 20"}));
    incoming_call_services_to_install().add_wakeup_element = nullptr;
}

// Client matter codes by the domain's "cmcmode".
TEST_F(extcall_fixture, client_matter_codes_follow_the_domains_mode) {
    set_cells(table(table_id::adrbook), 3, {{"domain", "1"}, {"user", "10"}, {"cmc", "77"}});
    struct cmc_case {
        const char* mode;
        const char* code;
        bool accepted;
    };
    for (const cmc_case& c : {cmc_case{"4", "1234", true}, cmc_case{"4", "123", false}, cmc_case{"#", "", true},
                              cmc_case{"#", "9", true}, cmc_case{"", "77", true}, cmc_case{"", "78", false},
                              cmc_case{"", "", false}}) {
        set_cells(table(table_id::domains), 1, {{"cmcmode", c.mode}});
        EXPECT_EQ(check_client_matter_code(extension, str(c.code)), c.accepted) << c.mode << " " << c.code;
    }
    set_cells(table(table_id::domains), 1, {{"cmcmode", "4"}});
    set_cells(table(table_id::dial_plan_entry), 1, {{"cmc", "c"}});
    start("0301234");
    keys("123");
    EXPECT_EQ(call_cell("is"), "ac");
    keys("4");
    EXPECT_EQ(call_cell("cmc"), "1234");
    EXPECT_EQ(call_cell("is"), "wait");
}

// The service's answers: login found with credit and PIN, without PIN,
// with no credit, not found; credit with duration and two numbers, or none.
TEST_F(extcall_fixture, the_calling_card_services_answers_move_the_menu) {
    struct login_case {
        bool found;
        const char* credit;
        const char* pin;
        const char* state;
        const char* code;
    };
    for (const login_case& c : {login_case{true, "12.50", "4711", "enter_pin", "4711"},
                                login_case{true, "3", "", "numw", ""}, login_case{true, "0", "99", "empty", "99"},
                                login_case{true, "-3", "99", "empty", "99"}, login_case{false, "5", "1", "id_not_exist", ""}}) {
        SetUp();
        extcall_cobj e(call, 0);
        e.calling_card_login_answer(c.found, str(c.credit), str(c.pin), str());
        EXPECT_EQ(text(e.state), c.state) << c.credit;
        EXPECT_EQ(text(e.expected_code), c.code) << c.credit;
    }
    SetUp();
    {
        extcall_cobj e(call, 0);
        e.calling_card_credit_answer(str("0301234 0309999"), str("90"), str("\"Card\" <sip:500@pbx.example>"));
    }
    EXPECT_EQ(call_cell("is"), "noise");
    EXPECT_EQ(call_cell("i3"), "0301234 0309999");
    EXPECT_EQ(call_cell("i5"), "90");
    EXPECT_EQ(call_cell("from"), "\"Card\" <sip:500@pbx.example>");
    respond(200, "OK");
    advance_clock_s(90);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(leg_cell(primary, "state"), "terminated") << "the granted 90 s";
    SetUp();
    {
        extcall_cobj e(call, 0);
        e.calling_card_credit_answer(str("0301234"), str("0"), str());
    }
    EXPECT_EQ(call_cell("is"), "permission");
    EXPECT_EQ(call_cell("from"), "<sip:40@pbx.example>");
}

// The web-client callback: an HTTP error tells the caller the card is
// unknown; an answer for a call that is not waiting changes nothing.
TEST_F(extcall_fixture, the_services_http_error_reads_as_an_unknown_card) {
    set_cells(table(table_id::cobjs), call, {{"is", "wait_server"}});
    calling_card_web_callback(str(call, 0), str(), str(), 500, str(), http_header_list());
    EXPECT_EQ(call_cell("is"), "id_not_exist");
    EXPECT_EQ(call_cell("if"), "space20");
    calling_card_web_callback(str(call, 0), str(), str(), 200,
                              str("<Envelope><Body><CallingCardLogin><Found>true</Found><Credit>5</Credit>"
                                  "</CallingCardLogin></Body></Envelope>"),
                              http_header_list());
    EXPECT_EQ(call_cell("is"), "id_not_exist") << "not waiting for an answer";
}

// The cell phone's menu: the PIN of the call's account, then the number;
// the right PIN makes the account the caller of the primary leg.
TEST_F(extcall_fixture, the_cell_phone_menu_asks_for_the_pin_and_then_the_number) {
    set_cells(table(table_id::extensions), extension, {{"mb_pin", "4711"}});
    set_cells(table(table_id::legs), primary, {{"ext", ""}});
    {
        extcall_cobj e(call, 0);
        e.begin_with_pin();
    }
    EXPECT_EQ(call_cell("state"), "connected");
    EXPECT_EQ(call_cell("is"), "enter_pin");
    EXPECT_EQ(call_cell("i2"), "4711");
    keys("4711");
    EXPECT_EQ(call_cell("is"), "numw");
    EXPECT_EQ(leg_cell(primary, "ext"), "10");
    {
        extcall_cobj e(call, 0);
        e.begin_with_number();
    }
    EXPECT_EQ(call_cell("is"), "numw");
    keys("0301234#");
    EXPECT_EQ(call_cell("is"), "noise");
}

}  // namespace
