// Star-code dialogs on hand-driven tables: the wake-up time typed on the
// keypad and its action URLs, night redirection of groups, announcement
// recording (the recording order the recording code builds, the checks that
// keep a tampered one from writing, the review keys) and the recording
// player (its order through the unlistened recordings, the moves past
// either end, the speeds and the follow-up e-mail), the confirmed room
// clean-up, the outbound-list offer and park and retrieval by a typed
// orbit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_setting_store.h"
#include "apps/acd/acd_counters.h"
#include "apps/starcode/starcode_callme.h"
#include "apps/starcode/recording_access.h"
#include "apps/starcode/starcode_recording_player.h"
#include "apps/starcode/starcode_redirection.h"
#include "apps/starcode/starcode_wakeup.h"
#include "apps/system_calls/wakeup_list.h"
#include "calls/number_variables.h"
#include "core/clock.h"
#include "db/disk_table.h"
#include "starcode_fixture.h"
#include "system/email_services.h"

namespace {

// The action URLs sent: the parameter text and the "wakeuptime" variable.
std::vector<std::pair<std::string, std::string>>& sent_urls() {
    static std::vector<std::pair<std::string, std::string>> urls;
    return urls;
}
std::vector<std::string>& dialog_mails() {
    static std::vector<std::string> mails;
    return mails;
}

str test_url_encode(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        char ch = text.at(i);
        bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        out += plain ? str(&ch, 1) : str("%%%02X", format_arg_int(static_cast<unsigned char>(ch)));
    }
    return out;
}

struct starcode_dialogs : starcode {
    void SetUp() override {
        starcode::SetUp();
        sent_urls().clear();
        dialog_mails().clear();
        action_url_services_to_install().send_action_url = [](int32_t, const str& url, const action_variables& v) {
            auto time = v.find(str("wakeuptime"));
            sent_urls().emplace_back(sc_text(url), time == v.end() ? "-" : sc_text(time->second));
        };
        email_services_to_install().send_email_to_user = [](int32_t, const str& body, const email_header_list&,
                                                            const std::vector<email_attachment>&) {
            dialog_mails().push_back(sc_text(body));
            return true;
        };
        set_format_url_encoder(test_url_encode);
    }
    void TearDown() override {
        action_url_services_to_install().send_action_url = nullptr;
        email_services_to_install().send_email_to_user = nullptr;
        starcode::TearDown();
    }
    // The executor's step, its working columns kept.
    std::string code(const char* dialled) {
        starcode_cobj c(call);
        return sc_text(c.execute_code(str(dialled), false));
    }
    // The end of the last item of the step's prompt.
    void prompt_ended() {
        memory_table(table_id::cobjs).set(call, str("if"), str(), db_write::none);
        eof();
    }
    void step(const char* name) {
        starcode_cobj c(call);
        c.set_step(str(name));
    }
    void set_cobj(const char* column, const str& value) {
        memory_table(table_id::cobjs).set(call, str(column), value, db_write::none);
    }
    // An account of another kind with its row in the kind's table.
    int32_t account(const char* name, const char* kind) {
        int32_t a = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
        int32_t row = table_by_name(str(kind)).new_row(false);
        memory_table(table_id::users).set(a, str("id"), str(row, 0), db_write::none);
        return a;
    }
    std::string row_cell_id(int32_t a) { return sc_text(memory_table(table_id::users).get(a, str("id"))); }
    std::string row_cell(int32_t a, const char* kind, const char* column) {
        int32_t row = memory_table(table_id::users).get(a, str("id")).to_int();
        return sc_text(table_by_name(str(kind)).get(row, str(column)));
    }
    void set_row_cell(int32_t a, const char* kind, const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(a, str("id")).to_int();
        table_by_name(str(kind)).set(row, str(column), str(value), db_write::none);
    }
};

