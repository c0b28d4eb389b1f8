// The statistics resources on the world of rest_fixture.h: every type of
// each resource with its content type, the 240-slot series, the charts as
// the call-quality histories draw them, the reports of the system, and the
// refusals (rights, methods, types, a trunk of another domain).
#include "rest/statistics_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "billing/mos_charts.h"
#include "core/clock.h"
#include "core/json.h"
#include "rest_fixture.h"
#include "system/location_scope.h"
#include "system/resource_usage.h"

namespace {

class statistics_resources : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        reset_resource_usage_for_test();
    }
    static std::string answer() { return queued_answer(); }
    std::string system(const char* query, const char* method = "GET") {
        rest_system_stats(*c, str(method), str(query));
        return answer();
    }
    std::string of_domain(int32_t in, const char* query, const char* method = "GET") {
        rest_domain_stats(*c, in, str(method), str(query));
        return answer();
    }
    std::string of_user(int32_t account, const char* query) {
        rest_user_stats(*c, account, str("GET"), str(query));
        return answer();
    }
    std::string of_trunk(int32_t in, const std::string& query) {
        rest_domain_trunk_stats(*c, in, str("GET"), str(query.c_str()));
        return answer();
    }
    int32_t trunk_in(int32_t in) {
        db_table& trunks = memory_table(table_id::trunks);
        int32_t row = trunks.new_row(false);
        trunks.set(row, str("domain"), str(in, 0), db_write::none);
        return row;
    }
    // The number of elements of a JSON series answer, -1 when it is none.
    static int series_length(const std::string& answer, const char* prefix = "200 application/json ") {
        if (answer.rfind(prefix, 0) != 0) return -1;
        json_value v(str(answer.substr(std::strlen(prefix)).c_str()));
        return v.type() == json_type::array ? static_cast<int>(v.items().size()) : -1;
    }
};

// Every counter type of the system answers its 240 slots as JSON; "ldaps"
// counts nothing, so it reads as zeros.
TEST_F(statistics_resources, every_system_series_has_240_slots) {
    bind_session(session_level_system_admin, 0, 0);
    for (const char* type :
         {"cpu-max", "cpu-avg", "memory-all", "memory-script", "calls", "legs", "registrations", "subscriptions",
          "reg-add", "reg-sub", "sip-udp", "sip-tcp", "sip-tls", "http", "https", "tcpsyn", "tftp", "ftp", "csta",
          "ldap", "ldaps"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(series_length(system((std::string("type=") + type).c_str())), 240);
    }
    std::string zeros = "[0";
    for (int i = 1; i < 240; ++i) zeros += ",0";
    EXPECT_EQ(system("type=ldaps"), "200 application/json " + zeros + "]");
    usage_set_calls(clock_ns(), 7, 12);
    std::string legs = system("type=legs");
    EXPECT_EQ(legs.substr(legs.size() - 4), ",12]") << legs;
}

// The chart is the system history's, as a PNG image; the reports are the
// memory report, the string allocator's and the per-location totals (which
// switch the accounting on and may set the log threshold in KiB).
TEST_F(statistics_resources, system_chart_and_reports) {
    bind_session(session_level_system_admin, 0, 0);
    uint64_t now = now_ms() / 1000;
    system_mos_history().add_call(42, now - 150, now);
    std::string chart = system("type=mos");
    EXPECT_EQ(chart, "200 image/png " + std::string(system_mos_chart().view()));
    std::string memory = system("type=memory");
    EXPECT_EQ(memory.rfind("200 application/json {", 0), 0u) << memory.substr(0, 200);
    EXPECT_NE(memory.find("\"extcall\":{"), std::string::npos);
    EXPECT_EQ(system("type=buckets").rfind("200 plain/text ", 0), 0u);
    location_accounting_on = false;
    location_memory_threshold = 0;
    EXPECT_EQ(system("type=script-memory&report=3").rfind("200 application/json {", 0), 0u);
    EXPECT_TRUE(location_accounting_on);
    EXPECT_EQ(location_memory_threshold, 3072);
    system("type=script-memory&report=x");
    EXPECT_EQ(location_memory_threshold, 0);
    location_accounting_on = false;
}

// The apps' push registrations: token, device, registration time in whole
// seconds, account and domain name.
TEST_F(statistics_resources, push_registrations) {
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(system("type=fcmtoken"), "200 application/json []");
    db_table& tokens = memory_table(table_id::fcmregs);
    int32_t row = tokens.new_row(false);
    tokens.set(row, str("token"), str("tok\"1"), db_write::none);
    tokens.set(row, str("device"), str("phone"), db_write::none);
    tokens.set(row, str("ts"), str("1700000000.250"), db_write::none);
    tokens.set(row, str("user"), str(a41, 0), db_write::none);
    EXPECT_EQ(system("type=fcmtoken"),
              R"(200 application/json [{"token":"tok\"1","device":"phone","timestamp":1700000000,"user":"41",)"
              R"("domain":"pbx.example"}])");
}

