// Web templates at the system, a domain and an account, called directly on
// the world of rest_fixture.h with a small built-in file set: the copy each
// level sees, the original a row keeps and the warning when the built-in
// file changed, Base64 both ways, DELETE without a row, the list filters,
// names that leave the web files, who may call which level, and the web
// version tag each store or delete moves.
#include "rest/web_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"
#include "web/files/web_version_tags.h"

namespace {

// The built-in files: "page.htm" with the given text.
void built_in_page(const char* text) {
    str error, listing;
    ASSERT_TRUE(read_data_archive(write_data_archive({{str("page.htm"), str(text)}}, true, error), listing))
        << error.view();
}

class web_template_levels : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        built_in_page("built-in");
        bind_session(session_level_system_admin, 0, 0);
    }
    void TearDown() override {
        built_in_page("");
        rest_world::TearDown();
    }
    // The answer's body of one call at a level: 0 the system, 1 the domain,
    // 2 extension 40; the status alone when it is not 200.
    std::string call(int level, const char* method, const std::string& query, const std::string& body = "") {
        str b(body.data(), static_cast<int>(body.size())), q(query.data(), static_cast<int>(query.size()));
        if (level == 0) rest_system_webtempl(*c, str(method), b, q);
        if (level == 1) rest_domain_webtempl(*c, domain, str(method), b, q);
        if (level == 2) rest_user_webtempl(*c, a40, str(method), b, q);
        std::string answer = queued_answer();
        return answer.substr(0, 4) == "200 " ? answer.substr(answer.find(' ', 4) + 1) : answer.substr(0, 3);
    }
    static std::string member(const std::string& object, const char* name) {
        json_value v(str(object.data(), static_cast<int>(object.size())));
        return std::string(v.get_string(str(name)).view());
    }
};

}  // namespace

// What each level sees of a name, and what it keeps as the original.
TEST_F(web_template_levels, each_level_sees_its_own_copy_then_the_nearest_one) {
    std::string none = call(1, "GET", "name=page.htm");
    EXPECT_EQ(none, R"({"content":"built-in","comment":"","original":"","template":"built-in"})");
    EXPECT_EQ(call(0, "POST", "name=page.htm", R"({"content":"system","comment":"first"})"), "true");
    EXPECT_EQ(call(1, "GET", "name=page.htm"),
              R"({"content":"system","comment":"","original":"built-in","template":"built-in"})");
    EXPECT_EQ(call(0, "GET", "name=page.htm"),
              R"({"content":"system","comment":"first","original":"built-in","template":"built-in"})");
    // The domain's first store keeps the built-in file as its original;
    // the account's keeps what it saw (the domain's copy).
    EXPECT_EQ(call(1, "PUT", "name=page.htm", R"({"content":"domain","comment":"d"})"), "true");
    EXPECT_EQ(call(2, "GET", "name=page.htm"),
              R"({"content":"domain","comment":"","original":"built-in","template":"built-in"})");
    EXPECT_EQ(call(2, "POST", "name=page.htm", R"({"content":"mine","comment":"u"})"), "true");
    EXPECT_EQ(call(2, "GET", "name=page.htm"),
              R"({"content":"mine","comment":"u","original":"domain","template":"built-in"})");
    // A second store keeps the original.
    EXPECT_EQ(call(1, "POST", "name=page.htm", R"({"content":"domain 2","comment":"d2"})"), "true");
    EXPECT_EQ(call(1, "GET", "name=page.htm"),
              R"({"content":"domain 2","comment":"d2","original":"built-in","template":"built-in"})");
    EXPECT_EQ(memory_table(table_id::webpages).all_rows().size(), 3);

    // The lists; "warn" once the built-in file (or for the account the
    // domain's copy) differs from the original.
    const std::string system_rows =
        R"([{"name":"page.htm","domain":"","user":"","comment":"first","warn":false},)"
        R"({"name":"page.htm","domain":"pbx.example","user":"","comment":"d2","warn":false},)"
        R"({"name":"page.htm","domain":"pbx.example","user":"40","comment":"u","warn":true}])";
    EXPECT_EQ(call(0, "GET", ""), system_rows);
    EXPECT_EQ(call(0, "GET", "user=" + std::to_string(a40)), system_rows) << "user alone narrows nothing";
    EXPECT_EQ(call(0, "GET", "domain=" + std::to_string(domain) + "&user=" + std::to_string(a40)),
              R"([{"name":"page.htm","domain":"pbx.example","user":"40","comment":"u","warn":true}])");
    EXPECT_EQ(call(0, "GET", "domain=" + std::to_string(other)), "[]");
    EXPECT_EQ(call(1, "GET", ""), R"([{"name":"page.htm","user":"","comment":"d2","warn":false},)"
                                  R"({"name":"page.htm","user":"40","comment":"u","warn":true}])");
    EXPECT_EQ(call(2, "GET", ""), R"([{"name":"page.htm","comment":"u","warn":true}])");
    built_in_page("built-in 2");
    EXPECT_EQ(call(1, "GET", "user="), R"([{"name":"page.htm","user":"","comment":"d2","warn":true}])");
}

