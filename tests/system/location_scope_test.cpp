// Location scopes: the current location, the memory and time reports, the
// per-name totals and the restart-reason file.
#include "system/location_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "core/file.h"
#include "core/format.h"
#include "core/str_pool.h"
#include "tests/test_util.h"

// Ending a scope does not bring back the outer name. The inner name comes from a temporary str, so
// it must also stay readable after the scope and that str are gone.
TEST(location_scope, the_inner_name_stays_current_after_it_ends) {
    {
        location_scope outer("outer");
        EXPECT_STREQ(current_location(), "outer");
        { location_scope inner(str("inner")); }
        EXPECT_STREQ(current_location(), "inner");
    }
    EXPECT_STREQ(current_location(), "inner");
}

// Names made from what a peer sends (a REST path per request) must not
// grow the kept names without end.
TEST(location_scope, names_beyond_the_limit_are_kept_as_their_first_word) {
    { location_scope early(str("REST /rest/kept/early")); }
    // One more distinct name than the limit, so the store is full afterwards however many names
    // were kept before.
    for (size_t i = 0; i <= location_name_limit; ++i) {
        location_scope flood(str("REST /rest/flood/%d", format_arg_int(static_cast<int32_t>(i))));
    }
    {
        // A new name no longer fits and is cut at its first space, which limits what peers can
        // add.
        location_scope late(str("REST /rest/late/path"));
        EXPECT_STREQ(current_location(), "REST");
    }
    {
        // A name stored before the flood is still found and used in full.
        location_scope again(str("REST /rest/kept/early"));
        EXPECT_STREQ(current_location(), "REST /rest/kept/early");
    }
    {
        // A string literal needs no kept copy, so the limit does not shorten it.
        location_scope literal("TCP loop");
        EXPECT_STREQ(current_location(), "TCP loop");
    }
}

TEST(location_scope, a_unit_above_the_memory_threshold_is_logged) {
    log_capture log(log_category::general, 1);
    location_memory_threshold = 1024;
    // Declared outside the scope on purpose: the unit is measured when it ends, and blocks owned
    // inside it would already be given back by then.
    std::vector<str> kept;
    {
        location_scope scope("Big unit");
        // Blocks that earlier cases of the process gave back are taken
        // first: the unit holds blocks until the pools have grown.
        uint64_t before = pool_bytes_in_use();
        while (pool_bytes_in_use() - before <= 200000 && kept.size() < 10000) kept.push_back(str(nullptr, 200000));
    }
    { location_scope scope("Small unit"); }
    // The threshold is shared by the process and must be switched off again for the cases that
    // follow.
    location_memory_threshold = 0;
    std::string lines = log.text();
    EXPECT_NE(lines.find("Resource usage: Big unit added "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Small unit"), std::string::npos) << lines;
}

TEST(location_scope, a_unit_above_the_time_threshold_is_logged) {
    log_capture log(log_category::general, 1);
    // With the hand clock the 150 ms are exact, so the logged duration can be compared as text.
    use_hand_clock();
    location_time_threshold = 100;
    {
        location_scope scope("Slow unit", str("a\tb"));
        advance_clock_ms(150);
    }
    location_time_threshold = 0;
    {
        // Switched on while the unit runs: nothing for that unit.
        location_scope scope("Late unit");
        // 150 ms is above the threshold of 100, but the threshold was still 0 when this unit
        // began.
        location_time_threshold = 100;
        advance_clock_ms(150);
    }
    location_time_threshold = 0;
    std::string lines = log.text();
    EXPECT_NE(lines.find("Resource usage: Slow unit ran for 150ms"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Late unit"), std::string::npos) << lines;
    ASSERT_FALSE(global_log().entries.empty());
    // The detail is kept as the entry's attachment. Its tab makes it unprintable, so it appears in
    // hex: 61 09 62 for a, tab, b.
    EXPECT_EQ(text(global_log().entries.front().attachment), "610962");
}

// A single byte outside the accepted set turns the whole detail into hex, not just that byte. Line
// ends, 07 and 7f are accepted; a tab and bytes above 7f are not.
TEST(location_scope, printable_detail) {
    struct detail_case {
        str detail;
        const char* expected;
    };
    const detail_case cases[] = {
        {str("GET / HTTP/1.1\r\n"), "GET / HTTP/1.1\r\n"},
        {str("\x07\x7f"), "\x07\x7f"},
        {str("a\tb"), "610962"},
        {str("\xc3\xa9"), "c3a9"},
    };
    for (const detail_case& c : cases) EXPECT_EQ(text(printable_detail(c.detail)), c.expected);
    // 4096 bytes are still shown in full, while 5000 are replaced by their count, which keeps
    // large requests out of the log.
    EXPECT_EQ(text(printable_detail(str('x', 4096))), std::string(4096, 'x'));
    EXPECT_EQ(text(printable_detail(str('x', 5000))), "(5000 bytes)");
}

TEST(location_scope, totals_by_name_while_accounting_is_on) {
    EXPECT_EQ(text(location_memory_report()), "{}");
    location_accounting_on = true;
    // Outlives the scope below, so its bytes count as added by that unit.
    str kept;
    {
        location_scope scope("b\"unit");
        kept = str(nullptr, 300000);
    }
    { location_scope scope("a unit"); }
    location_accounting_on = false;
    std::string report = text(location_memory_report());
    // rfind with position 0 tests for a prefix. The names come sorted, not in running order,
    // quotes are escaped, and a unit that added nothing is listed with 0. The size of the other is
    // left open.
    EXPECT_EQ(report.rfind("{\"a unit\":0,\"b\\\"unit\":", 0), 0u) << report;
    EXPECT_EQ(report.back(), '}');
    clear_location_memory_totals();
    EXPECT_EQ(text(location_memory_report()), "{}");
}

TEST(location_scope, with_log_location_every_entry_names_itself_in_the_restart_file) {
    // While the switch is on, each new scope overwrites the file, so after a crash it names the
    // last unit that began.
    location_log_switch = true;
    { location_scope scope("First"); }
    { location_scope scope("Keep alive timer"); }
    location_log_switch = false;
    { location_scope scope("Not written"); }
    EXPECT_EQ(text(read_file(str("reboot.txt"), true)), "{\"reason\":\"crash\",\"location\":\"Keep alive timer\"}");
    // Taking the reason also deletes the file, so the next start does not report the same crash
    // again.
    restart_reason r = take_restart_reason();
    EXPECT_EQ(text(r.reason), "crash");
    EXPECT_EQ(text(r.location), "Keep alive timer");
    EXPECT_FALSE(file_exists(str("reboot.txt")));
}

TEST(location_scope, restart_reasons_of_orderly_stops_and_of_no_file) {
    // Relies on no file being left in the working directory by an earlier case.
    restart_reason none = take_restart_reason();
    EXPECT_EQ(text(none.reason), "unknown");
    EXPECT_EQ(text(none.location), "");
    for (const char* reason : {"update", "exit", "reboot"}) {
        write_restart_reason(reason);
        EXPECT_EQ(text(read_file(str("reboot.txt"), true)), std::string("{\"reason\":\"") + reason + "\"}");
        restart_reason r = take_restart_reason();
        EXPECT_EQ(text(r.reason), reason);
        EXPECT_TRUE(r.location.empty());
    }
    // A file that is not JSON gives an empty reason.
    write_file(str("garbage"), str("reboot.txt"));
    // An unreadable file gives an empty reason, which differs from the "unknown" of a missing one.
    EXPECT_EQ(text(take_restart_reason().reason), "");
}