// Typing a wake-up time stores it, tells the account's and then the
// domain's wake-up URL, and "*" clears it through the clearing URLs.
TEST_F(starcode_dialogs, wakeup_time_typed_and_cleared) {
    memory_table(table_id::users).set(user, str("acturl_wakeupcall"), str("user-set"), db_write::none);
    memory_table(table_id::users).set(user, str("acturl_clearwakeup"), str("user-clear"), db_write::none);
    set_domain("acturl_wakeupcall", "domain-set");
    set_domain("acturl_clearwakeup", "domain-clear");
    step("wkw");
    keys("730");
    EXPECT_EQ(cobj("is"), "wkc");
    EXPECT_EQ(cobj("i1"), "7:30");
    EXPECT_EQ(setting("wakeup"), "7:30");
    using urls = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(sent_urls(), (urls{{"user-set", "7:30"}, {"domain-set", "7:30"}}));

    set_cobj("i1", str());
    step("wkw");
    keys("130");
    EXPECT_EQ(cobj("is"), "wkw") << "1:30 or 13:0x";
    keys("#");
    EXPECT_EQ(setting("wakeup"), "1:30");

    step("wkw");
    set_cobj("i1", str());
    keys("2500");
    EXPECT_EQ(cobj("is"), "wkw") << "hour 25 starts over";
    EXPECT_EQ(cobj("i1"), "");
    EXPECT_EQ(setting("wakeup"), "1:30");

    sent_urls().clear();
    keys("*");
    EXPECT_EQ(cobj("is"), "wko");
    EXPECT_EQ(setting("wakeup"), "");
    EXPECT_EQ(sent_urls(), (urls{{"user-clear", "-"}, {"domain-clear", "-"}}));
}

// Setting, changing and clearing a redirection keeps the group's own
// flag and destination behind the phone's pair.
TEST_F(starcode_dialogs, redirection_lists) {
    int32_t sales = account("sales", "acds");
    int32_t hunt = account("hunt", "hunts");
    set_row_cell(sales, "acds", "flag", "night_flag");
    set_row_cell(sales, "acds", "night", "300");
    int32_t other = extension("202");
    EXPECT_EQ(set_redirection(domain, other, sales, str("acds"), str("flag"), str("night"), str("200")), 0);
    EXPECT_EQ(row_cell(sales, "acds", "flag"), "night_flag") << "no permission, nothing changes";
    grant(user, "redir");
    struct row {
        const char* destination;
        const char* flag;
        const char* night;
    } rows[] = {
        {"200", "#t night_flag", "200 300"},
        {"400", "#t night_flag", "400 300"},
        {"", "night_flag", "300"},
        {"", "night_flag", "300"},  // nothing to clear, still done
    };
    for (const row& r : rows) {
        EXPECT_EQ(set_redirection(domain, user, sales, str("acds"), str("flag"), str("night"), str(r.destination)), 1);
        EXPECT_EQ(row_cell(sales, "acds", "flag"), r.flag) << r.destination;
        EXPECT_EQ(row_cell(sales, "acds", "night"), r.night) << r.destination;
    }
    EXPECT_EQ(set_redirection_for_type(user, domain, str("hunts"), str("flag"), str("night"), str("200")), 1);
    EXPECT_EQ(row_cell(hunt, "hunts", "flag"), "#t");
    EXPECT_EQ(row_cell(hunt, "hunts", "night"), "200");

    // The keypad: the group named behind the code, the destination, "#".
    start("*80hunt");
    EXPECT_EQ(cobj("is"), "cfaa");
    keys("500#");
    EXPECT_EQ(cobj("is"), "cfae2");
    EXPECT_EQ(row_cell(hunt, "hunts", "night"), "500");
    start("*80hunt");
    keys("*");
    EXPECT_EQ(cobj("is"), "cfad");
    EXPECT_EQ(row_cell(hunt, "hunts", "flag"), "");
}

