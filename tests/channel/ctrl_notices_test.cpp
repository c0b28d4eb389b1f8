// The control half's handlers of notices, rejected certificates,
// connection time-outs and trunk states: what each stores, logs, sends and
// counts, and what it leaves alone.
#include "channel/ctrl_notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/control_loop.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "test_support.h"

namespace {
// One list shared by the recording sender and the tests. It lives as long as the program, so SetUp
// empties it.
std::vector<std::string>& notices_sent() {
    static std::vector<std::string> n;
    return n;
}
// Flattens a notice to domain|setting|subject|body, with the setting's number turned back into its
// name, so one string comparison covers all four. The last argument is ignored.
void record_notice(int32_t domain, int setting, const str& subject, const str& body, const str&) {
    notices_sent().push_back(std::to_string(domain) + "|" + text_of(setting_name(setting)) + "|" + text_of(subject) +
                             "|" + text_of(body));
}

// Builds a message payload the way a report arrives, in list order. A tag may be repeated, as item
// 4 is for several addresses.
str items(std::initializer_list<std::pair<int, const char*>> list) {
    msg_writer w;
    for (const auto& [tag, value] : list) w.text(tag, str(value));
    return w.take();
}

class ctrl_notices_test : public testing::Test {
protected:
    // Settings and tables are rebuilt for every test, and the recording sender takes the place of
    // real mail.
    void SetUp() override {
        init_settings();
        init_tables();
        notices_sent().clear();
        set_system_notice_sender(record_notice);
    }
    // Adds a trunk with the given mail choice and last known state and returns its row id, which
    // reports name in item 146. The fixed name Carrier and domain 3 reappear in the expected logs
    // and notices.
    static int trunk(const char* send_email, const char* status, const char* minor, const char* staadr) {
        db_table& trunks = memory_table(table_id::trunks);
        int id = trunks.new_row(false);
        trunks.set(id, str("name"), str("Carrier"), db_write::none);
        trunks.set(id, str("domain"), str("3"), db_write::none);
        trunks.set(id, str("send_email"), str(send_email), db_write::none);
        trunks.set(id, str("status"), str(status), db_write::none);
        trunks.set(id, str("minor"), str(minor), db_write::none);
        trunks.set(id, str("staadr"), str(staadr), db_write::none);
        return id;
    }
    static std::string column(int id, const char* name) {
        return text_of(memory_table(table_id::trunks).get(id, str(name)));
    }
};
}  // namespace

TEST_F(ctrl_notices_test, notices_need_a_subject_and_a_known_setting_and_time_outs_are_counted) {
    // The counters run on for the life of the program, so the test compares against their starting
    // values, not against zero.
    uint32_t rtp = rtp_timeout_notices(), call = call_timeout_notices();
    // An empty subject or an unknown setting name drops the notice before it is sent or counted.
    soap_admin_email(items({{149, "email_rtp_timeout"}, {43, "2"}, {140, ""}}));
    soap_admin_email(items({{149, "no_such_setting"}, {43, "2"}, {140, "S"}}));
    EXPECT_TRUE(notices_sent().empty());
    EXPECT_EQ(rtp_timeout_notices(), rtp);
    soap_admin_email(items({{149, "email_rtp_timeout"}, {43, "2"}, {140, "RTP timeout"}, {15, "body"}}));
    // Neither domain 0 nor a missing body stops a notice.
    soap_admin_email(items({{149, "email_call_timeout"}, {43, "0"}, {140, "Call timeout"}}));
    ASSERT_EQ(notices_sent().size(), 2u);
    EXPECT_EQ(notices_sent()[0], "2|email_rtp_timeout|RTP timeout|body");
    EXPECT_EQ(rtp_timeout_notices(), rtp + 1);
    EXPECT_EQ(call_timeout_notices(), call + 1);
}

TEST_F(ctrl_notices_test, a_rejected_certificate_is_listed_once_for_approval) {
    log_capture log(log_category::tls, 6);
    str message = items({{140, "CN=peer.example"}, {149, "client"}, {20, "-----BEGIN CERTIFICATE-----"}});
    ctrl_on_rejected_certificate(message);
    // The same subject and type again: the log below must hold exactly one line, so the second
    // report adds nothing.
    ctrl_on_rejected_certificate(message);
    db_table& certificates = memory_table(table_id::certificates);
    // A certificate is identified by subject and type together; its text from item 20 ends up in
    // the public column.
    int id = certificates.find2(str("subject"), str("CN=peer.example"), str("type"), str("client"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(text_of(certificates.get(id, str("public"))), "-----BEGIN CERTIFICATE-----");
    EXPECT_EQ(log.text(),
              "Adding rejected certificate for CN=peer.example to the certificate list for manual approval\n");
}

TEST_F(ctrl_notices_test, only_accepted_connections_get_a_longer_time_out) {
    static std::vector<std::string> raised;
    connection_table& t = connection_table_to_install();
    t.set_timeout = [](int32_t id, int32_t seconds) {
        raised.push_back(std::to_string(id) + ":" + std::to_string(seconds));
    };
    // Only the "tls:17" form names an accepted connection, whose id 17 is passed on with the
    // seconds. The udp and ctls ones must not reach the table.
    ctrl_on_connection_timeout(items({{66, "tls:17"}, {48, "7200"}}));
    ctrl_on_connection_timeout(items({{66, "udp:1"}, {48, "7200"}}));
    ctrl_on_connection_timeout(items({{66, "ctls:192.0.2.1:5061"}, {48, "7200"}}));
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], "17:7200");
}

