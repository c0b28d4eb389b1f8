// Automatic leg recording: the name template's placeholders, the leg's
// recordings list, the commands posted for it, the client matter code that
// renames running recordings, and names that callers try to steer.
#include "calls/leg_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_dispatch_fixture.h"
#include "calls/call_account_services.h"
#include "calls/call_hangup.h"
#include "calls/call_state_services.h"
#include "calls/recording_list.h"
#include "db/row_domain.h"

namespace {

// Gives the tests one tenant, "alpha", and one account, "201", then lets them expand names, start
// recordings and read back the leg's "reci" list and the posted commands. The hooks are set on the
// shared installed structs, so SetUp has to copy both structs before it changes them, and TearDown
// writes the copies back. That also undoes an account hook a test replaces later; services of
// other kinds are left to the test.
struct leg_recording : call_dispatch_fixture {
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        db_table& domains = memory_table(table_id::domains);
        domains.set(1, str("name"), str("alpha"), db_write::none);
        db_table& users = memory_table(table_id::users);
        db_table& extensions = memory_table(table_id::extensions);
        // The account's flags lie in this second row. The users row points to it, with the table
        // in "type" and the row number in "id", and account_type_flag gets from the account to the
        // extension's value that way.
        extension_row = extensions.new_row(false);
        account = users.new_row(false);
        users.set(account, str("type"), str("extensions"), db_write::none);
        users.set(account, str("id"), str(extension_row, 0), db_write::none);
        db_account_services& db = db_account_services_to_install();
        saved_db = db;
        db.account_domain = [](int32_t) { return int32_t{1}; };
        db.account_name = [](int32_t a) { return a > 0 ? str("201") : str(); };
        call_account_services& a = call_account_services_to_install();
        saved_accounts = a;
        a.domain_name = [](int32_t d) { return d == 1 ? str("alpha") : str(); };
        a.account_is_extension = [](int32_t a) { return a > 0; };
        a.recording_party_text = [](const str& address, int32_t) { return address; };
    }
    void TearDown() override {
        db_account_services_to_install() = saved_db;
        call_account_services_to_install() = saved_accounts;
        call_dispatch_fixture::TearDown();
    }
    static std::vector<recording_entry> entries(int32_t leg) {
        std::vector<recording_entry> list;
        parse_recording_list(memory_table(table_id::legs).get(leg, str("reci")), list);
        return list;
    }
    // The recording commands posted, as "command port path".
    static std::vector<std::string> recording_commands() {
        std::vector<std::string> out;
        // Draining empties the captured queue, so the result covers what was posted since the last
        // drain, and commands of other kinds are lost. To look at a single step, a test has to
        // drain right before it.
        for (const posted_command& c : poster_capture::drain()) {
            if (c.command == static_cast<int>(srv_command::soap_set_recording))
                out.push_back("set " + c.at(msg_tag::port) + " " + c.at(msg_tag::path) + " " +
                              c.at(msg_tag::record_format));
            if (c.command == static_cast<int>(srv_command::soap_change_record_filename))
                out.push_back("change " + c.at(msg_tag::port) + " " + c.at(msg_tag::path));
        }
        return out;
    }
    recording_name_parts parts() const {
        recording_name_parts p;
        p.domain = 1;
        p.account = account;
        p.direction = str("i");
        p.from = str("40");
        p.to = str("201");
        p.call_id = str("abc@host");
        return p;
    }
    int32_t account = 0, extension_row = 0;
    db_account_services saved_db;
    call_account_services saved_accounts;
};

// hand_wall_ms 1700000000000 is 2023-11-14 22:13:20 GMT (zone table empty).
TEST_F(leg_recording, name_template_placeholders) {
    memory_table(table_id::domains).set(1, str("rec_custid"), str("42"), db_write::none);
    struct name_case {
        const char* name_template;
        const char* expected;
        bool without_site_ids;
    } cases[] = {
        {"$r/$o/$a/$d-$t-$i-$n.wav", "recordings/alpha/201/20231114-221320-i-40.wav", false},
        {"$$", "$", false},
        {"a$qb", "ab", false},
        {"x$", "x", false},
        {"$a_$x.wav", "201.wav", false},  // the "_" goes with the empty extension name
        {"$D$T", "20231114221320", false},
        {"$y-$m-$w $h:$b:$e", "2023-11-14 22:13:20", false},
        {"$g", "2023-11-14T22:13:20", false},
        {"$p|$u|$l|$c", "40|201|abc@host|%cmc%", false},
        {"$k-$a", "42-201", false},
        {"$k-$a", "-201", true},
    };
    // A letter without a meaning vanishes together with its dollar sign ("a$qb" gives "ab"), as
    // does a dollar sign at the end, while "$$" gives one. Leaving out the site ids empties $k but
    // keeps the template's dash: "$k-$a" goes from "42-201" to "-201".
    for (const name_case& c : cases)
        EXPECT_EQ(std::string(expand_recording_name(str(c.name_template), parts(), c.without_site_ids).view()),
                  c.expected)
            << c.name_template;
    // $p is the other party, so it depends on the direction: with "i" it was the From value 40,
    // with "o" it is the To value 201.
    recording_name_parts o = parts();
    o.direction = str("o");
    EXPECT_EQ(std::string(expand_recording_name(str("$p"), o, false).view()), "201");
}

