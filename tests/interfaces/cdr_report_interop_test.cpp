// The call list of a domain by e-mail at aiosmtpd on loopback, each mail
// taken apart with Python's email package and the HTML table read by its
// html.parser: the rows of the reported days (a call marked not to be
// logged and the calls of other days left out), the three formats, the
// trunk rule, the subject with the domain's display text, an extension's
// own template before the domain's, recipients with blanks, and the
// windows of a daily and a weekly entry at midnight.  The wall clock is set
// by hand while a report is built.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "billing/account_cdr_report.h"
#include "billing/domain_cdr_report.h"
#include "billing/installs.h"
#include "billing/trunk_cdr_report.h"
#include "core/json.h"
#include "core/time_zone.h"
#include "db/db_table.h"
#include "system/maintenance.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// 2024-03-05 00:00 UTC; New York is five hours behind until 10 March.
constexpr uint64_t march_5_utc = 1709596800;

// Whole seconds as decimal text with three zero digits behind the point, the form in which this
// suite fills the time cells of the call tables: 1709640900 becomes "1709640900.000".
std::string seconds_text(uint64_t s) { return std::to_string(s) + ".000"; }

// Keeps empty pieces, so there is one piece more than there are separators: "a\r\n" split at
// "\r\n" gives "a" and "". The tests rely on this to see whether an attachment ends with a line
// end. The separator must not be empty, or the search would find it at the same place again and
// the loop would not end.
std::vector<std::string> split_text(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        out.push_back(text.substr(from, at - from));
    // The rest behind the last separator is added even when it is empty; a text without a
    // separator comes back as one piece.
    out.push_back(text.substr(from));
    return out;
}

