// The invitations of a scheduled conference delivered to a real SMTP server
// (aiosmtpd on 127.0.0.1), their "calendar.ics" read with Debian's
// python3-icalendar: a meeting request with the times in UTC, one
// organizer, the moderator as CHAIR and the guest as REQ-PARTICIPANT, and
// the moderator PIN only in the moderator's invitation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "apps/conference/conference_schedules.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/run_command.h"

namespace {

// Sets up a moderator with extension 40 and a conference room 800, which the request in the test
// refers to.
class conference_invitation_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        // A fatal failure inside the helper would end the helper only; this macro carries it on so
        // that SetUp stops too.
        ASSERT_NO_FATAL_FAILURE(install_notice_senders({"email_conference.txt"}));
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        moderator = mail_extension(domain, "40", "Ann <ann@example.com>");
        room = conference_room(domain, "800");
    }
    // The calendar of message n, as read_calendar.py gives it.
    static json_value calendar_of(int n) {
        // The script reads the stored mail "n.eml" and writes its findings to a JSON file, so the
        // message must have arrived before this is called.
        std::string out = "sink/calendar" + std::to_string(n) + ".json";
        run_command(std::string(debian_python3) + " " + test_source_file("interfaces/read_calendar.py") + " sink/" +
                    std::to_string(n) + ".eml " + out);
        return json_value(to_str(read_file(out)));
    }
    static std::string text(const json_value& v, const char* name) { return to_std(v.get_string(str(name))); }
    int32_t domain = 0, moderator = 0, room = 0;
};

TEST_F(conference_invitation_interop, two_invitations_with_their_calendars) {
    peer_process sink;
    std::string port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);

    conference_schedule_request r;
    // The moderator is given by account number, the room by the number one dials.
    r.moderator = str(moderator, 0);
    r.room = str("800");
    // Month, day, year: "6/1/2030" is 1 June, which appears as 20300601 in the calendar.
    r.date = str("6/1/2030");
    r.start_time = str("9:00");
    r.end_time = str("10:30");
    r.name = str("Budget, second quarter");
    // "40" stands for the extension and leads to Ann's address, the other entry is an address
    // already. Two mails are awaited, one for each.
    r.emails = str("40; guest@example.org");
    int32_t schedule = setup_scheduled_conference(r);
    ASSERT_NE(schedule, 0) << log_text();
    ASSERT_TRUE(drive([&] { return received("sink", 2); })) << log_text() << read_file("sink/sink.out");
    // The request names no PINs, so the two that were stored with the schedule are read back for
    // the comparison.
    std::string mpin = to_std(memory_table(table_id::schedules).get(schedule, str("mpin")));
    std::string upin = to_std(memory_table(table_id::schedules).get(schedule, str("upin")));

    int moderators = 0;
    // Either mail may arrive first; the To address tells which one is at hand.
    for (int n : {1, 2}) {
        std::string body;
        json_value headers = read_message("sink", n, body);
        std::string to = text(headers, "To");
        EXPECT_EQ(text(headers, "Subject"), "Invitation: Budget, second quarter");
        json_value c = calendar_of(n);
        ASSERT_EQ(text(c, "found"), "true") << to;
        EXPECT_EQ(text(c, "content_type"), "text/calendar");
        EXPECT_EQ(text(c, "method"), "REQUEST");
        EXPECT_EQ(text(c, "events"), "1");
        EXPECT_EQ(text(c, "dtstart"), "20300601T090000Z");
        EXPECT_EQ(text(c, "dtend"), "20300601T103000Z");
        EXPECT_EQ(text(c, "organizers"), "MAILTO:ann@example.com");
        EXPECT_EQ(text(c, "attendees"), "MAILTO:ann@example.com|CHAIR;MAILTO:guest@example.org|REQ-PARTICIPANT");
        EXPECT_EQ(text(c, "summary"), "Budget, second quarter");
        std::string description = text(c, "description");
        bool for_moderator = to.find("ann@example.com") != std::string::npos;
        moderators += for_moderator;
        // Comparing two truth values checks both directions: each invitation must hold the PIN of
        // its reader and must not hold the other one.
        EXPECT_EQ(description.find("PIN " + mpin) != std::string::npos, for_moderator) << description;
        EXPECT_EQ(description.find("PIN " + upin) != std::string::npos, !for_moderator) << description;
    }
    // Shows that the loop saw one moderator and one guest, and not the same kind twice.
    EXPECT_EQ(moderators, 1);
}

}  // namespace
