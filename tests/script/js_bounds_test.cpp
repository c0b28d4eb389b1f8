// The bounds of a script run: a loop is stopped at its deadline even under
// try/catch, a heap that grows without end meets its ceiling, and the
// engine serves the next call after either.
#include <gtest/gtest.h>

#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_memory.h"
#include "script_fixture.h"

namespace {

// Runs scripts into their time limit and their heap ceiling through js_run_rest_script, then
// drives the allocator directly with a small budget of its own. The fixture starts the engine and
// calls lines() once, so that log text from the start-up does not show in a test's first
// comparison. The heap tests work from js_memory_bytes, a running count that is not zero at their
// start, and so compare it with a value taken beforehand.
class script_bounds : public script_host {
protected:
    void SetUp() override {
        script_host::SetUp();
        js_init();
        lines();
    }
};

}  // namespace

TEST_F(script_bounds, a_loop_under_try_catch_is_stopped_at_the_deadline) {
    EXPECT_FALSE(js_run_rest_script(str("var caught = 0;\nfor (;;) { try { for (;;) {} } catch (e) { caught++; } }")));
    // The inner loop stands on the second line of the script, which is where the position script:2
    // comes from.
    EXPECT_EQ(lines(), "Script error Load script (script:2)\nScript time limit reached in REST API command\n");
    EXPECT_EQ(value("caught"), "0") << "the catch clause never ran a statement";
    EXPECT_TRUE(js_run_rest_script(str("var after = 1;")));
    EXPECT_EQ(lines(), "");
}

TEST_F(script_bounds, a_heap_at_its_ceiling_throws_out_of_memory_and_recovers) {
    int64_t before = js_memory_bytes;
    EXPECT_GT(before, 0);
    EXPECT_FALSE(js_run_rest_script(
        str("(function () { var a = []; for (;;) a.push(new Uint8Array(65536)); })();")));
    std::string logged = lines();
    EXPECT_EQ(logged.rfind("Script error Load script", 0), 0u) << logged;
    EXPECT_EQ(logged.find("time limit"), std::string::npos) << logged;
    EXPECT_TRUE(js_run_rest_script(
        str("try { (function () { var a = []; for (;;) a.push(new Uint8Array(65536)); })() }"
            " catch (e) { var caught = e.name + ': ' + e.message; }")));
    EXPECT_EQ(value("caught"), "Error: alloc failed");
    EXPECT_LT(js_memory_bytes, before + (int64_t{8} << 20)) << "the array was collected";
    EXPECT_TRUE(js_run_rest_script(str("var after = [1, 2, 3].join();")));
    EXPECT_EQ(value("after"), "1,2,3");
}

TEST_F(script_bounds, the_allocator_counts_requested_sizes_against_the_ceiling) {
    js_heap_budget budget;
    budget.ceiling = 1000;
    js_heap_budget_scope charged(budget);
    int64_t all = js_memory_bytes;
    void* a = js_alloc(nullptr, 600);
    ASSERT_NE(a, nullptr);
    // 600 + 401 is 1001, one byte over the ceiling of 1000.
    EXPECT_EQ(js_alloc(nullptr, 401), nullptr);
    EXPECT_EQ(js_alloc(nullptr, 0), nullptr);
    memset(a, 7, 600);
    // Growing charges the new size in place of the old one: 600 becomes 1000 and just fits, where
    // adding the two would give 1600.
    void* b = js_realloc(nullptr, a, 1000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b)[599], 7);
    EXPECT_EQ(budget.live, 1000);
    EXPECT_EQ(js_realloc(nullptr, b, 1001), nullptr) << "the block stays as it was";
    EXPECT_EQ(js_memory_bytes, all + 1000);
    b = js_realloc(nullptr, b, 10);
    EXPECT_EQ(budget.live, 10);
    EXPECT_EQ(js_realloc(nullptr, b, 0), nullptr);
    EXPECT_EQ(budget.live, 0);
    EXPECT_EQ(js_memory_bytes, all);
}

TEST_F(script_bounds, large_blocks_leave_room_for_the_out_of_memory_error) {
    js_heap_budget budget;
    budget.ceiling = 100000;
    js_heap_budget_scope charged(budget);
    void* large = js_alloc(nullptr, 100000 - 32768);
    ASSERT_NE(large, nullptr);
    // 67232 bytes are live and exactly 32768 remain. A request of 4096 is refused although it
    // would fit, while 4000 is granted: the last 32768 bytes are kept for small blocks.
    EXPECT_EQ(js_alloc(nullptr, 4096), nullptr);
    void* small = js_alloc(nullptr, 4000);
    ASSERT_NE(small, nullptr);
    js_free(nullptr, small);
    js_free(nullptr, large);
    EXPECT_EQ(budget.live, 0);
}
