// The system administrator's overviews, called as the dispatcher calls
// them on the world of rest_fixture.h: the domain summaries (the share of
// registered extensions and the bindings, the capture switch cleared when
// its time has passed, hidden domains), the address lookup's ports, and
// the list of every account.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "core/decimal.h"
#include "db/schema.h"
#include "rest/domain_overview.h"
#include "rest/system_accounts.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

class system_overview : public rest_world {
protected:
    void TearDown() override {
        for (int s : {setting_ip_http_port, setting_ip_https_port, setting_ip_tftp_port})
            ctrl_write_registry(s, str(), false);
        rest_world::TearDown();
    }
    std::string info() {
        rest_system_domaininfo(*c, str("GET"), str());
        return queued_answer();
    }
    std::string getip(const char* method, const char* address, const char* protocol) {
        rest_system_getip(*c, str(method), str(), str(address), str(protocol));
        return queued_answer();
    }
    static void bind(int32_t account) {
        db_table& r = memory_table(table_id::registrations);
        int32_t row = r.new_row(false);
        r.set(row, str("contact"), str("<sip:x@192.0.2.9>"), db_write::none);
        r.set(row, str("fuser"), decimal(account), db_write::silent);
    }
    // The object of the domain in the summary list.
    static std::string of(const std::string& list, int32_t d) {
        size_t at = list.find("{\"id\":" + std::to_string(d) + ",");
        return at == std::string::npos ? "" : list.substr(at, list.find('}', at) - at + 1);
    }
};

// Two of three extensions registered (one of them twice) make 67 and 3
// bindings; a domain whose only binding is no extension's reports -1; an
// expired capture switch is cleared; a hidden domain shows as hidden to a
// system administrator but not to the super administrator.
TEST_F(system_overview, domain_summaries) {
    int32_t a42 = extension(domain, "42");
    bind(a40);
    bind(a40);
    bind(a41);
    int32_t guest = create_user(other, 0, {str("88")}, str("hunts"), true, false).to_int();
    memory_table(table_id::users).delete_row(o40);
    bind(guest);
    memory_table(table_id::extensions).set(row_of(a42), str("pcap"), str("1000.000 60"), db_write::silent);
    memory_table(table_id::domains).set(other, str("visible"), str("false"), db_write::silent);

    bind_session(session_level_system_admin, 0, 0);
    std::string list = info();
    EXPECT_EQ(list.substr(0, 21), "200 application/json ");
    std::string pbx = of(list, domain), oth = of(list, other);
    EXPECT_NE(pbx.find("\"name\":\"pbx.example\""), std::string::npos) << pbx;
    EXPECT_NE(pbx.find("\"extensions\":3,"), std::string::npos) << pbx;
    EXPECT_NE(pbx.find("\"pcap\":false,\"registrations\":67,\"regs\":3}"), std::string::npos) << pbx;
    EXPECT_NE(oth.find("\"extensions\":0,\"accounts\":1,\"visible\":false,\"pcap\":false,\"registrations\":-1,"
                       "\"regs\":1}"),
              std::string::npos)
        << oth;
    EXPECT_EQ(memory_table(table_id::extensions).get(row_of(a42), str("pcap")), "");

    memory_table(table_id::extensions).set(row_of(a42), str("pcap"), str("true"), db_write::silent);
    bind_session(session_level_super_admin, 0, 0);
    list = info();
    EXPECT_NE(of(list, other).find("\"visible\":true"), std::string::npos) << list;
    EXPECT_NE(of(list, domain).find("\"pcap\":true"), std::string::npos) << list;

    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(route_answer("/rest/system/domaininfo", "GET"), "HTTP/1.1 403 Permission Denied");
}

// The port is the last whole number of the protocol's setting; the address
// comes from the routing table.
TEST_F(system_overview, address_lookup) {
    bind_session(session_level_system_admin, 0, 0);
    ctrl_write_registry(setting_ip_https_port, str("443 8443"), false);
    ctrl_write_registry(setting_ip_http_port, str("80 8080 x"), false);
    ctrl_write_registry(setting_ip_tftp_port, str(""), false);
    struct {
        const char* address;
        const char* protocol;
        const char* answer;
    } const cases[] = {
        {"127.0.0.1", "https", R"(200 application/json {"ip":"127.0.0.1","port":8443})"},
        {"127.0.0.1", "", R"(200 application/json {"ip":"127.0.0.1","port":8080})"},
        {"127.0.0.1", "tftp", R"(200 application/json {"ip":"127.0.0.1","port":0})"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.address) + " " + k.protocol);
        EXPECT_EQ(getip("GET", k.address, k.protocol), k.answer);
    }
    EXPECT_NE(getip("GET", "", "").find("\"port\":8080}"), std::string::npos);
    EXPECT_EQ(getip("POST", "", ""), "200 application/json {}");
    EXPECT_EQ(getip("DELETE", "", ""), "404  ");
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(route_answer("/rest/system/getip/127.0.0.1", "GET"), "HTTP/1.1 403 Permission Denied");
}

// Every account with its kind; other methods are logged and not served.
TEST_F(system_overview, account_list) {
    log_capture logs(log_category::webserver, 4);
    bind_session(session_level_system_admin, 0, 0);
    rest_system_users(*c, str("GET"), str());
    std::string list = queued_answer();
    EXPECT_NE(list.find("{\"id\":\"" + std::to_string(acd) + "\",\"name\":\"73\",\"displayname\":"), std::string::npos)
        << list;
    EXPECT_NE(list.find("\"usertype\":\"acds\",\"dom\":\"" + std::to_string(domain) + "\"}"), std::string::npos);
    EXPECT_NE(list.find("\"name\":\"40\",\"displayname\":"), std::string::npos);
    rest_system_users(*c, str("POST"), str());
    EXPECT_EQ(queued_answer(), "404  ");
    EXPECT_NE(logs.text().find("REST: Unsupported method for /rest/system/users."), std::string::npos);
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(route_answer("/rest/system/users", "GET"), "HTTP/1.1 403 Permission Denied");
    for (int account : memory_table(table_id::users).all_rows()) memory_table(table_id::users).delete_row(account);
    bind_session(session_level_system_admin, 0, 0);
    rest_system_users(*c, str("GET"), str());
    EXPECT_EQ(queued_answer(), "200 application/json []");
}

}  // namespace
