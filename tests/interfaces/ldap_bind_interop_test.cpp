// Binds to the LDAP server with Debian's ldapwhoami over LDAP, LDAPS and
// StartTLS, the certificates the two TLS forms present (openssl
// s_client), hand-built messages from Python on a raw socket, and the
// automatic blacklist that failed binds feed.
//
// The server answers the WhoAmI extended operation that ldapwhoami sends
// after a successful bind with code 1 "Not Supported" (it knows no such
// operation), so a bind that succeeded shows as that error and a failed
// one as "ldap_bind: Operations error (1)".
#include <gtest/gtest.h>

#include <string>

#include "../test_sources.h"
#include "accounts/account_lookup.h"
#include "ldap_server_fixture.h"
#include "system/blacklist.h"

namespace {

const char* const bound =
    "ldap_parse_result: Operations error (1)\n\tadditional info: Not Supported\n"
    "Result: Operations error (1)\nAdditional info: Not Supported\n";
const char* const refused = "ldap_bind: Operations error (1)\n";

class ldap_bind_interop : public ldap_server_world {
protected:
    // What ldapwhoami printed for each case, in the order given: each case
    // is "URL DN PASSWORD [more options]".
    struct whoami_case {
        const char* name;
        bool tls;
        std::string dn;
        std::string password;
        const char* expected;
    };
    std::vector<std::string> whoami(const std::vector<whoami_case>& cases, const std::string& options = "") {
        std::string script;
        for (const whoami_case& k : cases)
            script += "echo '=='; " + ldap_tool("ldapwhoami") + options + " -x -H " + url(k.tls) + " -D '" + k.dn +
                      "' -w '" + k.password + "' 2>&1; ";
        std::string out = serve_while(script);
        std::vector<std::string> answers;
        for (size_t at = out.find("==\n"); at != std::string::npos;) {
            size_t next = out.find("==\n", at + 3);
            answers.push_back(out.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3));
            at = next;
        }
        return answers;
    }
    void expect(const std::vector<whoami_case>& cases, const std::string& options = "") {
        std::vector<std::string> answers = whoami(cases, options);
        ASSERT_EQ(answers.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].expected) << "case: " << cases[i].name;
    }
    // An extension of sales.test made over REST, with its SIP password.
    int32_t add_extension(const std::string& name, const std::string& password) {
        EXPECT_EQ(rest("POST", "/rest/domain/sales.test/addacc",
                       "{\"type\":\"extensions\",\"account_ext\":\"" + name + "\",\"password\":\"" + password + "\"}"),
                  "{}");
        return find_account(domain, str(name.c_str()));
    }
    // The global log's texts and attachments.
    static std::string whole_log() {
        std::string out;
        for (const log_entry& e : global_log().entries)
            out += std::string(e.text.view()) + "|" + std::string(e.attachment.view()) + "\n";
        return out;
    }
};

}  // namespace

// The DN forms and the three passwords of an extension; accounts that may
// not bind.  The web password binds only while no second factor is asked.
TEST_F(ldap_bind_interop, ldapwhoami_binds_by_dn_form_and_password) {
    log_capture log(log_category::ldap, 9);
    setting(setting_blacklist_attempts, "1000");  // every failure counts against 127.0.0.1
    int32_t resident = add_extension("43", "sip-43-secret");
    int32_t disabled = add_extension("44", "sip-44-secret");
    EXPECT_EQ(account_setting("43", "euse", "resident"), "{}");
    memory_table(table_id::users).set(disabled, str("disabled"), str("true"), db_write::none);
    EXPECT_EQ(rest("POST", "/rest/domain/sales.test/addacc", "{\"type\":\"attendants\",\"account\":\"60\"}"), "{}");
    ASSERT_NE(resident, 0);
    const std::string dect = "uid=dect_" + std::to_string(a41);
    expect({
        {"LDAP password", false, "cn=41,dc=sales.test", ldap_41, bound},
        {"SIP password", false, "cn=41,dc=sales.test", sip_41, bound},
        {"web password", false, "cn=41,dc=sales.test", web_41, bound},
        {"upper-case names and a blank", false, "CN=41, DC=sales.test", ldap_41, bound},
        {"domain backslash account", false, "sales.test\\41", ldap_41, bound},
        {"an address", false, "41@sales.test", ldap_41, refused},
        {"cn alone", false, "cn=41", ldap_41, refused},
        {"empty DN", false, "", ldap_41, refused},
        {"wrong password", false, "cn=41,dc=sales.test", "sip-42-secret", refused},
        {"another extension's password", false, "cn=42,dc=sales.test", ldap_41, refused},
        {"auto attendant", false, "cn=60,dc=sales.test", ldap_41, refused},
        {"resident extension", false, "cn=43,dc=sales.test", "sip-43-secret", refused},
        {"disabled extension", false, "cn=44,dc=sales.test", "sip-44-secret", refused},
        {"DECT base", false, dect, ldap_41, bound},
        {"DECT base, wrong password", false, dect, "sip-42-secret", refused},
        {"DECT prefix in capitals", false, "uid=DECT_" + std::to_string(a41), ldap_41, refused},
        {"LDAPS", true, "cn=41,dc=sales.test", ldap_41, bound},
    });
    EXPECT_NE(log.text().find("Failed to bind to a user\n"), std::string::npos);
    EXPECT_NE(log.text().find("Successfully bind to user " + dect + "\n"), std::string::npos);
    EXPECT_NE(log.text().find("Try to bind to " + std::to_string(a41) + "@sales.test\n"), std::string::npos);

    setting(setting_two_step_auth, "email");
    expect({
        {"web password with a second factor", false, "cn=41,dc=sales.test", web_41, refused},
        {"SIP password with a second factor", false, "cn=41,dc=sales.test", sip_41, bound},
    });
}

