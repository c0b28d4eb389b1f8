// The system administrators' screens in headless Chromium (client_system.py):
// the domains with their creation, refusals, deletion, backup and restore.
// The server starts with the domain "base.test" only, so that the suite
// makes "pbx.test" in the browser.  Its syncs fail with EIO while the
// suite puts "sync-fault" into its directory (slow_sync_preload, no wait).
#include <limits.h>
#include <unistd.h>

#include "client_suite.h"

namespace {

void system_rows(int32_t, int32_t, int32_t) {}

class client_system : public client_suite {
protected:
    void SetUp() override {
        client_suite::SetUp();
        server.domain_name = "base.test";
        char here[PATH_MAX];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD,
                              "CALVORN_SYNC_FAULT_FILE=" + std::string(here) + "/client_system/sync-fault"};
    }
};

}  // namespace

TEST_F(client_system, domains_administrators_settings_maintenance) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_system", system_rows));
    run_suite("client_system.py");
}
