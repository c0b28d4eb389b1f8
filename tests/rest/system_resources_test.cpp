// The system resources on the world of rest_fixture.h, called directly:
// the log listings' fields and times, which log a DELETE empties, the
// script resource's answers with a test engine, the access list's automatic
// entries and addresses that are no address, the software update's refused
// URL, the ring tones without a language, and a user in no agent group.
#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "core/log.h"
#include "provisioning/description_translations.h"
#include "provisioning/ringtones.h"
#include "rest/access_list.h"
#include "rest/log_views.h"
#include "rest/rest_services.h"
#include "rest/ringtone_lists.h"
#include "rest/system_actions.h"
#include "rest/user_agent_groups.h"
#include "rest_fixture.h"
#include "system/software_update.h"

namespace {

class system_resources : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        logging_active = true;
        set_log_length(-1);
        clear_log();
        set_log_level(log_category::webserver, str("4"));
        bind_session(session_level_system_admin, 0, 0);
    }
    void TearDown() override {
        hand_wall_ms = 0;
        logging_active = false;
        rest_services_to_install() = rest_services();
        description_translation_services_to_install() = description_translation_services();
        reset_ringtones_for_test();
        reset_software_update_for_test();
        rest_world::TearDown();
    }
    static std::string body_of(const std::string& answer) { return answer.substr(answer.find(' ', 4) + 1); }
};

// Each entry with its level, domain (global list only), time with three
// decimals, category and texts; DELETE empties only the log it names.
TEST_F(system_resources, logs_list_their_entries_and_empty_alone) {
    set_domain_log_level(domain, log_category::webserver, str("4"));
    set_domain_log_length(domain, 100);
    hand_wall_ms = 1700000000007;
    log_domain_message(log_category::webserver, 4, domain, "in the domain");
    hand_wall_ms = 1700000000250;
    log_add_message_global(log_category::app, 2, 0, str("global \"line\""), str("detail"));
    const std::string domain_entry =
        "{\"level\":4,\"ts\":1700000000.007,\"group\":\"WEBSERVER\",\"msg\":\"in the domain\",\"att\":\"\"}";
    rest_system_log(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(),
              "200 application/json [{\"level\":4,\"domain\":\"pbx.example\",\"ts\":1700000000.007,\"group\":"
              "\"WEBSERVER\",\"msg\":\"in the domain\",\"att\":\"\"},{\"level\":2,\"domain\":\"\",\"ts\":"
              "1700000000.250,\"group\":\"APP\",\"msg\":\"global \\\"line\\\"\",\"att\":\"detail\"}]");
    rest_domain_log(*c, domain, str("GET"), str());
    EXPECT_EQ(queued_answer(), "200 application/json [" + domain_entry + "]");

    rest_domain_log(*c, domain, str("DELETE"), str());
    EXPECT_EQ(queued_answer(), "200 application/json {}");
    rest_domain_log(*c, domain, str("GET"), str());
    EXPECT_EQ(queued_answer(), "200 application/json []");
    rest_system_log(*c, str("GET"), str());
    EXPECT_NE(queued_answer().find("in the domain"), std::string::npos) << "the global log keeps it";
    rest_system_log(*c, str("DELETE"), str());
    EXPECT_EQ(queued_answer(), "200 application/json {}");
    rest_system_log(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(), "200 application/json []");

    rest_system_log(*c, str("POST"), str());
    EXPECT_EQ(queued_answer().substr(0, 4), "404 ");
    rest_domain_log(*c, domain, str("PUT"), str());
    EXPECT_EQ(queued_answer().substr(0, 4), "404 ");
    rest_system_log(*c, str("GET"), str());
    std::string logged = queued_answer();
    EXPECT_NE(logged.find("\"msg\":\"REST: Unsupported call\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("\"msg\":\"REST: Unsupported call for domain admins\""), std::string::npos) << logged;

    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(route_answer("/rest/system/log", "GET"), "HTTP/1.1 403 Permission Denied");
    rest_domain_log(*c, domain, str("GET"), str());
    EXPECT_EQ(queued_answer().substr(0, 4), "200 ");
    rest_domain_log(*c, other, str("GET"), str());
    EXPECT_EQ(queued_answer().substr(0, 4), "403 ");
}

// The engine's verdict as the body, 200 either way; 501 without an engine;
// only the super administrator, and never without a password.
TEST_F(system_resources, script_answers_the_engine_verdict) {
    setting(setting_pw_pass, "0123456789abcdef0123456789abcdef");
    bind_session(session_level_super_admin, 0, 0);
    rest_system_script(*c, str("POST"), str("1 +"), str());
    EXPECT_EQ(queued_answer(), "501  ");
    static std::string ran;
    rest_services_to_install().js_run_rest_script = [](const str& script) {
        ran = std::string(script.view());
        return !(script == "1 +");
    };
    rest_system_script(*c, str("POST"), str("1 +"), str());
    EXPECT_EQ(queued_answer(), "200 text/plain false");
    rest_system_script(*c, str("POST"), str("console.log(1)"), str());
    EXPECT_EQ(queued_answer(), "200 text/plain true");
    EXPECT_EQ(ran, "console.log(1)");
    rest_system_script(*c, str("GET"), str(), str());
    EXPECT_EQ(queued_answer(), "404  ");

    ran.clear();
    bind_session(session_level_system_admin, 0, 0);
    rest_system_script(*c, str("POST"), str("x"), str());
    EXPECT_EQ(sent().substr(0, sent().find("\r\n")), "HTTP/1.1 403 Permission denied");
    sent().clear();
    bind_session(session_level_super_admin, 0, 0);
    setting(setting_pw_pass, "");
    rest_system_script(*c, str("POST"), str("x"), str());
    EXPECT_EQ(queued_answer(), "403  ");
    EXPECT_EQ(ran, "") << "a refused script never runs";
}

