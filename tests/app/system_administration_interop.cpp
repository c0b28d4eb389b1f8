// The system's own administration on the server program over verified
// HTTPS with curl: the super administrator of "admin_password.txt", the
// system administrator "ops" of table "admins", the domain administrator
// "chief" and extension 40.  The list of system administrators, the
// settings with what they withhold and who may change which password, the
// failover check, one-time login tokens, and certificates made by openssl
// (listed, served, replaced, refused, installed as the default that
// `openssl s_client` is served, deleted again) with the published signing
// certificates open to anyone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/json.h"
#include "../super_password_form.h"
#include "rest_over_https.h"
#include "system/registry.h"

namespace {

void administration_rows(int32_t domain, int32_t a40, int32_t) {
    add_admin_row("chief", domain, "chief-pw");
    add_admin_row("ops", 0, "ops-pw");
    db_table& admins = memory_table(table_id::admins);
    int32_t old = admins.new_row(false);
    admins.set(old, str("name"), str("old"), db_write::none);
    admins.set(old, str("email"), str("old@corp.example"), db_write::none);
    admins.set(old, str("password"), str("old-pw"), db_write::notify);
    set_extension_column(a40, "web_pass", "web-40");
}

json_value parsed(const std::string& text) { return json_value(str(text.data(), static_cast<int>(text.size()))); }

testing::AssertionResult holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no " << part << " in " << text;
}

class system_administration : public rest_over_https {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            start_server(testing::UnitTest::GetInstance()->current_test_info()->name(), administration_rows));
        ASSERT_GT(log_in_super("super").size(), 2u);
    }
    // A request with Basic credentials ("name:password"), no cookie jar.
    std::string basic(const std::string& credentials, const std::string& method, const std::string& path,
                      const std::string& body = "", const std::string& options = "") const {
        return run_command(curl("basic-" + credentials.substr(0, credentials.find(':'))) + "-u '" + credentials +
                           "' " + options + " -X " + method + (body.empty() ? "" : " --data-binary '" + body + "'") +
                           " " + url(path));
    }
    std::string log() const { return case_file_text(server.dir + "/server.log"); }
    std::string admins_list() const { return as("super", "GET", "/rest/system/administrators"); }
};

}  // namespace

