// Star-code calls on hand-driven tables: extension 201 of "pbx.example"
// dials codes on a call object of type "starcode" with one leg (call port
// "7").  The executor's order and matching, the settings the forwarding,
// do-not-disturb and blocking codes write, the step machine with its time
// limit on the hand clock, the forwarding and hot-desking keys, the
// caller-ID code with its lists, and the CSTA feature-event documents.
#include "apps/starcode/starcode_cobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "starcode_fixture.h"
#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/caller_id_lists.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/extension/extension_feature_events.h"
#include "apps/notices/notice_services.h"
#include "calls/call_applications.h"
#include "channel/item_tags.h"
#include "core/clock.h"
#include "core/format.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The order and the matching rules of the executor, with the domain's codes
// changed where a row says so.
TEST_F(starcode, executor_order_and_matching) {
    struct row {
        const char* column;  // a domain code to change first, or null
        const char* value;
        const char* dialled;
        const char* step;
    };
    const row rows[] = {
        {nullptr, nullptr, "", "unavail"},
        {nullptr, nullptr, "*95", "vme"},
        // The white list comes before voicemail by e-mail.
        {"code_white", "*9", "*95", "white"},
        // Digits behind an exact code fall through to a later prefix code.
        {"code_dnde", "*71", "*71203", "cfae2"},
        {"code_bcide", "", "*67", "unavail"},
        {nullptr, nullptr, "*6712", "unavail"},
        {nullptr, nullptr, "*90", "ie"},
        {nullptr, nullptr, "*9012", "not_allowed"},
        {nullptr, nullptr, "*56", "echo"},
        {nullptr, nullptr, "*61", "credit"},
        {nullptr, nullptr, "*70", "cfr1"},
        {nullptr, nullptr, "*63", "unavail"},
        {nullptr, nullptr, "*62", "wkw"},
        // Room clean-up: alone, or naming no extension, the own room; a
        // room of someone else needs the "cleanup" permission.
        {nullptr, nullptr, "*84", "cleanup"},
        {nullptr, nullptr, "*84999", "cleanup"},
        {nullptr, nullptr, "*84203", "not_allowed"},
        // The outbound-list code needs an account behind it, else the
        // comparison goes on to the echo code.
        {nullptr, nullptr, "*55", "unavail"},
        {nullptr, nullptr, "*55203", "ob"},
        {"code_ob", "*5", "*56", "echo"},
        // The orbit list "*" asks for the orbit; without a list the code
        // parks at once, and here there is nothing to park.  No destination
        // behind the transfer code; a barge code naming nobody falls
        // through to the end.
        {"orbits", "*", "*85", "pe"},
        {"orbits", "", "*85", "park_failed"},
        {nullptr, nullptr, "*77", "unavail"},
        {nullptr, nullptr, "*81999", "unavail"},
        {nullptr, nullptr, "*57", "roomcleaned"},
        {nullptr, nullptr, "hello", "unavail"},
        {nullptr, nullptr, "*80", "not_allowed"},
    };
    set_user(user, "email_address", "201@pbx.example");
    for (const row& r : rows) {
        str was = r.column ? memory_table(table_id::domains).get(domain, str(r.column)) : str();
        if (r.column) set_domain(r.column, r.value);
        EXPECT_EQ(run(r.dialled), r.step) << r.dialled << " with " << (r.column ? r.column : "defaults");
        if (r.column) memory_table(table_id::domains).set(domain, str(r.column), was, db_write::none);
    }
}

