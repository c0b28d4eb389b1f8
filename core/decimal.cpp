// Decimal text of integers.
#include "core/decimal.h"

// Formats through a str constructor or by repeated division by ten.
str decimal(int64_t value) { return str(static_cast<long>(value), 1); }

char* decimal_digits_before(char* end, uint64_t value) {
    // Testing last gives 0 its digit.
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}
