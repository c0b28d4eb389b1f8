// The one writer of account settings: where each column goes, the refused
// password reuse, the stored forms of wake-up times and capture periods,
// the cell-phone rows, and the neighbours told after a real change (and
// only then).
#include "accounts/account_setting_store.h"

#include <string>
#include <vector>

#include "../log_capture.h"
#include "account_fixture.h"
#include "accounts/mac_account_index.h"
#include "accounts/registration_rows.h"
#include "core/format.h"
#include "tests/test_util.h"

namespace {

// Writes settings through set_account_settings and checks both the cells left in the in-memory
// tables and the calls made to neighbouring services. The fixture installs fakes that turn the
// calls they record into lines of text, and tell appends those to this shared vector, so a test
// can compare the whole sequence, order included. The vector outlives a single test, so SetUp
// empties it, and the test with many effects empties it again before each case.
std::vector<std::string> told;

void tell(const std::string& what) { told.push_back(what); }

struct setting_store : account_world {
    void SetUp() override {
        account_world::SetUp();
        told.clear();
        // This must stay a reference: a copy would take the fakes and leave the installed set
        // unchanged.
        account_change_services& s = account_change_services_to_install();
        // The body carries the account number, so a recorded line also shows for which account the
        // body was built.
        s.build_mwi_body = [](int32_t account) { return str("Messages-Waiting: %d", format_arg_int(account)); };
        s.send_mwi_notify = [](int32_t account, int32_t, const str& event, const str& type, const str& body) {
            tell("mwi " + std::to_string(account) + " " + text(event) + " " + text(type) + " " + text(body));
        };
        s.send_extension_status = [](int32_t account, bool email, bool) {
            tell("status " + std::to_string(account) + (email ? " email" : ""));
        };
        s.send_csta_dnd_forwarding_events = [](int32_t account, bool, bool all, bool busy, bool no_answer, int32_t) {
            // Only flags that are true are spelled out, so "csta 40 all" also proves that busy and
            // no_answer were false. The first flag and the last number are dropped, and no test
            // here checks them.
            tell("csta " + std::to_string(account) + (all ? " all" : "") + (busy ? " busy" : "") +
                 (no_answer ? " noans" : ""));
        };
        s.csta_notify_feature_change = [](int32_t, int32_t account, const str& column, const str& value) {
            tell("feature " + std::to_string(account) + " " + text(column) + "=" + text(value));
        };
        s.set_user_key_state = [](int32_t account, const str& key, bool on) {
            tell("key " + std::to_string(account) + " " + text(key) + (on ? " on" : " off"));
        };
        // The text length stands in for a due time, which needs no clock and reveals the form
        // passed in: "7:30" gives 4, while a raw "730" would give 3.
        s.next_wakeup_time = [](const str& wakeup, const str&) { return static_cast<uint64_t>(wakeup.length()); };
        s.add_wakeup_element = [](uint64_t due, int32_t account, const str& kind, const str&, const str&) {
            tell("wake+ " + std::to_string(account) + " " + text(kind) + " " + std::to_string(due));
        };
        s.remove_wakeup_element = [](int32_t account, const str& kind, int32_t) {
            tell("wake- " + std::to_string(account) + " " + text(kind));
        };
        s.acd_agent_login_all = [](int32_t account) { tell("login " + std::to_string(account)); };
        s.acd_agent_logout_all = [](int32_t account, bool) { tell("logout " + std::to_string(account)); };
        s.add_account_email_addresses = [](int32_t, const str& a) { tell("email+ " + text(a)); };
        s.remove_account_email_addresses = [](int32_t, const str& a) { tell("email- " + text(a)); };
        s.rebuild_email_account_map = [] { tell("email map"); };
        s.update_watchers = [](int32_t, int32_t account) { tell("watchers " + std::to_string(account)); };
        s.js_eani_change = [](int32_t, int32_t, const str& v, bool) { tell("eani " + text(v)); };
        s.adrbook_cache_invalidate = [](int32_t account) { tell("adrbook " + std::to_string(account)); };
        // The forwarding tests expect this code as the key name in "key ... *71 on".
        memory_table(table_id::domains).set(domain, str("code_cfat"), str("*71"), db_write::none);
    }
};

TEST_F(setting_store, columns_go_to_the_row_that_declares_them) {
    int32_t kind_row = memory_table(table_id::attendants).new_row(false);
    // An account finds its kind row through the id cell of its users row, kept as text. Without
    // this link the timeout written below would have no row to go to.
    memory_table(table_id::users).set(attendant, str("id"), str(kind_row, 0), db_write::none);
    // The extension row has a dial_plan cell of its own. The 3 must survive the next write, which
    // shows that the 9 went to the users row alone.
    set_ext(a40, "dial_plan", "3");
    set_account_settings(a40, str("dial_plan"), str("9"));
    EXPECT_EQ(text(memory_table(table_id::users).get(a40, str("dial_plan"))), "9");
    EXPECT_EQ(ext(a40, "dial_plan"), "3");
    set_account_settings(a40, str("first_name"), str("Ann"));
    EXPECT_EQ(ext(a40, "first_name"), "Ann");
    set_account_settings(attendant, str("timeout"), str("20"));
    EXPECT_EQ(text(memory_table(table_id::attendants).get(kind_row, str("timeout"))), "20");
    set_account_settings(attendant, str("dial_plan"), str("4"));
    EXPECT_EQ(text(memory_table(table_id::users).get(attendant, str("dial_plan"))), "4");
    // An extension whose kind row is missing gets nothing, not even its
    // account row; no row is ever created.
    memory_table(table_id::users).set(a41, str("id"), str("99"), db_write::none);
    set_account_settings(a41, str("dial_plan"), str("5"));
    set_account_settings(a41, str("first_name"), str("Bob"));
    EXPECT_EQ(text(memory_table(table_id::users).get(a41, str("dial_plan"))), "");
    EXPECT_FALSE(memory_table(table_id::extensions).exists(99));
    // Neither account 0 nor 4711 has a row to write to. The check that follows shows that the
    // write did not create one for 4711.
    set_account_settings(0, str("first_name"), str("x"));
    set_account_settings(4711, str("first_name"), str("x"));
    EXPECT_FALSE(memory_table(table_id::users).exists(4711));
    // "sani" of an extension rebuilds the e-mail map.
    set_account_settings(a40, str("sani"), str("a@example.com"));
    // Exactly one entry is expected, so the earlier writes in this test, such as dial_plan and
    // first_name, must have told nobody.
    EXPECT_EQ(told, std::vector<std::string>{"email map"});
}

TEST_F(setting_store, a_password_used_before_is_refused) {
    setting(setting_password_history, "4");
    log_capture log(log_category::general, 3);
    set_account_settings(a40, str("password"), str("first-Secret1"));
    set_account_settings(a40, str("password"), str("second-Secret2"));
    EXPECT_EQ(ext(a40, "password"), "second-Secret2");
    // Copied before the refused write, so that the comparison below shows a refused password
    // leaves the history as it was.
    std::string history = ext(a40, "sip_hist");
    set_account_settings(a40, str("password"), str("first-Secret1"));
    EXPECT_EQ(ext(a40, "password"), "second-Secret2");
    EXPECT_EQ(ext(a40, "sip_hist"), history);
    EXPECT_NE(log.text().find("SIP password for user 40 was used before, please choose another password"),
              std::string::npos);
    // The web password has its own history and clears the recovery code.
    set_ext(a40, "web_recover", "code");
    // The SIP column has just refused this same text. It is accepted here because only earlier web
    // passwords count.
    set_account_settings(a40, str("web_pass"), str("first-Secret1"));
    EXPECT_EQ(ext(a40, "web_pass"), "first-Secret1");
    EXPECT_EQ(ext(a40, "web_recover"), "");
    // Another password has to come in between, so that the next write is a return to an old
    // password and not a repeat of the current one.
    set_account_settings(a40, str("web_pass"), str("other-Secret3"));
    set_account_settings(a40, str("web_pass"), str("first-Secret1"));
    EXPECT_EQ(ext(a40, "web_pass"), "other-Secret3");
    EXPECT_NE(log.text().find("Web password for user 40 was used before"), std::string::npos);
    // The refusals may name the user but must not put the rejected password in the log.
    EXPECT_EQ(log.text().find("first-Secret1"), std::string::npos);
}

TEST_F(setting_store, stored_forms_of_wakeup_and_capture) {
    struct form_case {
        const char* column;
        const char* value;
        const char* stored;
    };
    // Wake-up digits without a colon split before the last two, so "0730" becomes 7:30; minutes
    // are padded to two places, text without a number becomes 0:00, and empty stays empty. A
    // capture period that is wholly a number is stored as its end time followed by the text as
    // given: with the clock at 1700000000, 3600 gives "1700003600.000 3600". A negative period is
    // accepted and ends in the past. Other text, such as "60s", is kept unchanged.
    const form_case cases[] = {
        {"wakeup", "730", "7:30"},
        {"wakeup", "0730", "7:30"},
        {"wakeup", "7:5", "7:05"},
        {"wakeup", "12:00", "12:00"},
        {"wakeup", "abc", "0:00"},
        {"wakeup", "", ""},
        {"pcap", "3600", "1700003600.000 3600"},
        {"pcap", " \t60", "1700000060.000  \t60"},
        {"pcap", "-60", "1699999940.000 -60"},
        {"pcap", "true", "true"},
        {"pcap", "60s", "60s"},
    };
    for (const form_case& c : cases) {
        set_account_settings(a40, str(c.column), str(c.value));
        EXPECT_EQ(ext(a40, c.column), c.stored) << c.column << " " << c.value;
    }
}

// The first write finds no old time and only adds. The second has the same stored form as the
// first, yet removes and adds again. The empty value only removes.
TEST_F(setting_store, wakeup_element_is_replaced_even_when_unchanged) {
    set_account_settings(a40, str("wakeup"), str("730"));
    set_account_settings(a40, str("wakeup"), str("7:30"));
    set_account_settings(a40, str("wakeup"), str(""));
    std::string a = std::to_string(a40);
    // The 4 is the fake due time, the length of "7:30", so the first write passed on the stored
    // form and not the "730" it was given.
    EXPECT_EQ(told, (std::vector<std::string>{"wake+ " + a + " wakeup 4", "wake- " + a + " wakeup",
                                              "wake+ " + a + " wakeup 4", "wake- " + a + " wakeup"}));
    EXPECT_EQ(ext(a40, "wakeup"), "");
}

// The value acts as a command: "TRUE" logs in whatever its case, while "false" and empty text log
// out. The third write logs out again, so no comparison with an earlier value holds it back.
TEST_F(setting_store, agent_login_is_never_stored) {
    set_account_settings(a40, str("agent_login"), str("TRUE"));
    set_account_settings(a40, str("agent_login"), str("false"));
    set_account_settings(a40, str("agent_login"), str(""));
    std::string a = std::to_string(a40);
    EXPECT_EQ(told, (std::vector<std::string>{"login " + a, "logout " + a, "logout " + a}));
}

TEST_F(setting_store, cell_rows_follow_both_columns) {
    memory_table(table_id::domains).set(domain, str("country_code"), str("49"), db_write::none);
    set_ext(a40, "cell_in", "+4930111 +4930222");
    // Only cell_dis is written through the store here, yet the rows below include the cell_in
    // numbers, because the rebuild reads both columns. The double blank between the numbers must
    // not yield a row with an empty number.
    set_account_settings(a40, str("cell_dis"), str("+4917111  +4917222"));
    // Reads the table afresh on each call, and keeps the order in which select returns the rows,
    // so the expected lists depend on that order.
    auto rows = [&] {
        std::vector<std::string> out;
        db_table& cells = memory_table(table_id::cells);
        for (int id : cells.select(str("user"), str(a40, 0)))
            out.push_back(text(cells.get(id, str("number"))) + " " + text(cells.get(id, str("out"))));
        return out;
    };
    // Numbers from cell_dis carry "true" in the out column, and those from cell_in carry "false".
    const std::vector<std::string> four = {"+4917111 true", "+4917222 true", "+4930111 false", "+4930222 false"};
    EXPECT_EQ(rows(), four);
    // The same value again rebuilds the rows (new ids, the same content).
    id_set before = memory_table(table_id::cells).select(str("user"), str(a40, 0));
    set_account_settings(a40, str("cell_dis"), str("+4917111  +4917222"));
    EXPECT_EQ(rows(), four);
    EXPECT_NE(memory_table(table_id::cells).select(str("user"), str(a40, 0)), before);
    // Emptying one column drops its rows and keeps those of the other.
    set_account_settings(a40, str("cell_in"), str(""));
    EXPECT_EQ(rows(), (std::vector<std::string>{"+4917111 true", "+4917222 true"}));
}

TEST_F(setting_store, neighbours_hear_of_real_changes_only) {
    std::string a = std::to_string(a40), b = std::to_string(a41);
    // The member told is the expected list; the plain told in the loop below is the recorded one.
    struct effect_case {
        const char* column;
        const char* value;
        std::vector<std::string> told;
    };
    // The order matters, as each case starts from the value the one before it left. The second
    // cfa=41 is silent because nothing changed, and the second e-mail address removes the first.
    // With no old address, the removal is still called with empty text. The value "nobody" in cfr
    // names no account, so nobody is told although the cell changes.
    const std::vector<effect_case> cases = {
        {"cfa", "41", {"key " + a + " *71 on", "csta " + a + " all", "feature " + a + " cfa=41"}},
        {"cfa", "41", {}},
        {"cfa", "", {"key " + a + " *71 off", "csta " + a + " all", "feature " + a + " cfa="}},
        {"cfb", "41", {"csta " + a + " busy", "feature " + a + " cfb=41"}},
        {"cfn_timeout", "20", {"csta " + a + " noans", "feature " + a + " cfn_timeout=20"}},
        {"cfr",
         "41",
         {"mwi " + b + " message-summary application/simple-message-summary Messages-Waiting: " + b,
          "status " + a + " email"}},
        // Clearing it tells the account the old value named.
        {"cfr",
         "",
         {"mwi " + b + " message-summary application/simple-message-summary Messages-Waiting: " + b,
          "status " + a + " email"}},
        {"cfr", "nobody", {}},
        {"pickups", "41", {"watchers " + a}},
        {"email_address", "a@x.example", {"email- ", "email+ a@x.example"}},
        {"email_address", "b@x.example", {"email- a@x.example", "email+ b@x.example"}},
        {"eani", "+4930123", {"eani +4930123"}},
        {"include_local", "true", {"adrbook " + a}},
        {"first_name", "Ann", {}},
    };
    for (const effect_case& c : cases) {
        told.clear();
        set_account_settings(a40, str(c.column), str(c.value));
        EXPECT_EQ(told, c.told) << c.column << "=" << c.value;
        // The cell is checked in silent cases too: a write that tells nobody must still be stored.
        EXPECT_EQ(ext(a40, c.column), c.value) << c.column;
    }
}

}  // namespace
