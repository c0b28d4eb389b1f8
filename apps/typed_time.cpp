// Typed times of day (see the header).
#include "apps/typed_time.h"

bool wakeup_time_complete(const str& text, bool terminated) {
    int n = text.length();
    if (n < 3 || n > 4) return false;
    for (int i = 0; i < n; ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    int tens = text.at(n - 2);
    if (tens < '0' || tens > '5') return false;
    if (n == 4) return text.left(2).to_int() <= 23;
    return terminated || text.at(0) > '2';
}

str format_typed_time(const str& text) {
    if (text.empty()) return text;
    if (text.length() == 3) return text.left(1) + str(":") + text.right(2);
    return text.left(2) + str(":") + text.right(2);
}
