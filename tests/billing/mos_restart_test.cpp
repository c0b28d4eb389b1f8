// The system's call-quality history across a restart: a first run records
// legs and writes the statistics file, a second run (a forked child has
// the first run's memory, the parent the fresh memory of the next start)
// reads it back when it was written less than a day before, and not at all
// when it is older or "write_stats" is "false".  And the histories' counts
// in the memory report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../hand_clock.h"
#include "billing/installs.h"
#include "billing/mos_charts.h"
#include "core/file.h"
#include "db/schema.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"
#include "system/registry.h"
#include "trunks/area_code_groups.h"

namespace {

// 2026-12-15 10:00:00 UTC, on a slot boundary.
constexpr uint64_t ten_o_clock = 1797328800;

// The first run: two legs into the system history, then the statistics
// file, in a child that ends there.
void first_run_writes_the_file() {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        system_mos_history().add_call(42, ten_o_clock - 1800, ten_o_clock - 1200);  // ten minutes
        system_mos_history().add_call(35, ten_o_clock - 300, ten_o_clock - 100);    // four minutes
        save_stats();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct restart_case {
    const char* name;
    const char* write_stats;
    uint64_t restart_after_s;
    const char* expected;  // the system history's JSON form after the restart
};

TEST(mos_restart, the_system_history_comes_back_within_a_day) {
    reset_mos_histories_for_test();
    const restart_case cases[] = {
        {"at once", "true", 0, "{\"235\":[8,6],\"236\":[8,4],\"239\":[15,4]}"},
        {"two hours later the columns move", "true", 7200, "{\"215\":[8,6],\"216\":[8,4],\"219\":[15,4]}"},
        {"more than a day later nothing", "true", 86400 + 400, "{}"},
        {"write_stats false", "false", 0, "{}"},
    };
    install_billing();
    for (const restart_case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(stats_file_name);
        ctrl_write_setting(setting_write_stats, str(c.write_stats));
        hand_wall_ms = ten_o_clock * 1000;
        ASSERT_NO_FATAL_FAILURE(first_run_writes_the_file());
        EXPECT_EQ(file_exists(str(stats_file_name)), str(c.write_stats) == "true");
        hand_wall_ms = (ten_o_clock + c.restart_after_s) * 1000;
        load_stats();
        EXPECT_EQ(system_mos_json(now_ms()), str(c.expected));
        system_mos_history().expire(ten_o_clock + 3 * 86400);  // the parent's next start is fresh again
    }
}

// The memory report takes its "extcall" member from the histories.
TEST(mos_restart, the_memory_report_counts_the_histories) {
    reset_mos_histories_for_test();
    reset_area_codes_for_test();
    install_billing();
    init_tables();
    trunk_mos_chart(3);
    domain_mos_history(1).add_call(40, 100000, 100060);
    std::string report(get_meminfo().view());
    EXPECT_NE(report.find("\"extcall\":{\"areacodes\":0,\"areadescr\":0,\"trunk_mos_images\":1,"
                          "\"extension_mos_images\":0,\"domain_mos_images\":1}"),
              std::string::npos)
        << report;
}

}  // namespace
