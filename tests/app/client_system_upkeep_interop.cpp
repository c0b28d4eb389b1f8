// The system administrators' upkeep screens in headless Chromium
// (client_system_upkeep.py): failover, software update, caches, MongoDB
// connections, system texts, every system screen in German, and the
// domain administrator's own account.  The server has the domain
// "pbx.test" with its administrator "boss".
#include "client_suite.h"

namespace {

void upkeep_rows(int32_t domain, int32_t, int32_t) { add_admin_row("boss", domain, "Boss-Pass-19x"); }

using client_system_upkeep = client_suite;

}  // namespace

TEST_F(client_system_upkeep, failover_update_caches_texts_german) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_system_upkeep", upkeep_rows));
    run_suite("client_system_upkeep.py");
}