// An automatic entry goes only by the list its type names; a missing row
// id changes nothing; words that are no address, and lengths beyond the
// family's, add no row.
TEST_F(system_resources, access_list_removes_and_adds_only_what_it_names) {
    ip_adr phone = ip_adr::from_bytes(parse_ip_address(str("198.51.100.7")), 5060);
    ipfilter_add_address(phone, 48, true, ipfilter_transport::sip_udp, 0, str("phone"));
    auto listed = [] { return std::string(ipfilter_entries_json().view()).find("198.51.100.7") != std::string::npos; };
    for (const char* query : {"adr=198.51.100.7&port=5060&mask=48&type=sip",
                              "adr=198.51.100.7&port=5060&mask=48&type=tcp", "id=999", "id=-1"}) {
        rest_system_access(*c, str("DELETE"), str(), str(query));
        EXPECT_EQ(queued_answer(), "200 application/json true") << query;
        EXPECT_TRUE(listed()) << query;
    }
    rest_system_access(*c, str("DELETE"), str(), str("adr=198.51.100.7&port=5060&mask=48&type=udp"));
    EXPECT_EQ(queued_answer(), "200 application/json true");
    EXPECT_FALSE(listed());

    rest_system_access(*c, str("POST"), str("{\"ip\":\"pbx.example 2001:db8::1 192.0.2.9\",\"netmask\":\"-8\"}"),
                       str());
    EXPECT_EQ(queued_answer(), "200 application/json true");
    rest_system_access(*c, str("POST"),
                       str("{\"ip\":\"[2001:db8::1] 192.0.2.9\",\"netmask\":\"64\",\"type\":\"false\"}"), str());
    EXPECT_EQ(queued_answer(), "200 application/json true");
    db_table& rows = memory_table(table_id::accesslist);
    ASSERT_EQ(rows.size(), 1u);
    int32_t row = rows.first();
    EXPECT_EQ(text_of(rows.get(row, str("adr"))), "[2001:db8::1]");
    EXPECT_EQ(text_of(rows.get(row, str("mask"))), "64");
    EXPECT_EQ(text_of(rows.get(row, str("type"))), "false");
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("2001:db8::77")), 1), ipfilter_transport::http),
              ipfilter_verdict::black);
    rest_system_access(*c, str("DELETE"), str(), str(("id=" + std::to_string(row)).c_str()));
    EXPECT_EQ(queued_answer(), "200 application/json true");
    EXPECT_EQ(rows.size(), 0u);
    EXPECT_EQ(ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("2001:db8::77")), 1), ipfilter_transport::http),
              ipfilter_verdict::none);
    rest_system_access(*c, str("PATCH"), str(), str());
    EXPECT_EQ(queued_answer(), "404  ");
}

// A refused URL finishes at once without success; the flags are set before
// the update starts.
TEST_F(system_resources, software_update_of_a_plain_url_fails_at_once) {
    rest_system_swupdate(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(),
              "200 application/json {\"total\":0,\"done\":0,\"initiated\":false,\"finished\":false,\"success\":false}");
    rest_system_swupdate(*c, str("PUT"), str("{\"url\":\"http://updates.example/list.xml\"}"));
    EXPECT_EQ(queued_answer(), "200 application/json true");
    rest_system_swupdate(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(),
              "200 application/json {\"total\":0,\"done\":0,\"initiated\":true,\"finished\":true,\"success\":false}");
    rest_system_swupdate(*c, str("DELETE"), str());
    EXPECT_EQ(queued_answer(), "404  ");
}

// Without a language segment each tone shows its own name: the dictionary
// is not asked (it would read the empty language as its default).
TEST_F(system_resources, ringtones_without_a_language_show_their_names) {
    load_ringtones(str("<ringtones><tone name=\"bell\" file=\"bell.wav\"/></ringtones>"));
    description_translation_services_to_install().translate_text = [](const str&, const str&, const str& language) {
        return language.empty() ? str("asked without a language") : str("Glocke");
    };
    c->set_session(str());
    rest_system_ringtones(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(),
              "200 application/json [{\"index\":0,\"value\":\"bell\",\"text\":\"bell\","
              "\"intercom\":false,\"comment\":\"\",\"file\":\"bell.wav\"}]");
    rest_system_ringtones(*c, str("GET"), str("de"));
    EXPECT_NE(queued_answer().find("\"text\":\"Glocke\""), std::string::npos);
    rest_user_ringtones(*c, a40, str("GET"), str());
    EXPECT_EQ(queued_answer(), "403  ");
}

// An account that is agent of no group gets "[]".
TEST_F(system_resources, a_user_of_no_agent_group_has_an_empty_list) {
    rest_user_acd(*c, a41, str("GET"), str());
    EXPECT_EQ(queued_answer(), "200 application/json []");
}

}  // namespace
