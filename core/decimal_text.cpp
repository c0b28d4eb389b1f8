// Decimal-text tools of str: rounding thousandths and counting up.
#include "core/str.h"

// Rounds in 64 bits so adding 500 cannot overflow, and carries through text without parsing it.
int32_t str::to_int_thousandths() const { return static_cast<int32_t>((static_cast<int64_t>(to_int()) + 500) / 1000); }

str str::increment_decimal() const {
    str out(*this);
    for (int i = length() - 1; i >= 0; --i) {
        int c = at(i);
        // A carry into a non-digit cancels everything: "a9" stays "a9".
        if (c < '0' || c > '9') return *this;
        if (c != '9') {
            out.set_at(i, static_cast<uint8_t>(c + 1));
            return out;
        }
        out.set_at(i, '0');
    }
    return str("1") + out;
}
