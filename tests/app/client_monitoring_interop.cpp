// The monitoring screens in headless Chromium (client_monitoring.py): the
// system administrators' dashboard with the running system's figures, the
// domains with their counts, the day's charts and the quality image, and
// the refusal of another role.
#include "client_suite.h"

namespace {

void monitoring_rows(int32_t domain, int32_t, int32_t) {
    const int32_t a110 = real_call_extension(domain, "110", "Sip-Pass-110");
    set_extension_column(a110, "web_pass", "Web-Pass-110x");
    real_call_extension(domain, "111", "Sip-Pass-111");
    add_admin_row("boss", domain, "Boss-Pass-19x");
    create_domain({str("b.test")});
}

using client_monitoring = client_suite;

}  // namespace

TEST_F(client_monitoring, dashboards_calls_records_logs) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_monitoring", monitoring_rows));
    run_suite("client_monitoring.py");
}
