// The waiting-time samples of an agent group and their estimate.
#include "apps/acd/acd_wait_estimate.h"

#include <list>

#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// A sample two hours old or older says nothing about the queue of now.
constexpr int64_t we_oldest_age_s = 7199;
// Samples kept before a new one pushes out the oldest.
constexpr size_t we_kept_samples = 3;

// Takes the domain from the group's account, so callers pass only the group.
void we_log(int32_t group, int level, const str& text) {
    log_domain_message_lazy(log_category::app, level, account_domain(group),
                            [&] { return acd_log_text(group, text); });
}

}  // namespace

// Rewrites the whole column: the stored text is split at blanks, the new item is appended and the
// list is joined again. A group without a row is left alone.
void acd_add_wait_sample(int32_t group, int64_t seconds, uint64_t time_ms) {
    int32_t row = acd_row_of(group);
    if (row == 0) return;
    db_table& acds = memory_table(table_id::acds);
    std::list<str> samples;
    for (const str& item : split_words(acds.get(row, str("lastwait")), ' '))
        if (!item.empty()) samples.push_back(item);
    // Tested before the new item goes in, so up to four remain: with 5, 10, 20 and 30 stored, a
    // sample of 40 leaves 10, 20, 30 and 40.
    if (samples.size() > we_kept_samples) samples.pop_front();
    samples.push_back(str("%d:%s", format_arg_int(static_cast<int32_t>(seconds)),
                          format_arg_str(format_seconds_ms(time_ms))));
    acds.set(row, str("lastwait"), join_list_blank(samples), db_write::notify);
}

// Reads the column without changing it, so aged samples stay stored until newer ones push them
// out.
int32_t acd_estimate_wait(int32_t group, uint64_t reference_ms) {
    db_table& acds = memory_table(table_id::acds);
    int64_t sum = 0;
    int32_t count = 0;
    str counted;
    for (const str& item : split_words(acds.get(acd_row_of(group), str("lastwait")), ' ')) {
        if (item.empty()) continue;
        int32_t colon = item.find_char(':');
        str seconds_text = colon < 0 ? item : item.left(colon);
        int32_t seconds = seconds_text.to_int();
        // An item without a colon gets answer time 0, so against a wall-clock reference it is far
        // too old and is skipped below.
        uint64_t taken = colon < 0 ? 0 : parse_seconds_ms(item.mid(colon + 1));
        // The signed difference gives a sample taken after the reference a negative age, which
        // still counts.
        int64_t age = (static_cast<int64_t>(reference_ms) / 1000) - (static_cast<int64_t>(taken) / 1000);
        if (age > we_oldest_age_s) {
            we_log(group, 9, str("Ignore waiting duration %ds because it is %ds ago", format_arg_int(seconds),
                                 format_arg_int(static_cast<int32_t>(age))));
            continue;
        }
        sum += seconds;
        ++count;
        if (!counted.empty()) counted += str(", ");
        counted += str(seconds, 0);
    }
    if (count == 0) {
        we_log(group, 6, str("No data available for estimating waiting time"));
        return 0;
    }
    // The fraction is dropped: 10, 20 and 31 give 61 / 3 = 20. The return above keeps the divisor
    // from being zero.
    int32_t estimate = static_cast<int32_t>(sum / count);
    we_log(group, 7, str("Estimated waiting time based on %s is %ds", format_arg_str(counted),
                         format_arg_int(estimate)));
    return estimate;
}
