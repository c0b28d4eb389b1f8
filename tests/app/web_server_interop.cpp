// The server program's web listeners against curl: at its first start the
// system makes its default certificates (a leaf for localhost under its own
// root) and keeps them in the certificate table; curl, given the root read
// from that table's row files, verifies the HTTPS listener's certificate.
// The ports are probed before use from a start that depends on the process
// (23000-23999), so that runs side by side on one machine do not meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../inherited_cpus.h"
#include "../run_command.h"
#include "case_directory.h"
#include "program_process.h"
#include "crypto/digest.h"
#include "db/row_file.h"

namespace {

// Two TCP ports and a UDP port for the server, or 0.
int free_port_triple() { return free_port_block(23000 + static_cast<int>(getpid() % 330) * 3, 3, 3); }

class web_server : public testing::Test {
protected:
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            int status;
            waitpid(pid, &status, 0);
        }
    }
    // The server in a working directory of its own, with only a web port,
    // a secure web port and a SIP UDP port open.
    bool start() {
        int base = free_port_triple();
        if (base == 0) return false;
        http_port = base;
        https_port = base + 1;
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home)) return false;
        dir = std::string(home) + "/web_server";
        if (mkdir(dir.c_str(), 0755) != 0) return false;
        std::ofstream settings(dir + "/pbx.xml");
        settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
        for (const char* p : {"ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port", "ip_ftp_port",
                              "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
            settings << "<" << p << "></" << p << ">";
        settings << "<ip_http_port>" << http_port << "</ip_http_port><ip_https_port>" << https_port
                 << "</ip_https_port><ip_sip_udp_port>" << base + 2
                 << "</ip_sip_udp_port><ip_dhcp_monitor>0</ip_dhcp_monitor><log_event_general>8</log_event_general>"
                 << inherited_affinity_setting() << "</pbx-config>";
        settings.close();
        pid = start_program(CALVORN_BINARY, dir);
        return wait_for_listener(pid, dir, https_port);
    }
    // The PEM of the certificate table's row with that subject.
    std::string certificate_of(const std::string& subject) const {
        std::vector<int> ids;
        list_row_files(str((dir + "/certificates").c_str()), ids);
        for (int id : ids) {
            std::string text = case_file_text(dir + "/certificates/" + std::to_string(id) + ".xml");
            std::map<str, str> row = parse_row_file(str(text.data(), static_cast<int>(text.size())));
            if (row[str("subject")] == subject.c_str()) return std::string(row[str("public")].view());
        }
        return std::string();
    }

    pid_t pid = -1;
    std::string dir;
    int http_port = 0;
    int https_port = 0;
};

}  // namespace

TEST_F(web_server, curl_verifies_the_default_certificate_with_the_root_of_the_certificate_table) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    std::string root = certificate_of("Zelbo Root CA");
    ASSERT_NE(root.find("BEGIN CERTIFICATE"), std::string::npos) << "no root in the certificate table";
    std::ofstream(dir + "/root.pem") << root;
    const std::string curl = "timeout 60 curl -s -o /dev/null -w '%{http_code} %{ssl_verify_result}' ";
    int status = -1;
    std::string out = run_command(curl + "--cacert " + dir + "/root.pem --resolve localhost:" +
                                      std::to_string(https_port) + ":127.0.0.1 https://localhost:" +
                                      std::to_string(https_port) + "/",
                                  &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "200 0") << "the start page over a verified connection";
    // Without the root the same certificate is not trusted.
    out = run_command(curl + "--resolve localhost:" + std::to_string(https_port) + ":127.0.0.1 https://localhost:" +
                          std::to_string(https_port) + "/",
                      &status);
    EXPECT_EQ(status, 60) << "curl: peer certificate cannot be authenticated";
    out = run_command(curl + "http://127.0.0.1:" + std::to_string(http_port) + "/", &status);
    EXPECT_EQ(out, "200 0");
}

// The zones come from the web files' default "timezones.xml" (the data
// archive); a new working directory gets no copy of its own.
TEST_F(web_server, the_time_zones_come_from_the_web_files) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    std::string log = case_file_text(dir + "/server.log");
    EXPECT_NE(log.find("Starting up version"), std::string::npos) << log;
    EXPECT_EQ(log.find("The time zone file timezones.xml cannot be used"), std::string::npos) << log;
    EXPECT_NE(access((dir + "/timezones.xml").c_str(), F_OK), 0);
}

// The administrator of a new installation logs in to the REST API over a
// verified HTTPS connection with the password of "admin_password.txt":
// the session id comes back as a JSON string with its cookie, the session
// is an administrator's, DELETE ends it, and an empty proof logs nobody in.
TEST_F(web_server, the_administrator_logs_in_with_the_first_password) {
    ASSERT_TRUE(start()) << "the server did not start; see " << dir << "/server.log";
    std::string first = case_file_text(dir + "/admin_password.txt");
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    ASSERT_EQ(first.substr(0, 6), "admin:") << first;
    std::string password = first.substr(6);
    std::string proof(md5_hex(str(password.data(), static_cast<int>(password.size()))).view());
    std::string port = std::to_string(https_port);
    std::string curl = "timeout 60 curl -s --cacert " + dir + "/root_ca.pem --resolve localhost:" + port +
                       ":127.0.0.1 -c " + dir + "/jar -b " + dir + "/jar -H 'Content-Type: application/json' ";
    std::string url = " https://localhost:" + port + "/rest/system/session";
    auto post = [&](const std::string& value) {
        return run_command(curl + "-D - -d '{\"name\":\"auth\",\"value\":\"" + value + "\"}'" + url);
    };

    std::string answer = post("admin " + proof);
    size_t cookie = answer.find("Set-Cookie: session=");
    ASSERT_NE(cookie, std::string::npos) << answer;
    std::string id = answer.substr(cookie + 20, 20);
    EXPECT_NE(answer.find("Set-Cookie: session=" + id + "; Path=/; SameSite=None; Secure\r\n"), std::string::npos)
        << answer;
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "\"" + id + "\"");

    std::string got = run_command(curl + url);
    EXPECT_NE(got.find("\"type\":\"admin\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"superadmin\":true"), std::string::npos) << got;
    EXPECT_EQ(run_command(curl + "-X DELETE" + url), "{}");
    got = run_command("timeout 60 curl -s --cacert " + dir + "/root_ca.pem --resolve localhost:" + port +
                      ":127.0.0.1 -b session=" + id + url);
    EXPECT_EQ(got.find("\"type\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"app_store_link\""), std::string::npos) << got;

    answer = post("admin ");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "\"\"") << answer;
}
