// The button template resource, called as the dispatcher calls it on the
// world of rest_fixture.h: creating, changing and deleting a template with
// the keys a phone bound to it then gets, the lists, the extensions on a
// template's phones, what a user may read, another domain's phone, and
// the model catalogue without the script layer.
#include "rest/button_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "core/decimal.h"
#include "db/schema.h"
#include "rest/rest_services.h"
#include "rest_fixture.h"

namespace {

class button_templates : public rest_world {
protected:
    void TearDown() override {
        rest_services_to_install() = rest_services();
        rest_world::TearDown();
    }
    std::string call(int32_t account, const char* method, const std::string& query, const std::string& body = "") {
        rest_button_templates(*c, domain, account, str(method), str(body.data(), static_cast<int>(body.size())),
                              str(query.data(), static_cast<int>(query.size())));
        return queued_answer();
    }
    static int32_t phone(int32_t in, const char* mac, const std::string& users, const std::string& templ) {
        db_table& macs = memory_table(table_id::macs);
        int32_t row = macs.new_row(false);
        macs.set(row, str("adr"), str(mac), db_write::none);
        macs.set(row, str("domain"), decimal(in), db_write::none);
        macs.set(row, str("user"), str(users.c_str()), db_write::none);
        macs.set(row, str("templ"), str(templ.c_str()), db_write::silent);
        return row;
    }
    static std::string keys(const char* label) {
        return std::string(
                   R"({"name":"Desk","models":"m1","defaults":"","buttons":"{\"buttons\":[{\"number\":\"1\",)") +
               R"(\"type\":\"speed\",\"parameter\":\"41\",\"label\":\")" + label + R"(\"}]}"})";
    }
};

// POST creates, changes and deletes; a phone bound to the template gets
// its keys, another domain's phone answers "false".
TEST_F(button_templates, lifecycle_and_phone_keys) {
    bind_session(session_level_domain_admin, 0, domain);
    std::string created = call(0, "POST", "", keys("Boss"));
    ASSERT_EQ(created.substr(0, 21), "200 application/json ");
    std::string id = created.substr(21);
    phone(domain, "000413aabbcc", std::to_string(a40), id);
    phone(other, "000413ddeeff", std::to_string(o40), id);
    std::string ours = call(0, "GET", "mac=000413aabbcc&id=" + id);
    EXPECT_NE(ours.find("\"label\":\"Boss\""), std::string::npos) << ours;
    EXPECT_EQ(call(0, "GET", "mac=000413ddeeff&id=" + id), "200 application/json false");
    EXPECT_EQ(call(0, "GET", "mac=000000000000&id=" + id), "200 application/json false");

    EXPECT_EQ(call(0, "POST", "id=" + id, keys("Chief")), "200 application/json " + id);
    EXPECT_NE(call(0, "GET", "mac=000413aabbcc&id=" + id).find("\"label\":\"Chief\""), std::string::npos);
    std::string one = call(0, "GET", "id=" + id);
    EXPECT_EQ(one.find("200 application/json {\"id\":" + id + ",\"name\":\"Desk\",\"buttons\":\"{\\\"buttons"), 0u)
        << one;
    EXPECT_NE(one.find("Chief"), std::string::npos);

    EXPECT_EQ(call(0, "POST", "id=" + id, R"({"name":"Desk","buttons":""})"), "200 application/json " + id);
    EXPECT_FALSE(memory_table(table_id::btmpl).exists(id.empty() ? 0 : std::stoi(id)));
    EXPECT_EQ(call(0, "GET", "mac=000413aabbcc&id=" + id).find("Chief"), std::string::npos);
    EXPECT_EQ(call(0, "POST", "", R"({"name":"","buttons":"x"})"), "200 application/json 0");
}

// The lists, the extensions of a template's phones, and what a user may
// not see or do.
TEST_F(button_templates, lists_users_and_rights) {
    bind_session(session_level_domain_admin, 0, domain);
    std::string first = call(0, "POST", "", keys("A")).substr(21);
    std::string second = call(0, "POST", "", keys("B")).substr(21);
    phone(domain, "000413000001", std::to_string(a41) + " " + std::to_string(attendant), first);
    phone(domain, "000413000002", std::to_string(a40) + " " + std::to_string(a41), first);
    EXPECT_EQ(call(0, "GET", "id=names"), "200 application/json [{\"id\":" + first +
                                              ",\"name\":\"Desk\"},{\"id\":" + second + ",\"name\":\"Desk\"}]");
    EXPECT_EQ(call(0, "GET", "user=all&id=" + first), "200 application/json [40,41]");
    std::string full = call(0, "GET", "id=999");
    EXPECT_NE(full.find("\"models\":\"m1\""), std::string::npos) << full;

    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(call(a40, "GET", "id=names").substr(0, 3), "200");
    // A user's phone-key and extension requests fall through to the list.
    EXPECT_EQ(call(a40, "GET", "mac=000413000001&id=999"), full);
    EXPECT_EQ(call(a40, "GET", "user=all&id=999"), full);
    EXPECT_EQ(call(a40, "POST", "", keys("C")), "404  ");
    EXPECT_EQ(memory_table(table_id::btmpl).row_count(), 2u);
    EXPECT_EQ(call(a41, "GET", "id=names"), "403  ");
}

// The model catalogue comes from the script layer: 501 without it.
TEST_F(button_templates, model_catalogue) {
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(call(0, "GET", "vendor=snom&model=D785"), "501  ");
    EXPECT_EQ(call(0, "GET", "id=all"), "501  ");
    rest_services_to_install().js_get_buttons = [](const str& vendor, const str& model) {
        return str("[\"%s/%s\"]", format_arg_str(vendor), format_arg_str(model));
    };
    rest_services_to_install().js_get_vendor_and_models = [] { return str("{\"snom\":[\"D785\"]}"); };
    EXPECT_EQ(call(0, "GET", "vendor=snom&model=D785"), "200 application/json [\"snom/D785\"]");
    EXPECT_EQ(call(0, "GET", "id=all"), "200 application/json {\"snom\":[\"D785\"]}");
}

}  // namespace