// The tests share one domain with two extensions, a trunk and four calls, and a mail sink whose
// messages are numbered from 1. A test sends a report, waits until the message with the expected
// number has arrived, and then reads it with next_mail. All awaited mails must be read before the
// next report, because the wait counts from the last one read.
class cdr_report_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_interfaces();
        install_default_templates({"email_cdr.htm", "email_usr_cdr.htm", "email_ivr_cdr.htm", "email_queue.htm"});
        // The expected texts below are New York clock times, such as 7:15 for a call at 12:15 UTC,
        // so the zone rules are read from the source tree before the domain gets its "tz".
        set_time_zone_table_reader(table_cell);
        read_time_zone_text(to_str(read_file(test_source_file("../data/web/timezones.xml"))));
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        db_table& domains = memory_table(table_id::domains);
        // The first entry spells out the pair type, which lets the list take it for the entries
        // that stand in bare braces. "display" gives the "Main" that the expected subjects begin
        // with, as in "Main (d.example)".
        for (const auto& [column, value] : {std::pair<const char*, const char*>{"tz", "America/New_York"},
                                            {"country_code", "1"},
                                            {"display", "Main"}})
            domains.set(domain, str(column), str(value), db_write::none);
        ann = mail_extension(domain, "40", "ann@example.com");
        bob = mail_extension(domain, "41", "bob@example.com");
        db_table& trunks = memory_table(table_id::trunks);
        trunk = trunks.new_row(false);
        trunks.set(trunk, str("name"), str("Carrier"), db_write::none);
        // start_sink gives back an empty port when the sink did not come up. The assertion on it
        // is fatal, and GoogleTest does not run the test body after a fatal failure in SetUp.
        port = start_sink(sink, "plain", "sink");
        ASSERT_FALSE(port.empty());
        set(setting_email_smtp, "127.0.0.1:" + port);
        // 7:15 New York, a minute through the trunk; 7:30 between the two
        // extensions, never answered; 7:40 not to be logged; the day before
        // at 9:00.
        uint64_t t0 = march_5_utc + 12 * 3600 + 15 * 60;
        // Connected from t0 + 5 to t0 + 65, so 60 seconds of talk, shown as "01:00". The display
        // name holds markup so that the tests can tell the text format, which leaves it alone,
        // from the HTML format, which must escape it.
        add_call("c1", "20240305", "\"<b>Ann</b>\" <sip:40@d.example>", "<sip:+12125550100@d.example>", t0, t0 + 5,
                 t0 + 65, false);
        // The same trunk is entered twice for this call on purpose: the report has to name
        // "Carrier" once.
        add(table_id::cdrt, {{"cid", "c1"}, {"i", std::to_string(trunk)}, {"d", std::to_string(domain)}});
        add(table_id::cdrt, {{"cid", "c1"}, {"i", std::to_string(trunk)}, {"d", std::to_string(domain)}});
        add(table_id::cdre, {{"cid", "c1"}, {"u", std::to_string(ann)}});
        uint64_t t1 = march_5_utc + 12 * 3600 + 30 * 60;
        // The connect time 0 becomes an empty cell, which is how a call that was not answered is
        // stored here. It counts as a call but adds nothing to the duration.
        add_call("c2", "20240305", "<sip:40@d.example>", "<sip:41@d.example>", t1, 0, t1 + 20, false);
        // Ann has a row before and a row after Bob's, so dropping only neighbouring duplicates
        // would not be enough for the expected "Ann, then Bob" in the accounts cell.
        add(table_id::cdre, {{"cid", "c2"}, {"u", std::to_string(ann)}});
        add(table_id::cdre, {{"cid", "c2"}, {"u", std::to_string(bob)}});
        add(table_id::cdre, {{"cid", "c2"}, {"u", std::to_string(ann)}});
        uint64_t t2 = march_5_utc + 12 * 3600 + 40 * 60;
        // This call lies on the same day and was answered for 29 seconds, so the mark alone keeps
        // it out. Were it listed, the count for the day would be 3 and the duration 01:29.
        add_call("c3", "20240305", "<sip:40@d.example>", "<sip:41@d.example>", t2, t2 + 1, t2 + 30, true);
        uint64_t t3 = march_5_utc - 86400 + 14 * 3600;
        // 14:00 UTC on 4 March is 9:00 in New York. The talk lasts 3600 seconds, which the weekly
        // report adds to the 60 seconds of "c1".
        add_call("c4", "20240304", "<sip:41@d.example>", "<sip:40@d.example>", t3, t3 + 2, t3 + 3602, false);
    }
    // An assertion may have left a test while the clock was set by hand, so the time is given back
    // here as well, before the base fixture cleans up.
    void TearDown() override {
        hand_wall_ms = 0;
        email_fixture::TearDown();
    }
    // Fills a new row of a disk table cell by cell and writes it once all cells are in place.
    // Columns that are not named stay as new_row left them, which some tests use to describe an
    // unanswered call.
    int add(table_id table, const std::vector<std::pair<const char*, std::string>>& cells) {
        disk_table& t = disk_table_of(table);
        int id = t.new_row(false);
        for (const auto& [column, value] : cells) t.set(id, str(column), to_str(value), false);
        t.write_row(id);
        return id;
    }
    // The day is stored as given and not worked out from the start time, so the caller must pass
    // the New York day that fits it: 12:15 UTC on 5 March goes with "20240305". A connect time of
    // 0 leaves the cell "t1" empty.
    void add_call(const char* id, const char* day, const char* from, const char* to, uint64_t start, uint64_t connect,
                  uint64_t end, bool unlogged) {
        add(table_id::cdr, {{"i", id},
                            {"d", std::to_string(domain)},
                            {"f", from},
                            {"t", to},
                            {"n", unlogged ? "true" : ""},
                            {"t0", seconds_text(start)},
                            {"t1", connect ? seconds_text(connect) : ""},
                            {"t2", seconds_text(end)},
                            {"y", day}});
    }
    // Sends the report at the wall-clock time and waits for `mails` mails.
    void report_at(uint64_t time_s, const char* recipients, int32_t days, const char* format, int32_t offset,
                   int mails = 1) {
        // The clock is held at the wanted time only while the report is built; the table takes
        // milliseconds, hence the factor. It is released before the wait, so the delivery of the
        // mail runs on the normal time.
        hand_wall_ms = time_s * 1000;
        send_cdr_report_email(domain, str(recipients), days, str(format), offset);
        hand_wall_ms = 0;
        // The wait is for a message number, not for a number of new mails: with 3 mails read and 2
        // expected it waits for number 5. A failure leaves this helper only, and the test then
        // goes on with its next line.
        ASSERT_TRUE(drive([&] { return received("sink", sent + mails); })) << log_text();
    }
    // Builds an account in two parts: the row in the users table and a row in the table of its
    // type, tied together by the "id" cell of the users row. The agent group test follows that
    // cell to set the group's display text.
    int32_t group_account(const char* name, const char* type, table_id table) {
        int32_t account = create_user(domain, 0, {str(name)}, str(type), true, false).to_int();
        int32_t row = memory_table(table).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        return account;
    }
    // A call that the group took on 5 March at 7:15 or 7:30 (call "c1" or
    // "c3", the second not to be logged).
    void taken_call(int32_t group, const char* call, int32_t agent, const char* talk_ms) {
        // "c1" gives 12:15 UTC, which is 7:15 in New York; the other id gives 12:30 UTC, so 7:30.
        uint64_t start = march_5_utc + 12 * 3600 + (std::string(call) == "c1" ? 15 : 30) * 60;
        // The row itself holds no mark against logging. It shares its "cid" with a call from
        // SetUp, where "c3" is marked, so the report has to look there to leave it out. The talk
        // time is given in milliseconds: "65499" is expected as 01:05.
        add(table_id::cdri, {{"cid", call},
                             {"u", std::to_string(group)},
                             {"d", std::to_string(domain)},
                             {"ds", "20240305"},
                             {"f", "\"<b>Ann</b>\" <sip:40@d.example>"},
                             {"t", "<sip:60@d.example>"},
                             {"s", seconds_text(start)},
                             {"dt", talk_ms},
                             {"e", std::to_string(agent)},
                             {"r", "answered"}});
    }
    void account_report_at(uint64_t time_s, int32_t account, int32_t days, const char* format) {
        hand_wall_ms = time_s * 1000;
        send_account_cdr_report_email(domain, account, str("Ann Smith <ann@example.com>"), days, str("day"),
                                      str(format));
        hand_wall_ms = 0;
        ASSERT_TRUE(drive([&] { return received("sink", sent + 1); })) << log_text();
    }
    // One received mail: the parsed headers, the list of its parts and the bytes of the first two
    // parts' contents. The attachment stays empty when the mail has a single part.
    struct mail {
        json_value headers, parts;
        std::string body, attachment;
    };
    // Reads the mails in the order of their numbers. The message must have arrived already, so a
    // wait with received comes first.
    mail next_mail() {
        mail m;
        // Raised before use because the sink counts from 1: the first call reads message 1 and the
        // directory "sink/m1".
        ++sent;
        m.headers = read_message("sink", sent, m.body);
        std::string dir = "sink/m" + std::to_string(sent);
        m.parts = json_value(to_str(read_file(dir + "/parts.json")));
        // The list of parts starts with the body at 0, so a second entry is the attachment, and
        // its index 1 is also the number in the file name.
        if (m.parts.items().size() > 1) m.attachment = read_file(dir + "/part-1.bin");
        return m;
    }
    static std::string text(const json_value& v, const char* name) { return to_std(v.get_string(str(name))); }

    peer_process sink;
    std::string port;
    // Counts the mails that were read, not those that were sent; only next_mail changes it.
    int sent = 0;
    int32_t domain = 0, ann = 0, bob = 0, trunk = 0;
};

