// Scheduled conferences over SOAP (the hand clock in November 2023, the
// bookings in December): booking in the moderator's time zone,
// the dial-outs planned and re-planned, and a moderator of another domain,
// another account or an unknown name changing nothing.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "../log_capture.h"
#include "apps/system_calls/wakeup_list.h"
#include "soap_fixture.h"

namespace {

// The base SetUp has to run first, because the lines after it use domain and a41. Two conference
// rooms are added to the account world: 800 is a plain one, and 801 is marked as type "call".
struct soap_conferences : soap_world {
    void SetUp() override {
        soap_world::SetUp();
        int32_t row = 0;
        room = kind_row_account("800", "conferences", row);
        call_room = kind_row_account("801", "conferences", row);
        // The second call overwrote row, so this is 801's row and 800 keeps its type as created.
        // Swapping the two calls above would mark the wrong room.
        memory_table(table_id::conferences).set(row, str("type"), str("call"), db_write::none);
        // The zone sits on 41's extension row, reached through the "id" column of its users row.
        // With UTC the expected times are those of utc() without an offset.
        memory_table(table_id::extensions).set(std::stoi(users(a41, "id")), str("tz"), str("UTC"), db_write::none);
    }
    // Creates the account, then a row in the table named like its kind, and links the two by
    // writing the row's id into the account's "id" column. The row goes back through the reference
    // so that the caller can set more columns.
    int32_t kind_row_account(const char* name, const char* kind, int32_t& row) {
        int32_t account = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
        row = table_by_name(str(kind)).new_row(false);
        memory_table(table_id::users).set(account, str("id"), decimal(row), db_write::none);
        return account;
    }
    // The conf_join dial-outs of the schedule: due second and number each.
    static std::string dial_outs(int32_t schedule) {
        // Every entry ends in a space and the order is that of the wakeup list, so an empty text
        // means that nothing is planned for this schedule.
        std::string out;
        for (const auto& [due, e] : wakeup_list())
            if (e.kind == "conf_join" && e.ref.to_int() == schedule)
                out += std::to_string(due / 1000) + ":" + text(e.number) + " ";
        return out;
    }
    // Takes the month from 1, while tm_mon counts from 0. timegm reads the fields as UTC whatever
    // zone the machine is in: utc(12, 14, 10, 0) is 1702548000.
    static int64_t utc(int month, int day, int hour, int minute) {
        std::tm t{};
        t.tm_year = 2023 - 1900;  // the year of the fixture's clock
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        return timegm(&t);
    }
    // The request names its own moderator, 41 at pbx.example, so the default session of a system
    // administrator needs no domain.
    static std::string schedule(const std::string& fields, int32_t level = session_level_system_admin, int32_t in = 0) {
        return post("<ScheduleConference><Domain>pbx.example</Domain><Extension>41</Extension>" + fields +
                        "</ScheduleConference>",
                    level, in)
            .reply;
    }
    int32_t room = 0, call_room = 0;
};

std::string column(int32_t schedule, const char* name) {
    return text(memory_table(table_id::schedules).get(schedule, str(name)));
}

}  // namespace

