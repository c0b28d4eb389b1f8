// A tenant provisioned over SOAP in the running server program: curl posts
// the envelopes with the administrator's session (a REST login) and
// python3's xml.etree reads the answers; two baresip phones, driven by the
// shared harness real-call.sh, register with digest on the extensions the
// SOAP actions made and call each other; a SIP password written straight
// into the extension's row (DBSet) is the one the phone must use next; once
// the domain is deleted its phones cannot register.  The request log and
// the change log show no password.  The case skips
// without curl, baresip, python3 or the harness.
#include <gtest/gtest.h>

#include <string>

#include "../run_command.h"
#include "../test_sources.h"
#include "call_server.h"
#include "crypto/digest.h"

namespace {

std::string harness_path() {
    const char* shared = getenv("CALVORN_SHARED");
    std::string path = shared && *shared ? std::string(shared) + "/tools/real-call.sh"
                                         : std::string(CALVORN_SOURCE_DIR) + "/../shared/tools/real-call.sh";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

class soap_provisioning : public testing::Test {
protected:
    void SetUp() override {
        harness = harness_path();
        if (harness.empty()) GTEST_SKIP() << "real-call.sh not found (CALVORN_SHARED/tools or ../shared/tools)";
        if (run_command("command -v curl").empty() || run_command("command -v baresip").empty())
            GTEST_SKIP() << "curl or baresip is not installed";
        web_port = free_port_block(phone_ports_start(), 1, 40);
        phones = free_port_block(web_port + 40, 30, 40);
        ASSERT_NE(web_port, 0);
        ASSERT_NE(phones, 0);
        const std::string proof(md5_hex(str("admin-pw")).view());
        ASSERT_TRUE(server.start("soap_provisioning", real_call_server_port(3), nullptr,
                                 "<ip_http_port>" + std::to_string(web_port) +
                                     "</ip_http_port><pw_user>admin</pw_user><pw_pass>" + proof + "</pw_pass>"))
            << case_file_text(server.dir + "/server.log");
        session =
            run_command("timeout 30 curl -s -X POST -d '{\"name\":\"auth\",\"value\":\"admin " + proof +
                        "\"}' http://127.0.0.1:" + std::to_string(web_port) + "/rest/system/session | tr -d '\"'");
        ASSERT_FALSE(session.empty());
    }
    // The answer line of one action ("STATUS REASON | ELEMENT NAME=TEXT ...").
    std::string soap(const std::string& action) const {
        std::string out = run_command(
            "timeout 30 curl -s -i -X POST -H 'Content-Type: text/xml; charset=utf-8' -H 'Cookie: session=" + session +
            "' --data-binary '<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<soap:Body>" +
            action + "</soap:Body></soap:Envelope>' http://127.0.0.1:" + std::to_string(web_port) + "/ | " +
            debian_python3 + " " + test_source_file("interfaces/soap_client.py") + " parse");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    static std::string value_of(const std::string& line, const std::string& name) {
        size_t at = line.find(" " + name + "=");
        if (at == std::string::npos) return "";
        at += name.size() + 2;
        return line.substr(at, line.find(' ', at) - at);
    }
    // The harness's verdict for a call from 40 to 41 of soap.test.
    std::string call(const std::string& password_40, const std::string& password_41) const {
        std::string out = run_command("timeout 90 bash '" + harness + "' -q -d 2 --require-auth " + "--port-base " +
                                      std::to_string(phones) + " 127.0.0.1 " + std::to_string(server.port) +
                                      " soap.test 40 " + password_40 + " 41 " + password_41 + " 2>&1");
        size_t end = out.find_last_not_of('\n');
        size_t start = end == std::string::npos ? std::string::npos : out.rfind('\n', end);
        return out.substr(start == std::string::npos ? 0 : start + 1);
    }

    std::string harness, session;
    int web_port = 0, phones = 0;
    call_server server;
};

}  // namespace

TEST_F(soap_provisioning, a_tenant_made_over_soap_calls_and_goes_again) {
    std::string domain = soap("<CreateDomain><Name>soap.test</Name><alias>s2.test</alias></CreateDomain>");
    ASSERT_NE(value_of(domain, "Index"), "0") << domain;
    ASSERT_NE(value_of(domain, "Index"), "") << domain;
    std::string a40 = soap(
        "<CreateExtension><Extension>40</Extension><Domain>soap.test</Domain>"
        "<password>sip-40-pw</password><web_pass>web-40-pw</web_pass></CreateExtension>");
    std::string a41 = soap(
        "<CreateExtension><Extension>41</Extension><Domain>s2.test</Domain>"
        "<password>sip-41-pw</password><web_pass>web-41-pw</web_pass></CreateExtension>");
    ASSERT_NE(value_of(a40, "Index"), "0") << a40;
    ASSERT_NE(value_of(a41, "Index"), "0") << a41;
    std::string verdict = call("sip-40-pw", "sip-41-pw");
    EXPECT_EQ(verdict.rfind("PASS", 0), 0u) << verdict << "\n" << server.call_lines();
    // The request log (SOAP at level 5) and the change log mask the passwords.
    EXPECT_EQ(server.log_count_within("Receive SOAP request via HTTP interface", 10, 3), 3);
    for (const char* secret : {"sip-40-pw", "web-40-pw", "sip-41-pw"}) EXPECT_EQ(server.log_count(secret), 0) << secret;
    EXPECT_GE(server.log_count("********"), 2);
    const std::string changes = run_command("cat " + server.dir + "/extlog/* 2>/dev/null");
    EXPECT_NE(changes.find("SOAP: Create extension value password to ********"), std::string::npos) << changes;
    EXPECT_EQ(changes.find("sip-40-pw"), std::string::npos) << changes;

    // A new SIP password written straight into 41's row is the one that
    // registers now.
    std::string row = value_of(soap("<DBGet><Table>users</Table><Index>" + value_of(a41, "Index") +
                                    "</Index><Column><Name>id</Name></Column></DBGet>"),
                               "Value");
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(soap("<DBSet><Table>extensions</Table><Index>" + row +
                   "</Index><Column><Name>password</Name><Value>n3w-41-pw</Value></Column></DBSet>"),
              "200 Ok | DBSetResponse Index=" + row);
    verdict = call("sip-40-pw", "n3w-41-pw");
    EXPECT_EQ(verdict.rfind("PASS", 0), 0u) << verdict << "\n" << server.call_lines();

    EXPECT_EQ(soap("<DeleteDomain><Name>s2.test</Name><alias>true</alias></DeleteDomain>"),
              "200 Ok | DeleteDomainResponse Index=" + value_of(domain, "Index"));
    EXPECT_EQ(soap("<DeleteDomain><Name>soap.test</Name></DeleteDomain>"),
              "200 Ok | DeleteDomainResponse Index=" + value_of(domain, "Index"));
    verdict = call("sip-40-pw", "n3w-41-pw");
    EXPECT_EQ(verdict.rfind("FAIL", 0), 0u) << verdict;
}