// The recipient list is separated by semicolons with blanks around them. "nobody" holds no address
// and must drop out without harm to the others, so two mails are awaited for three entries.
TEST_F(cdr_report_interop, text_report_of_the_current_day_reaches_each_recipient) {
    // 08:00 in New York: the day so far.
    report_at(march_5_utc + 13 * 3600, " Ann Smith <ann@example.com> ; nobody ; bob@example.com", 1, "txt", 0, 2);
    // A set, because the order in which the two mails arrive does not matter here. It also shows
    // at the end that two different recipients were served.
    std::set<std::string> to;
    for (int n = 0; n < 2; ++n) {
        mail m = next_mail();
        to.insert(text(m.headers, "To"));
        EXPECT_EQ(text(m.headers, "Subject"), "Main (d.example): Calls of 03/05/2024");
        ASSERT_EQ(m.parts.items().size(), 2u);
        EXPECT_EQ(text(m.parts.items()[1], "file"), "cdr.txt");
        EXPECT_EQ(text(m.parts.items()[1], "type"), "text/plain");
        // "c1" and "c2" are counted; "c3" is marked and "c4" belongs to the day before.
        EXPECT_NE(m.body.find("Calls: 2<br>"), std::string::npos) << m.body;
        // The "<" behind the number pins its end, so that a longer text such as 01:00:00 would not
        // pass.
        EXPECT_NE(m.body.find("Duration: 01:00<"), std::string::npos) << m.body;
        std::vector<std::string> lines = split_text(m.attachment, "\r\n");
        // Two lines for two calls also shows that no line end follows the last row, as that would
        // give a third, empty piece.
        ASSERT_EQ(lines.size(), 2u) << m.attachment;
        std::vector<std::string> first = split_text(lines[0], "\t"), second = split_text(lines[1], "\t");
        // The cells are the start time, the caller, the called party, the talk time, the accounts
        // and the trunks. They are separated by tabs, and an empty cell still takes its place.
        ASSERT_EQ(first.size(), 6u);
        ASSERT_EQ(second.size(), 6u);
        EXPECT_EQ(first[0], "7:15");
        EXPECT_NE(first[1].find("<b>Ann</b>"), std::string::npos) << "text cells stay as they are";
        EXPECT_EQ(first[3], "01:00");
        EXPECT_EQ(first[4], to_std(account_name(ann)));
        EXPECT_EQ(first[5], "Carrier") << "a trunk passed twice is listed once";
        EXPECT_EQ(second[0], "7:30");
        EXPECT_EQ(second[3], "") << "never answered";
        EXPECT_EQ(second[4], to_std(account_name(ann)) + " " + to_std(account_name(bob)));
        EXPECT_EQ(second[5], "");
    }
    // The blanks of "Ann Smith" are taken out and an address without a name is put in angle
    // brackets.
    EXPECT_EQ(to, (std::set<std::string>{"AnnSmith<ann@example.com>", "<bob@example.com>"}));
    EXPECT_NE(log_text().find("Sending CDR email to AnnSmith<ann@example.com>"), std::string::npos) << log_text();
}

