// The monitoring screens in headless Chromium (client_monitoring.py): the
// system administrators' dashboard with the running system's figures, the
// domains with their counts, the day's charts and the call quality (of a
// statistics file as a run before leaves it); the
// live calls of a domain and of every domain, with baresip phones calling
// each other in pbx.test (110 to 111) and in b.test (120 to 121) and hung
// up from the browser; the domain's call records searched, paged, exported
// (CSV) and deleted, and their report mailed; the system's records, every
// one of them too; the domain dashboard with a trunk's and an extension's
// charts; a recording played, seeked, annotated and deleted, and one
// imported into b.test from a 44.1 kHz stereo file; the
// registrations as 110 unregisters and registers again; the domain's log
// and web logins with a failed login of 110; the portal's call records of
// 111, who may only view them; and the refusals of a user, of another
// domain's administrator and of another role.
#include <ctime>
#include <fstream>

#include "accounts/account_lookup.h"
#include "client_suite.h"

namespace {

void monitoring_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"110", "111"});
    set_extension_cells(domain, "110", {{"web_pass", "Web-Pass-110x"}});
    set_extension_cells(domain, "111", {{"web_pass", "Web-Pass-111x"}});
    add_admin_row("boss", domain, "Boss-Pass-19x");
    create_domain({str("b.test")});
    add_desk_extensions(find_domain(str("b.test")), {"120", "121"});
    create_domain({str("c.test")});
    // The system's call quality of the last hour, as the statistics file of
    // a run before keeps it: a few calls of MOS 4.2 and one of 3.5 (the
    // quality chart has something to draw).
    std::ofstream("stats.json") << "{\"time\":\"" << time(nullptr) << ".000\",\"mos\":{\"230\":[8,3],\"236\":[8,5],\"239\":[15,1]}}";
}

class client_monitoring : public client_suite {
protected:
    void SetUp() override {
        client_suite::SetUp();
        if (IsSkipped()) return;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }
};

}  // namespace

TEST_F(client_monitoring, dashboards_calls_records_logs) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_monitoring", monitoring_rows));
    // The callers have consoles (the script makes them dial); the called
    // phones answer at once.  Each tone outlasts the suite, so only a
    // hang-up ends a call.
    peer_process phones[4];
    const char* names[4] = {"110", "111", "120", "121"};
    for (int n = 0; n < 4; ++n) {
        phone_domain = n < 2 ? "pbx.test" : "b.test";
        ASSERT_NO_FATAL_FAILURE(start_phone(phones[n], n, names[n], "auto", phone_seconds, "", n % 2 == 0, 0, 300));
    }
    std::ofstream json(server.dir + "/phones.json");
    json << "{";
    for (int n = 0; n < 4; ++n)
        json << (n ? ", " : "") << "\"" << names[n] << "\": {\"dir\": \"" << phone_dir(names[n])
             << "\", \"console\": " << console_port(n) << "}";
    json << "}";
    json.close();
    run_suite("client_monitoring.py");
}
