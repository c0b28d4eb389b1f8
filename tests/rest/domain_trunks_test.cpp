// The trunk resources of a domain, called as the dispatcher calls them on
// the world of rest_fixture.h: creation with the domain's first dial plan
// and its inbound numbers, the list with the global trunks of other
// domains, the settings with their defaults and without the password, the
// deletion with everything pointing at the trunk, and what one domain's
// administrator may not do to another domain's trunks.
#include "rest/domain_trunks.h"

#include <gtest/gtest.h>

#include <string>

#include "core/decimal.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

class domain_trunks : public rest_world {
protected:
    void TearDown() override {
        ctrl_write_registry(setting_trunk_dom_admin, str(), false);
        rest_world::TearDown();
    }
    std::string trunks_call(int32_t in, const char* method, const std::string& body = "",
                            const std::string& query = "") {
        rest_domain_trunks(*c, in, str(method), str(body.data(), static_cast<int>(body.size())),
                           str(query.data(), static_cast<int>(query.size())));
        return queued_answer();
    }
    std::string edit(int32_t in, const char* method, int32_t trunk, const std::string& body = "") {
        rest_domain_edit_trunk(*c, in, str(method), str(body.data(), static_cast<int>(body.size())), decimal(trunk));
        return queued_answer();
    }
    // A trunk made by the domain's administrator; its id.
    int32_t new_trunk(int32_t in, const std::string& body) {
        bind_session(session_level_domain_admin, 0, in);
        std::string a = trunks_call(in, "POST", body);
        return std::stoi(a.substr(a.rfind(' ') + 1));
    }
    static std::string cell(table_id t, int32_t row, const char* column) {
        return std::string(memory_table(t).get(row, str(column)).view());
    }
};

