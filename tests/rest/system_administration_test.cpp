// What the administration resources do beyond their answers: the
// profiling values that the settings resource sets, the super
// administrator's password change in the log and the host's syslog (read
// back through syslog's copy on standard error) and an "admins" row that
// changes only its own password, and the names that a certificate renewal
// hands to the certificate-ordering script, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/file.h"
#include "crypto/digest.h"
#include "login_fixture.h"
#include "tests/log_capture.h"
#include "tests/super_password_form.h"
#include "rest/rest_services.h"
#include "rest/system_certs.h"
#include "rest/system_config.h"
#include "system/location_scope.h"

namespace {
std::vector<std::string>& renewed() {
    static std::vector<std::string> names;
    return names;
}

class system_administration_test : public login_world {
protected:
    void SetUp() override {
        login_world::SetUp();
        basic("admin:admin-pw");
        renewed().clear();
    }
    void TearDown() override {
        rest_services_to_install() = rest_services();
        location_memory_threshold = 0;
        location_time_threshold = 0;
        location_log_switch = false;
        login_world::TearDown();
    }
    std::string config(const std::string& body) {
        sent().clear();
        rest_system_config(*c, str("POST"), str(body.c_str()), str());
        return body_of(sent());
    }
    std::string certs(const std::string& body) {
        sent().clear();
        rest_system_certs(*c, str("POST"), str(body.c_str()), str());
        return sent().substr(0, sent().find("\r\n")) + " " + body_of(sent());
    }
};
}  // namespace

TEST_F(system_administration_test, profiling_values) {
    EXPECT_EQ(config(R"({"memory_threshold":"64","time_threshold":"250","write_location":"true"})"), "{}");
    EXPECT_EQ(location_memory_threshold.load(), 65536);
    EXPECT_EQ(location_time_threshold.load(), 250);
    EXPECT_TRUE(location_log_switch.load());
    EXPECT_EQ(config(R"({"write_location":"TRUE","Memory_Threshold":"1"})"), "{}");
    EXPECT_FALSE(location_log_switch.load());
    EXPECT_EQ(location_memory_threshold.load(), 65536) << "the names are exact";
}

// The settings' administrator's new password is stored as its digest; its
// change is logged and sent to syslog with the login's address, never the
// password.  An "admins" row's session changes only that row.
TEST_F(system_administration_test, password_changes) {
    c->request = str("POST /rest HTTP/1.1\r\nHost: pbx.example\r\n");
    bind_session(session_level_super_admin, 0, 0);
    c->get_session().properties[str("ipadr")] = str("192.0.2.7");
    log_capture log(log_category::app, 0);
    openlog("calvorn-test", LOG_PERROR, LOG_DAEMON);
    int saved = dup(2);
    int captured = open("syslog.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(captured, 2);
    std::string answer = config(R"({"pw_pass":"Fresh-Pw-81"})");
    dup2(saved, 2);
    close(saved);
    close(captured);
    closelog();
    EXPECT_EQ(answer, "{}");
    EXPECT_TRUE(is_super_password_of(text_of(ctrl_read_registry(setting_pw_pass)), "Fresh-Pw-81"));
    std::string syslogged = text_of(read_file(str("syslog.txt"), true));
    EXPECT_NE(syslogged.find("Administrator password changed from 192.0.2.7"), std::string::npos) << syslogged;
    EXPECT_NE(log.text().find("Administrator password changed from 192.0.2.7"), std::string::npos) << log.text();
    EXPECT_EQ(syslogged.find("Fresh-Pw-81"), std::string::npos);
    EXPECT_EQ(log.text().find("Fresh-Pw-81"), std::string::npos);

    db_table& admins = memory_table(table_id::admins);
    int32_t sys = admins.find(str("name"), str("sys"));
    bind_session(session_level_system_admin, 0, 0);
    c->get_session().admin_id = sys;
    clear_log();
    EXPECT_EQ(config(R"({"pw_pass":"Own-Pw-93","pw_user":"sys2"})"), "{}");
    EXPECT_EQ(text_of(admins.get(sys, str("password"))), "Own-Pw-93");
    EXPECT_EQ(text_of(admins.get(sys, str("name"))), "sys2");
    EXPECT_TRUE(is_super_password_of(text_of(ctrl_read_registry(setting_pw_pass)), "Fresh-Pw-81"));
    EXPECT_EQ(text_of(ctrl_read_registry(setting_pw_user)), "admin");
    EXPECT_EQ(log.text().find("Administrator password changed"), std::string::npos);
}

TEST_F(system_administration_test, renewal_hands_the_names_to_the_script_in_order) {
    int32_t row = memory_table(table_id::certificates).new_row(false);
    memory_table(table_id::certificates).set(row, str("subject"), str("row.example"), db_write::none);
    std::string id = std::to_string(row);
    EXPECT_EQ(certs(R"({"type":"renew","id":)" + id + "}"), "HTTP/1.1 501 Not Implemented ");
    rest_services_to_install().js_acme_renew = [](const str& name) { renewed().push_back(text_of(name)); };
    EXPECT_EQ(certs(R"({"type":"renew","id":)" + id + R"(,"name":"one.example","names":["two.example","three.example"]})"),
              "HTTP/1.1 200 Ok true");
    EXPECT_EQ(renewed(), (std::vector<std::string>{"row.example", "one.example", "two.example", "three.example"}));
    renewed().clear();
    EXPECT_EQ(certs(R"({"type":"renew","id":")" + id + R"("})"), "HTTP/1.1 200 Ok true");
    EXPECT_TRUE(renewed().empty()) << "an id given as a string is ignored";
}