// The recording code: PIN first as the domain says, then the mailbox's own
// recordings or another account's announcement.
TEST_F(starcode_dialogs, recording_code) {
    struct pin_row {
        const char* enter_pin;
        const char* pin;
        bool asks;
    } pins[] = {{"always", "", true}, {"false", "4711", false}, {"", "4711", true}, {"", "", false}};
    for (const pin_row& p : pins) {
        set_domain("mb_enter_pin", p.enter_pin);
        set_user(user, "mb_pin", p.pin);
        EXPECT_EQ(run("*98*7"), p.asks ? "pin" : "unavail") << p.enter_pin << "/" << p.pin;
    }
    set_domain("mb_enter_pin", "false");

    // The name and a composed message are the mailbox application's.
    struct hand_over {
        const char* dialled;
        const char* state;
    } hand_overs[] = {{"*98*0", "name_prerec"}, {"*98*9", "rec1"}};
    for (const hand_over& h : hand_overs) {
        EXPECT_EQ(code(h.dialled), "") << h.dialled;
        EXPECT_EQ(cobj("type"), "mailbox") << h.dialled;
        EXPECT_EQ(cobj("is"), h.state) << h.dialled;
        set_cobj("type", str("starcode"));
    }
    set_user(user, "mb_enable", "false");
    EXPECT_EQ(run("*98*0"), "unavail") << "mailbox switched off";
    set_user(user, "mb_enable", "");

    set_user(user, "personal_greetings", "3 1");
    ASSERT_EQ(code("*98*2"), "prerec");
    std::string row = sc_text(memory_table(table_id::users).get(user, str("id")));
    EXPECT_EQ(cobj("i1"), "extensions " + row + " recordings/personal" + std::to_string(user) +
                              "-2.wav personal_greetings 1%202%203 1%203");

    int32_t sales = account("sales", "acds");
    int32_t desk = account("desk", "attendants");
    account("alarm", "alerts");
    std::string sales_row = row_cell_id(sales);
    log_capture log(log_category::app, 9);
    EXPECT_EQ(run("*98sales*12"), "unavail") << "no manivr";
    EXPECT_NE(log.text().find("Extension 201 does not have the \"manivr\" permission to record audio for sales"),
              std::string::npos);
    grant(user, "manivr");
    ASSERT_EQ(code("*98sales*12"), "prerec");
    EXPECT_EQ(cobj("i1"), "acds " + sales_row + " recordings/acd0_" + std::to_string(sales) + ".wav wavfile0");
    ASSERT_EQ(code("*98desk*3"), "prerec");
    EXPECT_EQ(cobj("i1"), "attendants " + row_cell_id(desk) + " recordings/att3_" + std::to_string(desk) + ".wav wf3");
    EXPECT_EQ(run("*98203"), "unavail");
    EXPECT_EQ(run("*98alarm"), "unavail") << "alert accounts are refused";
    EXPECT_EQ(run("*98nobody"), "unavail");
    std::string text = log.text();
    EXPECT_NE(text.find("Unable to record an annoucement for account 203"), std::string::npos);
    EXPECT_NE(text.find("Unable to record an annoucement for account alarm"), std::string::npos);
    EXPECT_NE(text.find("Unable to find account nobody for recording an annoucement "), std::string::npos);
}

// A recording stores its file at once and a delete restores the old value;
// a recording order that was tampered with records and writes nothing.
TEST_F(starcode_dialogs, announcement_recording_and_tampered_recording_orders) {
    int32_t desk = account("desk", "attendants");
    set_row_cell(desk, "attendants", "wavfile", "old file.wav");
    std::string row = row_cell_id(desk);
    std::string file = "recordings/att" + std::to_string(desk) + ".wav";
    std::string good = "attendants " + row + " " + file + " wavfile recordings%2Fnew.wav old+file.wav";
    set_cobj("i1", str(good.c_str()));
    step("record");
    EXPECT_EQ(row_cell(desk, "attendants", "wavfile"), "recordings/new.wav");
    keys("#");
    EXPECT_EQ(cobj("is"), "review_rec1");
    keys("1");
    EXPECT_EQ(cobj("is"), "review_rec2");
    keys("5*9");
    EXPECT_EQ(cobj("i1"), good) << "keys never change the recording order";
    prompt_ended();
    EXPECT_EQ(cobj("is"), "review_rec1");
    keys("4");
    EXPECT_EQ(cobj("is"), "deleted");
    EXPECT_EQ(row_cell(desk, "attendants", "wavfile"), "old file.wav");

    const std::string tampered[] = {
        "attendants " + row + " /etc/passwd wavfile",
        "attendants " + row + " recordings/../calvorn.dat wavfile",
        "attendants " + row + " recordings/a.wav password",
        "users " + std::to_string(user) + " recordings/a.wav password",
        "nosuch " + row + " recordings/a.wav wavfile",
        "attendants 0 recordings/a.wav wavfile",
    };
    for (const std::string& order : tampered) {
        set_cobj("i1", str(order.c_str()));
        step("record");
        keys("*");
        EXPECT_EQ(cobj("is"), "deleted") << order;
        EXPECT_EQ(row_cell(desk, "attendants", "wavfile"), "old file.wav") << order;
        EXPECT_EQ(sc_text(memory_table(table_id::users).get(user, str("password"))), "") << order;
    }
}

