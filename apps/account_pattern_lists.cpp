// Account pattern lists (see the header).
#include "apps/account_pattern_lists.h"

#include "accounts/account_names.h"
#include "core/number_pattern.h"
#include "core/split_join.h"

namespace {

// A range item "low-high" covering the name; `range` tells whether the item
// and the name are read as numbers at all.
bool apl_range_covers(const str& item, const str& name, bool& range) {
    std::vector<str> bounds = split(item, '-');
    range = bounds.size() >= 2 && bounds[0].is_integer() && bounds[1].is_integer() && name.is_integer();
    if (!range) return false;
    int64_t n = name.to_int64();
    return bounds[0].to_int64() <= n && n <= bounds[1].to_int64();
}

}  // namespace

bool account_in_pattern_list(int32_t account, const str& list, bool default_value) {
    if (list.empty()) return default_value;
    if (list == "*") return true;
    str name = account_name(account);
    for (const str& item : split_words(list, ' ')) {
        if (item == "*") return true;
        bool range = false;
        if (apl_range_covers(item, name, range)) return true;
        // A range that does not cover the name goes on, as every other item does.
        if (!range && match_number_pattern(name, item)) return true;
    }
    return false;
}