// The codes that write a setting, each with its value and step.
TEST_F(starcode, settings_written_by_codes) {
    struct row {
        const char* dialled;
        const char* setting;
        const char* value;
        const char* step;
    };
    const row rows[] = {
        {"*67", "block_cid", "true", "bcide"},       {"*68", "block_cid", "false", "bcidd"},
        {"*88", "anonymous", "true", "banoe"},       {"*89", "anonymous", "false", "banod"},
        {"*7112", "cfa", "12", "cfae2"},             {"*71-12", "cfa", "12", "cfae2"},
        {"*73555", "cfb", "555", "cfbe2"},           {"*75-7", "cfn", "-7", "cfne2"},
        {"*96", "email_vmail", "none", "vmd"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(run(r.dialled), r.step) << r.dialled;
        EXPECT_EQ(setting(r.setting), r.value) << r.dialled;
    }
    EXPECT_EQ(run("*95"), "unavail") << "no e-mail address";
    EXPECT_EQ(setting("email_vmail"), "none") << "unchanged";
}

TEST_F(starcode, forwarding_codes) {
    EXPECT_EQ(run("*71"), "cfae") << "asks for the destination";
    EXPECT_EQ(run("*71203"), "cfae2");
    EXPECT_EQ(setting("cfa"), "203");
    EXPECT_EQ(run("*72"), "cfad");
    EXPECT_EQ(setting("cfa"), "");
    EXPECT_EQ(run("*71201"), "cfad") << "to the own extension switches forwarding off";
    EXPECT_EQ(setting("cfa"), "");
    // The toggle: on to what follows, off whatever follows.
    EXPECT_EQ(run("*607"), "cfae");
    EXPECT_EQ(run("*607203"), "cfae2");
    EXPECT_EQ(setting("cfa"), "203");
    EXPECT_EQ(run("*607999"), "cfad");
    EXPECT_EQ(setting("cfa"), "");
    EXPECT_EQ(csta_events(), (std::vector<std::string>{"all", "all", "all", "all"}));
}

TEST_F(starcode, do_not_disturb_codes) {
    EXPECT_EQ(run("*78"), "dnde");
    EXPECT_EQ(setting("dnd"), "true");
    EXPECT_EQ(run("*79"), "dndd");
    EXPECT_EQ(setting("dnd"), "false");
    EXPECT_EQ(run("*606"), "dnde");
    EXPECT_EQ(run("*606"), "dndd");
    EXPECT_EQ(run("*7812"), "unavail") << "digits behind an exact code";
    set_domain("code_dndd", "*78");
    EXPECT_EQ(run("*78"), "dnde") << "one code for both toggles";
    EXPECT_EQ(run("*78"), "dndd");
    EXPECT_EQ(csta_events().front(), "dnd");
}

// Switching do-not-disturb off from the phone starts the call-back that
// waits for the user unless another call of the user is in progress.
TEST_F(starcode, do_not_disturb_off_starts_a_waiting_callback) {
    db_table& legs = memory_table(table_id::legs);
    legs.set(primary, str("ext"), str(user, 0), db_write::none);
    db_table& callbacks = memory_table(table_id::autocallback);
    int32_t request = callbacks.new_row(false);
    callbacks.set(request, str("tuser"), str(user, 0), db_write::none);
    callbacks.set(request, str("number"), str("5550100"), db_write::none);
    callbacks.set(request, str("ts"), str("%ld", format_arg_long(static_cast<int64_t>(hand_wall_ms / 1000))), db_write::none);
    int32_t other = legs.new_row(false);
    legs.set(other, str("ext"), str(user, 0), db_write::none);
    EXPECT_EQ(run("*78"), "dnde");
    EXPECT_EQ(run("*79"), "dndd");
    EXPECT_TRUE(callbacks.exists(request)) << "busy on another call";
    legs.delete_row(other);
    EXPECT_EQ(run("*78"), "dnde");
    EXPECT_EQ(run("*79"), "dndd");
    EXPECT_FALSE(callbacks.exists(request)) << "idle but for the star-code call";
}

// A done step plays its confirmation and ends the call.
TEST_F(starcode, a_done_step_ends_after_its_prompt) {
    start("*67");
    EXPECT_EQ(cobj("is"), "bcide");
    EXPECT_EQ(cobj("if"), "");
    std::vector<posted_command> played;
    for (posted_command& c : poster_capture::drain())
        if (c.command == static_cast<int>(srv_command::soap_dialog_state_set)) played.push_back(c);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back().at(msg_tag::state_code), "200");
    eof();
    EXPECT_FALSE(call_alive());
}

// A question repeats until 20 s after the step began; the repetition keeps
// the start.
TEST_F(starcode, question_step_time_limit) {
    start("*70");
    EXPECT_EQ(cobj("is"), "cfr1");
    std::string began = cobj("i4");
    eof();  // the first item ended; the pause follows
    hand_wall_ms += 15000;
    eof();
    EXPECT_EQ(cobj("is"), "cfr1");
    EXPECT_EQ(cobj("i4"), began) << "the same step keeps its start";
    eof();
    hand_wall_ms += 6000;
    eof();
    EXPECT_FALSE(call_alive()) << "21 s after the step began";
}

TEST_F(starcode, forwarding_destination_typed_on_the_keypad) {
    start("*71");
    EXPECT_EQ(cobj("is"), "cfae");
    keys("203");
    EXPECT_EQ(cobj("is"), "cfae1");
    EXPECT_EQ(cobj("i1"), "203");
    keys("#");
    EXPECT_EQ(cobj("is"), "cfae2");
    EXPECT_EQ(setting("cfa"), "203");
    // "*" before any digit clears.
    start("*73");
    keys("*");
    EXPECT_EQ(cobj("is"), "cfbd");
    EXPECT_EQ(setting("cfb"), "");
}