// With "cdr_trunks" set, the call between the two extensions has no trunk row and drops out of
// both the table and the count, which leaves "c1".
TEST_F(cdr_report_interop, html_report_escapes_its_cells_and_keeps_to_trunk_calls) {
    memory_table(table_id::domains).set(domain, str("cdr_trunks"), str("true"), db_write::none);
    report_at(march_5_utc + 13 * 3600, "ann@example.com", 1, "html", 0);
    mail m = next_mail();
    ASSERT_EQ(m.parts.items().size(), 2u);
    EXPECT_EQ(text(m.parts.items()[0], "type"), "text/html");
    EXPECT_EQ(text(m.parts.items()[1], "file"), "cdr.htm");
    EXPECT_EQ(text(m.parts.items()[1], "type"), "text/html");
    // rfind with position 0 can match at the very start only, so a result of 0 means that the text
    // begins with this string.
    EXPECT_EQ(m.attachment.rfind("<html>\r\n<table>\r\n<tr><td>7:15</td>", 0), 0u) << m.attachment;
    // The compared tail has 19 characters: two line ends of 2, "</table>" with 8 and "</html>"
    // with 7.
    EXPECT_EQ(m.attachment.substr(m.attachment.size() - 19), "\r\n</table>\r\n</html>") << "no trailing line end";
    EXPECT_NE(m.body.find("Calls: 1<br>"), std::string::npos) << "the internal call is not counted";
    write_peer_file(std::string("cdr.htm"), m.attachment);
    json_value table(to_str(
        run_command(std::string(debian_python3) + " " + test_source_file("interfaces/read_table.py") + " cdr.htm")));
    ASSERT_EQ(table.get_array(str("rows")).items().size(), 1u) << m.attachment;
    const json_value& row = table.get_array(str("rows")).items()[0];
    ASSERT_EQ(row.items().size(), 6u);
    // The parser has turned the escapes back into characters, so the literal "<b>Ann</b>" is right
    // in the cell's text. Together with the count of 0 elements below it shows that the name
    // arrived as text and not as a tag.
    EXPECT_NE(to_std(row.items()[1].string_ref()).find("<b>Ann</b>"), std::string::npos) << m.attachment;
    EXPECT_EQ(table.get_int(str("elements_in_cells")), 0) << "the display name brings no markup";
}