TEST_F(soap_conferences, booking_and_dial_outs) {
    log_capture log(log_category::soap, 5);
    // The date carries no year; the expected times are in 2023, the year of the fixture's clock.
    const std::string base = "<Participants>a@example.com</Participants><Date>12/14</Date>";
    // Without base the booking has neither participants nor a date, and it is answered with Index
    // 0.
    EXPECT_EQ(field(schedule("<Room>800</Room><StartTime>10:00</StartTime><EndTime>11:00</EndTime>"), "Index"), "0");
    EXPECT_NE(log.text().find("Invalid SOAP message"), std::string::npos);

    int32_t morning = std::stoi(field(schedule(base + "<Room>800</Room><StartTime>10:00</StartTime>"
                                                      "<EndTime>11:00</EndTime>"),
                                      "Index"));
    ASSERT_NE(morning, 0);
    EXPECT_EQ(column(morning, "start"), std::to_string(utc(12, 14, 10, 0)));
    EXPECT_EQ(column(morning, "end"), std::to_string(utc(12, 14, 11, 0)));
    // The moderator is stored as the account's id, not as the extension number 41 from the
    // request.
    EXPECT_EQ(column(morning, "moderator"), std::to_string(a41));
    EXPECT_EQ(dial_outs(morning), "");

    // The 12-hour form "2:30 PM" must be stored as 14:30, and the two numbers give two dial-outs
    // due in the same second.
    int32_t afternoon = std::stoi(field(schedule(base + "<Room>800</Room><StartTime>2:30 PM</StartTime>"
                                                        "<EndTime>3:30 PM</EndTime><Initiate>true</Initiate>"
                                                        "<Numbers>201 202</Numbers>"),
                                        "Index"));
    ASSERT_NE(afternoon, 0);
    const std::string at = std::to_string(utc(12, 14, 14, 30));
    EXPECT_EQ(column(afternoon, "start"), at);
    EXPECT_EQ(dial_outs(afternoon), at + ":201 " + at + ":202 ");
    // Initiate and a number are given as in the afternoon booking, yet nothing is planned: room
    // 801 has the type "call".
    int32_t called = std::stoi(field(schedule(base + "<Room>801</Room><StartTime>9:00</StartTime>"
                                                     "<EndTime>9:30</EndTime><Initiate>true</Initiate>"
                                                     "<Numbers>201</Numbers>"),
                                     "Index"));
    ASSERT_NE(called, 0);
    EXPECT_EQ(dial_outs(called), "");

    // Moving the start re-plans the dial-outs for the stored numbers;
    // Initiate "false" removes them.
    std::string modify = "<ModifyConference><Id>" + std::to_string(afternoon) +
                         "</Id><Domain>pbx.example</Domain><Extension>41</Extension>";
    // Neither Numbers nor Initiate is sent, so both must come from the stored schedule. The whole
    // text is compared below, so an entry left over from 14:30 would fail the test.
    EXPECT_EQ(field(post(modify + "<Date>12/14</Date><StartTime>15:00</StartTime><Name>Plan</Name>"
                                  "</ModifyConference>")
                        .reply,
                    "Index"),
              std::to_string(afternoon));
    const std::string later = std::to_string(utc(12, 14, 15, 0));
    EXPECT_EQ(dial_outs(afternoon), later + ":201 " + later + ":202 ");
    EXPECT_EQ(column(afternoon, "name"), "Plan");
    post(modify + "<Initiate>false</Initiate></ModifyConference>");
    EXPECT_EQ(dial_outs(afternoon), "");
    EXPECT_EQ(column(afternoon, "initiate_call"), "false");
}

// Another moderator, a moderator of another domain than the session's, or
// a user's session for another account: nothing changes.
TEST_F(soap_conferences, only_the_moderator) {
    log_capture log(log_category::soap, 5);
    const std::string book =
        "<Room>800</Room><Participants>a@example.com</Participants><StartTime>10:00</StartTime>"
        "<EndTime>11:00</EndTime>";
    EXPECT_EQ(field(schedule(book, session_level_domain_admin, other), "Index"), "0");
    // The domain is right here, but post() puts no account id into the session, so this user is
    // not 41.
    EXPECT_EQ(field(schedule(book, session_level_user, domain), "Index"), "0");
    EXPECT_NE(log.text().find("Schedule Conf: Could not find 41@pbx.example"), std::string::npos);
    int32_t id = std::stoi(field(schedule(book, session_level_none, domain), "Index"));
    ASSERT_NE(id, 0);
    // 40 is a real extension of the same domain, so only its not being the moderator stands in the
    // way.
    const std::string by_40 =
        "<Id>" + std::to_string(id) + "</Id><Domain>pbx.example</Domain><Extension>40</Extension>";
    // The answer carries the schedule's id although nothing was changed, so the reply proves
    // nothing and the table is checked below.
    EXPECT_EQ(field(post("<ModifyConference>" + by_40 + "<Name>x</Name></ModifyConference>").reply, "Index"),
              std::to_string(id));
    EXPECT_EQ(field(post("<DeleteConference>" + by_40 + "</DeleteConference>").reply, "Index"), std::to_string(id));
    EXPECT_EQ(column(id, "name"), "");
    EXPECT_TRUE(memory_table(table_id::schedules).exists(id));

    const std::string by_41 = "<DeleteConference><Id>" + std::to_string(id) +
                              "</Id><Domain>pbx.example</Domain><Extension>41</Extension></DeleteConference>";
    EXPECT_EQ(field(post(by_41).reply, "Index"), std::to_string(id));
    EXPECT_FALSE(memory_table(table_id::schedules).exists(id));
    post(by_41);
    EXPECT_NE(log.text().find("Schedule Conf: Could not find " + std::to_string(id) + " at domain pbx.example"),
              std::string::npos);
}
