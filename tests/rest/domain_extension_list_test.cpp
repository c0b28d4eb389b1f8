// The extension table of a domain on the world of rest_fixture.h: the
// paging table (count, pages, bad sizes, one account, text order), one
// extension's object member by member, the weak-credential flags under a
// policy, and the refusals.
#include "rest/domain_extension_list.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "accounts/mac_account_index.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

class domain_extension_list : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        for (const char* name : {"2", "10", "100"}) extension(domain, name);
    }
    void TearDown() override {
        setting(setting_password_policy, "");
        scheduler_clock = CLOCK_MONOTONIC;
        rest_world::TearDown();
    }
    std::string request(const char* query, const char* method = "GET") {
        rest_domain_extensions(*c, domain, str(method), str(query));
        return queued_answer();
    }
    // The "name" members of a list answer, or the answer itself when it is
    // no list.
    std::string names(const char* query) {
        const std::string answer = request(query);
        if (answer.rfind("200 application/json [", 0) != 0) return answer;
        std::string out;
        const std::string member = "\"name\":\"";
        for (size_t at = answer.find(member); at != std::string::npos; at = answer.find(member, at)) {
            at += member.size();
            out += (out.empty() ? "" : " ") + answer.substr(at, answer.find('"', at) - at);
        }
        return "[" + out + "]";
    }
};

TEST_F(domain_extension_list, pages_count_and_single_accounts) {
    bind_session(session_level_domain_admin, 0, domain);
    memory_table(table_id::users).set(find_account(domain, str("2")), str("disabled"), str("true"), db_write::none);
    const std::pair<const char*, const char*> cases[] = {
        {"size=0", "200 application/json 5"},
        {"size=0&account=40", "200 application/json 5"},
        {"", "[10 100 2 40 41]"},
        {"page=2", "[]"},
        {"page=0&size=2", "[10 100]"},
        {"page=2&size=2", "[2 40]"},
        {"page=4&size=2", "[]"},
        {"size=x", "[]"},
        {"size=-1&page=2", "[10 100 2 40 41]"},
        {"account=40&page=3&size=0x", "[40]"},
        {"account=99", "[]"},
        {"account=2", "[]"},   // disabled: listed in pages, not found by name
        {"account=60", "[]"},  // the attendant is no extension
    };
    for (const auto& [query, answer] : cases) EXPECT_EQ(names(query), answer) << query;
}

TEST_F(domain_extension_list, an_extension_shows_its_names_state_and_weak_credentials) {
    use_hand_clock();
    bind_session(session_level_domain_admin, 0, domain);
    setting(setting_password_policy, "medium");
    const std::string id = std::to_string(a40), d = std::to_string(domain);
    for (const auto& [column, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"first_name", "Ada"}, {"display_name", "Ada L"}, {"tz", "Europe/Berlin"}, {"euse", "hotel"},
             {"checked_in", "true"}, {"access_level", "2"}, {"cfa", "41"}, {"lastcall", "x"}, {"vm_indicator", "1"},
             {"password", "1234"}, {"web_pass", "Xq7#mZ2$pL9!wR4&"}, {"mb_pin", ""}, {"position", "desk 3"}})
        set_ext(a40, column, value);
    set_ext(a40, "pnp_open", std::string(u64_to_hex(clock_ns() + 90ull * 1000000000ull).view()).c_str());
    memory_table(table_id::users).set(a40, str("department"), str("Sales"), db_write::none);
    const int32_t plan = row(table_id::dial_plan, {{"name", "Night"}, {"domain", d}});
    memory_table(table_id::users).set(a40, str("dial_plan"), str(plan, 0), db_write::none);
    row(table_id::cells, {{"user", id}, {"number", "+15550100"}});
    row(table_id::images, {{"domain", d}, {"user", id}, {"category", "picture"}, {"resolution", "150x150"}});
    const int32_t mac = row(table_id::macs, {{"adr", "0004f2000001"}, {"domain", d}, {"user", id}});
    update_mac_account_index(mac, str(), str(a40, 0));
    row(table_id::registrations, {{"domain", d}, {"fuser", id}, {"tuser", id}});
    row(table_id::registrations, {{"domain", d}, {"fuser", id}, {"tuser", id}, {"event", "dialog"}});
    EXPECT_EQ(request("account=40"),
              "200 application/json [{\"id\":" + id +
                  R"(,"name":"40","first_name":"Ada","display_name":"Ada L","mb_enable":"","name_use":"","fax":"",)"
                  R"("email_address":"","tz":"Europe/Berlin","pcap":"","alias":["40"],"cells":["+15550100"],)"
                  R"("macs":["0004f2000001"],"credit":"","acdani":"","ani":"","epid":"","dial_plan":")" +
                  std::to_string(plan) +
                  R"(","icon":true,"disabled":"","pnp":90,"position":"desk 3","department":"Sales","building":"",)"
                  R"("euse":"hotel","checkedin":"true","accesslevel":"2","dialplan":"Night","regs":1,"dnd":false,)"
                  R"("cfa":"41","last":"x","vm":"1","secure_sip_pass":false}])");
    // A weak PIN is flagged; without a policy nothing is.
    set_ext(a40, "mb_pin", "1111");
    EXPECT_NE(request("account=40").find(R"("secure_sip_pass":false,"secure_pin":false})"), std::string::npos);
    setting(setting_password_policy, "");
    EXPECT_EQ(request("account=40").find("secure_"), std::string::npos);
    // The domain's default plan, and a plain extension, show neither.
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(plan, 0), db_write::none);
    set_ext(a40, "euse", "");
    const std::string plain = request("account=40");
    for (const char* member : {"\"dialplan\"", "\"checkedin\"", "\"accesslevel\""})
        EXPECT_EQ(plain.find(member), std::string::npos) << member;
}

TEST_F(domain_extension_list, only_the_domains_administrators_read_it) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(request("", "POST"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(request(""), "403  ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(request(""), "403  ");
}

}  // namespace