// The format is compared with regard to case: "HTML" is not "html", so it counts as another format
// and the rows go into the mail body.
TEST_F(cdr_report_interop, any_other_format_puts_the_rows_into_the_body) {
    set(setting_sys_name, "Office");
    report_at(march_5_utc + 13 * 3600, "ann@example.com", 1, "HTML", 0);
    mail m = next_mail();
    EXPECT_EQ(m.parts.items().size(), 1u) << "no attachment";
    EXPECT_EQ(text(m.parts.items()[0], "type"), "text/html");
    EXPECT_EQ(text(m.headers, "Subject"), "Main (d.example): Calls of 03/05/2024") << "no system name in front";
    EXPECT_NE(m.body.find("<tr><td>7:15</td>"), std::string::npos) << m.body;
    EXPECT_NE(m.body.find("<tr><td>7:30</td>"), std::string::npos) << m.body;
    EXPECT_EQ(m.body.find("<html>\r\n<table>"), std::string::npos) << "the rows alone";
}

TEST_F(cdr_report_interop, entries_at_midnight_report_the_days_that_ended) {
    // Five past midnight on 6 March: the daily entry's day is the 5th.
    report_at(march_5_utc + 86400 + 5 * 3600 + 300, "ann@example.com", 1, "txt", 43200);
    // The first mail is read before the second report is sent, since the next wait counts from
    // here.
    mail daily = next_mail();
    EXPECT_EQ(text(daily.headers, "Subject"), "Main (d.example): Calls of 03/05/2024");
    EXPECT_EQ(split_text(daily.attachment, "\r\n").size(), 2u) << daily.attachment;
    // Five past midnight on 11 March (daylight saving time since the 10th):
    // the seven days 4 to 10 March, oldest first.
    report_at(march_5_utc + 6 * 86400 + 4 * 3600 + 300, "ann@example.com", 7, "txt", 43200);
    mail weekly = next_mail();
    // For several days the subject names the last of them.
    EXPECT_EQ(text(weekly.headers, "Subject"), "Main (d.example): Calls of 03/10/2024");
    std::vector<std::string> lines = split_text(weekly.attachment, "\r\n");
    // "c4" of the 4th comes first, then "c1" and "c2" of the 5th.
    ASSERT_EQ(lines.size(), 3u) << weekly.attachment;
    EXPECT_EQ(lines[0].rfind("9:00\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("7:15\t", 0), 0u) << lines[1];
    // 3600 seconds of "c4" and 60 of "c1" make 1:01:00; the unanswered "c2" adds nothing.
    EXPECT_NE(weekly.body.find("Duration: 1:01:00<"), std::string::npos) << weekly.body;
}

// The extension's report reads its own rows in "cdre". Those written by SetUp hold no day in "sd"
// and so do not appear among the two expected lines.
TEST_F(cdr_report_interop, extension_report_lists_its_days_newest_first) {
    // 0:30 on the 5th, answered for 90 s; 14:00 on the 4th, never answered.
    uint64_t late = march_5_utc + 5 * 3600 + 30 * 60, early = march_5_utc - 86400 + 19 * 3600;
    // Connected from late + 10 to late + 100, hence 01:30. The called number has a foreign host
    // but is marked as a phone number, and the report is expected to show the number without the
    // host.
    add(table_id::cdre, {{"u", std::to_string(ann)},
                         {"sd", "20240305"},
                         {"f", "\"Bob\" <sip:41@d.example>"},
                         {"t", "<sip:+12125550100@other.example;user=phone>"},
                         {"s", seconds_text(late)},
                         {"c", seconds_text(late + 10)},
                         {"e", seconds_text(late + 100)},
                         {"idle", "30"}});
    // The cell "c" is left out, so the call was not answered and its last cell is empty. The
    // caller's host is foreign, so the address is shown with its host, unlike Bob's, which is cut
    // to 41.
    add(table_id::cdre, {{"u", std::to_string(ann)},
                         {"sd", "20240304"},
                         {"f", "\"<i>x</i>\" <sip:x@other.example>"},
                         {"t", "\"40\" <sip:40@d.example>"},
                         {"s", seconds_text(early)},
                         {"e", seconds_text(early + 20)},
                         {"idle", "15"}});
    // Bob's row lies on a reported day and must not show up in Ann's list.
    add(table_id::cdre, {{"u", std::to_string(bob)}, {"sd", "20240305"}, {"s", seconds_text(late)}});
    // 14:00 on the 5th in New York: the 5th and the 4th.
    account_report_at(march_5_utc + 19 * 3600, ann, 2, "txt");
    mail text_mail = next_mail();
    EXPECT_EQ(text(text_mail.headers, "Subject"), to_std(account_address(ann)) + ": Your calls of 2024/03/05");
    EXPECT_EQ(text(text_mail.headers, "To"), "AnnSmith<ann@example.com>");
    // Here the times are on the 12-hour clock with A or P, and each row ends with a line end, the
    // last one too. The domain's report differs in both. A name equal to the number, as with "40",
    // is shown once.
    EXPECT_EQ(text_mail.attachment,
              "12:30A\tBob (41)\t+12125550100\t01:30\r\n2:00P\t<i>x</i> (x@other.example)\t40\t\r\n");
    // The idle times of both rows are added, 30 and 15 seconds, also for the unanswered call.
    EXPECT_NE(text_mail.body.find("Idle: 00:45<"), std::string::npos) << text_mail.body;
    EXPECT_NE(text_mail.body.find("Duration: 01:30<"), std::string::npos) << text_mail.body;
    account_report_at(march_5_utc + 19 * 3600, ann, 2, "html");
    mail html_mail = next_mail();
    EXPECT_NE(html_mail.attachment.find("<td>&#60;i&#62;x&#60;/i&#62; (x@other.example)</td>"), std::string::npos)
        << html_mail.attachment;
}

// An extension's own copy of its report template comes before the
// domain's, which comes before the system's.
TEST_F(cdr_report_interop, extension_report_takes_the_most_specific_template) {
    db_table& pages = memory_table(table_id::webpages);
    // Stores a template page whose title tells where it came from; the title becomes the part of
    // the subject behind the account's address. User 0 leaves the "user" cell empty, which makes
    // it the domain's copy.
    auto copy = [&](const char* title, int32_t user) {
        int row = pages.new_row(false);
        pages.set(row, str("name"), str("email_usr_cdr.htm"), db_write::none);
        pages.set(row, str("domain"), str(domain, 0), db_write::none);
        pages.set(row, str("user"), user ? str(user, 0) : str(), db_write::none);
        pages.set(row, str("content"),
                  str("<html><head><title>%s</title></head><body>{ssi htmvar total_calls}</body></html>",
                      format_arg_cstr(title)),
                  db_write::none);
    };
    // The domain's copy is stored first, so taking the first page with a fitting name would give
    // Ann the wrong title.
    copy("Calls of the domain", 0);
    copy("Ann's own calls", ann);
    const struct {
        int32_t account;
        const char* subject;
    } cases[] = {{ann, "Ann's own calls"}, {bob, "Calls of the domain"}};
    for (const auto& c : cases) {
        account_report_at(march_5_utc + 19 * 3600, c.account, 1, "txt");
        mail m = next_mail();
        EXPECT_EQ(text(m.headers, "Subject"), to_std(account_address(c.account)) + ": " + c.subject);
    }
}

TEST_F(cdr_report_interop, hunt_group_report_names_who_took_each_call) {
    // The group's row is tied to the users row, and the two calls below name the group in "u" and
    // the account that answered in "e".
    int32_t hunt = group_account("60", "hunts", table_id::hunts);
    taken_call(hunt, "c1", bob, "65499");
    // Left out because SetUp marked "c3" as not to be logged; it would otherwise add a second line
    // with 00:01.
    taken_call(hunt, "c3", ann, "1000");
    account_report_at(march_5_utc + 19 * 3600, hunt, 1, "txt");
    mail m = next_mail();
    // A group's subject says "Calls of" where the extension's says "Your calls of".
    EXPECT_EQ(text(m.headers, "Subject"), to_std(account_address(hunt)) + ": Calls of 2024/03/05");
    EXPECT_EQ(m.attachment, "7:15A\t<b>Ann</b> (40)\t60\t01:05\t" + to_std(account_name(bob)) + "\r\n")
        << "the call not to be logged is left out";
}

TEST_F(cdr_report_interop, agent_group_schedule_sends_its_statistics) {
    int32_t group = group_account("50", "acds", table_id::acds);
    // The display text belongs in the group's own row in the agent group table, whose number
    // stands in the "id" cell of the users row.
    memory_table(table_id::acds)
        .set(memory_table(table_id::users).get(group, str("id")).to_int(), str("display"), str("Sales"),
             db_write::none);
    taken_call(group, "c1", bob, "65000");
    account_report_at(march_5_utc + 19 * 3600, group, 1, "html");
    mail m = next_mail();
    // This mail has a subject of its own: the domain's display text without the domain name, then
    // the group's display text.
    EXPECT_EQ(text(m.headers, "Subject"), "Main: Agent group Sales on 03/05/2024");
    EXPECT_NE(text(m.headers, "To").find("Ann Smith"), std::string::npos) << "blanks stay in this e-mail";
    ASSERT_EQ(m.parts.items().size(), 2u);
    EXPECT_EQ(text(m.parts.items()[1], "file"), "cdr.htm");
    EXPECT_EQ(m.attachment.rfind("<html>\r\n<table>\r\n<tr>", 0), 0u) << m.attachment;
    EXPECT_NE(m.body.find("Calls: 1<br>"), std::string::npos) << m.body;
    // The separate log line shows that the agent group takes another way than the call lists,
    // although the report is asked for through the same function.
    EXPECT_NE(log_text().find("Sending queue email to"), std::string::npos);
}

// Goes through the maintenance pass of the domain, with recipients, time and format taken from the
// domain's cells, where the tests above call the report directly.
TEST_F(cdr_report_interop, the_domain_schedule_at_midnight_mails_the_day_that_ended) {
    install_billing();
    // The maintenance code keeps state between passes; it is cleared here for a known start and
    // again at the end so that later tests do not meet it.
    reset_maintenance_for_test();
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("email_cdr"), str("ann@example.com"), db_write::none);
    domains.set(domain, str("cdr_time"), str("0:00"), db_write::none);
    domains.set(domain, str("cdr_as_att"), str("txt"), db_write::none);
    // 23:46 and then 0:01 in New York.
    for (uint64_t s : {march_5_utc + 86400 + 4 * 3600 + 46 * 60 + 1, march_5_utc + 86400 + 5 * 3600 + 61}) {
        hand_wall_ms = s * 1000;
        execute_domain_timeout(domain);
    }
    hand_wall_ms = 0;
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text();
    mail m = next_mail();
    // The second pass already runs on 6 March in New York, yet the subject must name the 5th.
    EXPECT_EQ(text(m.headers, "Subject"), "Main (d.example): Calls of 03/05/2024");
    EXPECT_EQ(split_text(m.attachment, "\r\n").size(), 2u) << m.attachment;
    reset_maintenance_for_test();
}

TEST_F(cdr_report_interop, trunk_report_lists_the_legs_that_ended_yesterday) {
    // Each leg is connected 60 seconds after its start, so its talk time is the end less the start
    // less 60.
    auto leg = [&](int32_t on_trunk, uint64_t start, uint64_t end, const char* remote) {
        add(table_id::cdrt, {{"cid", "t"},
                             {"i", std::to_string(on_trunk)},
                             {"d", std::to_string(domain)},
                             {"f", "\"<b>Ann</b>\" <sip:40@d.example>"},
                             {"t", "<sip:+12125550100@d.example>"},
                             {"o", "O"},
                             {"r", remote},
                             {"l", "40"},
                             {"u", "0.25"},
                             {"s", seconds_text(start)},
                             {"c", seconds_text(start + 60)},
                             {"e", seconds_text(end)}});
    };
    uint64_t midnight = march_5_utc + 5 * 3600;  // 5 March 0:00 in New York
    // 23:40 to 23:50 on the 4th: over before the reported day began.
    leg(trunk, midnight - 1200, midnight - 600, "ended on the 4th");
    // 23:55 to 0:10 is listed because the end decides, not the start. The 900 seconds less the 60
    // of ringing are 840, shown as 14:00.
    leg(trunk, midnight - 300, midnight + 600, "<across>");
    // Ends on the reported day at 1:01:40, so the trunk number alone keeps it out.
    leg(trunk + 1, midnight + 3600, midnight + 3700, "other trunk");
    leg(trunk, midnight + 86400 + 60, midnight + 86400 + 3600, "ended today");
    // 8:00 in New York on 6 March, which makes the 5th yesterday. Both formats are built at the
    // same set time, and the mails are then read in the order they were sent.
    hand_wall_ms = (midnight + 86400 + 8 * 3600) * 1000;
    send_trunk_cdr_report_email(trunk, domain, str("ann@example.com"), str("txt"));
    send_trunk_cdr_report_email(trunk, domain, str("ann@example.com"), str("html"));
    hand_wall_ms = 0;
    ASSERT_TRUE(drive([&] { return received("sink", 2); })) << log_text();
    mail text_mail = next_mail();
    EXPECT_EQ(text(text_mail.headers, "Subject"), "Main (d.example): Calls of 2024/03/05");
    // The start is on the 24-hour clock and a line end closes the row.
    EXPECT_EQ(text_mail.attachment, "23:55\tO\t<b>Ann</b> (40)\t+12125550100\t<across>\t40\t14:00\t0.25\r\n");
    mail html_mail = next_mail();
    EXPECT_NE(html_mail.attachment.find("<td>&#60;across&#62;</td>"), std::string::npos) << html_mail.attachment;
    // Again 19 characters, but with a line end behind "</html>", which the domain's table does not
    // have.
    EXPECT_EQ(html_mail.attachment.substr(html_mail.attachment.size() - 19), "</table>\r\n</html>\r\n");
}

}  // namespace
