// A trunk's registration metrics reach the administrators by e-mail when
// the trunk's send_email asks for "metrics": the server half's status
// report with the metrics text goes through the control half's handler
// and the system notices to a real SMTP server (aiosmtpd on 127.0.0.1).
#include <gtest/gtest.h>

#include <string>

#include "accounts/installs.h"
#include "apps/installs.h"
#include "channel/ctrl_notices.h"
#include "channel/ctrl_messages.h"
#include "channel/queues.h"
#include "channel/reports.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "tests/interfaces/email_fixture.h"
#include "trunks/registration_metrics.h"

namespace {
// Builds on the mail fixture: its SetUp runs first, then accounts and apps are installed on top,
// so each case starts with all three in place.
class trunk_metrics_notice : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_apps();
    }
};
}  // namespace

TEST_F(trunk_metrics_notice, the_metrics_report_is_mailed_for_send_email_metrics) {
    set_ctrl_message_handler(ctrl_message::ctrl_on_trunk_status, ctrl_on_trunk_status);
    peer_process sink;
    std::string port = start_sink(sink, "plain", "sink");
    // An empty port means there is no mail server to send to, so the case stops before the SMTP
    // setting is built from it.
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);
    db_table& admins = memory_table(table_id::admins);
    // This address is the one the To header is compared with at the end.
    admins.set(admins.new_row(false), str("email"), str("root@example.com"), db_write::none);
    set(setting_email_trunk_change, "email");
    set(setting_email_rate_limit, "100");
    set(setting_email_from, "PBX <pbx@example.com>");
    db_table& trunks = memory_table(table_id::trunks);
    // The row id ties the steps together: the report names the trunk by it, and the status is read
    // back from the same row.
    const int32_t row = trunks.new_row(false);
    trunks.set(row, str("name"), str("carrier"), db_write::none);
    trunks.set(row, str("send_email"), str("metrics"), db_write::none);

    registration_metrics m;
    record_registration_sent(m, str("Sip.Provider.example"));
    const str metrics = registration_metrics_report(m, 200, 3600);
    // The host went in as "Sip.Provider.example" and is expected in lower case. The 55 characters
    // end right after "RRD=", so the value that follows is not compared.
    ASSERT_EQ(metrics.left(55), str("x-RegData: RPN=sip.provider.example\r\nx-RegMetrics: RRD="));
    report_trunk_status(row, str("200 OK"), str("1800 s"), metrics, {});
    calvorn_soap();
    EXPECT_EQ(to_std(trunks.get(row, str("status"))), "200 OK");
    // Mail arrives asynchronously, so wait for message 1 before reading it; a timeout ends the
    // case with the log as its explanation.
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text();
    std::string body;
    json_value headers = read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Registration Metrics for trunk carrier");
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "<root@example.com>");
    EXPECT_NE(body.find("x-RegData: RPN=sip.provider.example"), std::string::npos) << body;
    // The 200 is the one passed to registration_metrics_report; the leading blank keeps a longer
    // name ending in RRS from matching.
    EXPECT_NE(body.find(" RRS=200"), std::string::npos) << body;
}