// A caller's From or Call-ID cannot add directories or climb out of the
// account's directory; the template's own separators stay.
TEST_F(leg_recording, substituted_values_cannot_steer_the_path) {
    recording_name_parts p = parts();
    // Slashes, backslashes, CR and LF become one underscore each and ".." becomes two. This value
    // therefore starts with six underscores, followed by "etc_x_y", and the Call-ID below ends in
    // four. The single dot of ".wav" belongs to the template and stays.
    p.from = str("../../etc/x\\y");
    p.call_id = str("a/b\r\n..");
    p.cmc = str("..");
    EXPECT_EQ(std::string(expand_recording_name(str("$r/$a/$n-$l-$c.wav"), p, false).view()),
              "recordings/201/______etc_x_y-a_b____-__.wav");
}

// The account's value decides as soon as it is not empty, so "false" there beats "true" at the
// domain. An empty one hands the choice to the domain, and two empty ones mean off.
TEST_F(leg_recording, flags_of_the_account_and_the_domain) {
    db_table& extensions = memory_table(table_id::extensions);
    db_table& domains = memory_table(table_id::domains);
    struct flag_case {
        const char* account_flag;
        const char* domain_flag;
        bool expected;
    } cases[] = {{"false", "true", false}, {"true", "false", true}, {"", "true", true}, {"", "", false}};
    for (const flag_case& c : cases) {
        extensions.set(extension_row, str("rec_extension"), str(c.account_flag), db_write::none);
        domains.set(1, str("rec_extension"), str(c.domain_flag), db_write::none);
        EXPECT_EQ(account_type_flag(account, str("rec_extension"), 1, str("rec_extension")), c.expected)
            << c.account_flag << "/" << c.domain_flag;
        // Account 0 has no settings of its own, which leaves the domain's flag: the row
        // "false"/"true" gives false above and true here.
        EXPECT_EQ(account_type_flag(0, str("rec_extension"), 1, str("rec_extension")), *c.domain_flag == 't');
    }
}

// With $k the entry keeps the full name, the server half first records
// under the name without site ids and is told the full name at once; a
// second start of the same file changes nothing.
TEST_F(leg_recording, start_enters_the_list_then_posts_the_commands) {
    // One recording gets two names from this template: "201/42%cmc%.wav" with the site id and
    // "201/%cmc%.wav" without it. %cmc% stands in both because the call has no code yet.
    ctrl_write_registry(setting_record_location, str("$a/$k$c.wav"), false);
    memory_table(table_id::domains).set(1, str("rec_custid"), str("42"), db_write::none);
    test_call t = make_call("attendant", 2);
    start_leg_recording(t.call, t.legs[1], account, str("i"), account, false);
    std::vector<recording_entry> list = entries(t.legs[1]);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0].id.view()), "tape");
    EXPECT_EQ(std::string(list[0].filename.view()), "201/42%cmc%.wav");
    EXPECT_EQ(std::string(list[0].codec.view()), "linear");
    EXPECT_TRUE(list[0].automatic);
    EXPECT_EQ(list[0].extension, account);
    EXPECT_EQ(list[0].group, account);
    EXPECT_EQ(list[0].start.length(), 16);
    EXPECT_TRUE(list[0].duration.empty());
    std::string cid = "cid-" + std::to_string(t.legs[1]) + "@pbx";
    // The "set" has to come first, since the "change" renames the recording it started. Reading
    // the commands also drains them, so the check after the second start sees that start alone.
    EXPECT_EQ(recording_commands(),
              (std::vector<std::string>{"set " + cid + " 201/%cmc%.wav linear", "change " + cid + " 201/42%cmc%.wav"}));
    // The template holds no time, so this start expands to the very name already listed on the
    // leg.
    start_leg_recording(t.call, t.legs[1], account, str("i"), account, false);
    EXPECT_EQ(entries(t.legs[1]).size(), 1u);
    EXPECT_TRUE(recording_commands().empty());

    // The client matter code renames every running recording that waits for it.
    add_recording_entry(t.legs[0], account, 0, str("tape"), str("x-%cmc%.wav"), str("gsm"), true);
    // The code takes the place of %cmc% in the stored names: "201/42%cmc%.wav" turns into
    // "201/42777.wav", the site id 42 followed by 777. The entry added by hand on the first leg
    // had no "set" command, yet its rename goes out as well, ahead of the second leg's.
    set_client_matter_code(t.call, str("777"));
    EXPECT_EQ(std::string(memory_table(table_id::cobjs).get(t.call, str("cmc")).view()), "777");
    EXPECT_EQ(std::string(entries(t.legs[0])[0].filename.view()), "x-777.wav");
    EXPECT_EQ(std::string(entries(t.legs[1])[0].filename.view()), "201/42777.wav");
    EXPECT_EQ(recording_commands(), (std::vector<std::string>{"change " + port_of(t.legs[0]) + " x-777.wav",
                                                              "change " + port_of(t.legs[1]) + " 201/42777.wav"}));
}