// The list of system administrators, and who may touch it, the settings and
// the failover check.
TEST_F(system_administration, administrators_settings_and_failover) {
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    for (const char* path : {"/rest/system/administrators", "/rest/system/config", "/rest/system/failover"})
        EXPECT_EQ(status("chief", "POST", path, "{}"), "403 0") << path;
    EXPECT_EQ(status("chief", "GET", "/rest/system/administrators"), "403 0");
    EXPECT_EQ(status("chief", "GET", "/rest/system/failover"), "403 0");

    // An array that names one of the two: it keeps its password, loses its
    // other fields; the other goes; a new name without a password is
    // ignored.  An object named "x@y" creates nothing.
    std::string before = admins_list();
    EXPECT_TRUE(holds(before, R"({"name":"old","email":"old@corp.example","phone":"","adr":""})"));
    EXPECT_EQ(as("super", "PUT", "/rest/system/administrators",
                 R"([{"name":"ops","password":"ops-pw","phone":""},{"name":"nopass"}])"),
              "true");
    EXPECT_EQ(admins_list(), R"([{"name":"ops","email":"","phone":"","adr":""}])");
    EXPECT_EQ(as("super", "POST", "/rest/system/administrators", R"({"name":"x@y","password":"xy-Pw-73q"})"), "true");
    EXPECT_EQ(as("super", "POST", "/rest/system/administrators",
                 R"({"name":"newbie","password":"newbie-pw","email":"newbie@corp.example"})"),
              "true");
    std::string after = admins_list();
    EXPECT_EQ(after, R"([{"name":"ops","email":"","phone":"","adr":""},)"
                     R"({"name":"newbie","email":"newbie@corp.example","phone":"","adr":""}])");

    // The new administrator reads the whole configuration with Basic
    // credentials; no answer shows a password.
    std::string all = basic("newbie:newbie-pw", "GET", "/rest/system/config");
    json_value settings = parsed(all);
    ASSERT_EQ(settings.type(), json_type::object) << all.substr(0, 200);
    int named = 0;
    for (int index = 0; index < setting_count; ++index) named += setting_name(index).empty() ? 0 : 1;
    EXPECT_EQ(static_cast<int>(settings.members().size()), named);
    EXPECT_EQ(all.find("newbie-pw"), std::string::npos);

    // Secrets stay in: a secret written reads false, also by name.
    EXPECT_EQ(as("super", "POST", "/rest/system/config",
                 R"({"email_pass":"mail-secret-1","provpass9":"prov-secret-9","dns_password":"dns-secret","app_doc":5})"),
              "{}");
    all = as("super", "GET", "/rest/system/config");
    for (const char* name : {"pw_pass", "email_pass", "provpass9", "dns_password"})
        EXPECT_TRUE(holds(all, std::string("\"") + name + "\":false")) << name;
    for (const char* secret : {"mail-secret-1", "prov-secret-9", "dns-secret"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    EXPECT_EQ(as("super", "GET", "/rest/system/config?name=EMAIL_PASS"), "false");
    EXPECT_EQ(as("super", "GET", "/rest/system/config?name=app_doc"), "\"\"");
    EXPECT_EQ(as("super", "GET", "/rest/system/config?name=no_such_setting"), "\"\"");

    // Without credentials: the five app settings in order; no writing.
    std::string open = as("nobody", "GET", "/rest/system/config");
    EXPECT_EQ(parsed(open).members().size(), 5u) << open;
    size_t at = 0;
    for (const char* name : {"{\"app_link\":", ",\"app_login_text\":", ",\"app_copyright\":", ",\"app_doc\":",
                             ",\"app_product\":"}) {
        size_t next = open.find(name, at);
        EXPECT_NE(next, std::string::npos) << name << " in order in " << open;
        if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(status("nobody", "POST", "/rest/system/config", R"({"app_doc":"x"})"), "403 0");

    // An "admins" row's pw_pass is its own password: under the policy
    // "medium" a weak one is refused and the stored one stays; the reading
    // tells whether the stored one passes the policy ("high" refuses it).
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    EXPECT_EQ(as("super", "POST", "/rest/system/config", R"({"password_policy":"medium"})"), "{}");
    struct {
        const char* password;
        const char* answer;
    } const strengths[] = {{"1357924680", R"({"error":"weak_password","name":"pw_pass"})"}, {"135792468024", "{}"}};
    for (const auto& s : strengths) {
        EXPECT_EQ(as("ops", "POST", "/rest/system/config", std::string(R"({"pw_pass":")") + s.password + "\"}"),
                  s.answer);
        EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=PW_PASS"), "true") << s.password;
    }
    EXPECT_EQ(log_in("ops-weak", "ops", "1357924680").size(), 2u) << "the refused one logs nobody in";
    EXPECT_EQ(as("super", "POST", "/rest/system/config", R"({"password_policy":"high"})"), "{}");
    EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=PW_PASS"), "false");
    EXPECT_EQ(as("super", "POST", "/rest/system/config", R"({"password_policy":""})"), "{}");
    EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=pw_pass"), "true");
    EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=pw_user"), "\"ops\"");

    // The same row by Basic credentials changes only itself: the settings'
    // administrator keeps its name and password.
    std::string super_user = as("super", "GET", "/rest/system/config?name=pw_user");
    EXPECT_EQ(basic("ops:135792468024", "POST", "/rest/system/config", R"({"pw_user":"ops2","pw_pass":"ops-pw3"})"),
              "{}");
    EXPECT_EQ(as("super", "GET", "/rest/system/config?name=pw_user"), super_user);
    EXPECT_TRUE(holds(admins_list(), R"({"name":"ops2",)"));
    EXPECT_EQ(log_in("ops-again", "ops2", "ops-pw3").size(), 22u);
    EXPECT_EQ(log_in_super("super-again").size(), 22u);
    EXPECT_EQ(log().find("Administrator password changed"), std::string::npos);

    // A script's Basic credentials of the super administrator pass request
    // after request (kept a while after the first); the new password below
    // stops the old one at once.
    const std::string old_credentials = super_credentials();
    auto basic_status = [&](const std::string& credentials) {
        return run_command(curl("basic-status") + "-u '" + credentials + "' -o /dev/null -w '%{http_code}' " +
                           url("/rest/system/administrators"));
    };
    EXPECT_EQ(basic_status(old_credentials), "200");
    EXPECT_EQ(basic_status(old_credentials), "200");

    // The super administrator's own password: stored as a salted hash of
    // its digest, the change logged with the login's address, the password
    // in no log, and the first password's file, which no longer holds it,
    // removed.
    ASSERT_EQ(access((server.dir + "/admin_password.txt").c_str(), F_OK), 0);
    EXPECT_EQ(as("super", "POST", "/rest/system/config", R"({"pw_pass":"Super-New-Pw-77"})"), "{}");
    EXPECT_NE(access((server.dir + "/admin_password.txt").c_str(), F_OK), 0) << "the first password's file stayed";
    EXPECT_TRUE(holds(log(), "The administrator's password changed: removed admin_password.txt"));
    std::string name = super_user.substr(1, super_user.size() - 2);
    EXPECT_EQ(basic_status(old_credentials), "403");
    EXPECT_EQ(basic_status(name + ":Super-New-Pw-77"), "200");
    EXPECT_EQ(log_in("super-new", name, "Super-New-Pw-77").size(), 22u);
    EXPECT_TRUE(holds(log(), "Administrator password changed from 127.0.0.1"));
    EXPECT_TRUE(is_super_password_of(setting("pw_pass"), "Super-New-Pw-77")) << setting("pw_pass");
    EXPECT_EQ(log().find("Super-New-Pw-77"), std::string::npos);
    EXPECT_EQ(log().find("135792468024"), std::string::npos);

    // Failover: interval "0" clears the check.
    EXPECT_EQ(as("super", "PUT", "/rest/system/failover", R"({"interval":"0","failures":"3"})"), "true");
    EXPECT_TRUE(holds(as("super", "GET", "/rest/system/failover"), R"("interval":0)"));
}

// One-time login tokens over HTTPS.
TEST_F(system_administration, one_time_login_tokens) {
    std::string credentials = super_credentials();
    auto make = [&](const std::string& who, const std::string& members) {
        return basic(who, "POST", "/rest/system/session", "{\"name\":\"3rd\"" + members + "}");
    };
    auto use = [&](const std::string& jar, const std::string& token) {
        return run_command(curl(jar) + "-D " + server.dir + "/" + jar + ".headers -H 'Content-Type: application/json' "
                           "-d '{\"name\":\"session\",\"value\":\"" + token + "\"}' " + url("/rest/system/session"));
    };
    auto headers = [&](const std::string& jar) { return case_file_text(server.dir + "/" + jar + ".headers"); };

    std::string token = make(credentials, R"(,"domain":"pbx.example","username":"40")");
    ASSERT_EQ(token.size(), 22u) << token;
    token = token.substr(1, 20);
    EXPECT_TRUE(holds(as("super", "GET", "/rest/system/stats?type=memory"), "\"authorized_tokens\":1"));
    EXPECT_EQ(use("user40", token), "true");
    EXPECT_TRUE(holds(headers("user40"), "session="));
    EXPECT_TRUE(holds(as("user40", "GET", "/rest/system/session"), R"("type":"user")"));
    EXPECT_EQ(use("user40-again", token), "false");
    EXPECT_EQ(headers("user40-again").find("session="), std::string::npos);

    std::string domain_token = make(credentials, R"(,"domain":"pbx.example")");
    ASSERT_EQ(domain_token.size(), 22u) << domain_token;
    EXPECT_EQ(use("domain", domain_token.substr(1, 20)), "true");
    EXPECT_TRUE(holds(as("domain", "GET", "/rest/system/session"), R"("type":"domain")"));

    std::string ops_token = make("ops:ops-pw", R"(,"admin":true)");
    ASSERT_EQ(ops_token.size(), 22u) << ops_token;
    EXPECT_EQ(use("ops", ops_token.substr(1, 20)), "true");
    EXPECT_TRUE(holds(as("ops", "GET", "/rest/system/session"), R"("superadmin":false)"));
    std::string super_token = make(credentials, R"(,"admin":true)");
    EXPECT_EQ(use("super-token", super_token.substr(1, 20)), "true");
    EXPECT_TRUE(holds(as("super-token", "GET", "/rest/system/session"), R"("superadmin":true)"));

    EXPECT_EQ(run_command(curl("basic") + "-u '" + credentials + "' -o /dev/null -w '%{http_code}' -d "
                          "'{\"name\":\"3rd\",\"domain\":\"pbx.example\",\"username\":\"99\"}' " +
                          url("/rest/system/session")),
              "404");
    EXPECT_EQ(make("chief@pbx.example:chief-pw", R"(,"domain":"pbx.example")"), "false");
}

// Certificates made by openssl: upload, list, serve, replace, refuse,
// install as the default, delete, and what others may fetch.
TEST_F(system_administration, certificates) {
    auto openssl = [&](const std::string& arguments) {
        return run_command("cd " + server.dir + " && openssl " + arguments + " 2>&1");
    };
    openssl("req -x509 -newkey rsa:2048 -nodes -keyout a.key -out a.pem -subj /CN=sip.pbx.example -days 30");
    openssl("req -x509 -newkey rsa:2048 -nodes -keyout b.key -out b.pem -subj /CN=sip.pbx.example -days 30");
    openssl("req -x509 -newkey rsa:2048 -nodes -keyout c.key -out c.pem -subj /O=Nameless -days 30");
    auto file = [&](const std::string& name) { return case_file_text(server.dir + "/" + name); };
    auto json_text = [](const std::string& text) {
        std::string out;
        for (char ch : text) {
            if (ch == '\n')
                out += "\\n";
            else
                out += ch;
        }
        return out;
    };
    auto upload = [&](const std::string& type, const std::string& cert, const std::string& key) {
        return run_command(curl("super") + "-o /dev/null -w '%{http_code}' --data-binary '{\"type\":\"" + type +
                           "\",\"public\":\"" + json_text(file(cert)) + "\",\"private\":\"" + json_text(file(key)) +
                           "\",\"url\":\"https://acme.example/a\"}' " + url("/rest/system/certs"));
    };
    auto ids = [&](const std::string& type) {
        std::vector<int> out;
        json_value list = parsed(as("super", "GET", "/rest/system/certs"));
        if (list.type() != json_type::array) return out;
        for (const json_value& item : list.items())
            if (item.get_string(str("type")) == str(type.c_str())) out.push_back(item.get_int(str("id")));
        return out;
    };
    // The subject of the certificate that s_client is served.
    auto served_subject = [&] {
        return run_command("echo | timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(https_port) +
                           " -servername nothing.example 2>/dev/null | openssl x509 -noout -subject 2>&1");
    };

    ASSERT_EQ(upload("domain", "a.pem", "a.key"), "200");
    std::vector<int> domain_rows = ids("domain");
    ASSERT_EQ(domain_rows.size(), 1u);
    int first = domain_rows[0];
    std::string got = as("super", "GET", "/rest/system/certs?id=" + std::to_string(first));
    EXPECT_EQ(got, file("a.pem"));
    EXPECT_TRUE(holds(run_command(curl("super") + "-D - -o /dev/null " +
                                  url("/rest/system/certs?id=" + std::to_string(first))),
                      "application/x-x509-ca-cert"));
    std::string by_type = as("super", "GET", "/rest/system/certs?type=domain");
    EXPECT_TRUE(holds(by_type, "\"subject\":\"sip.pbx.example\",\"url\":\"https://acme.example/a\",\"until\":"));
    size_t until = by_type.find("\"until\":");
    ASSERT_NE(until, std::string::npos);
    // Thirty days from now, in seconds since 1970.
    int64_t end = std::stoll("0" + by_type.substr(until + 8, by_type.find('}', until) - until - 8));
    int64_t now = static_cast<int64_t>(time(nullptr));
    EXPECT_GT(end, now + 29 * 86400) << by_type;
    EXPECT_LT(end, now + 31 * 86400) << by_type;
    EXPECT_EQ(by_type.find("PRIVATE"), std::string::npos);
    EXPECT_EQ(as("super", "GET", "/rest/system/certs").find("PRIVATE"), std::string::npos);

    // Same subject and type: the same row; another type: a second one.
    ASSERT_EQ(upload("domain", "b.pem", "b.key"), "200");
    EXPECT_EQ(ids("domain"), std::vector<int>{first});
    EXPECT_EQ(as("super", "GET", "/rest/system/certs?id=" + std::to_string(first)), file("b.pem"));
    ASSERT_EQ(upload("ss-default", "b.pem", "b.key"), "200");
    ASSERT_EQ(ids("ss-default").size(), 1u);
    // Refused: a key that does not match, a subject without CN or OU.
    EXPECT_EQ(upload("domain", "a.pem", "b.key"), "404");
    EXPECT_EQ(upload("domain", "c.pem", "c.key"), "404");

    // Without credentials: the published signing certificate only.
    EXPECT_EQ(as("nobody", "GET", "/rest/system/certs?id=" + std::to_string(ids("ss-default")[0])), file("b.pem"));
    EXPECT_EQ(status("nobody", "GET", "/rest/system/certs?id=" + std::to_string(first)), "403 0");
    EXPECT_EQ(status("nobody", "GET", "/rest/system/certs"), "403 0");

    // The scheme and port of links to an address: HTTPS on this server's
    // port for a name with a certificate, before any listing.
    EXPECT_EQ(as("super", "GET", "/rest/system/certs?adr=sip.pbx.example&type=domain"),
              "{\"scheme\":\"https\",\"port\":\"" + std::to_string(https_port) + "\"}");
    EXPECT_TRUE(holds(as("super", "GET", "/rest/system/certs?adr=other.example"), "{\"scheme\":\"http\","));

    // Renewal hands the names to the ordering script and answers true;
    // while "acme_url" is empty nothing is ordered.
    EXPECT_EQ(run_command(curl("super") + "-w ' %{http_code}' -d '{\"type\":\"renew\",\"name\":\"a\"}' " +
                          url("/rest/system/certs")),
              "true 200");

    // The default certificate, installed and deleted again.
    std::string builtin = served_subject();
    ASSERT_TRUE(holds(builtin, "subject=")) << builtin;
    ASSERT_EQ(upload("default", "a.pem", "a.key"), "200");
    EXPECT_TRUE(holds(served_subject(), "CN = sip.pbx.example"));
    // The server now proves itself with the uploaded certificates: "b" for
    // its name, "a" for any other.
    std::string port = std::to_string(https_port);
    run_command("cat " + server.dir + "/a.pem " + server.dir + "/b.pem > " + server.dir + "/ab.pem");
    auto as_uploaded = [&](const std::string& method, const std::string& path) {
        return run_command("timeout 60 curl -s --cacert " + server.dir + "/ab.pem --resolve sip.pbx.example:" + port +
                           ":127.0.0.1 -u '" + super_credentials() + "' -X " + method + " 'https://sip.pbx.example:" +
                           port + path + "'");
    };
    int uploaded = 0;
    json_value listed = parsed(as_uploaded("GET", "/rest/system/certs?type=default"));
    ASSERT_EQ(listed.type(), json_type::array) << as_uploaded("GET", "/rest/system/certs?type=default");
    for (const json_value& item : listed.items())
        if (item.get_string(str("subject")) == "sip.pbx.example") uploaded = item.get_int(str("id"));
    ASSERT_NE(uploaded, 0) << as_uploaded("GET", "/rest/system/certs?type=default");
    EXPECT_EQ(as_uploaded("DELETE", "/rest/system/certs?id=" + std::to_string(uploaded)), "\"ok\"");
    EXPECT_EQ(served_subject(), builtin);
    EXPECT_EQ(status("super", "DELETE", "/rest/system/certs?id=" + std::to_string(uploaded)), "404 0");
}