TEST_F(ctrl_notices_test, trunk_states_are_stored_logged_and_mailed_as_the_trunk_asks) {
    log_capture log(log_category::trunk, 2);
    // No row: nothing at all, not even the metrics.
    ctrl_on_trunk_status(items({{146, "999"}, {73, "200"}, {117, "m"}}));
    EXPECT_TRUE(notices_sent().empty());

    // A new status with a detail: logged, stored, mailed.
    int t = trunk("true", "", "", "");
    std::string id = std::to_string(t);
    // The two addresses in items 4 are joined with a space in staadr.
    ctrl_on_trunk_status(items({{146, id.c_str()}, {73, "200"}, {77, "OK"}, {4, "192.0.2.1"}, {4, "192.0.2.2"}}));
    // The same wording serves the log line and the mail body; the detail follows in brackets only
    // if there is one.
    std::string change = "Carrier (" + id + ") changed to \"200\" (OK)";
    EXPECT_EQ(log.text(), "Trunk status " + change + "\n");
    EXPECT_EQ(column(t, "status"), "200");
    EXPECT_EQ(column(t, "minor"), "OK");
    EXPECT_EQ(column(t, "staadr"), "192.0.2.1 192.0.2.2");
    // With a one-digit id the first body line is 70 characters up to "email."; adding " Do" would
    // make 73, so the break falls there.
    ASSERT_EQ(notices_sent().size(), 1u);
    // The body broken into lines of at most 72 characters.
    EXPECT_EQ(notices_sent()[0], "3|email_trunk_change|Status change on trunk Carrier|Trunk " + change +
                                     ". This is a notification email.\r\nDo not reply.\r\n");

    // Same status and detail, other addresses: only staadr changes.
    clear_log();
    // The new address replaces the two stored ones and is not appended. As status and detail are
    // equal, nothing is logged or mailed.
    ctrl_on_trunk_status(items({{146, id.c_str()}, {73, "200"}, {77, "OK"}, {4, "192.0.2.3"}}));
    EXPECT_EQ(column(t, "staadr"), "192.0.2.3");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(notices_sent().size(), 1u);

    // No status item while one is stored: detail and addresses only.
    ctrl_on_trunk_status(items({{146, id.c_str()}, {77, "gone"}}));
    // A missing status item keeps the stored status, but missing address items clear staadr. A
    // changed detail alone is stored without a log line or a mail.
    EXPECT_EQ(column(t, "status"), "200");
    EXPECT_EQ(column(t, "minor"), "gone");
    EXPECT_EQ(column(t, "staadr"), "");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(notices_sent().size(), 1u);

    // "metrics": the status is logged and stored, only the metrics are mailed.
    int m = trunk("metrics", "200", "", "");
    std::string mid = std::to_string(m);
    // The status moves from 200 to 408 and item 117 brings the metrics, which become the mail body
    // unchanged, without the closing sentences of a status mail.
    ctrl_on_trunk_status(items({{146, mid.c_str()}, {73, "408"}, {117, "rtt=20"}}));
    EXPECT_EQ(column(m, "status"), "408");
    // The line ends right after the quoted status, since this report has no detail item.
    EXPECT_NE(log.text().find("Carrier (" + mid + ") changed to \"408\"\n"), std::string::npos) << log.text();
    // One mail from the first trunk and one from this one; a separate status mail would make it
    // three.
    ASSERT_EQ(notices_sent().size(), 2u);
    EXPECT_EQ(notices_sent()[1], "3|email_trunk_change|Registration Metrics for trunk Carrier|rtt=20");
}

// The server half's reports are stored without notification: a change hook
// on "trunks" (which hands a saved row to the server half again) must not
// see them, or every report would set the trunk up anew.
TEST_F(ctrl_notices_test, trunk_states_are_saved_without_calling_the_change_hook) {
    static int hook_calls = 0;
    int t = trunk("", "", "", "");
    std::string id = std::to_string(t);
    // Installed after the trunk row is made, so only the reports' own writes could be counted.
    memory_table(table_id::trunks).set_hook([](const str&, int) { ++hook_calls; });
    ctrl_on_trunk_status(items({{146, id.c_str()}, {73, "200 OK"}, {77, "60 s"}, {4, "192.0.2.1"}}));
    // Covers the path without a status item too, which stores only detail and addresses.
    ctrl_on_trunk_status(items({{146, id.c_str()}, {77, "30 s"}, {4, "192.0.2.4"}}));
    // Taken off before the checks, so the counting hook does not stay on the shared table.
    memory_table(table_id::trunks).set_hook(nullptr);
    EXPECT_EQ(column(t, "status"), "200 OK");
    EXPECT_EQ(column(t, "minor"), "30 s");
    EXPECT_EQ(column(t, "staadr"), "192.0.2.4");
    EXPECT_EQ(hook_calls, 0);
}
