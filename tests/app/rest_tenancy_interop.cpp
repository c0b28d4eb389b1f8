// Tenants stay apart on every REST path of the server program, over HTTPS
// with curl: extension 40 and the domain administrator "boss" of
// "other.example" log in and walk every row of the route tables outside
// the system scope against "pbx.example" (its domain, its accounts by name,
// their addresses), with GET and with PUT: each answers 403 with an empty
// body, whatever the row's handler would have answered.  Their own domain
// still answers them, and "self" under the other domain's path is refused
// instead of naming the session's account there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rest/route_tables.h"
#include "../run_command.h"
#include "accounts/domain_creation.h"
#include "call_server.h"
#include "crypto/digest.h"

namespace {

std::string md5_text(const std::string& text) {
    return std::string(md5_hex(str(text.data(), static_cast<int>(text.size()))).view());
}

// The call objects of the route tables in "pbx.example", each domain's
// emergency number, and "other.example" with its extension 40 (web
// password "web-o40") and its administrator "boss" ("boss-pw").
void tenancy_rows(int32_t domain, int32_t, int32_t) {
    const std::pair<const char*, const char*> objects[] = {{"60", "attendants"},  {"70", "ivrnodes"}, {"71", "hoots"},
                                                           {"72", "conferences"}, {"73", "acds"},     {"74", "hunts"}};
    for (const auto& [name, kind] : objects) {
        int32_t row = 0;
        kind_account(domain, name, kind, row);
    }
    memory_table(table_id::domains).set(domain, str("e911"), str("911-pbx"), db_write::notify);
    create_domain({str("other.example")});
    int32_t other = find_domain_exact(str("other.example"));
    memory_table(table_id::domains).set(other, str("e911"), str("112-other"), db_write::notify);
    int32_t o40 = real_call_extension(other, "40", "secret-o40");
    set_extension_column(o40, "web_pass", "web-o40");
    db_table& admins = memory_table(table_id::admins);
    int32_t boss = admins.new_row(false);
    for (const auto& [column, value] :
         {std::pair<const char*, str>{"name", str("boss")}, {"domain", str(other, 0)}, {"password", str("boss-pw")}})
        admins.set(boss, str(column), value, db_write::notify);
}

class rest_tenancy : public testing::Test {
protected:
    void SetUp() override {
        https_port = claimed_loopback_port();
        ASSERT_NE(https_port, 0) << "no free local port for the web server";
        ASSERT_TRUE(server.start("rest_tenancy", real_call_server_port(0), tenancy_rows,
                                 "<ip_https_port>" + std::to_string(https_port) + "</ip_https_port>"))
            << case_file_text(server.dir + "/server.log");
        ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port))
            << case_file_text(server.dir + "/server.log");
    }
    // curl over verified HTTPS with the cookie jar of `who`.
    std::string curl(const std::string& who) const {
        std::string port = std::to_string(https_port);
        return "timeout 120 curl -s --cacert " + server.dir + "/root_ca.pem --resolve localhost:" + port +
               ":127.0.0.1 -b " + server.dir + "/" + who + ".jar -c " + server.dir + "/" + who + ".jar ";
    }
    std::string url(const std::string& path) const {
        return "'https://localhost:" + std::to_string(https_port) + path + "'";
    }
    // Logs `who` in with the name and the password; the answer's body.
    std::string log_in(const std::string& who, const std::string& name, const std::string& password) const {
        return run_command(curl(who) + "-H 'Content-Type: application/json' -d '{\"name\":\"auth\",\"value\":\"" +
                           name + " " + md5_text(password) + "\"}' " + url("/rest/system/session"));
    }
    // One line "STATUS BYTES PATH" per path, in one connection.
    std::vector<std::string> statuses(const std::string& who, const std::string& method,
                                      const std::vector<std::string>& paths) const {
        std::string command = curl(who) + "-X " + method + (method == "GET" ? "" : " -d '{}'") +
                              " -w '%{http_code} %{size_download} %{url_effective}\\n'";
        for (const std::string& path : paths) command += " -o /dev/null " + url(path);
        std::vector<std::string> lines;
        std::string out = run_command(command);
        for (size_t at = 0, end; at < out.size(); at = end + 1) {
            end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            lines.push_back(out.substr(at, end - at));
        }
        return lines;
    }

    call_server server;
    int https_port = 0;
};

}  // namespace

TEST_F(rest_tenancy, a_user_and_a_domain_administrator_reach_nothing_of_another_domain) {
    if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    ASSERT_EQ(log_in("user", "40@other.example", "web-o40").size(), 22u) << "the user's session id";
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u) << "the administrator's session id";

    std::vector<std::string> paths;
    for (const route_table& t : route_tables) {
        if (std::string(t.path).rfind("/rest/system/", 0) == 0) continue;
        for (const auto& [word, handler] : t.rows) {
            std::string path = t.path;
            path.replace(path.find("%w"), 2, word);
            paths.push_back(path);
        }
    }
    ASSERT_GE(paths.size(), 120u);
    for (const char* who : {"user", "boss"}) {
        for (const char* method : {"GET", "PUT"}) {
            std::vector<std::string> lines = statuses(who, method, paths);
            ASSERT_EQ(lines.size(), paths.size()) << who << " " << method;
            for (size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(lines[i].substr(0, 6), "403 0 ") << who << " " << method << " " << lines[i];
        }
    }

    // The user's own domain answers it; "self" under the other path does not.
    std::string own =
        run_command(curl("user") + url("/rest/domain/other.example/account/self/user_settings?name=emergency_numbers"));
    EXPECT_NE(own.find("112-other"), std::string::npos) << own;
    std::vector<std::string> self =
        statuses("user", "GET", {"/rest/domain/pbx.example/account/self/user_settings?name=emergency_numbers"});
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self[0].substr(0, 6), "403 0 ") << self[0];
    std::string users = run_command(curl("boss") + url("/rest/domain/other.example/users"));
    EXPECT_NE(users.find("\"40\""), std::string::npos) << users;
}
