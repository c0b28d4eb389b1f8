// The domain configuration and administrator resources, called as the
// dispatcher calls them on the world of rest_fixture.h: who may use them,
// the names and their refusals, the settings with the voice-to-text rule
// and hidden secrets, the administrator list, and what a domain
// administrator may change of his own and of another's record.
#include "rest/domain_config.h"

#include <gtest/gtest.h>

#include <string>

#include "core/decimal.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

class domain_config : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        boss = admin("boss", "Str0ng-Boss!pw");
        eve = admin("eve", "Str0ng-Eve!pw");
    }
    void TearDown() override {
        // Registry values outlive the test, so both settings written by the configuration test are
        // emptied again.
        ctrl_write_registry(setting_google_voice2text_key, str(), false);
        ctrl_write_registry(setting_rest_show_passwords, str(), false);
        rest_world::TearDown();
    }
    int32_t admin(const char* name, const char* password) {
        db_table& a = memory_table(table_id::admins);
        int32_t row = a.new_row(false);
        a.set(row, str("domain"), decimal(domain), db_write::none);
        a.set(row, str("name"), str(name), db_write::none);
        a.set(row, str("email"), str(name) + str("@mail.example"), db_write::none);
        a.set(row, str("password"), str(password), db_write::silent);
        return row;
    }
    // The level and the domain do not say which administrator is logged in; the login_admin
    // property names the record. It is set after bind_session because it goes into the session
    // that is bound there.
    void as_boss() {
        bind_session(session_level_domain_admin, 0, domain);
        session_map()[str("s1")].properties[str("login_admin")] = str("boss");
    }
    std::string config(const char* method, const std::string& body = "") {
        rest_domain_config(*c, domain, str(method), str(body.data(), static_cast<int>(body.size())));
        return queued_answer();
    }
    std::string admin_call(const char* method, const std::string& body = "") {
        rest_domain_admin(*c, domain, str(method), str(body.data(), static_cast<int>(body.size())));
        return queued_answer();
    }
    static std::string cell(table_id t, int32_t row, const char* column) {
        return std::string(memory_table(t).get(row, str(column)).view());
    }
    int32_t boss = 0, eve = 0;
};

