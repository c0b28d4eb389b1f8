// Scheduled conferences on the hand clock: typed dates and times, PINs by
// room, the status steps, the call-outs and their removal, and the
// invitations with their iCalendar texts (escaping and folding as a table).
#include "apps/conference/conference_schedules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_deletion.h"
#include "accounts/account_setting_store.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/conference/conference_invitations.h"
#include "apps/installs.h"
#include "apps/system_calls/wakeup_list.h"
#include "attendant_fixture.h"
#include "core/time_zone.h"
#include "notice_fakes.h"

namespace {

// 2026-03-02 07:05:40 UTC.
constexpr uint64_t morning_ms = 1772435140000;
// The same instant as morning_ms in whole seconds. The clock variable takes milliseconds, while
// get_time and the stored schedule times count seconds, so the tests multiply by 1000 when they
// set the clock.
constexpr uint32_t morning_s = 1772435140;

// Gives each test one conference room named 800 of type "scheduled", an empty schedules table,
// recorded instead of sent mail, and a clock standing at morning_ms. Nothing moves the clock but
// the tests themselves, so status and due times can be compared exactly.
struct schedule_fixture : attendant {
    // The room's account id, which schedules store in their "id" column. The room's own settings
    // such as "type" and "length" sit in a conferences row instead, so a test that changes them
    // must write to room_row.
    int32_t room = 0;
    int32_t room_row = 0;

    void SetUp() override {
        attendant::SetUp();
        install_caller_events();
        install_wakeup_list();
        install_notice_fakes();
        email_services& mail = email_services_to_install();
        // Keeps each mail in sent_mails and reports success. Subject and content type are picked
        // out of the headers so that tests can compare them directly; the full header list and the
        // attachments are kept too.
        mail.send_email_to_address = [](int32_t domain, const str& to, const str& body,
                                        const email_header_list& headers,
                                        const std::vector<email_attachment>& attachments) {
            sent_mails.push_back({domain, "", std::string(to.view()), std::string(body.view()),
                                  header_of(headers, "Subject"), header_of(headers, "Content-Type"), headers,
                                  attachments});
            return true;
        };
        mail.email_source_variables = nullptr;
        // Stands in for the template file. The text has one "KEY: value" line per field, and the
        // description runs on in a line that starts with a blank, so the reader of the expansion
        // has to cope with continuation lines. PIN and role are put in the description because
        // that is how the tests see which variables each recipient was given.
        mail.expand_template_file = [](const str&, int32_t, variable_map& v, email_header_list&) {
            return str("SUBJECT: Invitation ") + v[str("name")] + str("\nSUMMARY: ") + v[str("name")] +
                   str("\nDESCRIPTION: PIN ") + v[str("pin")] + str(" role ") + v[str("role")] +
                   str("\n continued\nLOCATION: ") + v[str("room")];
        };
        // Set before any schedule exists, since dates without a year, the status and the call-outs
        // are all judged against this clock. At 07:05:40 the usual 9:00 meeting still lies ahead.
        hand_wall_ms = morning_ms;
        room = create_user(domain, 0, {str("800")}, str("conferences"), true, false).to_int();
        room_row = memory_table(table_id::conferences).new_row(false);
        // Links the account to its conferences row: the users table's "id" column holds the row
        // number as text.
        memory_table(table_id::users).set(room, str("id"), str(room_row, 0), db_write::none);
        memory_table(table_id::conferences).set(room_row, str("name"), str("Board"), db_write::none);
        memory_table(table_id::conferences).set(room_row, str("type"), str("scheduled"), db_write::none);
        // Rows left over from elsewhere would distort the row counts, and restore_conference_calls
        // could add call-outs for them.
        for (int32_t s : memory_table(table_id::schedules).all_rows()) memory_table(table_id::schedules).delete_row(s);
    }
    // The clock variable outlives the fixture, so the fixed time is taken back for the tests that
    // follow.
    void TearDown() override { hand_wall_ms = 0; }