TEST_F(starcode, hot_desking_and_the_wrong_pin_cap) {
    int32_t other = extension("205");
    set_user(other, "mb_pin", "4711");
    start("*70");
    keys("205");
    EXPECT_EQ(cobj("is"), "cfr2");
    keys("4711");
    EXPECT_EQ(cobj("is"), "cfr3");
    EXPECT_EQ(sc_text(get_account_setting(other, str("cfr"))), "201");
    // The same extension and PIN again remove the assignment.
    start("*70");
    keys("2054711");
    EXPECT_EQ(cobj("is"), "cfr4");
    EXPECT_EQ(sc_text(get_account_setting(other, str("cfr"))), "");
    // The extension the phone itself is clears its own hot seating.
    set_user(user, "cfr", "205");
    start("*70");
    keys("201");
    EXPECT_EQ(cobj("is"), "cfr4");
    EXPECT_EQ(sc_text(get_account_setting(user, str("cfr"))), "");
    start("*70");
    keys("205");
    keys("1111");
    EXPECT_EQ(cobj("is"), "cfr6");
    keys("2222");
    EXPECT_TRUE(call_alive());
    keys("3333");
    EXPECT_FALSE(call_alive()) << "the third wrong PIN ends the call";
    EXPECT_EQ(sc_text(get_account_setting(other, str("cfr"))), "");
}

TEST_F(starcode, feature_event_documents) {
    set_user(user, "cfa", "203");
    set_user(user, "cfn_timeout", "18");
    std::string all = sc_text(forwarding_event_document(user, "forwardImmediate"));
    EXPECT_NE(all.find("<forwardingType>forwardImmediate</forwardingType>\r\n<forwardStatus>true</forwardStatus>\r\n"
                       "<forwardTo>203</forwardTo>\r\n</ForwardingEvent>\r\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ForwardingEvent xmlns="), 0u);
    EXPECT_NE(all.find("<device>201@pbx.example</device>"), std::string::npos);
    std::string no_answer = sc_text(forwarding_event_document(user, "forwardNoAns"));
    EXPECT_NE(no_answer.find("<forwardStatus>false</forwardStatus>\r\n<forwardTo></forwardTo>\r\n<ringCount>4</ringCount>"),
              std::string::npos)
        << no_answer;
    set_user(user, "cfn_timeout", "17");
    EXPECT_NE(sc_text(forwarding_event_document(user, "forwardNoAns")).find("<ringCount>3</ringCount>"),
              std::string::npos);
    str docs[2] = {str("A"), str("B")};
    EXPECT_EQ(sc_text(feature_event_multipart(str("b-x"), docs, 2)),
              "This is a multi-part message in MIME format.\r\n\r\n"
              "--b-x\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\nA\r\n"
              "--b-x\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\nB\r\n--b-x--\r\n");
}

// The WebSocket watchers hear of every change, also one with no document;
// an account that is no extension gets nothing.
TEST_F(starcode, feature_events_reach_websocket_watchers) {
    static std::vector<int32_t> watched;
    watched.clear();
    notice_services_to_install().send_dnd_blf_event = [](int32_t account) { watched.push_back(account); };
    send_csta_dnd_forwarding_events(user, false, false, false, false, 0);
    send_csta_dnd_forwarding_events(user, true, false, false, false, 0);
    int32_t group = create_user(domain, 0, {str("50")}, str("hunts"), true, false).to_int();
    send_csta_dnd_forwarding_events(group, true, true, true, true, 0);
    notice_services_to_install() = notice_services();
    EXPECT_EQ(watched, (std::vector<int32_t>{user, user}));
}