// The player goes from the newest unlistened recording to older ones,
// marking each, and past the oldest to the end-of-messages prompt.
TEST_F(starcode_dialogs, recording_player_order) {
    int32_t other = extension("202");
    disk_table& recs = disk_table_of(table_id::recs);
    std::vector<int> ids;
    for (int i = 1; i <= 9; ++i) {
        int id = recs.new_row(false);
        bool mine = id == 5 || id == 8 || id == 9;
        recs.set(id, str("e"), str(mine ? user : other, 0), false);
        recs.set(id, str("f"), str("recordings/r%d.wav", format_arg_int(id)), false);
        recs.write_row(id);
    }
    ASSERT_TRUE(recs.exists(9));
    EXPECT_EQ(run("*58"), "not_allowed") << "neither playrec nor manrec";
    grant(user, "playrec");
    start("*58");
    EXPECT_EQ(cobj("is"), "rec_play1");
    const char* expected[] = {"9", "8", "5", "0", "0"};
    for (const char* current : expected) {
        prompt_ended();
        EXPECT_EQ(cobj("is"), "rec_play2");
        EXPECT_EQ(cobj("i2"), current);
        if (!(cobj("i2") == "0")) {
            EXPECT_NE(cobj("if").find("$m/bi_gong1.wav"), std::string::npos);
        }
    }
    for (int id : {5, 8, 9}) EXPECT_EQ(sc_text(recs.get(id, str("s"))), "r") << id;

    // Moves from a current recording, unlistened again.
    for (int id : {5, 8, 9}) recs.set(id, str("s"), str(), true);
    struct move {
        const char* from;
        int32_t count;
        const char* to;
    } moves[] = {{"9", 1, "0"}, {"8", -10, "0"}, {"9", -2, "5"}, {"5", 1, "8"}, {"8", 0, "8"}, {"0", -1, "9"}};
    for (const move& m : moves) {
        starcode_cobj c(call);
        c.i2 = str(m.from);
        EXPECT_EQ(sc_text(c.select_recording(m.count)), "rec_play2");
        EXPECT_EQ(sc_text(c.i2), m.to) << m.from << " " << m.count;
    }
    starcode_cobj c(call);
    c.i1 = str("202");
    c.i2 = str();
    c.select_recording(0);
    EXPECT_EQ(sc_text(c.i2), "7") << "playrec is granted on every account: 202's newest";
    c.i1 = str("nobody");
    EXPECT_EQ(sc_text(c.select_recording(0)), "not_exist");
}

// Each recording played to the phone enters its access list: the user's
// account name, the phone's user agent and its address.
TEST_F(starcode_dialogs, the_player_enters_each_playback_in_the_access_list) {
    static std::vector<std::string> accesses;
    accesses.clear();
    recording_access_services_to_install().log_recording_access = [](int32_t recording, const str& user,
                                                                      const str& device, const str& address) {
        accesses.push_back(std::to_string(recording) + " " + sc_text(user) + " " + sc_text(device) + " " +
                           sc_text(address));
    };
    disk_table& recs = disk_table_of(table_id::recs);
    for (int i = 1; i <= 2; ++i) {
        int id = recs.new_row(false);
        recs.set(id, str("e"), str(user, 0), false);
        recs.set(id, str("f"), str("recordings/r%d.wav", format_arg_int(id)), false);
        recs.write_row(id);
    }
    memory_table(table_id::legs).set(primary, str("ua"), str("baresip v2"), db_write::none);
    memory_table(table_id::legs).set(primary, str("source"), str("127.0.0.1:5062"), db_write::none);
    grant(user, "playrec");
    start("*58");
    prompt_ended();
    prompt_ended();
    recording_access_services_to_install() = recording_access_services();
    EXPECT_EQ(accesses, (std::vector<std::string>{"2 201 baresip v2 127.0.0.1:5062", "1 201 baresip v2 127.0.0.1:5062"}));
}

