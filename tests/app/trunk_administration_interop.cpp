// Domain administrators set up trunks, dial plans and button templates on
// the server program, over verified HTTPS with curl: the administrator
// "chief" of "pbx.example" and "boss" of "other.example", beside the super
// administrator.  The first trunk brings the dial plan "Default" and its
// inbound number; the list, the settings with their defaults, the global
// trunk of another domain, and what neither administrator may do to the
// other's trunks, plans and phones; a button template's life.  One server
// start for every case.
#include <gtest/gtest.h>

#include <string>

#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

void administration_rows(int32_t domain, int32_t, int32_t) {
    add_admin_row("chief", domain, "chief-pw");
    create_domain({str("other.example")});
    add_admin_row("boss", find_domain_exact(str("other.example")), "boss-pw");
}

class trunk_administration : public rest_over_https {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_server("trunk_administration", administration_rows)); }
    static std::string json_string(const std::string& answer) {
        return answer.size() >= 2 && answer.front() == '"' ? answer.substr(1, answer.size() - 2) : answer;
    }
    // Whether `text` holds `part`, with the text in the failure message.
    static testing::AssertionResult holds(const std::string& text, const std::string& part) {
        if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no " << part << " in " << text;
    }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

}  // namespace

TEST_F(trunk_administration, domain_administrators_keep_to_their_own_trunks_plans_and_phones) {
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
    ASSERT_GT(log_in_super("super").size(), 2u);
    const std::string pbx = "/rest/domain/pbx.example/", other = "/rest/domain/other.example/";

    // The first trunk: the plan "Default" on it, its number, no "global"
    // from a domain administrator.
    std::string trunk = as("chief", "POST", pbx + "domain_trunks",
                           R"({"name":"Provider","global":"true","dids":["4930111"],"reg_pass":"p-secret"})");
    ASSERT_GT(std::stoi("0" + trunk), 0) << trunk;
    std::string plans = as("chief", "GET", pbx + "dialplans");
    EXPECT_TRUE(holds(plans, R"("name":"Default")"));
    EXPECT_TRUE(holds(plans, R"("local":true,"indomain":false,"inuse":true)"));
    std::string second = as("chief", "POST", pbx + "domain_trunks", R"({"name":"Backup","dids":["4930111"]})");
    EXPECT_GT(std::stoi("0" + second), std::stoi(trunk));
    EXPECT_EQ(count(as("chief", "GET", pbx + "dialplans"), "\"Default\""), 1u);

    // A global trunk of the other domain, made by a system administrator.
    std::string shared = as("super", "POST", other + "domain_trunks", R"({"name":"Shared","global":"true"})");
    std::string hidden = as("boss", "POST", other + "domain_trunks", R"({"name":"Hidden"})");
    std::string list = as("chief", "GET", pbx + "domain_trunks");
    EXPECT_TRUE(holds(list, "{\"id\":\"" + trunk + "\",\"name\":\"Provider\""));
    EXPECT_TRUE(holds(list, R"("name":"Shared")"));
    EXPECT_TRUE(holds(list, R"("global":"true","own":false)"));
    EXPECT_EQ(count(list, "\"Shared\""), 1u);
    EXPECT_EQ(count(list, "\"Hidden\""), 0u);

    std::string settings = as("chief", "GET", pbx + "edit_trunk/" + trunk);
    EXPECT_TRUE(holds(settings, R"("expires":"3600")"));
    EXPECT_EQ(settings.find("p-secret"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("reg_pass"), std::string::npos) << settings;
    EXPECT_EQ(as("chief", "POST", pbx + "edit_trunk/" + trunk, R"({"pcap":"600"})"), "{}");
    EXPECT_TRUE(holds(as("chief", "GET", pbx + "edit_trunk/" + shared), R"("name":"Shared")"));

    // What the other domain's administrator may not do.
    struct {
        const char* method;
        std::string path, body, status;
    } const refusals[] = {
        {"POST", other + "domain_trunks?trunk=" + trunk, R"({"name":"Mine"})", "200 1"},
        {"GET", other + "edit_trunk/" + trunk, "", "404 0"},
        {"POST", other + "edit_trunk/" + trunk, R"({"name":"Mine"})", "404 0"},
        {"POST", pbx + "edit_trunk/" + shared, R"({"name":"Mine"})", "404 0"},
        {"GET", other + "domain_trunks?do=register&trunk=" + trunk, "", "404 0"},
        {"GET", other + "trunk-stats?trunk=" + trunk + "&type=calls", "", "404 0"},
        {"DELETE", other + "domain_trunks?trunk=" + trunk, "", "200 4"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        EXPECT_EQ(status(r.path.find("pbx.example") != std::string::npos ? "chief" : "boss", r.method, r.path, r.body),
                  r.status);
    }
    EXPECT_TRUE(holds(as("chief", "GET", pbx + "edit_trunk/" + trunk), R"("name":"Provider")"));

    // Dial plans: names per domain, a used plan stays, entries only on own
    // or global trunks.
    std::string office = as("chief", "POST", pbx + "dialplans", R"({"name":"Office"})");
    EXPECT_EQ(status("chief", "POST", pbx + "dialplans", R"({"name":"Office"})"), "404 0");
    EXPECT_GT(std::stoi("0" + as("boss", "POST", other + "dialplans", R"({"name":"Office"})")), 0);
    std::string default_plan = plans.substr(plans.find("\"value\":\"") + 9);
    default_plan = default_plan.substr(0, default_plan.find('"'));
    EXPECT_EQ(as("chief", "DELETE", pbx + "dialplans?id=" + default_plan), "false");
    EXPECT_EQ(status("chief", "POST", pbx + "edit_dialplan?dialplan=" + office,
                     R"({"dps":[{"pattern":"0#","trunk":")" + hidden + R"("}]})"),
              "403 0");
    EXPECT_EQ(
        as("chief", "POST", pbx + "edit_dialplan?dialplan=" + office,
           R"({"dps":[{"pattern":"0#","trunk":")" + shared + R"("},{"pattern":"00#","trunk":")" + trunk + R"("}]})"),
        "true");
    std::string plan = as("chief", "GET", pbx + "edit_dialplan?dialplan=" + office);
    EXPECT_TRUE(holds(plan, R"("dnc":true)"));
    EXPECT_EQ(count(plan, "\"pattern\""), 2u);
    EXPECT_EQ(as("chief", "DELETE", pbx + "dialplans?id=" + office), "true");

    // Deleting the trunk takes its plan entries and its number along.
    EXPECT_EQ(as("chief", "DELETE", pbx + "domain_trunks?trunk=" + trunk), "true");
    EXPECT_EQ(status("chief", "GET", pbx + "edit_trunk/" + trunk), "404 0");

    // A button template's life; the model catalogue waits for the scripts.
    std::string keys =
        R"({"name":"Desk","buttons":"{\"buttons\":[{\"number\":\"1\",\"type\":\"speed\",\"parameter\":\"41\"}]}"})";
    std::string templ = as("chief", "POST", pbx + "button_templates", keys);
    ASSERT_GT(std::stoi("0" + templ), 0) << templ;
    EXPECT_EQ(as("chief", "GET", pbx + "button_templates?id=names"), "[{\"id\":" + templ + ",\"name\":\"Desk\"}]");
    EXPECT_EQ(as("boss", "GET", other + "button_templates?id=names"), "[]");
    EXPECT_EQ(status("chief", "GET", pbx + "button_templates?id=all"), "501 0");
    EXPECT_EQ(as("chief", "POST", pbx + "button_templates?id=" + templ, R"({"name":"Desk","buttons":""})"), templ);
    EXPECT_EQ(as("chief", "GET", pbx + "button_templates?id=names"), "[]");
}
