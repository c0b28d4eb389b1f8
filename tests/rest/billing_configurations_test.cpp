// The billing configuration resource, called as the dispatcher calls it on
// the world of rest_fixture.h with the web server's answer path installed:
// creating and changing configurations member by member, the rates that
// the next rating uses, deletion, and the invoice run of a domain, which
// answers 404 at once without a plan or a script that takes it, and
// otherwise passes the script's one answer to the waiting request.
#include "rest/billing_configurations.h"

#include <gtest/gtest.h>

#include <string>

#include "billing/billing_script.h"
#include "billing/monthly_invoice.h"
#include "billing/rate_plans.h"
#include "core/decimal.h"
#include "db/schema.h"
#include "rest_fixture.h"
#include "web/http/request_routes.h"
#include "web/installs.h"

namespace {

int32_t waiting_connection = 0;

class billing_configurations : public rest_world {
protected:
    void SetUp() override {
        install_web();
        rest_world::SetUp();
        bind_session(session_level_system_admin, 0, 0);
    }
    void TearDown() override {
        billing_script_services_to_install() = billing_script_services{};
        request_routes_to_install() = request_routes();
        rest_world::TearDown();
    }
    std::string call(const char* method, const std::string& query, const std::string& body = "") {
        rest_system_billing(*c, str(method), str(body.data(), static_cast<int>(body.size())),
                            str(query.data(), static_cast<int>(query.size())));
        return queued_answer();
    }
    static std::string cell(int32_t row, const char* column) {
        return std::string(memory_table(table_id::billcfg).get(row, str(column)).view());
    }
};

// Creation, partial changes, rates used by the next rating, deletion.
TEST_F(billing_configurations, configurations) {
    std::string created = call("POST", "", "{}");
    ASSERT_EQ(created.substr(0, 21), "200 application/json ");
    int32_t id = std::stoi(created.substr(21));
    std::string q = "id=" + std::to_string(id);
    EXPECT_EQ(call("POST", q, R"({"name":"Basic","data":"{}","rates":"Local,49,0.10,60,0,out\n"})"),
              "200 application/json " + std::to_string(id));
    memory_table(table_id::domains).set(domain, str("bill_plan"), decimal(id), db_write::silent);
    found_rate rate;
    ASSERT_TRUE(find_rate(domain, true, str("4930123"), rate));
    EXPECT_EQ(std::string(rate.label.view()), "Local");

    EXPECT_EQ(call("POST", q, R"({"name":"Renamed","rates":["x"]})"), "200 application/json " + std::to_string(id));
    EXPECT_EQ(cell(id, "name"), "Renamed");
    EXPECT_EQ(cell(id, "data"), "{}");
    EXPECT_EQ(cell(id, "rates"), "Local,49,0.10,60,0,out\n");
    EXPECT_TRUE(find_rate(domain, true, str("4930123"), rate));
    EXPECT_EQ(call("POST", q, R"({"rates":"Far,1,0.50,60,0,out\n"})").substr(0, 3), "200");
    EXPECT_FALSE(find_rate(domain, true, str("4930123"), rate));

    EXPECT_EQ(call("GET", ""), "200 application/json [{\"id\":" + std::to_string(id) + ",\"name\":\"Renamed\"}]");
    EXPECT_EQ(call("GET", q),
              "200 application/json {\"name\":\"Renamed\",\"data\":\"{}\",\"rates\":\"Far,1,0.50,60,0,out\\n\"}");
    EXPECT_EQ(call("GET", "id=999"), R"(200 application/json {"name":"","data":"","rates":""})");
    EXPECT_EQ(call("DELETE", q), "200 application/json true");
    EXPECT_EQ(call("DELETE", "id=999"), "200 application/json true");
    EXPECT_FALSE(memory_table(table_id::billcfg).exists(id));
    EXPECT_EQ(call("PUT", q), "404  ");
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(route_answer("/rest/system/billing", "GET"), "HTTP/1.1 403 Permission Denied");
}

// The invoice run: 404 at once without a plan, and with a plan but no
// script; the script's answer reaches the waiting request once.
TEST_F(billing_configurations, invoice_run) {
    EXPECT_EQ(call("GET", "domain=pbx.example"), "404  ");
    int32_t id = std::stoi(call("POST", "", R"({"name":"Basic"})").substr(21));
    memory_table(table_id::domains).set(domain, str("bill_plan"), decimal(id), db_write::silent);
    EXPECT_EQ(call("GET", "domain=pbx.example"), "404  ");
    EXPECT_FALSE(c->answer_deferred);

    billing_script_services_to_install().bill_month = [](int32_t, const str&, int32_t connection) {
        waiting_connection = connection;
        return true;
    };
    EXPECT_EQ(call("GET", "domain=pbx.example&id=5"), "");
    ASSERT_EQ(waiting_connection, c->connection_id);
    answer_invoice_request(waiting_connection, 200, str("{\"total\":1}"));
    EXPECT_EQ(queued_answer(), "200 application/json {\"total\":1}");
    answer_invoice_request(waiting_connection, 200, str("{\"total\":2}"));
    EXPECT_EQ(queued_answer(), "");

    EXPECT_EQ(call("POST", "test=pbx.example"), "200 application/json true");
}

}  // namespace
