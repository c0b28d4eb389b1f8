/*
 * Holds one set of counters for the whole process. Readers get a copy, so `add_call_totals` is the
 * one way to change them.
 */
#include "calls/call_totals.h"

#include <limits>

namespace {
call_totals process_call_totals;

// Stored process_call_totals come from a file: a sum saturates instead of overflowing.
void add_saturating(int32_t& total, int32_t more) {
    // The sum is formed in 64 bits before it is clamped: 2147483000 + 1000 is stored as
    // 2147483647.
    int64_t sum = int64_t{total} + more;
    if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) sum = std::numeric_limits<int32_t>::min();
    total = static_cast<int32_t>(sum);
}
}  // namespace

call_totals read_call_totals() { return process_call_totals; }

void add_call_totals(const call_totals& more) {
    add_saturating(process_call_totals.attempted, more.attempted);
    add_saturating(process_call_totals.completed, more.completed);
    add_saturating(process_call_totals.duration, more.duration);
}
