// The plug-and-play parameters at the system, a domain and an account,
// called directly on the world of rest_fixture.h: the listing's "override"
// and "default" per level, the blanks a one-line value loses, a value of
// blanks only, DELETE per level, names refused as file names, no
// definitions, and who may call which level.
#include "rest/pnp_parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "db/schema.h"
#include "provisioning/pnp_definitions.h"
#include "rest_fixture.h"

namespace {

class pnp_parameter_levels : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        reset_pnp_definitions_for_test();
        reload_pnp_definitions(0, str("<plug-and-play><file name=\"f\"><vendor>Acme</vendor>"
                                      "<parameter name=\"line\"><value>2</value><display>Line</display></parameter>"
                                      "<parameter name=\"notes\" textarea=\"true\"><value>a b</value>"
                                      "<display>Notes</display></parameter></file></plug-and-play>"));
        bind_session(session_level_system_admin, 0, 0);
    }
    void TearDown() override {
        reset_pnp_definitions_for_test();
        rest_world::TearDown();
    }
    // The answer of one call at a level: 0 the system, 1 the domain, 2
    // extension 40.
    std::string call(int level, const char* method, const std::string& body = "", const std::string& query = "") {
        str b(body.data(), static_cast<int>(body.size())), q(query.data(), static_cast<int>(query.size()));
        if (level == 0) rest_system_parameters(*c, str(method), b);
        if (level == 1) rest_domain_parameters(*c, domain, str(method), b, q);
        if (level == 2) rest_user_parameters(*c, a40, str(method), b, q);
        return queued_answer();
    }
    static std::string item(const char* name, bool overrides, const char* value, const char* fallback) {
        bool notes = std::string(name) == "notes";
        return std::string("{\"name\":\"") + name + "\",\"override\":" + (overrides ? "true" : "false") +
               ",\"value\":\"" + value + "\",\"textarea\":" + (notes ? "true" : "false") + ",\"display\":\"" +
               (notes ? "Notes" : "Line") + "\",\"vendor\":\"Acme\",\"default\":\"" + fallback +
               "\",\"form\":\"\",\"min\":\"\",\"max\":\"\",\"values\":\"\"}";
    }
    static int rows_named(const char* name) {
        return static_cast<int>(memory_table(table_id::pnp_parms).select(str("name"), str(name)).size());
    }
};

}  // namespace

// One walk over the three levels: what each lists after each write.
TEST_F(pnp_parameter_levels, each_level_lists_its_own_value_and_what_it_inherits) {
    // The loading made the system rows, equal to the definitions.
    EXPECT_EQ(call(0, "GET"), "200 application/json [" + item("line", false, "2", "2") + "," +
                                  item("notes", false, "a b", "a b") + "]");
    struct step {
        int level;
        const char* method;
        const char* body;
        const char* query;
        const char* answer;
    } steps[] = {
        // A one-line value loses its blanks, tab and line break; a text
        // area keeps them.
        {0, "POST", R"({"name":"line","value":" 3 4\t5\r\n"})", "", "200 application/json true"},
        {0, "POST", R"({"name":"notes","value":" x\ty\n"})", "", "200 application/json true"},
        // The domain's row equal to what it inherits still overrides.
        {1, "POST", R"({"name":"line","value":"345"})", "", "200 application/json true"},
        {2, "POST", R"({"name":"line","value":"9"})", "", "200 application/json true"},
    };
    for (const auto& s : steps) EXPECT_EQ(call(s.level, s.method, s.body, s.query), s.answer) << s.body;
    EXPECT_EQ(call(0, "GET"), "200 application/json [" + item("line", true, "345", "2") + "," +
                                  item("notes", true, " x\\ty\\n", "a b") + "]");
    EXPECT_EQ(call(1, "GET"), "200 application/json [" + item("line", true, "345", "345") + "," +
                                  item("notes", false, "", " x\\ty\\n") + "]");
    // The account inherits the domain's row before the system's.
    EXPECT_EQ(call(2, "GET"), "200 application/json [" + item("line", true, "9", "345") + "," +
                                  item("notes", false, "", " x\\ty\\n") + "]");
    EXPECT_EQ(rows_named("line"), 3);

    // Blanks only delete the level's row; DELETE per level; the system
    // level has no DELETE, a missing row is unsupported.
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(call(2, "POST", R"({"name":"line","value":" \t "})"), "200 application/json true");
    EXPECT_NE(call(2, "GET").find(item("line", false, "", "345")), std::string::npos);
    EXPECT_EQ(call(1, "DELETE", "", "name=line"), "200 application/json true");
    EXPECT_EQ(call(1, "DELETE", "", "name=line"), "404  ");
    EXPECT_EQ(call(2, "DELETE", "", "name=line"), "404  ");
    EXPECT_EQ(call(0, "DELETE", "", "name=line"), "404  ");
    EXPECT_EQ(call(1, "PUT", R"({"name":"line","value":"1"})"), "404  ");
    EXPECT_EQ(rows_named("line"), 1);
    EXPECT_NE(call(2, "GET").find(item("line", false, "", "345")), std::string::npos);
    EXPECT_NE(log.text().find("REST: Unsupported call for admins"), std::string::npos) << log.text();

    // A body that is no object deletes the rows of the empty name; undefined
    // names are kept but not listed.
    EXPECT_EQ(call(1, "POST", R"({"name":"unknown","value":"u"})"), "200 application/json true");
    EXPECT_EQ(rows_named("unknown"), 1);
    EXPECT_EQ(call(1, "POST", "not json"), "200 application/json true");
    EXPECT_EQ(call(1, "GET").find("unknown"), std::string::npos);
}