TEST_F(leg_recording, hotel_rooms_and_an_empty_template_record_nothing) {
    ctrl_write_registry(setting_record_location, str("$r/$o/$a/$d-$t-$i-$n.wav"), false);
    test_call t = make_call("attendant", 2);
    call_account_services_to_install().account_setting = [](int32_t, const str& column) {
        return column == "euse" ? str("hotel") : str();
    };
    start_leg_recording(t.call, t.legs[1], account, str("i"), account, false);
    EXPECT_TRUE(memory_table(table_id::legs).get(t.legs[1], str("reci")).empty());
    // The next start differs from the refused one in the domain's "roomrec" flag and in the last
    // argument, and it does record. The compress setting shows in the codec: gsm here, linear in
    // the test that leaves the setting alone.
    memory_table(table_id::domains).set(1, str("roomrec"), str("true"), db_write::none);
    ctrl_write_registry(setting_record_compress, str("true"), false);
    start_leg_recording(t.call, t.legs[1], account, str("i"), account, true);
    ASSERT_EQ(entries(t.legs[1]).size(), 1u);
    EXPECT_EQ(std::string(entries(t.legs[1])[0].codec.view()), "gsm");
    // Throws away the commands of the recording just started, which would otherwise fail the final
    // check that nothing was posted.
    poster_capture::drain();
    ctrl_write_registry(setting_record_location, str(), false);
    start_leg_recording(t.call, t.legs[0], account, str("o"), account, true);
    EXPECT_TRUE(memory_table(table_id::legs).get(t.legs[0], str("reci")).empty());
    EXPECT_TRUE(recording_commands().empty());
}

// Removing the leg fills the duration of every recording that has none
// before its record is written.
TEST_F(leg_recording, removal_fills_the_durations) {
    // Static because the hook below is a lambda without captures and could not reach an ordinary
    // local variable. The text outlives the test, so it is cleared first in case the test runs
    // again in the same process.
    static std::string seen;
    seen.clear();
    call_state_services& s = call_state_services_to_install();
    call_state_services saved_state = s;
    // Reads the list at the moment the record is written. Durations filled in any later would show
    // up as nothing after the equals sign.
    s.write_leg_cdr = [](int32_t, int32_t leg) {
        std::vector<recording_entry> list = entries(leg);
        for (const recording_entry& e : list)
            seen += std::string(e.filename.view()) + "=" + std::string(e.duration.view()) + " ";
    };
    test_call t = make_call("attendant", 2);
    add_recording_entry(t.legs[1], account, account, str("tape"), str("a.wav"), str("linear"), true);
    advance_clock_s(2);
    // Starts two seconds after the first recording. Removal follows three seconds later, so the
    // first has run 2 + 3 = 5 seconds and this one 3.
    add_recording_entry(t.legs[1], account, account, str("record"), str("b.wav"), str("gsm"), false);
    advance_clock_s(3);
    remove_leg(t.call, t.legs[1], str());
    s = saved_state;
    EXPECT_EQ(seen, "a.wav=5 b.wav=3 ");
}

