// The record of one extension call mailed to the extension: subject and
// direction as the extension sees the call, the connect block of an
// answered call only, long durations, the local time of the domain and the
// report attached as "report.txt".
#include "billing/extension_cdr_email.h"

#include "../apps/notice_fakes.h"
#include "cdr_world.h"

namespace {

// Stores call records for the mail tests. The two parties, the start time and the address are the
// same in each row, so differences between the mails come from the four arguments.
struct extension_mail : cdr_world {
    // Returns the row number, which is all that send_extension_cdr_email is given; the cells are
    // therefore filled and the row written before the number is handed out.
    int row(const char* direction, const char* connect, const char* end, const char* report) {
        disk_table& cdre = disk_table_of(table_id::cdre);
        int r = cdre.new_row(false);
        const std::pair<const char*, std::string> cells[] = {{"o", direction},
                                                             {"f", "\"Bob\" <sip:4930@sales>"},
                                                             {"t", "<sip:202@sales>"},
                                                             {"y", "extcall"},
                                                             {"d", std::to_string(domain)},
                                                             {"u", std::to_string(a201)},
                                                             {"s", "1625095800.250"},
                                                             {"c", connect},
                                                             {"e", end},
                                                             {"vq", report},
                                                             {"p", "192.0.2.7"}};
        for (const auto& [column, value] : cells) cdre.set(r, str(column), str(value.c_str()), false);
        cdre.write_row(r);
        return r;
    }
};

TEST_F(extension_mail, the_body_as_the_extension_sees_the_call) {
    struct mail_case {
        const char* direction;
        const char* connect;
        const char* end;
        const char* subject;
        const char* lines;  // expected in the body
        bool connected;
    };
    const mail_case cases[] = {
        {"I", "1000.250", "4725.900", "CDR for call with <sip:202@sales>", "Direction: O\r\n", true},
        {"O", "1000.250", "4725.900", "CDR for call with \"Bob\" <sip:4930@sales>",
         "Connect: 19700101001640\r\nDurationHHMMSS: 1:02:05\r\nDurationSec: 3725\r\nEnd: 19700101011845\r\n", true},
        {"O", "0.000", "363600.000", "CDR for call with \"Bob\" <sip:4930@sales>", "DurationHHMMSS: 101:00:00\r\n",
         true},
        {"O", "", "1625095830.000", "CDR for call with \"Bob\" <sip:4930@sales>", "Direction: I\r\n", false},
    };
    install_notice_fakes();
    for (const mail_case& c : cases) {
        // The list is shared by the cases, so it is emptied before each one to let the count of
        // one mail hold.
        sent_mails.clear();
        int r = row(c.direction, c.connect, c.end, "");
        send_extension_cdr_email(r);
        ASSERT_EQ(sent_mails.size(), 1u);
        const sent_mail& m = sent_mails[0];
        EXPECT_EQ(m.domain, a201) << "mailed to the account";
        EXPECT_EQ(m.subject, c.subject);
        EXPECT_EQ(m.content_type, "text/plain");
        EXPECT_NE(m.body.find(c.lines), std::string::npos) << m.body;
        // Compares both ways: the connect block must be there for an answered call and missing for
        // an unanswered one.
        EXPECT_EQ(m.body.find("Connect:") != std::string::npos, c.connected) << m.body;
        EXPECT_NE(m.body.find("Domain: sales\r\n"), std::string::npos);
        // 2021-06-30 23:30:00 UTC, two hours east.
        EXPECT_NE(m.body.find("LocalTime: 20210701013000\r\nStart: 20210630233000\r\n"), std::string::npos);
        EXPECT_NE(m.body.find("IPAdr: 192.0.2.7\r\n"), std::string::npos);
        // These rows have an empty report, which must give no attachment rather than an empty one.
        EXPECT_TRUE(m.attachments.empty());
    }
    sent_mails.clear();
    // This call was never answered, yet its report is attached, so the attachment depends on the
    // report and not on the connect time.
    send_extension_cdr_email(row("I", "", "1625095830.000", "VQSessionReport\r\n"));
    ASSERT_EQ(sent_mails.size(), 1u);
    ASSERT_EQ(sent_mails[0].attachments.size(), 1u);
    EXPECT_EQ(text(sent_mails[0].attachments[0].file_name), "report.txt");
    EXPECT_EQ(text(sent_mails[0].attachments[0].content), "VQSessionReport\r\n");
    // The fixture's TearDown resets the call-state services and the row-file hooks but not the
    // e-mail services, so the test puts the defaults back itself.
    email_services_to_install() = email_services();
}

}  // namespace
