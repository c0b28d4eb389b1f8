// Stand-in for the list matching of the IVR, star-code and service code.
#include "apps/account_lists.h"

#include "core/number_pattern.h"
#include "core/split_join.h"
#include "accounts/account_names.h"

namespace {

bool all_digits(const str& text) {
    if (text.empty()) return false;
    for (char c : text.view())
        if (c < '0' || c > '9') return false;
    return true;
}

// "a-b" with numeric bounds: whether the numeric name lies between them.
// False, with `range` false, for an item of another form.
bool in_range(const str& item, const str& name, bool& range) {
    int dash = item.find(str("-"));
    str low = dash < 0 ? str() : item.left(dash);
    str high = dash < 0 ? str() : item.mid(dash + 1);
    range = all_digits(low) && all_digits(high);
    if (!range || !all_digits(name)) return false;
    int64_t n = name.to_int64();
    return low.to_int64() <= n && n <= high.to_int64();
}

}  // namespace

bool account_in_list(int32_t account, const str& list, bool default_value) {
    if (list.empty()) return default_value;
    str name = account_name(account);
    for (const str& item : split_words(list, ' ')) {
        if (item == "*") return true;
        bool range = false;
        if (in_range(item, name, range)) return true;
        if (!range && match_number_pattern(name, item)) return true;
    }
    return false;
}