// The first trunk brings the plan "Default" with one rule on it; the second
// none.  Inbound numbers become "did" aliases, a taken one is skipped, and
// "global" from a domain administrator is ignored.  A new trunk asks for
// the plan's Request-URI unless its body names a template of its own (an
// empty one too).
TEST_F(domain_trunks, creation_plan_and_numbers) {
    memory_table(table_id::user_alias)
        .set(memory_table(table_id::user_alias).new_row(false), str("name"), str("+4930777"), db_write::silent);
    int32_t first =
        new_trunk(domain, R"({"name":"Provider","global":"true","domain":"9","dids":["4930111","+4930777",7]})");
    ASSERT_GT(first, 0);
    EXPECT_EQ(cell(table_id::trunks, first, "name"), "Provider");
    EXPECT_EQ(cell(table_id::trunks, first, "domain"), std::to_string(domain));
    EXPECT_EQ(cell(table_id::trunks, first, "global"), "");
    EXPECT_EQ(cell(table_id::trunks, first, "uuid").size(), 36u);
    EXPECT_EQ(cell(table_id::trunks, first, "hru"), "{request-uri}");
    EXPECT_EQ(cell(table_id::trunks, first, "hf"), "");
    EXPECT_EQ(cell(table_id::trunks, first, "ht"), "");
    for (const char* own : {"{replacement}", ""}) {
        int32_t named = new_trunk(domain, std::string(R"({"name":"Own","hru":")") + own + R"("})");
        EXPECT_EQ(cell(table_id::trunks, named, "hru"), own);
        memory_table(table_id::trunks).delete_row(named);
    }
    db_table& plans = memory_table(table_id::dial_plan);
    int32_t plan = plans.find(str("domain"), decimal(domain));
    ASSERT_GT(plan, 0);
    EXPECT_EQ(cell(table_id::dial_plan, plan, "name"), "Default");
    EXPECT_EQ(cell(table_id::domains, domain, "default_dialplan"), std::to_string(plan));
    db_table& rules = memory_table(table_id::dial_plan_entry);
    int32_t rule = rules.find(str("id"), decimal(plan));
    EXPECT_EQ(cell(table_id::dial_plan_entry, rule, "trunk"), std::to_string(first));
    EXPECT_EQ(cell(table_id::dial_plan_entry, rule, "preference"), "100");
    db_table& aliases = memory_table(table_id::user_alias);
    EXPECT_EQ(aliases.count(str("trunk"), decimal(first)), 1);
    int32_t did = aliases.find2(str("domain"), decimal(domain), str("name"), str("4930111"));
    EXPECT_EQ(cell(table_id::user_alias, did, "type"), "did");
    EXPECT_EQ(cell(table_id::user_alias, did, "trunk"), std::to_string(first));

    int32_t second = new_trunk(domain, R"({"name":"Backup","dids":["4930111","4930222"]})");
    EXPECT_GT(second, first);
    EXPECT_EQ(plans.count(str("domain"), decimal(domain)), 1);
    EXPECT_EQ(aliases.count(str("trunk"), decimal(second)), 1);
    // Changing adds numbers and keeps the earlier ones.
    EXPECT_EQ(trunks_call(domain, "POST", R"({"dids":["4930333"]})", "trunk=" + std::to_string(first)),
              "200 application/json " + std::to_string(first));
    EXPECT_EQ(aliases.count(str("trunk"), decimal(first)), 2);
}

// The list: own trunks, the global ones of other domains once, a WebRTC
// trunk's state as text; the settings with defaults and never the password.
TEST_F(domain_trunks, list_and_settings) {
    int32_t own = new_trunk(domain, R"({"name":"A","type":"wrtc","reg_pass":"secret","expires":""})");
    int32_t theirs = new_trunk(other, R"({"name":"B"})");
    int32_t shared = new_trunk(other, R"({"name":"C"})");
    memory_table(table_id::trunks).set(shared, str("global"), str("true"), db_write::silent);
    memory_table(table_id::trunks).set(own, str("status"), str("200 OK"), db_write::silent);
    bind_session(session_level_domain_admin, 0, domain);
    std::string list = trunks_call(domain, "GET");
    EXPECT_NE(list.find("\"id\":\"" + std::to_string(own) + "\",\"name\":\"A\""), std::string::npos) << list;
    // A WebRTC trunk's state is text, as every other trunk's.
    EXPECT_NE(list.find("\"own\":true,\"status1\":\"200 OK\""), std::string::npos) << list;
    EXPECT_NE(list.find("\"name\":\"C\",\"type\":\"\",\"disabled\":\"\",\"account\":\"\",\"proxy\":\"\",\"registrar\":"
                        "\"\",\"direction\":\"\",\"ani\":\"\",\"global\":\"true\",\"own\":false"),
              std::string::npos)
        << list;
    EXPECT_EQ(list.find("\"name\":\"B\""), std::string::npos);

    std::string settings = edit(domain, "GET", own);
    EXPECT_NE(settings.find("\"expires\":\"3600\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"prack\":\"true\""), std::string::npos);
    EXPECT_NE(settings.find("\"cobusy\":\"500 Line Unavailable\""), std::string::npos);
    EXPECT_EQ(settings.find("reg_pass"), std::string::npos);
    EXPECT_EQ(settings.find("secret"), std::string::npos);
    EXPECT_EQ(edit(domain, "POST", own, R"({"pcap":"600","global":"true"})"), "200 application/json {}");
    std::string pcap = cell(table_id::trunks, own, "pcap");
    EXPECT_EQ(pcap.substr(pcap.find(' ') + 1), "600");
    EXPECT_EQ(cell(table_id::trunks, own, "global"), "");
    EXPECT_EQ(edit(domain, "POST", own, R"({"pcap":"soon"})"), "200 application/json {}");
    EXPECT_EQ(cell(table_id::trunks, own, "pcap"), "soon");

    // Another domain's trunks: a global one reads but does not write, any
    // other is not there.
    struct {
        const char* method;
        int32_t trunk;
        const char* answer;
    } const cases[] = {
        {"GET", shared, "200"},  {"POST", shared, "404"}, {"GET", theirs, "404"},
        {"POST", theirs, "404"}, {"GET", 999, "404"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + std::to_string(k.trunk));
        EXPECT_EQ(edit(domain, k.method, k.trunk, R"({"name":"X"})").substr(0, 3), k.answer);
    }
    EXPECT_EQ(cell(table_id::trunks, shared, "name"), "C");
    EXPECT_EQ(cell(table_id::trunks, theirs, "name"), "B");
}

// Deleting removes the trunk's plan rules and numbers; another domain's
// trunk, its changes and its registration stay untouched; with trunk
// administration kept for the system, the domain administrator is refused.
TEST_F(domain_trunks, deletion_and_other_domains) {
    int32_t own = new_trunk(domain, R"({"name":"A","dids":["4930111"]})");
    int32_t theirs = new_trunk(other, R"({"name":"B","dids":["4940111"]})");
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(trunks_call(domain, "POST", R"({"name":"Mine"})", "trunk=" + std::to_string(theirs)),
              "200 application/json 0");
    EXPECT_EQ(trunks_call(domain, "DELETE", "", "trunk=" + std::to_string(theirs)), "200 application/json true");
    EXPECT_EQ(trunks_call(domain, "GET", "", "do=register&trunk=" + std::to_string(theirs)), "404  ");
    EXPECT_TRUE(memory_table(table_id::trunks).exists(theirs));
    EXPECT_EQ(cell(table_id::trunks, theirs, "name"), "B");

    EXPECT_EQ(trunks_call(domain, "DELETE", "", "trunk=" + std::to_string(own)), "200 application/json true");
    EXPECT_FALSE(memory_table(table_id::trunks).exists(own));
    EXPECT_EQ(memory_table(table_id::dial_plan_entry).count(str("trunk"), decimal(own)), 0);
    EXPECT_EQ(memory_table(table_id::user_alias).count(str("trunk"), decimal(own)), 0);
    EXPECT_EQ(memory_table(table_id::user_alias).count(str("trunk"), decimal(theirs)), 1);

    ctrl_write_registry(setting_trunk_dom_admin, str("false"), false);
    for (const char* method : {"POST", "DELETE"}) EXPECT_EQ(trunks_call(domain, method, "{}"), "403  ");
    EXPECT_EQ(trunks_call(domain, "GET", "", "do=register&trunk=" + std::to_string(theirs)), "403  ");
    EXPECT_EQ(trunks_call(domain, "GET").substr(0, 3), "200");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(trunks_call(domain, "GET"), "403  ");
    EXPECT_EQ(edit(domain, "GET", theirs), "403  ");
}

}  // namespace