// The leg's recordings list: lenient reading, fixed member order, and the
// durations that removal fills in.
TEST(recording_list, parse_print_and_close) {
    std::vector<recording_entry> list;
    // The array has three elements: a proper entry, the number 17, and an object whose values are
    // texts where a boolean and a number belong. None is skipped: 17 becomes an entry of defaults
    // and keeps its place, and the texts "true" and "7" leave their members at false and 0.
    parse_recording_list(str(R"([{"id":"tape","filename":"a\"b\\.wav","automatic":true,"extension":5},17,)"
                             R"({"automatic":"true","extension":"7"}])"),
                         list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::string(list[0].filename.view()), "a\"b\\.wav");
    EXPECT_FALSE(list[2].automatic);
    EXPECT_EQ(list[2].extension, 0);
    EXPECT_EQ(std::string(recording_list_json(list).view()),
              R"([{"id":"tape","filename":"a\"b\\.wav","codec":"","automatic":true,"extension":5,"group":0,)"
              R"("start":"","duration":""},{"id":"","filename":"","codec":"","automatic":false,"extension":0,)"
              R"("group":0,"start":"","duration":""},{"id":"","filename":"","codec":"","automatic":false,)"
              R"("extension":0,"group":0,"start":"","duration":""}])");
    list.clear();
    parse_recording_list(str("not json"), list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(std::string(recording_list_json(list).view()), "[]");

    recording_entry running;
    running.start = u64_to_hex(1000000000);
    recording_entry done = running;
    done.duration = str("3");
    std::vector<recording_entry> two{running, done};
    // From 1 to 6.5 seconds, counted in nanoseconds, is 5.5 seconds, stored as "6". The second
    // entry has the same start but already carries the duration "3" and keeps it.
    str closed = close_recordings(recording_list_json(two), 6500000000);
    std::vector<recording_entry> back;
    parse_recording_list(closed, back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::string(back[0].duration.view()), "6");
    EXPECT_EQ(std::string(back[1].duration.view()), "3");
    EXPECT_TRUE(close_recordings(str("[]"), 1).empty());
}

// Reading stored lists, member by member: each text reads back as the
// printed list of the fixed form.
TEST(recording_list, reading_takes_each_member_by_its_type) {
    const std::string blank_entry =
        R"({"id":"","filename":"","codec":"","automatic":false,"extension":0,"group":0,"start":"","duration":""})";
    // A stored text that is no array, such as a lone object or the quoted "[]", reads as no
    // entries. Inside an array, a value of the wrong type leaves its member at the default,
    // fractions are cut toward zero (5.9 gives 5, -3.7 gives -3), members may come in another
    // order, and unknown ones like "other" are dropped.
    const struct read_case {
        const char* stored;
        std::string printed;
    } cases[] = {
        {"", "[]"},
        {"[]", "[]"},
        {R"({"id":"tape"})", "[]"},
        {R"("[]")", "[]"},
        {R"([{"id":5,"filename":["a"],"codec":null,"automatic":1,"extension":"5","group":true}])",
         "[" + blank_entry + "]"},
        {R"([{"extension":5.9,"group":-3.7}])",
         R"([{"id":"","filename":"","codec":"","automatic":false,"extension":5,"group":-3,"start":"","duration":""}])"},
        {R"([{"duration":"4","start":"000000003b9aca00","automatic":true,"codec":"gsm","filename":"f.wav",)"
         R"("id":"conference","group":800,"extension":40,"other":1}])",
         R"([{"id":"conference","filename":"f.wav","codec":"gsm","automatic":true,"extension":40,"group":800,)"
         R"("start":"000000003b9aca00","duration":"4"}])"},
        {R"([[],{}])", "[" + blank_entry + "," + blank_entry + "]"},
    };
    for (const read_case& t : cases) {
        SCOPED_TRACE(t.stored);
        std::vector<recording_entry> list;
        parse_recording_list(str(t.stored), list);
        EXPECT_EQ(std::string(recording_list_json(list).view()), t.printed);
    }
}

// The duration that closing fills in: whole seconds, rounded at the half.
TEST(recording_list, closing_rounds_the_duration_to_whole_seconds) {
    const struct duration_case {
        // From 1 second to 3.6, 3.4 and 3.5 seconds is 2.6, 2.4 and 2.5, hence "3", "2" and "3".
        // In the last row the start lies after the end, where an unsigned subtraction would wrap
        // to a huge value; the expected duration is "0".
        uint64_t start_ns;
        uint64_t now_ns;
        const char* duration;
    } cases[] = {
        {1000000000, 3600000000, "3"}, {1000000000, 3400000000, "2"}, {1000000000, 3500000000, "3"},
        {1000000000, 1000000000, "0"}, {5000000000, 1000000000, "0"},
    };
    for (const duration_case& t : cases) {
        SCOPED_TRACE(t.now_ns);
        recording_entry entry;
        entry.start = u64_to_hex(t.start_ns);
        EXPECT_EQ(entry.start.length(), 16);
        std::vector<recording_entry> back;
        parse_recording_list(close_recordings(recording_list_json({entry}), t.now_ns), back);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(std::string(back[0].duration.view()), t.duration);
    }
}

}  // namespace