// Domains, accounts and trunks: their charts and counters, an empty one
// made on first read; "legs" is no type of an account.
TEST_F(statistics_resources, domain_account_and_trunk_types) {
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(of_domain(domain, "type=mos"), "200 image/png " + std::string(domain_mos_chart(domain).view()));
    for (const char* type : {"calls", "legs", "registrations", "subscriptions", "reg-add", "reg-sub"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(series_length(of_domain(domain, (std::string("type=") + type).c_str())), 240);
    }
    EXPECT_EQ(domain_usage_map(domain_usage::legs).count(domain), 1u);
    for (const char* type : {"calls", "registrations", "subscriptions", "reg-add", "reg-sub"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(series_length(of_user(a40, (std::string("type=") + type).c_str())), 240);
    }
    EXPECT_EQ(of_user(a40, "type=mos"), "200 image/png " + std::string(extension_mos_chart(a40).view()));
    EXPECT_EQ(of_user(a40, "type=legs"), "404  ");
    int32_t mine = trunk_in(domain), theirs = trunk_in(other);
    EXPECT_EQ(series_length(of_trunk(domain, "type=calls&trunk=" + std::to_string(mine))), 240);
    EXPECT_EQ(of_trunk(domain, "type=mos&trunk=" + std::to_string(mine)),
              "200 image/png " + std::string(trunk_mos_chart(mine).view()));
    EXPECT_EQ(of_trunk(domain, "type=calls&trunk=" + std::to_string(theirs)), "404  ");
    EXPECT_EQ(of_trunk(domain, "type=calls&trunk=999"), "404  ");
}

// Unsupported calls are logged and answered 404; refused rights 403, the
// trunk check answering once itself.
TEST_F(statistics_resources, refusals) {
    log_capture log(log_category::webserver, 4);
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(system("type=ldaps", "POST"), "404  ");
    EXPECT_EQ(system(""), "404  ");
    EXPECT_EQ(system("type=nonsense"), "404  ");
    EXPECT_EQ(of_domain(domain, "type=cpu-max"), "404  ");
    EXPECT_EQ(log.text().rfind("REST: Unsupported call for stats\nLast message repeated 3 times\n", 0), 0u) << log.text();
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(route_answer("/rest/system/stats", "GET"), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(of_domain(domain, "type=mos"), "403  ");
    EXPECT_EQ(of_user(a41, "type=mos"), "403  ");
    EXPECT_EQ(series_length(of_user(a40, "type=calls")), 240);
    sent().clear();
    rest_domain_trunk_stats(*c, domain, str("GET"), str("type=calls&trunk=1"));
    EXPECT_EQ(sent().substr(0, sent().find("\r\n")), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(sent().find("HTTP/1.1 ", 1), std::string::npos) << sent();
}

}  // namespace