// The black-list code alone takes the caller of the newest call record
// while that call ended at most 300 seconds ago; a number behind a list
// code is taken as it is, and a number already in the book keeps its one
// entry.
TEST_F(starcode, number_list_codes) {
    disk_table& records = disk_table_of(table_id::cdre);
    int row = records.new_row(false);
    const std::pair<const char*, str> cells[] = {
        {"u", str(user, 0)},
        {"e", str("%d.250", format_arg_int(static_cast<int32_t>(hand_wall_ms / 1000)))},
        {"f", str("\"Bob\" <sip:203@pbx.example>")},
    };
    for (const auto& [column, value] : cells) records.set(row, str(column), value, false);
    records.write_row(row);
    db_table& book = memory_table(table_id::adrbook);
    auto entries = [&] { return book.select(str("user"), str(user, 0)).size(); };

    hand_wall_ms += 301000;
    EXPECT_EQ(run("*92"), "unavail") << "too late: nothing is written";
    EXPECT_EQ(entries(), 0);
    hand_wall_ms -= 2000;
    EXPECT_EQ(run("*92"), "black");
    ASSERT_EQ(entries(), 1);
    int entry = *book.select(str("user"), str(user, 0)).begin();
    EXPECT_EQ(sc_text(book.get(entry, str("number"))), "203");
    EXPECT_EQ(sc_text(book.get(entry, str("type"))), "black");
    EXPECT_EQ(sc_text(book.get(entry, str("domain"))), std::to_string(domain));
    EXPECT_EQ(run("*50"), "dnc") << "the same caller marked do-not-call";
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(sc_text(book.get(entry, str("dnc"))), "true");
    EXPECT_EQ(sc_text(book.get(entry, str("type"))), "black");
    EXPECT_EQ(run("*91203"), "white") << "a number behind the code";
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(sc_text(book.get(entry, str("type"))), "white");

    // An anonymous last caller cannot be black-listed.
    records.set(row, str("f"), str("<sip:anonymous@anonymous.invalid>"), false);
    records.write_row(row);
    EXPECT_EQ(run("*92"), "unavail");
}


// The caller-ID code under each of the domain's policies: the number
// chosen, the step, and 201's list afterwards (numbers pass unchanged
// here, without the number formats of the call layer).
TEST_F(starcode, caller_id_code_and_policies) {
    struct row {
        const char* policy;
        const char* dialled;
        const char* step;
        const char* list;  // 201's "ani" afterwards
    };
    const row rows[] = {
        {"ani", "*59+4930123", "thanks", "+4930123"},
        {"nanpa", "*59+12125550100", "thanks", "+12125550100"},
        {"nanpa", "*59+4930123456", "numnotfound", "+4930111 fax:+4930222"},
        {"nanpa", "*59+121255501001", "numnotfound", "+4930111 fax:+4930222"},
        {"nanpa", "*59+1212555010", "numnotfound", "+4930111 fax:+4930222"},
        // Found only in the list of 203, put first in 201's own.
        {"domain", "*59+4930999", "thanks", "+4930999 +4930111 fax:+4930222"},
        {"domain", "*59+4930500", "thanks", "+4930500 +4930111 fax:+4930222"},
        {"domain", "*59+4930777", "numnotfound", "+4930111 fax:+4930222"},
        // The labelled entry of the number chosen gives way to it.
        {"own", "*59+4930222", "thanks", "+4930222 +4930111"},
        {"own", "*59+4930999", "numnotfound", "+4930111 fax:+4930222"},
        {"", "*59+4930123", "numnotfound", "+4930111 fax:+4930222"},
        {"ani", "*59", "numnotfound", "+4930111 fax:+4930222"},
        {"ani", "*59*203", "numnotfound", "+4930111 fax:+4930222"},
    };
    db_table& users = memory_table(table_id::users);
    users.set(find_account(domain, str("203")), str("ani"), str("office:+4930999"), db_write::none);
    set_domain("ani", "+4930500 +4930501");
    for (const row& r : rows) {
        users.set(user, str("ani"), str("+4930111 fax:+4930222"), db_write::none);
        set_domain("anipolicy", r.policy);
        EXPECT_EQ(run(r.dialled), r.step) << r.policy << " " << r.dialled;
        EXPECT_EQ(sc_text(users.get(user, str("ani"))), r.list) << r.policy << " " << r.dialled;
    }
}

// The list routines: an entry of more than two fields is no number;
// putting the first number first keeps the others' order; repeats go.
TEST_F(starcode, caller_id_lists) {
    EXPECT_TRUE(ani_list_contains(domain, str("a:+4930111  +4930222"), str("+4930222")));
    EXPECT_FALSE(ani_list_contains(domain, str("a:b:+4930111"), str("+4930111")));
    EXPECT_FALSE(ani_list_contains(domain, str(""), str("+4930111")));
    db_table& users = memory_table(table_id::users);
    users.set(user, str("ani"), str("+4930111 +4930333 fax:+4930222"), db_write::none);
    ani_list_put_first(domain, user, str("+4930111"));
    EXPECT_EQ(sc_text(users.get(user, str("ani"))), "+4930111 +4930333 fax:+4930222");
    users.set(user, str("ani"), str("+4930333  +4930333 +4930111"), db_write::none);
    ani_list_put_first(domain, user, str("+4930111"));
    EXPECT_EQ(sc_text(users.get(user, str("ani"))), "+4930111 +4930333");
}

}  // namespace