TEST_F(domain_config, configuration) {
    // The stored voice2text is true and the domain has a key of its own, so that the first answer
    // can be seen to differ from what the table holds.
    memory_table(table_id::domains).set(domain, str("visible"), str("false"), db_write::silent);
    memory_table(table_id::domains).set(domain, str("voice2text"), str("true"), db_write::silent);
    memory_table(table_id::domains).set(domain, str("google_voice2text_key"), str("k-secret"), db_write::silent);
    bind_session(session_level_system_admin, 0, 0);
    // Neither a system administrator nor the domain's own administrator may read this resource;
    // the super administrator may.
    EXPECT_EQ(config("GET"), "403  ");
    as_boss();
    EXPECT_EQ(config("GET"), "403  ");
    bind_session(session_level_super_admin, 0, 0);
    std::string shown = config("GET");
    // "200 application/json " is 4 + 16 + 1 = 21 characters long, so position 21 means that the
    // JSON begins with exactly these members.
    EXPECT_EQ(shown.find("{\"primary\":\"pbx.example\",\"alias\":[\"pbx.example\"],\"admins\":[{\"name\":\"boss\","
                         "\"email\":\"boss@mail.example\",\"phone\":\"\",\"adr\":\"\"},"),
              21u)
        << shown;
    // Without a system key the setting is shown as off although the row says "true".
    EXPECT_NE(shown.find("\"voice2text\":\"false\""), std::string::npos);
    EXPECT_EQ(shown.find("google_voice2text_key"), std::string::npos);
    // Both passwords of the fixture begin with these letters, so one search covers the two
    // administrators.
    EXPECT_EQ(shown.find("Str0ng"), std::string::npos);
    ctrl_write_registry(setting_google_voice2text_key, str("sys-key"), false);
    ctrl_write_registry(setting_rest_show_passwords, str("true"), false);
    shown = config("GET");
    EXPECT_NE(shown.find("\"voice2text\":\"true\""), std::string::npos);
    EXPECT_NE(shown.find("\"google_voice2text_key\":\"k-secret\""), std::string::npos);

    // A refused name still gives status 200, and the reason is the JSON string in the body. The
    // last case is accepted and is the only one that may change the row.
    struct {
        const char* body;
        const char* answer;
    } const names[] = {
        {R"({"alias":[],"display":"X"})", "\"empty\""},
        {R"({"alias":["other.example"]})", "\"invalid\""},
        {R"({"alias":["a b.example"]})", "\"invalid\""},
        {R"({"alias":["pbx-"]})", "\"invalid\""},
        {R"({"alias":["PBX.Test"],"country_code":49})", "\"ok\""},
    };
    for (const auto& k : names) {
        SCOPED_TRACE(k.body);
        EXPECT_EQ(config("POST", k.body), std::string("200 application/json ") + k.answer);
    }
    EXPECT_EQ(cell(table_id::domains, domain, "name"), "pbx.test");
    // The first case carried a display name together with an empty alias list, so a refused name
    // must keep the other settings from being written too.
    EXPECT_EQ(cell(table_id::domains, domain, "display"), "");
    // The number 49 was answered with "ok" but not stored; the string "49" in the next request is.
    EXPECT_EQ(cell(table_id::domains, domain, "country_code"), "");
    EXPECT_EQ(config("POST", R"({"country_code":"49"})"), "200 application/json \"ok\"");
    EXPECT_EQ(cell(table_id::domains, domain, "country_code"), "49");

    // A weak password refuses the whole request: nothing changes.
    EXPECT_EQ(config("POST", R"({"admins":[{"name":"boss"},{"name":"new","password":"weak"}],"display":"Y"})"),
              "400 application/json {\"error\":\"weak_password\",\"name\":\"password\"}");
    // Had the request been carried out in part, the entry for boss without an email would have
    // cleared this cell and eve, who is not listed, would be gone.
    EXPECT_EQ(cell(table_id::admins, boss, "email"), "boss@mail.example");
    EXPECT_TRUE(memory_table(table_id::admins).exists(eve));
    EXPECT_EQ(cell(table_id::domains, domain, "display"), "");
    // The list replaces the administrators of the domain and matches them by name. A listed one
    // loses an email that is left out but keeps the password, and one not listed is deleted.
    EXPECT_EQ(config("POST", R"({"admins":[{"name":"boss"}]})"), "200 application/json \"ok\"");
    EXPECT_TRUE(memory_table(table_id::admins).exists(boss));
    EXPECT_EQ(cell(table_id::admins, boss, "email"), "");
    EXPECT_EQ(cell(table_id::admins, boss, "password"), "Str0ng-Boss!pw");
    EXPECT_FALSE(memory_table(table_id::admins).exists(eve));
    EXPECT_EQ(memory_table(table_id::admins).count(str("name"), str("new")), 0);
    // An empty list is valid and removes the last administrator as well, unlike an empty alias
    // list, which is refused.
    EXPECT_EQ(config("POST", R"({"admins":[]})"), "200 application/json \"ok\"");
    EXPECT_EQ(memory_table(table_id::admins).count(str("domain"), decimal(domain)), 0);
}

TEST_F(domain_config, administrators) {
    as_boss();
    EXPECT_EQ(admin_call("GET"),
              R"(200 application/json {"admin":{"name":"boss","email":"boss@mail.example","phone":"","adr":""}})");
    EXPECT_EQ(admin_call("POST", R"({"admin":{"name":"boss","email":"b@x.example"}})"), "200 application/json \"ok\"");
    EXPECT_EQ(cell(table_id::admins, boss, "email"), "b@x.example");
    // The password sent here is a strong one, so the refusal comes from the name of another
    // administrator. It shows as an empty string with status 200, not as an error status.
    EXPECT_EQ(admin_call("POST", R"({"admin":{"name":"eve","email":"hijack@x.example","password":"Hij4ck!Long-pw"}})"),
              "200 application/json \"\"");
    EXPECT_EQ(cell(table_id::admins, eve, "email"), "eve@mail.example");
    // A weak password holds back the valid email of the same request too, so the address of the
    // earlier change remains.
    EXPECT_EQ(admin_call("POST", R"({"admin":{"name":"boss","email":"c@x.example","password":"weak"}})"),
              "200 application/json \"\"");
    EXPECT_EQ(cell(table_id::admins, boss, "email"), "b@x.example");
    EXPECT_EQ(cell(table_id::admins, boss, "password"), "Str0ng-Boss!pw");
    bind_session(session_level_system_admin, 0, 0);
    // This session stands for no administrator record, so the read gives an empty object, yet it
    // may change eve, which boss could not.
    EXPECT_EQ(admin_call("GET"), R"(200 application/json {"admin":{}})");
    EXPECT_EQ(admin_call("POST", R"({"admin":{"name":"eve","phone":"1"}})"), "200 application/json \"ok\"");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(admin_call("GET"), "403  ");
}

}  // namespace