    // A request that succeeds as it stands when the times are valid. The moderator is given by
    // account id but the room by its name. The comma in the conference name is there on purpose:
    // it has to come out escaped in the calendar and plain in the mail subject.
    conference_schedule_request request(const char* start, const char* end) {
        conference_schedule_request r;
        r.moderator = str(caller, 0);
        r.room = str("800");
        r.date = str("3/2/2026");
        r.start_time = str(start);
        r.end_time = str(end);
        r.name = str("Budget, Q2");
        return r;
    }
    std::string cell(int32_t s, const char* column) {
        return att_text(memory_table(table_id::schedules).get(s, str(column)));
    }
};

// Dates and times as users type them, read in GMT on 2 March 2026.
TEST_F(schedule_fixture, typed_dates_and_times) {
    auto at = [](int y, int mo, int d, int h, int mi) { return get_time(str("GMT"), y, mo, d, h, mi, 0); };
    // A missing year comes from the clock (5/20 is in 2026), a two-digit 25 means 2025, and an
    // empty date means today. In the 12-hour forms 12:30 AM is 0:30 and 12:30 PM stays 12:30. An
    // expected 0 means refused: dashes or dots as separators, hour 24, month 13.
    struct {
        const char* date;
        const char* time;
        uint32_t expected;
    } const cases[] = {
        {"5/20", "10:00", at(2026, 5, 20, 10, 0)},
        {"5/20/25", "10:00", at(2025, 5, 20, 10, 0)},
        {"", "10:00", at(2026, 3, 2, 10, 0)},
        {"5-20-2026", "10:00", 0},
        {"5.20.2026", "10:00", 0},
        {"5/20/2026", "3:05 PM", at(2026, 5, 20, 15, 5)},
        {"5/20/2026", "3:05p", at(2026, 5, 20, 15, 5)},
        {"5/20/2026", "3:05 AM", at(2026, 5, 20, 3, 5)},
        {"5/20/2026", "15:05", at(2026, 5, 20, 15, 5)},
        {"5/20/2026", "12:30 PM", at(2026, 5, 20, 12, 30)},
        {"5/20/2026", "12:30 AM", at(2026, 5, 20, 0, 30)},
        {"5/20/2026", "24:00", 0},
        {"13/20/2026", "10:00", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_date_time(str("GMT"), str(c.date), str(c.time)), c.expected) << c.date << " " << c.time;
    // Created after the table has run, so the message found below can only come from the next
    // call. The blank at the end of the expected text precedes the empty time.
    log_capture logs(log_category::app, 9);
    EXPECT_EQ(parse_date_time(str("GMT"), str("5/20"), str()), 0u);
    EXPECT_NE(logs.text().find("Invalid time 5/20 "), std::string::npos);
}

// PIN length by the room's "length"; PINs distinct within the room; a
// failed time stores nothing; the end may lie before the start.
TEST_F(schedule_fixture, creation_and_pins) {
    // Lengths 4 and 5 are taken as they are; an empty value, 1 and 3 all give six digits.
    struct {
        const char* length;
        int digits;
    } const cases[] = {{"", 6}, {"1", 6}, {"3", 6}, {"4", 4}, {"5", 5}};
    std::set<std::string> pins;
    for (const auto& c : cases) {
        memory_table(table_id::conferences).set(room_row, str("length"), str(c.length), db_write::none);
        int32_t s = setup_scheduled_conference(request("9:00", "10:00"));
        ASSERT_NE(s, 0);
        EXPECT_EQ(cell(s, "mpin").size(), static_cast<size_t>(c.digits)) << c.length;
        EXPECT_EQ(cell(s, "upin").size(), static_cast<size_t>(c.digits)) << c.length;
        EXPECT_EQ(cell(s, "status"), "pending");
        EXPECT_EQ(cell(s, "id"), std::to_string(room));
        EXPECT_EQ(cell(s, "start"), std::to_string(get_time(str("GMT"), 2026, 3, 2, 9, 0, 0)));
        pins.insert(cell(s, "mpin"));
        pins.insert(cell(s, "upin"));
    }
    // Five schedules with two PINs each insert ten values, and the set drops repeats, so at most
    // one repeat passes.
    EXPECT_GE(pins.size(), 9u);
    log_capture logs(log_category::app, 9);
    // Counted after the five successful schedules and compared after the three refusals, so a
    // refusal that leaves a half-filled row behind is noticed.
    size_t rows = memory_table(table_id::schedules).row_count();
    EXPECT_EQ(setup_scheduled_conference(request("", "10:00")), 0);
    EXPECT_NE(logs.text().find("Setup conference: Time format not okay"), std::string::npos);
    conference_schedule_request other = request("9:00", "10:00");
    other.room = str("41");
    EXPECT_EQ(setup_scheduled_conference(other), 0);
    EXPECT_NE(logs.text().find("Account 41 is not a conference"), std::string::npos);
    other.room = str("999");
    EXPECT_EQ(setup_scheduled_conference(other), 0);
    EXPECT_NE(logs.text().find("Conference room 999 not found"), std::string::npos);
    EXPECT_EQ(memory_table(table_id::schedules).row_count(), rows);
    // The times are stored as given, neither swapped nor moved to the next day. The columns hold
    // decimal text, hence the conversion before comparing.
    int32_t backwards = setup_scheduled_conference(request("10:00", "9:00"));
    ASSERT_NE(backwards, 0);
    EXPECT_GT(std::stoll(cell(backwards, "start")), std::stoll(cell(backwards, "end")));

    // A room whose every four-digit PIN is taken refuses the next schedule.
    memory_table(table_id::conferences).set(room_row, str("length"), str("4"), db_write::none);
    for (int32_t s : memory_table(table_id::schedules).all_rows()) memory_table(table_id::schedules).delete_row(s);
    // Fills "0000" to "9999", all 10000 four-digit values. The zero padding matters because PINs
    // are compared as text with their leading zeros. These rows carry only the room and a user
    // PIN, which is enough to make a PIN count as taken.
    for (int pin = 0; pin < 10000; ++pin) {
        int32_t s = memory_table(table_id::schedules).new_row(false);
        memory_table(table_id::schedules).set(s, str("id"), str(room, 0), db_write::none);
        memory_table(table_id::schedules).set(s, str("upin"), str("%04d", format_arg_int(pin)), db_write::none);
    }
    str pin;
    // Asked directly first, so that the refusal below can be traced to the PINs: the same request
    // with length 4 succeeded earlier in this test.
    EXPECT_FALSE(random_conference_pin(4, room, pin));
    EXPECT_EQ(setup_scheduled_conference(request("9:00", "10:00")), 0);
}

// "pending" until the second after the start, "underway" inside the
// window, "expired" after the end; a future schedule keeps its status.
TEST_F(schedule_fixture, status_on_the_hand_clock) {
    // Starts 20 seconds after the fixture's clock and lasts 120 seconds.
    int32_t s = setup_scheduled_conference(request("7:06", "7:08"));
    int32_t future = setup_scheduled_conference(request("9:00", "10:00"));
    uint32_t start = get_time(str("GMT"), 2026, 3, 2, 7, 6, 0);
    // Both edges are tested to the second: 7:06:00 is still pending and 7:06:01 underway, 7:08:00
    // still underway and 7:08:01 expired. The steps must stay in rising order, because the same
    // row carries its status from one step to the next.
    struct {
        uint32_t at;
        const char* status;
    } const steps[] = {
        {morning_s, "pending"},    {start, "pending"},       {start + 1, "underway"},
        {start + 120, "underway"}, {start + 121, "expired"}, {start + 3600, "expired"},
    };
    for (const auto& step : steps) {
        // Widened before the multiplication, as the milliseconds do not fit in 32 bits.
        hand_wall_ms = uint64_t{step.at} * 1000;
        update_conference_status();
        EXPECT_EQ(cell(s, "status"), step.status) << step.at;
        EXPECT_EQ(cell(future, "status"), "pending");
    }
}

// Two numbers make two call-outs at the start; a room of type "call" none;
// deleting a schedule removes only its own call-outs; a reload restores
// them once, and not for a meeting that is over.
TEST_F(schedule_fixture, call_outs) {
    // Removes by the account and kind of whatever comes first, and reads begin() afresh on each
    // pass because the removal invalidates it. The reference 0 has to match elements of any
    // reference, or the loop would not end.
    while (!wakeup_list().empty())
        remove_wakeup_elements(wakeup_list().begin()->second.account, wakeup_list().begin()->second.kind, 0);
    conference_schedule_request r = request("9:00", "10:00");
    // Numbers may be separated by blanks or tabs, and blanks at either end add no empty number.
    r.numbers = str(" 5550101\t5550102 ");
    r.initiate_call = str("true");
    int32_t first = setup_scheduled_conference(r);
    int32_t second = setup_scheduled_conference(r);
    // An element of the same account but another kind, which must survive everything below. With
    // two schedules of two numbers each the list holds 2 * 2 + 1 = 5.
    add_wakeup_element(morning_ms + 3600000, caller, str("callback"), str("5550199"), str());
    ASSERT_EQ(wakeup_list().size(), 5u);
    for (const auto& [due, e] : wakeup_list()) {
        if (e.kind != "conf_join") continue;
        EXPECT_EQ(due, uint64_t{get_time(str("GMT"), 2026, 3, 2, 9, 0, 0)} * 1000);
    }
    delete_scheduled_conference(first);
    EXPECT_EQ(wakeup_list().size(), 3u);
    for (const auto& [due, e] : wakeup_list()) EXPECT_NE(e.ref, str(first, 0));
    // The second schedule's call-outs are still in the list, so neither call may add them again,
    // and the deleted schedule must not come back: 5 - 2 = 3 remain.
    restore_conference_calls();
    restore_conference_calls();
    EXPECT_EQ(wakeup_list().size(), 3u);
    EXPECT_FALSE(memory_table(table_id::schedules).exists(first));

    memory_table(table_id::conferences).set(room_row, str("type"), str("call"), db_write::none);
    setup_scheduled_conference(r);
    EXPECT_EQ(wakeup_list().size(), 3u);
    // Switched back so that the room type no longer holds back call-outs. At 11:00 it is then only
    // the end at 10:00 that keeps the restore from adding any, and the callback alone is left.
    memory_table(table_id::conferences).set(room_row, str("type"), str("scheduled"), db_write::none);
    hand_wall_ms = uint64_t{get_time(str("GMT"), 2026, 3, 2, 11, 0, 0)} * 1000;
    remove_wakeup_elements(caller, str("conf_join"), second);
    restore_conference_calls();
    EXPECT_EQ(wakeup_list().size(), 1u);
}

// Calendar texts: commas and line breaks escaped, lines folded at 60 bytes
// (before a blank where there is one, never inside a UTF-8 character), and
// the UTC times.
TEST(conference_calendar, escaping_folding_and_times) {
    // The limit counts bytes and includes the blank that opens a continuation line, so 130 bytes
    // split into 60, 59 and 11. With a blank in the text the cut comes at byte 50, and the next
    // line starts with two blanks: the fold's own and the text's. In the last case a cut at 60
    // would fall between the two bytes of one character, so it moves to 59.
    struct {
        std::string in, out;
    } const cases[] = {
        {"a,b\r\nc", "a\\,b\\r\\nc"},
        {std::string(70, 'x'), std::string(60, 'x') + "\r\n " + std::string(10, 'x')},
        {"semi;colon\\back", "semi;colon\\back"},
        {"SUMMARY\r\nATTENDEE:MAILTO:evil@example.com", "SUMMARY\\r\\nATTENDEE:MAILTO:evil@example.com"},
        {std::string(59, 'y'), std::string(59, 'y')},
        // Cut before the last blank; the blank stays at the head of the rest.
        {std::string(50, 'a') + " " + std::string(20, 'b'), std::string(50, 'a') + "\r\n  " + std::string(20, 'b')},
        // 130 bytes: two cuts, each rest behind one blank.
        {std::string(130, 'z'), std::string(60, 'z') + "\r\n " + std::string(59, 'z') + "\r\n " + std::string(11, 'z')},
        // No UTF-8 character is split: the cut moves back before the two-byte "\xc3\xa9".
        {std::string(59, 'e') + "\xc3\xa9" + std::string(9, 'e'),
         std::string(59, 'e') + "\r\n \xc3\xa9" + std::string(9, 'e')},
    };
    for (const auto& c : cases) EXPECT_EQ(att_text(ical_escape_text(str(c.in.c_str()))), c.out) << c.in;
    // Takes seconds since 1970 as text, the form in which schedules store their times. The second
    // value is the last second of its day.
    EXPECT_EQ(att_text(ical_utc_time(str("0"))), "19700101T000000Z");
    EXPECT_EQ(att_text(ical_utc_time(str("1700006399"))), "20231114T235959Z");
}

// An account whose address is the moderator's and a plain address: two
// mails, one CHAIR and one REQ-PARTICIPANT line in each, the moderator PIN
// only in the moderator's mail; an invitee that is no address gets its
// attendee line but no mail.
TEST_F(schedule_fixture, invitations) {
    // Stored with a display name, while the mails and calendar lines below expect only the bare
    // address. It must be set before the setup call, which sends the invitations itself.
    set_account_settings(caller, str("email_address"), str("Forty <forty@pbx.example>"));
    conference_schedule_request r = request("9:00", "10:00");
    // Four items between semicolons: an account, an address after a blank that is trimmed, an
    // empty item that is skipped, and a word that is neither account nor address.
    r.emails = str("40; guest@outside.example;;nobody");
    log_capture logs(log_category::email, 9);
    int32_t s = setup_scheduled_conference(r);
    ASSERT_NE(s, 0);
    ASSERT_EQ(sent_mails.size(), 2u);
    EXPECT_NE(logs.text().find("nobody is neither a user nor a valid email address"), std::string::npos);
    // The PINs are random, so the expected values are read back from the stored row.
    std::string mpin = cell(s, "mpin"), upin = cell(s, "upin");
    for (const sent_mail& m : sent_mails) {
        ASSERT_EQ(m.attachments.size(), 1u);
        EXPECT_EQ(att_text(m.attachments[0].file_name), "calendar.ics");
        EXPECT_EQ(att_text(m.attachments[0].content_type), "text/calendar; method=REQUEST; charset=\"utf-8\"");
        std::string ics = att_text(m.attachments[0].content);
        EXPECT_NE(ics.find("METHOD:REQUEST\r\n"), std::string::npos);
        EXPECT_NE(ics.find("ORGANIZER:MAILTO:forty@pbx.example\r\n"), std::string::npos);
        EXPECT_NE(ics.find("ATTENDEE;ROLE=CHAIR;RSVP=FALSE:MAILTO:forty@pbx.example\r\n"), std::string::npos);
        EXPECT_NE(ics.find("ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE:MAILTO:guest@outside.example\r\n"),
                  std::string::npos);
        EXPECT_NE(ics.find("ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE:MAILTO:nobody\r\n"), std::string::npos);
        EXPECT_NE(ics.find("DTSTART:20260302T090000Z\r\n"), std::string::npos);
        EXPECT_NE(ics.find("SUMMARY:Budget\\, Q2\r\n"), std::string::npos);
        EXPECT_EQ(m.subject, "Invitation Budget, Q2");
        EXPECT_EQ(m.content_type, "text/html");
        bool moderator = m.to == "forty@pbx.example";
        // Compares two truth values, so it checks both directions: the moderator PIN must be in
        // the moderator's calendar and must be absent from the guest's.
        EXPECT_EQ(ics.find("PIN " + mpin) != std::string::npos, moderator) << m.to;
        EXPECT_NE(ics.find((moderator ? mpin : upin) + " role " + (moderator ? "moderator" : "user")),
                  std::string::npos);
    }
    EXPECT_EQ(sent_mails[0].to, "forty@pbx.example");
    EXPECT_EQ(sent_mails[1].to, "guest@outside.example");

    // A name with line breaks adds no header and no calendar property.
    sent_mails.clear();
    r.name = str("Q3\r\nBcc: spy@outside.example");
    r.emails = str("guest@outside.example");
    ASSERT_NE(setup_scheduled_conference(r), 0);
    ASSERT_EQ(sent_mails.size(), 1u);
    EXPECT_EQ(sent_mails[0].subject.find_first_of("\r\n"), std::string::npos) << sent_mails[0].subject;
    std::string ics = att_text(sent_mails[0].attachments[0].content);
    // The fake template copies the name into its SUBJECT and SUMMARY lines, so a line break kept
    // in the name would start a line of its own. The summary is expected to end at the break.
    EXPECT_NE(ics.find("SUMMARY:Q3\r\n"), std::string::npos) << ics;
    EXPECT_EQ(ics.find("\nBcc"), std::string::npos) << ics;

    // The published form of the first schedule is addressed to nobody in particular: it uses
    // PUBLISH instead of REQUEST, lists no attendees and carries the user PIN.
    std::string published = att_text(conference_calendar_text(s));
    EXPECT_NE(published.find("METHOD:PUBLISH\r\n"), std::string::npos);
    EXPECT_EQ(published.find("ATTENDEE"), std::string::npos);
    EXPECT_NE(published.find(upin + " role user"), std::string::npos);
}

// Deleting the room removes its schedules with their call-outs, as the
// applications' own record installs it.
TEST_F(schedule_fixture, deleting_the_room_removes_its_schedules_and_call_outs) {
    // Has to come before delete_user, because the removal of schedules along with their room is
    // hooked in by this installation.
    install_apps();
    while (!wakeup_list().empty())
        remove_wakeup_elements(wakeup_list().begin()->second.account, wakeup_list().begin()->second.kind, 0);
    conference_schedule_request r = request("9:00", "10:00");
    r.numbers = str("5550101");
    r.initiate_call = str("true");
    int32_t schedule = setup_scheduled_conference(r);
    ASSERT_NE(schedule, 0);
    // Makes sure there is a call-out to lose; otherwise the empty list at the end would prove
    // nothing.
    ASSERT_EQ(wakeup_list().size(), 1u);
    // The call-out is filed under the moderator's account, not the room's, so it can only be found
    // by way of the schedule that refers to it.
    delete_user(room);
    EXPECT_FALSE(memory_table(table_id::schedules).exists(schedule));
    EXPECT_TRUE(wakeup_list().empty()) << "the moderator's call-out is cancelled";
}

}  // namespace