// StartTLS on the plain port (-ZZ: refuse to go on without it) binds, and
// its session presents the certificate of the LDAPS port.
TEST_F(ldap_bind_interop, starttls_binds_with_the_certificate_of_the_ldaps_port) {
    expect({{"StartTLS", false, "cn=41,dc=sales.test", ldap_41, bound}}, "-ZZ");
    const std::string fingerprint =
        " -CAfile root.pem </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256";
    std::string out = serve_while(
        "timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(ldap_port) + " -starttls ldap" +
        fingerprint + "; timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(ldaps_port) + fingerprint);
    size_t line = out.find('\n');
    ASSERT_NE(line, std::string::npos) << out;
    std::string first = out.substr(0, line + 1);
    EXPECT_EQ(first.rfind("sha256 Fingerprint=", 0), 0u) << out;
    EXPECT_EQ(out, first + first);
}

// Hand-built messages on raw sockets: framing, lengths, message ids, the
// operations left unanswered, unbind, extended requests and StartTLS with
// bytes behind it, binds one after the other on one connection, and a
// search before any bind (result 13, "confidentiality required": ldapsearch
// cannot send one, it binds first).
TEST_F(ldap_bind_interop, raw_messages) {
    std::string out = serve_while("timeout 120 python3 " + test_source_file("interfaces/ldap_raw_client.py") + " " +
                                  std::to_string(ldap_port) + " root.pem cn=41,dc=sales.test " + ldap_41 +
                                  " cn=42,dc=sales.test ldap-42-secret 2>&1");
    const char* expected[] = {
        "two requests in one write: 01 78 1 Not Supported | 02 78 1 Not Supported",
        "byte by byte: silent | 03 78 1 Not Supported | once",
        "length 0x80: 05 78 1 Not Supported",
        "length 0x88: 05 78 1 Not Supported",
        "length 0x84: 06 78 1 Not Supported",
        "message id 256: 0100 78 1 Not Supported",
        "modify and add: 09 78 1 Not Supported",
        "unbind then search: closed",
        "unknown oid: 0c 78 0a:01 04: 04:4e6f7420537570706f72746564",
        "starttls then bind: 0d 78 0 Ok | quiet | TLSv1.2 | 0f 61 0 ",
        "binds on one connection: 10 61 0  | 11 61 1  | 12 61 0 ",
        "search before a bind: 13 65 13 ",
    };
    std::string all;
    for (const char* line : expected) all += std::string(line) + "\n";
    EXPECT_EQ(out, all);
}

// Failed binds count against the peer's address like failed web logins:
// with blacklist_attempts 4 (64 points, 16 for each failed bind; accepted
// connections weigh nothing) the fourth failure from 127.0.0.1 blacklists
// it, and its next connections are not served.  No password reaches the
// log.
TEST_F(ldap_bind_interop, failed_binds_blacklist_the_address) {
    log_capture log(log_category::ldap, 9);
    for (log_category c : {log_category::webserver, log_category::tls, log_category::app, log_category::general})
        set_log_level(c, str("9"));
    setting(setting_blacklist_attempts, "4");
    setting(setting_blacklist_period, "60000");
    std::vector<whoami_case> cases = {{"bound", true, "cn=41,dc=sales.test", ldap_41, bound}};
    for (const char* guess : {"guess-1", "guess-2", "guess-3", "guess-4", "guess-5"})
        cases.push_back({guess, false, "cn=41,dc=sales.test", guess, refused});
    cases.push_back({"right password", false, "cn=41,dc=sales.test", ldap_41, ""});
    std::vector<std::string> answers = whoami(cases);
    ASSERT_EQ(answers.size(), cases.size());
    EXPECT_EQ(answers[0], bound);
    EXPECT_EQ(answers[1], refused);
    EXPECT_EQ(answers[2], refused);
    EXPECT_EQ(answers[3], refused);
    EXPECT_EQ(answers[4], refused);
    const std::string unserved = "Can't contact LDAP server (-1)\n";
    EXPECT_TRUE(answers[5].ends_with(unserved)) << answers[5];
    EXPECT_TRUE(answers.back().ends_with(unserved)) << answers.back();
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), ipfilter_transport::http),
              ipfilter_verdict::black);
    std::string text = whole_log();
    EXPECT_NE(text.find("has been blacklisted"), std::string::npos);
    for (const char* secret : {ldap_41, "guess-1", "guess-2", "guess-3"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}
