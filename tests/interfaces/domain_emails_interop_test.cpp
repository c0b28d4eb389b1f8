// The e-mails about a whole domain at aiosmtpd on loopback, taken apart
// with Python's email package: the nightly status with its counts as an
// attached text file, and the emergency notification to each address of
// the domain's "e911_emails".  The wall clock is set by hand while a mail
// is built.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/notices/domain_emails.h"
#include "core/json.h"
#include "db/db_table.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// 2024-03-06 00:01 UTC: the midnight run of a domain in UTC.
constexpr uint64_t after_midnight_s = 1709683260;

// Each test gets one domain, d.example, whose mails go to a sink process of its own. Tests call
// the senders directly and then drive() the client until the sink has stored the messages.
class domain_emails_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        // The base SetUp has made the tables and reset the registry, so the account records and
        // both settings must come after it.
        install_accounts();
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        port = start_sink(sink, "plain", "sink");
        // A sink that did not start reports an empty port; stopping here avoids a server setting
        // without a port.
        ASSERT_FALSE(port.empty());
        set(setting_email_smtp, "127.0.0.1:" + port);
    }
    void TearDown() override {
        // The variable outlives the fixture, so it is cleared here too and no set time reaches the
        // next test.
        hand_wall_ms = 0;
        email_fixture::TearDown();
    }
    int32_t account(const char* name, const char* type) {
        return create_user(domain, 0, {str(name)}, str(type), true, false).to_int();
    }
    // A row is tied to its account only by the account and domain ids, written as text. Calling
    // this twice for one account makes two registrations.
    void registration(int32_t account) {
        db_table& rows = memory_table(table_id::registrations);
        int32_t row = rows.new_row(false);
        rows.set(row, str("tuser"), str(account, 0), db_write::none);
        rows.set(row, str("domain"), str(domain, 0), db_write::none);
    }
    peer_process sink;
    std::string port;
    int32_t domain = 0;
};

// Total is 4: extensions 40 and 41, hunt group 60 and ACD 50. Extension 42 is disabled and is left
// out. Registrations are counted by row, so the two of account 40 and the one of 41 give 3.
TEST_F(domain_emails_interop, nightly_status_counts_enabled_accounts_and_every_registration) {
    int32_t a40 = account("40", "extensions");
    int32_t a41 = account("41", "extensions");
    memory_table(table_id::users).set(account("42", "extensions"), str("disabled"), str("true"), db_write::none);
    account("60", "hunts");
    account("50", "acds");
    registration(a40);
    registration(a40);
    registration(a41);
    memory_table(table_id::domains).set(domain, str("display"), str("Main"), db_write::none);
    // The mail reports on the day that has just ended: at 00:01 on 6 March both the body and the
    // attachment name 2024/03/05.
    hand_wall_ms = after_midnight_s * 1000;
    send_domain_status_email(domain, str("Ops Team <ops@example.com>"));
    hand_wall_ms = 0;
    ASSERT_TRUE(drive([&] { return received("sink"); })) << log_text();
    std::string body;
    json_value headers = read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Status of Main (d.example)");
    // The blank inside the display name is gone, in the header as in the log line checked below.
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "OpsTeam<ops@example.com>");
    EXPECT_EQ(body, "Please find the attached text file for the accounts & registration status on 2024/03/05");
    // read_message() above must run first, as it has the parts written to sink/m1. The title line
    // ends in bare line feeds, the rest in CR LF, and the comparison is exact.
    EXPECT_EQ(read_file("sink/m1/part-1.bin"),
              "Status of Main (d.example) on 2024/03/05\n\nDomain Name: Main (d.example)\r\n\r\nTotal: 4\r\n\r\n"
              "Extensions: 2\r\nAttendants: 0\r\nConferences: 0\r\nPark Orbits: 0\r\nHuntGroups: 1\r\nACDs: 1\r\n"
              "CallingCards: 0\r\nPaging: 0\r\nServiceFlags: 0\r\nIVRnodes: 0\r\nCOlines: 0\r\n\r\n"
              "Registrations: 3\r\n");
    EXPECT_TRUE(logged("Sending CDR email to OpsTeam<ops@example.com>")) << log_text();
}

TEST_F(domain_emails_interop, emergency_notification_reaches_each_address) {
    // The list is split at semicolons. Its middle entry is blank and gets no mail, so three
    // entries make two messages.
    memory_table(table_id::domains)
        .set(domain, str("e911_emails"), str("Front Desk <desk@example.com>; ; security@example.com"), db_write::none);
    send_domain_notification_email(domain, str("Emergency call"), str("Account 40 is calling 911.\n"), str());
    // An id without a domain row has no addresses to notify, so this call must add neither a mail
    // nor a log line to the counts below.
    send_domain_notification_email(domain + 100, str("Emergency call"), str("no such domain\n"), str());
    ASSERT_TRUE(drive([&] { return received("sink", 2); })) << log_text();
    // A set, because the test does not fix which address is served first.
    std::set<std::string> to;
    for (int n = 1; n <= 2; ++n) {
        std::string body;
        json_value headers = read_message("sink", n, body);
        to.insert(to_std(headers.get_string(str("To"))));
        EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Emergency call");
        EXPECT_EQ(body.find("Account 40 is calling 911."), 0u) << body;
    }
    EXPECT_EQ(to, (std::set<std::string>{"FrontDesk<desk@example.com>", "<security@example.com>"}));
    EXPECT_EQ(count_of(log_text(), "Sending domain notification email to"), 2) << log_text();
    EXPECT_FALSE(received("sink", 3));
}

}  // namespace