// Speeds, and the follow-up e-mail with the call's local start.
TEST_F(starcode_dialogs, recording_player_keys) {
    step("rec_play3");
    struct speed {
        const char* key;
        const char* i3;
    } speeds[] = {{"1", "-1"}, {"1", "-2"}, {"1", "-3"}, {"3", "2"}, {"3", "3"}, {"2", "1"}, {"2", "0"}};
    for (const speed& s : speeds) {
        keys(s.key);
        EXPECT_EQ(cobj("i3"), s.i3) << s.key;
    }
    keys("5");
    EXPECT_EQ(cobj("i5"), "true");

    disk_table& cdrs = disk_table_of(table_id::cdr);
    int cdr = cdrs.new_row(false);
    const std::pair<const char*, str> cells[] = {
        {"i", str("call-1")}, {"d", str(domain, 0)}, {"f", str("<sip:203@pbx.example>")},
        {"t", str("<sip:201@pbx.example>")}, {"t0", str("1706711405")},
    };
    for (const auto& [column, value] : cells) cdrs.set(cdr, str(column), value, false);
    cdrs.write_row(cdr);
    disk_table& recs = disk_table_of(table_id::recs);
    int rec = recs.new_row(false);
    recs.set(rec, str("e"), str(user, 0), false);
    recs.set(rec, str("c"), str("call-1"), false);
    recs.write_row(rec);
    starcode_cobj c(call);
    c.i2 = str(rec, 0);
    ASSERT_TRUE(c.send_recording_follow_up());
    ASSERT_EQ(dialog_mails().size(), 1u);
    EXPECT_EQ(dialog_mails()[0],
              "From: <sip:203@pbx.example>\r\nTo: <sip:201@pbx.example>\r\nDomain: pbx.example\r\n"
              "Start: 20240131143005\r\n");
    c.i2 = str("0");
    EXPECT_FALSE(c.send_recording_follow_up());
    c.id = 0;
}

// The call-me menu with nothing parked: keys 5 and 6 as the user's list
// and credit allow, the calling-card call-back, keys that do not apply.
TEST_F(starcode_dialogs, callme_menu_without_parked_calls) {
    log_capture log(log_category::app, 9);
    step("cm");
    keys("0");
    EXPECT_EQ(cobj("is"), "cm") << "nothing to connect";
    keys("5");
    EXPECT_EQ(cobj("is"), "cm") << "empty call-back list";
    keys("4");
    EXPECT_EQ(cobj("is"), "cm");
    EXPECT_NE(log.text().find("Could not find an auto attendant"), std::string::npos);
    set_user(user, "callback", "111 222 333");
    keys("5");
    EXPECT_EQ(cobj("is"), "cblist");
    step("cm");
    memory_table(table_id::users).set(user, str("credit"), str("12.5"), db_write::none);
    keys("6");
    EXPECT_EQ(cobj("is"), "rb");

    // "2": a call-back through each calling card, due ten seconds later.
    int32_t card1 = account("card1", "callingcards");
    int32_t card2 = account("card2", "callingcards");
    memory_table(table_id::cobjs).set(call, str("from"), str("<sip:4915112345@pbx.example>"), db_write::none);
    step("cm");
    size_t before = wakeup_list().size();
    keys("2");
    EXPECT_FALSE(call_alive());
    std::vector<std::string> refs;
    for (const auto& [due, element] : wakeup_list()) {
        if (!(element.kind == "callback") || element.account != user) continue;
        EXPECT_EQ(due, hand_wall_ms + 10000);
        refs.push_back(sc_text(element.ref));
    }
    EXPECT_EQ(wakeup_list().size(), before + 2);
    EXPECT_EQ(refs, (std::vector<std::string>{std::to_string(card1), std::to_string(card2)}));
}