// Names that could name a file outside the web files store nothing.
TEST_F(pnp_parameter_levels, names_that_leave_the_web_files_are_unsupported) {
    for (const char* name : {"../x", "/etc/x", "a/../../x", "a\\u0001b"}) {
        std::string body = std::string("{\"name\":\"") + name + "\",\"value\":\"v\"}";
        EXPECT_EQ(call(1, "POST", body), "404  ") << name;
    }
    EXPECT_EQ(call(2, "DELETE", "", "name=../x"), "404  ");
    EXPECT_EQ(memory_table(table_id::pnp_parms).all_rows().size(), 2);
}

TEST_F(pnp_parameter_levels, without_definitions_the_list_is_empty) {
    reset_pnp_definitions_for_test();
    for (int level : {0, 1, 2}) EXPECT_EQ(call(level, "GET"), "200 application/json []") << level;
}

// Each level for its own callers; the user's refusal carries no cache line.
TEST_F(pnp_parameter_levels, each_level_refuses_other_callers) {
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(route_answer("/rest/system/parameters", "GET"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(call(1, "GET"), "403  ");
    EXPECT_EQ(call(2, "GET"), "403  ");
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(call(1, "POST", R"({"name":"line","value":"1"})"), "403  ");
    rest_user_parameters(*c, a40, str("POST"), str(R"({"name":"line","value":"1"})"), str());
    EXPECT_EQ(sent().find("Cache-Control"), std::string::npos) << sent();
    EXPECT_EQ(queued_answer(), "403  ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(call(2, "POST", R"({"name":"line","value":"1"})"), "200 application/json true");
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(call(1, "DELETE", "", "name=line"), "404  ");
    EXPECT_EQ(call(2, "DELETE", "", "name=line"), "200 application/json true");
    EXPECT_EQ(memory_table(table_id::pnp_parms).all_rows().size(), 2);
}

// A parameter that declares its form: a value of another form is refused
// at every level with the parameter named and nothing stored; its form is
// listed; a value of the form is stored.
TEST_F(pnp_parameter_levels, a_declared_form_refuses_other_values_at_every_level) {
    reset_pnp_definitions_for_test();
    reload_pnp_definitions(0, str("<plug-and-play><file name=\"f\"><vendor>Acme</vendor>"
                                  "<parameter name=\"contrast\" form=\"number\" min=\"0\" max=\"15\"><value>6</value>"
                                  "<display>Contrast</display></parameter>"
                                  "<parameter name=\"mode\" form=\"choice\" values=\"day|night\"><value>day</value>"
                                  "<display>Mode</display></parameter></file></plug-and-play>"));
    EXPECT_NE(call(0, "GET").find(R"("form":"number","min":"0","max":"15","values":"")"), std::string::npos);
    const int rows = static_cast<int>(memory_table(table_id::pnp_parms).size());
    const struct {
        const char* body;
        const char* answer;
    } refused[] = {
        {R"({"name":"contrast","value":"abc"})", R"(400 application/json {"error":"not_number","name":"contrast"})"},
        {R"({"name":"contrast","value":"16"})", R"(400 application/json {"error":"too_large","name":"contrast"})"},
        {R"({"name":"mode","value":"dusk"})", R"(400 application/json {"error":"not_choice","name":"mode"})"},
    };
    for (int level = 0; level < 3; ++level)
        for (const auto& r : refused) EXPECT_EQ(call(level, "POST", r.body), r.answer) << level << " " << r.body;
    EXPECT_EQ(static_cast<int>(memory_table(table_id::pnp_parms).size()), rows);
    EXPECT_EQ(std::string(memory_table(table_id::pnp_parms)
                              .get(memory_table(table_id::pnp_parms).find(str("name"), str("contrast")), str("value"))
                              .view()),
              "6");
    EXPECT_EQ(call(1, "POST", R"({"name":"contrast","value":" 9 "})"), "200 application/json true");
    EXPECT_EQ(call(2, "POST", R"({"name":"mode","value":"night"})"), "200 application/json true");
    EXPECT_EQ(rows_named("contrast"), 2);
    EXPECT_EQ(rows_named("mode"), 2);
}
