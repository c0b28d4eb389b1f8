// Stand-in: the process-wide call totals as the statistics file needs them
// (read, and added to at start); nothing counts calls into them yet.  The
// call objects' end of life replaces it.
#include "calls/call_totals.h"

#include <limits>

namespace {
call_totals totals;

// Stored totals come from a file: a sum saturates instead of overflowing.
void add_to(int32_t& total, int32_t more) {
    int64_t sum = int64_t{total} + more;
    if (sum > std::numeric_limits<int32_t>::max()) sum = std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) sum = std::numeric_limits<int32_t>::min();
    total = static_cast<int32_t>(sum);
}
}  // namespace

call_totals read_call_totals() { return totals; }

void add_call_totals(const call_totals& more) {
    add_to(totals.attempted, more.attempted);
    add_to(totals.completed, more.completed);
    add_to(totals.duration, more.duration);
}