// Every byte through Base64 and back; text that is no Base64 stores
// nothing.
TEST_F(web_template_levels, base64_carries_every_byte) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    str encoded = base64_encode(str(bytes.data(), 256), -1);
    EXPECT_EQ(call(1, "POST", "name=bytes.bin&encoding=base64",
                   "{\"content\":\"" + std::string(encoded.view()) + "\",\"comment\":\"raw\"}"),
              "true");
    int32_t row = memory_table(table_id::webpages).first();
    EXPECT_EQ(std::string(memory_table(table_id::webpages).get(row, str("content")).view()), bytes);
    std::string answer = call(1, "GET", "name=bytes.bin&encoding=base64");
    str decoded = base64_decode(str(member(answer, "content").c_str()));
    EXPECT_EQ(std::string(decoded.view()), bytes);
    EXPECT_EQ(member(answer, "comment"), "raw");
    EXPECT_NE(member(answer, "content").find("\r\n"), std::string::npos) << "lines of 72 characters";

    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(call(1, "POST", "name=bytes.bin&encoding=base64", R"({"content":"not base64!"})"), "404");
    EXPECT_EQ(call(1, "POST", "name=other.bin&encoding=base64", R"({"content":"YWJ"})"), "404");
    EXPECT_EQ(std::string(memory_table(table_id::webpages).get(row, str("content")).view()), bytes);
    EXPECT_EQ(memory_table(table_id::webpages).all_rows().size(), 1);
    EXPECT_NE(log.text().find("REST: Unsupported call for web templates"), std::string::npos) << log.text();
}

// DELETE answers whether there was a row; a write needs a name that stays
// inside the web files.
TEST_F(web_template_levels, deletes_and_names) {
    EXPECT_EQ(call(1, "DELETE", "name=page.htm"), "false");
    EXPECT_EQ(call(0, "POST", "name=page.htm", R"({"content":"system"})"), "true");
    EXPECT_EQ(call(1, "DELETE", "name=page.htm"), "false") << "the domain has no own row";
    EXPECT_EQ(call(0, "DELETE", "name=page.htm"), "true");
    EXPECT_EQ(memory_table(table_id::webpages).all_rows().size(), 0);
    for (const char* query : {"name=../x", "name=/etc/x", "name=a/../../x", "name=a%01b", "", "name="})
        for (const char* method : {"POST", "DELETE"})
            EXPECT_EQ(call(0, method, query, R"({"content":"x"})"), "404") << method << " " << query;
    EXPECT_EQ(call(0, "GET", "name=../x"), "404");
    EXPECT_EQ(call(0, "PATCH", "name=page.htm"), "404");
    EXPECT_EQ(memory_table(table_id::webpages).all_rows().size(), 0);
}

// Administrators of another domain and other users are refused; a user
// stores for itself only.
TEST_F(web_template_levels, each_level_refuses_other_callers) {
    bind_session(session_level_domain_admin, 0, other);
    for (const char* method : {"GET", "POST"})
        EXPECT_EQ(route_answer("/rest/system/webtempl", method), "HTTP/1.1 403 Permission Denied") << method;
    for (int level : {1, 2}) {
        EXPECT_EQ(call(level, "GET", "name=page.htm"), "403") << level;
        EXPECT_EQ(call(level, "POST", "name=page.htm", R"({"content":"x"})"), "403") << level;
    }
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(call(1, "POST", "name=page.htm", R"({"content":"x"})"), "403");
    EXPECT_EQ(call(2, "POST", "name=page.htm", R"({"content":"mine"})"), "true");
    EXPECT_EQ(route_answer("/rest/system/webtempl", "GET"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(memory_table(table_id::webpages).all_rows().size(), 1);
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(call(2, "GET", "name=page.htm"), "403");
}

// A store or a delete moves its level's web version tag with the content
// (a delete with the empty text, also when there was no row), so that the
// pages fetch the changed file; a refused call moves nothing.
TEST_F(web_template_levels, stores_and_deletes_move_their_levels_tag) {
    web_versions() = {};
    const str start = system_web_version();
    EXPECT_EQ(call(0, "POST", "name=page.htm", R"({"content":"system"})"), "true");
    const str after_system = system_web_version();
    EXPECT_EQ(after_system, derive_web_version(start, str("system")));
    EXPECT_EQ(call(1, "PUT", "name=page.htm", R"({"content":"domain"})"), "true");
    EXPECT_EQ(domain_web_version(domain), derive_web_version(after_system, str("domain")));
    EXPECT_EQ(call(2, "POST", "name=page.htm", R"({"content":"mine"})"), "true");
    EXPECT_EQ(account_web_version(a40), derive_web_version(domain_web_version(domain), str("mine")));
    EXPECT_EQ(system_web_version(), after_system) << "lower levels leave the system tag";

    const str before_delete = account_web_version(a40);
    EXPECT_EQ(call(2, "DELETE", "name=missing.htm"), "false");
    EXPECT_EQ(account_web_version(a40), derive_web_version(before_delete, str()));
    EXPECT_EQ(call(1, "DELETE", "name=page.htm"), "true");
    EXPECT_EQ(account_web_version(a40), str()) << "a domain's change drops its accounts' tags";
    const str domain_tag = domain_web_version(domain);
    EXPECT_EQ(call(1, "POST", "name=bad.bin&encoding=base64", R"({"content":"YWJ"})"), "404");
    EXPECT_EQ(domain_web_version(domain), domain_tag);
    EXPECT_EQ(call(0, "DELETE", "name=page.htm"), "true");
    EXPECT_EQ(domain_web_version(domain), str()) << "a system change drops the domains' tags";
    web_versions() = {};
}