// The call-back list rotates and loses its first entry; the number entry
// collects a leading "*" and goes back to the menu with "*".
TEST_F(starcode_dialogs, callme_lists_and_number_entry) {
    set_user(user, "callback", "111 222 333");
    step("cblist");
    keys("2");
    EXPECT_EQ(setting("callback"), "222 333 111");
    keys("3");
    EXPECT_EQ(setting("callback"), "333 111");
    keys("#*");
    EXPECT_EQ(setting("callback"), "333 111") << "keys that are no digits";
    EXPECT_EQ(sc_text(callback_list_entry(user, 1)), "111");
    EXPECT_EQ(sc_text(callback_list_entry(user, 2)), "");
    int32_t desk = account("desk", "attendants");
    EXPECT_EQ(sc_text(callback_list_entry(desk, 0)), "") << "not an extension";

    step("cmd");
    keys("*78");
    EXPECT_EQ(cobj("i1"), "*78");
    set_cobj("i1", str());
    keys("1*");
    EXPECT_EQ(cobj("is"), "cm");
    EXPECT_EQ(cobj("i1"), "");
}

// The menu repeats without a time limit while a call waits parked; keys
// that need more parked calls do nothing; a room of 0 or a parked call
// without a leg is refused with its log line.
TEST_F(starcode_dialogs, callme_with_a_parked_call) {
    step("cm");
    hand_wall_ms += 21000;
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t parked = cobjs.new_row(false);
    cobjs.set(parked, str("type"), str("orbit"), db_write::none);
    cobjs.set(parked, str("ia"), str(user, 0), db_write::none);
    prompt_ended();
    EXPECT_TRUE(call_alive());
    EXPECT_EQ(cobj("is"), "cm");
    EXPECT_NE(cobj("if").find("$a/aa_call_transfer.wav"), std::string::npos) << cobj("if");
    for (const char* key : {"3", "4", "5", "6"}) {
        keys(key);
        EXPECT_EQ(cobj("is"), "cm") << key;
    }
    keys("2");
    EXPECT_EQ(cobj("is"), "cmt");
    log_capture log(log_category::app, 9);
    starcode_cobj c(call);
    EXPECT_EQ(sc_text(conference_parked_call(c, parked, 0)), "unavail");
    EXPECT_EQ(sc_text(conference_parked_call(c, parked, user)), "unavail");
    c.id = 0;
    std::string text = log.text();
    EXPECT_NE(text.find("Conference: No suitable conference room found"), std::string::npos);
    EXPECT_NE(text.find("Conference: cobj " + std::to_string(parked) + " does not have any primary leg"),
              std::string::npos);

    cobjs.delete_row(parked);
    step("cm");
    hand_wall_ms += 21000;
    prompt_ended();
    EXPECT_FALSE(call_alive()) << "nothing parked: the time limit ends the menu";
}

// A user on a cell phone (the leg came over a trunk) who hangs up takes
// the calls parked for them along; a desk phone's hang-up does not.
TEST_F(starcode_dialogs, hangup_over_a_trunk_ends_the_parked_calls) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t parked = cobjs.new_row(false);
    cobjs.set(parked, str("type"), str("orbit"), db_write::none);
    cobjs.set(parked, str("ia"), str(user, 0), db_write::none);
    step("cm");
    log_capture log(log_category::app, 9);
    memory_table(table_id::legs).set(primary, str("trunk"), str("1"), db_write::none);
    {
        starcode_cobj c(call);
        c.on_hangup(primary, primary);
    }
    EXPECT_FALSE(call_alive());
    EXPECT_NE(log.text().find("starcode cobj " + std::to_string(call) + ": hangup cobj " + std::to_string(parked) +
                              " too"),
              std::string::npos)
        << log.text();
}

