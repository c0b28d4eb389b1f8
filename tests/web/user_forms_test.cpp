// The user's own forms and the maintenance buttons through the form
// table on the account world: log levels, call ports, the reboot through
// the host seam, the emergency location, the agent group shown, voicemail
// and outbound entries, clearing calls and check-syncs of others' objects.
#include "web/classic/user_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_change_services.h"
#include "accounts/account_setting_store.h"
#include "core/file.h"
#include "core/log.h"
#include "db/disk_table.h"
#include "form_world.h"
#include "system/host_control.h"

namespace {

std::vector<std::string>& host_calls() {
    static std::vector<std::string> calls;
    return calls;
}

class user_forms_test : public form_world {
protected:
    void SetUp() override {
        form_world::SetUp();
        web_page("usr_index.htm", "<html>user page</html>");
        host_calls().clear();
        host_actions_to_install().wait_seconds = [](int32_t s) { host_calls().push_back("wait " + std::to_string(s)); };
        host_actions_to_install().reboot = [] {
            host_calls().push_back("reboot");
            return false;
        };
    }
    void TearDown() override {
        host_actions_to_install() = host_actions();
        account_change_services_to_install() = account_change_services();
        form_world::TearDown();
    }
    void as(int32_t level) { bind_session(level); }
    void post(std::initializer_list<std::pair<const char*, std::string>> pairs) { post_params("usr_index.htm", pairs); }
    std::string property(const char* name) { return std::string(c->get_session().properties[str(name)].view()); }
    static std::string domain_cell(int32_t d, const char* column) {
        return std::string(memory_table(table_id::domains).get(d, str(column)).view());
    }
};

}  // namespace

// Log levels: the form's words in name order, without a leading blank;
// other fields are not stored; a user changes nothing.
TEST_F(user_forms_test, log_levels_of_the_domain) {
    as(session_level_domain_admin);
    post({{"domain_log_level", "1"}, {"sip", "7"}, {"general", "3"}, {"colour", "red"}, {"email_x", "2"}});
    EXPECT_EQ(domain_cell(domain, "log_level"), "general=3 sip=7");
    EXPECT_EQ(effective_log_level(log_category::sip, domain), 7);
    post({{"domain_log_level", "1"}, {"colour", "red"}});
    EXPECT_EQ(domain_cell(domain, "log_level"), "");
    memory_table(table_id::domains).set(domain, str("log_level"), str("general=3"), db_write::none);
    as(session_level_user);
    post({{"domain_log_level", "1"}, {"sip", "9"}});
    EXPECT_EQ(domain_cell(domain, "log_level"), "general=3");
}

// Call ports: an empty or non-numeric port releases nothing; a port is
// logged.  Users reach neither the call port nor the reboot.
TEST_F(user_forms_test, call_ports_and_the_reboot) {
    log_capture log(log_category::general, 1);
    as(session_level_super_admin);
    post({{"clear_callport", "1"}, {"port", ""}});
    post({{"clear_callport", "1"}, {"port", "x"}});
    EXPECT_EQ(log.text().find("Web interface triggered clearing of call port"), std::string::npos) << log.text();
    post({{"clear_callport", "1"}, {"port", "3"}});
    EXPECT_NE(log.text().find("Web interface triggered clearing of call port 3"), std::string::npos) << log.text();
    as(session_level_user);
    post({{"restart", "1"}});
    EXPECT_TRUE(host_calls().empty());
    // A failing reboot: the reason stays for the next start, the process
    // goes on after the pause.
    as(session_level_super_admin);
    post({{"restart.x", "5"}, {"restart.y", "9"}});
    EXPECT_EQ(host_calls(), (std::vector<std::string>{"wait 10", "reboot"}));
    EXPECT_NE(log.text().find("The PBX will be rebooted in 10 seconds...\nWriting all the unsaved data to the disk....\n"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Reboot failed"), std::string::npos);
    const std::string reason(read_file(str("reboot.txt"), true).view());
    EXPECT_NE(reason.find("\"reason\":\"reboot\""), std::string::npos) << reason;
}

// The location: none without a user (logged), none for 0; the agent group
// only from the user's own list.
TEST_F(user_forms_test, location_and_agent_group) {
    log_capture log(log_category::webserver, 3);
    as(session_level_super_admin);
    post({{"setloc", "1"}, {"location", "5"}});
    EXPECT_NE(log.text().find("locations: A user id must be set in the session"), std::string::npos);
    as(session_level_user);
    post({{"setloc", "1"}, {"location", "0"}});
    EXPECT_EQ(memory_table(table_id::users).get(a40, str("location")), "");
    post({{"setloc", "1"}, {"location", "5"}});
    EXPECT_EQ(memory_table(table_id::users).get(a40, str("location")), "5");
    EXPECT_EQ(property("location"), "5");
    const int32_t group = create_user(domain, 0, {str("70")}, str("acds"), true, false).to_int();
    set_account_settings(a40, str("showacd"), str("71 70"));
    post({{"sq", "71"}});
    EXPECT_EQ(property("queue"), "");
    post({{"sq", "70"}});
    EXPECT_EQ(property("queue"), std::to_string(group));
}

// Others' objects: a message, a registration's check-sync, a call of
// another domain (no log line), an outbound entry for another domain's
// account.
TEST_F(user_forms_test, objects_of_others_are_left_alone) {
    log_capture log(log_category::webserver, 6);
    as(session_level_user);
    const int32_t theirs = row(table_id::messages, {{"user", std::to_string(a41)}});
    post({{"msgdel", std::to_string(theirs)}});
    EXPECT_TRUE(memory_table(table_id::messages).exists(theirs));

    static std::vector<std::string> synced;
    synced.clear();
    account_change_services_to_install().js_check_sync = [](const str& agent, bool) {
        synced.emplace_back(agent.view());
        return str("check-sync");
    };
    const int32_t reg = row(table_id::registrations, {{"tuser", std::to_string(a41)}, {"user_agent", "phone41"}});
    post({{"checksync", std::to_string(reg)}});
    EXPECT_TRUE(synced.empty());
    const int32_t own = row(table_id::registrations, {{"tuser", std::to_string(a40)}, {"user_agent", "phone40"}});
    post({{"checksync", std::to_string(own)}});
    EXPECT_EQ(synced, (std::vector<std::string>{"phone40"}));

    const int32_t call = row(table_id::cobjs, {{"domain", std::to_string(other)}, {"type", "extension"}});
    as(session_level_domain_admin);
    post({{"delete_call", std::to_string(call)}});
    EXPECT_TRUE(memory_table(table_id::cobjs).exists(call));
    EXPECT_EQ(log.text().find("Request to delete call"), std::string::npos);

    post({{"addob", "1"}, {"user", std::to_string(o40)}, {"number", "100"}});
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    EXPECT_TRUE(outbounds.select(str("user"), str(o40, 0)).empty());
    disk_row(table_id::outbounds, {{"user", std::to_string(a41)}, {"number", "200"}});
    post({{"addob", "1"}, {"user", std::to_string(a41)}, {"number", "100 200 300"}});
    EXPECT_EQ(outbounds.select(str("user"), str(a41, 0)).size(), 3u);
    EXPECT_NE(log.text().find("The number 200 already exists under outbound table for"), std::string::npos)
        << log.text();
}
