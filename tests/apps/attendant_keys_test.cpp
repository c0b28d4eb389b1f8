// The keys of an attendant call: the keypad form of names, the mailbox
// prefix, the dial step of an auto attendant with its menu keys and
// completion rules, dial-by-name, the "*#" service codes, the PIN of an
// attendant action, the keys of a screened called party, and an
// extension's leg leaving its call by "##" or "**".
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "apps/attendant/attendant_dialling.h"
#include "attendant_fixture.h"
#include "tests/log_capture.h"

#include <sstream>

namespace {

// The keypad digits of names (the apostrophe and each byte of a two-byte
// letter give '1').
TEST(keypad_digits, names) {
    const struct {
        const char* text;
        const char* digits;
    } cases[] = {
        {"it's", "4817"}, {"Caf\xC3\xA9", "22311"}, {"Hall", "4255"}, {"Gate", "4283"},
        {"PQRS tuv", "77771888"}, {"wxyz", "9999"}, {"0123", "0123"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(att_text(keypad_digits(str(c.text))), c.digits) << c.text;
}

struct auto_attendant : attendant {
    int32_t aa = 0;
    int32_t aa_row = 0;
    void SetUp() override {
        attendant::SetUp();
        aa = create_user(domain, 0, {str("70")}, str("attendants"), true, false).to_int();
        aa_row = memory_table(table_id::attendants).new_row(false);
        memory_table(table_id::users).set(aa, str("id"), str(aa_row, 0), db_write::none);
        memory_table(table_id::cobjs).set(call, str("iu"), str(aa, 0), db_write::none);
        set_state("ask_extension");
    }
    void set(const char* column, const char* value) {
        memory_table(table_id::attendants).set(aa_row, str(column), str(value), db_write::none);
    }
    void set_domain(const char* column, const char* value) {
        memory_table(table_id::domains).set(domain, str(column), str(value), db_write::none);
    }
    void set_state(const char* s) {
        memory_table(table_id::cobjs).set(call, str("is"), str(s), db_write::none);
        memory_table(table_id::cobjs).set(call, str("i1"), str("0  0"), db_write::none);
        memory_table(table_id::cobjs).set(call, str("i4"), str(), db_write::none);
        memory_table(table_id::cobjs).set(call, str("i6"), str(), db_write::none);
    }
    void keys(const char* sequence) {
        for (const char* k = sequence; *k; ++k) attendant_cobj(call, 0).on_dtmf(str(*k, 1));
    }
    int32_t named(const char* number, const char* first) {
        int32_t account = extension(number);
        set_extension(account, "first_name", first);
        return account;
    }
};

// The dial step: the digits keyed so far and the key give a decision, the
// chosen account and the digits to redirect to.
TEST_F(auto_attendant, dial_step_decisions) {
    int32_t e201 = extension("201");
    extension("202");
    const struct {
        const char* settings;  // column=value pairs, separated by blanks
        const char* digits;
        char key;
        const char* result;
        int32_t dest;
        const char* dest_name;
    } cases[] = {
        {"", "20", '0', "", 0, "20"},
        {"", "201", '1', "c", e201, "201"},
        {"", "5", '5', "c", 0, "5"},  // no name begins with it: not existing
        {"input_1=1 code_1=200", "1", '1', "r", 0, "200"},
        {"completion=3 input_2=1234 code_2=300", "123", '3', "", 0, "123"},
        {"completion=3 input_2=1234 code_2=300", "1234", '4', "r", 0, "300"},
        {"completion=3", "201", '1', "c", e201, "201"},
        {"completion=pound", "201", '1', "", 0, "201"},
        {"completion=pound", "201", '#', "c", e201, "201"},
        {"name_trigger=0", "0", '0', "n", 0, "0"},
        {"input_3=5xx code_3=9*", "512", '2', "r", 0, "9512"},
        {"input_4=6# code_4=400", "6", '#', "r", 0, "400"},
        {"mb=8", "8201", '1', "m", e201, "8201"},
        {"mb=8 action=hotdesk", "8201", '1', "c", 0, "8201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " / " + c.digits);
        for (const char* column : {"input_1", "code_1", "input_2", "code_2", "input_3", "code_3", "input_4", "code_4",
                                   "completion", "name_trigger", "action"})
            set(column, "");
        set_domain("mb_prefix", "");
        std::istringstream settings(c.settings);
        for (std::string pair; settings >> pair;) {
            std::string column = pair.substr(0, pair.find('=')), value = pair.substr(pair.find('=') + 1);
            if (column == "mb")
                set_domain("mb_prefix", value.c_str());
            else
                set(column.c_str(), value.c_str());
        }
        attendant_cobj a(call, 0);
        a.dest_name = str(c.digits);
        EXPECT_EQ(att_text(a.dial_step(c.key)), c.result);
        EXPECT_EQ(a.dest, c.dest);
        EXPECT_EQ(att_text(a.dest_name), c.dest_name);
        a.call = 0;
    }
}

// The keys 2 0 2 in the menu wait for more digits, then connect 202 after
// its name was announced; a menu key decides at its first key.
TEST_F(auto_attendant, menu_keys_and_extension_dialling) {
    extension("202");
    keys("20");
    EXPECT_EQ(cobj("is"), "wait_digits");
    EXPECT_TRUE(has_call_object_callback(call, str("press"))) << "the inter-digit timer";
    keys("2");
    EXPECT_EQ(cobj("is"), "say_name");
    set_state("ask_extension");
    set("verify", "false");
    set("input_1", "1");
    set("code_1", "41");
    keys("1");
    EXPECT_EQ(cobj("type"), "attendant") << "handed to dialling";
    EXPECT_EQ(cobj("is"), "ask_extension") << "the handle released the call";
}

// "*#" and the version code speak the version; a wrong code stays in
// "special"; in a direct extension call the keys change nothing.
TEST_F(auto_attendant, service_codes) {
    keys("*#");
    EXPECT_EQ(cobj("is"), "special");
    keys("2590318#");
    EXPECT_EQ(cobj("is"), "say_ver");
    set_state("ask_extension");
    keys("*#9#");
    EXPECT_EQ(cobj("is"), "special") << "no code matches";
    for (int n = 0; n < 100; ++n) keys("9");
    EXPECT_EQ(cobj("i4").size(), 64u) << "the collected code stops growing";
    memory_table(table_id::cobjs).set(call, str("iu"), str(), db_write::none);
    set_state("ask_extension");
    keys("*#");
    EXPECT_EQ(cobj("is"), "ask_extension");
}

// Hall and Gall share their keypad digits: with "min_digits" 3, 4 2 5
// offers both and '1' takes the first; Hall and Gate part after the first
// digit, so 4 2 8 finds Gate alone.
TEST_F(auto_attendant, dial_by_name) {
    int32_t hall = named("301", "Hall");
    int32_t gall = named("302", "Gall");
    set("name_trigger", "0");
    set("min_digits", "3");
    keys("0");
    EXPECT_EQ(cobj("is"), "search_name");
    keys("42");
    EXPECT_EQ(cobj("is"), "search_name") << "below min_digits nothing is searched";
    keys("5");
    EXPECT_EQ(cobj("is"), "select_name");
    EXPECT_EQ(cobj("i6"), std::to_string(hall) + " " + std::to_string(gall));
    keys("1");
    EXPECT_EQ(cobj("is"), "say_name") << "the name is announced first";
    EXPECT_EQ(cobj("i1"), std::to_string(hall) + " 301 0");
    set_extension(gall, "first_name", "Gate");
    set_state("search_name");
    keys("4#");
    EXPECT_EQ(cobj("is"), "select_name") << "'#' offers what matches so far";
    keys("5");
    EXPECT_EQ(cobj("is"), "select_name") << "no fifth candidate";
    keys("0");
    EXPECT_EQ(cobj("is"), "search_name");
    keys("428");
    EXPECT_EQ(cobj("is"), "say_name");
    EXPECT_EQ(cobj("i1"), std::to_string(gall) + " 302 0");
}

// The PIN of an attendant action: the right PIN moves 202 to the desk 203
// (its change log notes it); three wrong PINs fail the action.
TEST_F(auto_attendant, hot_desking_by_pin) {
    int32_t e202 = extension("202");
    extension("203");
    set_extension(e202, "mb_pin", "4711");
    set("action", "hotdesk");
    set("parameter", "203");
    set("verify", "false");
    keys("202");
    EXPECT_EQ(cobj("is"), "action_pin");
    keys("4711");
    EXPECT_EQ(cobj("is"), "action_thanks");
    EXPECT_EQ(att_text(get_account_setting(e202, str("cfr"))), "203");
    set_state("action_pin");
    memory_table(table_id::cobjs).set(call, str("i1"), str("%d 202 0", format_arg_int(e202)), db_write::none);
    const char* after[] = {"action_wrong_pin", "action_wrong_pin", "action_failed"};
    for (const char* expected : after) {
        keys("12345");
        EXPECT_EQ(cobj("is"), expected);
        if (cobj("is") == "action_wrong_pin") memory_table(table_id::cobjs).set(call, str("is"), str("action_pin"),
                                                                              db_write::none);
    }
}

// The mailbox prefix of call routing: the mailbox and the message behind
// it; an external voicemail turns the prefix off.
TEST_F(auto_attendant, mailbox_prefix_targets) {
    int32_t e201 = extension("201");
    int32_t e202 = extension("202");
    set_extension(e202, "mb_enable", "false");
    set_domain("mb_prefix", "8");
    const struct {
        const char* number;
        int32_t target;
        int32_t selector;
    } cases[] = {
        {"8201", e201, 0}, {"8201*3", e201, 3}, {"8", caller, 0}, {"8202", 0, 0}, {"7201", 0, 0}, {"8999", 0, 0},
    };
    for (const auto& c : cases) {
        int32_t selector = -1;
        EXPECT_EQ(mailbox_prefix_target(domain, str(c.number), selector, caller), c.target) << c.number;
        EXPECT_EQ(selector, c.selector) << c.number;
    }
    set_domain("voicemail", "+4930123");
    int32_t selector = 0;
    EXPECT_EQ(mailbox_prefix_target(domain, str("8201"), selector, caller), 0);
}

// A caller's key while connected keeps the longest-call timer (it only
// restarts the attendant's own timers in the menu) and clears the digits
// after 5 s of silence; while ringing it keeps the ring timers.
TEST_F(attendant, keys_while_connected_or_ringing_keep_the_call_timers) {
    for (const char* s : {"connected", "ringing"}) {
        SCOPED_TRACE(s);
        memory_table(table_id::cobjs).set(call, str("is"), str(s), db_write::none);
        schedule_call_object_callback(call, 60000, str("max_call_duration"), str(), false);
        attendant_cobj(call, 0).on_dtmf(str("#"));
        EXPECT_TRUE(has_call_object_callback(call, str("max_call_duration")));
        EXPECT_EQ(has_call_object_callback(call, str("on_dtmf_timeout")), std::string(s) == "connected");
        cancel_call_object_callbacks(call, true);
    }
}

// The camp-on offer: '1' files an automatic callback from the caller to
// the extension, '3' after no answer leaves for the extension's first cell
// phone that rings.
TEST_F(attendant, camp_on_answers) {
    memory_table(table_id::cobjs).set(call, str("is"), str("ask_cb"), db_write::none);
    memory_table(table_id::cobjs).set(call, str("i1"), str("%d 41 0", format_arg_int(callee)), db_write::none);
    attendant_cobj(call, 0).on_dtmf(str("1"));
    EXPECT_EQ(cobj("is"), "callback_active");
    db_table& callbacks = memory_table(table_id::autocallback);
    int32_t row = callbacks.find(str("tuser"), str(callee, 0));
    ASSERT_NE(row, 0);
    EXPECT_EQ(att_text(callbacks.get(row, str("fuser"))), std::to_string(caller));
    EXPECT_EQ(att_text(callbacks.get(row, str("number"))), "40");
    EXPECT_EQ(att_text(callbacks.get(row, str("active"))), "true");
    db_table& cells = memory_table(table_id::cells);
    for (const char* out : {"false", ""}) {
        int32_t cell = cells.new_row(false);
        cells.set(cell, str("user"), str(callee, 0), db_write::none);
        cells.set(cell, str("number"), str(*out ? "+4930111" : "+4930222"), db_write::none);
        cells.set(cell, str("out"), str(out), db_write::none);
    }
    memory_table(table_id::cobjs).set(call, str("is"), str("ask_cb"), db_write::none);
    attendant_cobj(call, 0).on_dtmf(str("3"));
    EXPECT_EQ(cobj("type"), "attendant") << "'3' only after no answer";
    memory_table(table_id::cobjs).set(call, str("is"), str("ask_cb2"), db_write::none);
    attendant_cobj(call, 0).on_dtmf(str("3"));
    EXPECT_EQ(cobj("type"), "extcall");
    EXPECT_EQ(cobj("iu"), std::to_string(callee));
}

// '#' after an anonymous caller recorded a name rings the extension for
// screening; with no phone left it is unavailable and the call ends.
TEST_F(attendant, the_anonymous_intercept_rings_the_extension_for_screening) {
    set_extension(callee, "mb_enable", "false");
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered" : "no phone");
        if (registered) register_phone(callee);
        memory_table(table_id::legs).set(primary, str("state"), str(), db_write::none);
        memory_table(table_id::cobjs).set(call, str("is"), str("ask2"), db_write::none);
        memory_table(table_id::cobjs).set(call, str("i1"), str("%d 41 0", format_arg_int(callee)), db_write::none);
        poster_capture::drain();
        attendant_cobj(call, 0).on_dtmf(str("#"));
        EXPECT_EQ(rung_legs().size(), registered ? 1u : 0u);
        if (registered) {
            EXPECT_EQ(cobj("is"), "ask3");
            EXPECT_TRUE(has_call_object_callback(call, str("noanswer")));
        } else {
            EXPECT_NE(cobj("is"), "ask3");
            EXPECT_EQ(cobj("tr"), "missed") << "the unavailable ending";
        }
    }
}

// Screening: the called party's '4', 2 0 3, '#' redirects the caller; '2'
// ends the call busy.
TEST_F(attendant, called_party_keys_while_screening) {
    int32_t other = leg("91", false);
    memory_table(table_id::cobjs).set(call, str("is"), str("ask4"), db_write::none);
    for (const char* k : {"4", "2", "0", "3"}) attendant_cobj(call, 0).on_callee_dtmf(other, str(k));
    EXPECT_EQ(cobj("is"), "ring_redirect");
    EXPECT_EQ(cobj("i3"), "203");
    attendant_cobj(call, 0).on_callee_dtmf(other, str("*"));
    EXPECT_EQ(cobj("is"), "ask4") << "'*' after digits returns to the options";
    memory_table(table_id::cobjs).set(call, str("is"), str("ask4"), db_write::none);
    attendant_cobj(call, 0).on_callee_dtmf(other, str("2"));
    EXPECT_EQ(leg_cell(primary, "state"), "terminated") << "busy ending without a mailbox";
}

// A cell phone through a trunk that waits for its user ("alerting") is
// confirmed when its user accepts by '1', while screening or connected; a
// key that does not accept leaves it waiting and still counting, a desk
// phone's leg is never marked, and a trunk leg that waits for nobody is
// not heard.
TEST_F(attendant, a_cell_phone_accepting_by_key_is_confirmed) {
    const struct {
        const char* state;
        bool trunk;
        const char* cell_leg;
        const char* key;
        const char* cell_after;
        const char* state_after;  // nullptr: the answer is call routing's business
    } cases[] = {
        {"ask4", true, "alerting", "1", "confirmed", nullptr},
        {"ask3", true, "alerting", "1", "confirmed", nullptr},
        {"connected", true, "alerting", "1", "confirmed", nullptr},
        {"ask4", true, "alerting", "4", "alerting", "ring_redirect"},
        {"ask4", false, "", "1", "", nullptr},
        {"ask4", true, "", "4", "", "ask4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + (c.trunk ? "trunk " : "desk ") + c.cell_leg + " " + c.key);
        int32_t other = leg("91", false);
        db_table& legs = memory_table(table_id::legs);
        if (c.trunk) legs.set(other, str("trunk"), str("1"), db_write::none);
        legs.set(other, str("cell_leg"), str(c.cell_leg), db_write::none);
        memory_table(table_id::cobjs).set(call, str("is"), str(c.state), db_write::none);
        attendant_cobj(call, 0).on_callee_dtmf(other, str(c.key));
        EXPECT_EQ(leg_cell(other, "cell_leg"), c.cell_after);
        if (c.state_after) {
            EXPECT_EQ(cobj("is"), c.state_after);
        }
        legs.delete_row(other);
        cancel_call_object_callbacks(call, true);
    }
}

// "##" parks the other party on the extension and moves the extension's
// leg into a copy of the call; "**" only moves the leg.  With the
// domain's "code_cm" the copy becomes the extension's star-code call,
// logged at level 8 ("##") or 7 ("**"); without it the copy keeps the
// call's columns and nothing is logged.
TEST_F(attendant, an_extensions_leg_leaves_its_call_by_double_pound_or_double_star) {
    const struct {
        bool pound;
        const char* code;
        const char* line;
        int level;
    } cases[] = {
        {true, "*54", "Process ##", 8},
        {true, "", "", 0},
        {false, "*54", "Process **", 7},
        {false, "", "", 0},
    };
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pound ? "## " : "** ") + c.code);
        memory_table(table_id::domains).set(domain, str("code_cm"), str(c.code), db_write::none);
        cobjs.set(call, str("type"), str("attendant"), db_write::none);
        cobjs.set(call, str("leg"), str(primary, 0), db_write::none);
        legs.set(primary, str("ref"), str(call, 0), db_write::none);
        int32_t other = leg("91", false);
        log_capture log(log_category::app, 9);
        c.pound ? park_by_double_pound(domain, call, primary, other) : process_star_star(domain, call, primary);
        int lines = 0;
        for (const log_entry& e : global_log().entries) {
            // The star-code application's own "Process star code" line follows.
            if (e.text.view().find("Process") == std::string_view::npos ||
                e.text.view().find("Process star code") != std::string_view::npos)
                continue;
            ++lines;
            EXPECT_EQ(att_text(e.text), "Call " + std::to_string(call) + ": " + c.line);
            EXPECT_EQ(e.level, c.level);
        }
        EXPECT_EQ(lines, *c.code ? 1 : 0) << log.text();
        int32_t copy = legs.get(primary, str("ref")).to_int();
        ASSERT_NE(copy, call);
        ASSERT_TRUE(cobjs.exists(copy));
        EXPECT_EQ(att_text(cobjs.get(copy, str("leg"))), std::to_string(primary));
        EXPECT_EQ(att_text(cobjs.get(copy, str("from"))), cobj("from")) << "a copy of the call's row";
        EXPECT_EQ(att_text(cobjs.get(copy, str("type"))), *c.code ? "starcode" : c.pound ? "orbit" : "attendant");
        if (*c.code) {
            EXPECT_EQ(att_text(cobjs.get(copy, str("iu"))), std::to_string(caller));
        }
        EXPECT_EQ(cobj("type"), c.pound ? "orbit" : "attendant");
        EXPECT_EQ(cobj("leg"), std::to_string(c.pound ? other : primary));
        EXPECT_EQ(leg_cell(other, "ref"), std::to_string(call)) << "the other party stays";
        cobjs.delete_row(copy);
        legs.delete_row(other);
        cancel_call_object_callbacks(call, true);
        cancel_call_object_callbacks(copy, true);
    }
}

}  // namespace
