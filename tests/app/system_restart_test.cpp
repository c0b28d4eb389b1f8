// The restart inside the process that follows a configuration restore,
// with the whole wiring and this thread serving the main loop and the
// server half.  The restored archive carries a settings file that names
// other HTTPS and SIP ports than the running ones: after the restore curl
// gets an answer over HTTPS and sipp an answer to its OPTIONS on the new
// ports, the old HTTPS port is closed, no call or leg is left, and the
// "Restart" notice reaches aiosmtpd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../web/sip_peers.h"
#include "../web/sipp_messages.h"
#include "../web/web_certificates.h"
#include "app/wiring.h"
#include "case_directory.h"
#include "core/file.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "notice_peers.h"
#include "system/config_backup.h"
#include "system/registry.h"

namespace {

// The settings file: HTTPS and SIP over UDP on the given loopback ports,
// every other port closed, OPTIONS answered, the system's notices by
// e-mail to the mail peer.
void write_settings(int https, int sip) {
    const std::string elements =
        "<ip_https_port>127.0.0.1:" + std::to_string(https) + "</ip_https_port><ip_sip_udp_port>127.0.0.1:" +
        std::to_string(sip) + "</ip_sip_udp_port><ip_sip_tcp_port></ip_sip_tcp_port>" +
        "<ip_dhcp_monitor>0</ip_dhcp_monitor><out_of_dialog_options>true</out_of_dialog_options>" +
        "<email_restart_system>email</email_restart_system>" +
        "<email_list_performance>admin@example.com</email_list_performance><email_smtp>127.0.0.1:" +
        notice_peers::mail_port + "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>";
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>" +
                             closed_port_settings(elements) + elements + "</pbx-config>";
    ASSERT_TRUE(write_file(str(text.c_str()), str("pbx.xml")));
}

const char* const options_scenario = R"(  <send><![CDATA[
OPTIONS sip:pbx@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:probe@example.com>;tag=[call_number]
To: <sip:pbx@example.com>
Call-ID: [call_id]
CSeq: 1 OPTIONS
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
)";

struct system_restart_case : testing::Test {
    char home[PATH_MAX] = {};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory("system_restart", home));
        settings_file_name = str("pbx.xml");
        install_wiring();
        db_row_file_hooks_to_install() = row_file_services();
        ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
    }
    void TearDown() override {
        listener_list().clear();
        sip_udp_sockets().clear();
        EXPECT_EQ(chdir(home), 0);
    }
};

}  // namespace

TEST_F(system_restart_case, a_restore_reopens_the_ports_and_sends_the_notice) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const int old_https = claimed_loopback_port(), old_sip = claimed_loopback_port();
    const int new_https = claimed_loopback_port(), new_sip = claimed_loopback_port();
    ASSERT_NE(old_https * old_sip * new_https * new_sip, 0) << "no free loopback ports";

    // The archive to restore: the settings with the new ports.
    ASSERT_NO_FATAL_FAILURE(write_settings(new_https, new_sip));
    init_settings();
    init_tables();
    std::vector<str> pieces;
    config_backup(pieces);
    str archive;
    for (const str& p : pieces) archive += p;
    ASSERT_FALSE(archive.empty());

    // The running system: the old ports, and a call in progress.
    ASSERT_NO_FATAL_FAILURE(write_settings(old_https, old_sip));
    init_settings();
    post_all_settings();
    http_set_port();
    open_sip_udp_ports();
    ASSERT_FALSE(loopback_ports_free(old_https, 1)) << "the old HTTPS port listens";
    int32_t call = memory_table(table_id::cobjs).new_row(false);
    memory_table(table_id::legs).set(memory_table(table_id::legs).new_row(false), str("ref"), str(call, 0),
                                     db_write::none);

    log_capture log(log_category::general, 0);
    ASSERT_TRUE(config_restore(archive));
    EXPECT_NE(("\n" + log.text()).find("\nRestart\n"), std::string::npos) << log.text();
    EXPECT_EQ(memory_table(table_id::cobjs).size(), 0u);
    EXPECT_EQ(memory_table(table_id::legs).size(), 0u);
    EXPECT_TRUE(loopback_ports_free(old_https, 1)) << "the old HTTPS port is closed";

    int status = -1;
    const std::string answer = serve_while("timeout 20 curl -sk -o /dev/null -w '%{http_code}' https://127.0.0.1:" +
                                               std::to_string(new_https) + "/",
                                           &status);
    EXPECT_EQ(status, 0) << "curl over HTTPS on the new port";
    EXPECT_EQ(answer.size(), 3u) << answer;
    log_capture sip_log(log_category::sip, 9);
    write_text("options.xml", sipp_scenario("options", options_scenario));
    const std::string sipp_status =
        serve_while(sipp("-sf options.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                         " 127.0.0.1:" + std::to_string(new_sip)),
                    &status);
    EXPECT_EQ(std::atoi(sipp_status.c_str()), 0) << "200 to OPTIONS on the new SIP port "
                                                  << case_file_text("sipp_errors.log") << sip_log.text();

    for (int n = 0; n < 1000 && access("mail/1.json", F_OK) != 0; ++n) serve_pass();
    ASSERT_EQ(access("mail/1.json", F_OK), 0) << case_file_text("mail/sink.out");
    std::string body;
    const json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("Subject")).view()).find("Restart"), std::string::npos);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("admin@example.com"), std::string::npos);
    EXPECT_NE(body.find("System restart"), std::string::npos) << body;
}