// The clean-up code keeps the room to reset in "i1": digits do not change
// it, "#" resets the room and ends the call, "*" leaves only the hang-up.
TEST_F(starcode_dialogs, room_cleanup_confirmed) {
    int32_t room = find_account(domain, str("203"));
    set_user(room, "cfa", "555");
    grant(user, "cleanup");
    start("*84203");
    EXPECT_EQ(cobj("is"), "cleanup");
    EXPECT_EQ(cobj("i1"), std::to_string(room));
    keys("201");
    EXPECT_EQ(cobj("i1"), std::to_string(room)) << "digits leave the room alone";
    keys("#");
    EXPECT_FALSE(call_alive());
    EXPECT_EQ(sc_text(get_account_setting(room, str("cfa"))), "") << "the room was reset";

    set_user(user, "euse", "hotel");
    log_capture log(log_category::app, 9);
    EXPECT_EQ(code("*84203"), "not_allowed") << "a room cleans up no other room";
    EXPECT_NE(log.text().find("Cleaning up of extension 203 failed, permission denied"), std::string::npos);
}

TEST_F(starcode_dialogs, room_cleanup_cancelled) {
    set_user(user, "cfa", "555");
    start("*84");
    EXPECT_EQ(cobj("i1"), std::to_string(user)) << "alone: the own room";
    keys("*#");
    EXPECT_FALSE(call_alive());
    EXPECT_EQ(setting("cfa"), "555") << "nothing reset after the cancel";
}

// Only "1" acts in the offer, and only for an agent group: the group's
// call application takes the call and the user may be offered the list
// again.
TEST_F(starcode_dialogs, outbound_list_offer) {
    int32_t sales = account("sales", "acds");
    tried_outbound()[user] = 1;
    start("*55203");
    EXPECT_EQ(cobj("is"), "ob");
    keys("1");
    EXPECT_EQ(cobj("is"), "ob") << "203 is no agent group";
    EXPECT_EQ(cobj("type"), "starcode");

    start("*55sales");
    EXPECT_EQ(cobj("i1"), std::to_string(sales));
    keys("2#*");
    EXPECT_EQ(cobj("type"), "starcode");
    EXPECT_EQ(tried_outbound().count(user), 1u);
    keys("1");
    EXPECT_EQ(cobj("type"), "acd");
    EXPECT_EQ(cobj("iu"), std::to_string(sales));
    EXPECT_EQ(tried_outbound().count(user), 0u);
    tried_outbound().clear();
}

// Park and retrieval wait while the digits may still name an account,
// ignore accounts that are no orbit, and answer for an orbit at once.
TEST_F(starcode_dialogs, orbit_typed_for_park_and_retrieval) {
    int32_t orbit = account("71", "orbits");
    struct row {
        const char* step;
        const char* typed;
        const char* next;
    };
    const row rows[] = {
        {"pe", "9", "not_exist"},
        {"re", "9", "not_exist"},
        {"pe", "20", "pe"},
        {"pe", "203", "pe"},
        {"re", "7", "re"},
        {"pe", "71", "park_failed"},
        {"re", "71", "retrieve_failed"},
        {"pe", "203#71", "park_failed"},
        {"re", "7*71", "retrieve_failed"},
    };
    for (const row& r : rows) {
        set_cobj("i1", str());
        step(r.step);
        keys(r.typed);
        EXPECT_EQ(cobj("is"), r.next) << r.step << " " << r.typed;
    }

    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t parked = cobjs.new_row(false);
    cobjs.set(parked, str("domain"), str(domain, 0), db_write::none);
    cobjs.set(parked, str("type"), str("orbit"), db_write::none);
    cobjs.set(parked, str("iu"), str(orbit, 0), db_write::none);
    db_table& legs = memory_table(table_id::legs);
    int32_t waiting = legs.new_row(false);
    legs.set(waiting, str("id"), str("8"), db_write::none);
    legs.set(waiting, str("ref"), str(parked, 0), db_write::none);
    cobjs.set(parked, str("leg"), str(waiting, 0), db_write::none);
    set_cobj("i1", str());
    step("re");
    keys("71");
    EXPECT_EQ(sc_text(legs.get(primary, str("ref"))), std::to_string(parked)) << "the parked call took the leg";
    EXPECT_EQ(sc_text(legs.get(waiting, str("ref"))), std::to_string(parked));
}

}  // namespace
