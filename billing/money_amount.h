// The exact decimal number in which every sum of money is handled: rate
// prices and connect charges, prepaid credits and what is charged against
// them, the running cost of a leg.  Amounts live as text in table cells;
// callers read the text, compute exactly and write the text back.
//
// An amount is `value` / 10^`decimals`, always in normal form (no trailing
// zero decimal; zero is (0, 0)), so "1.50" and "1.5" are one amount whose
// text is "1.5".  There is no division and no rounding.
//
// Outside text (table cells, rate tables, requests) is bounded: more than
// nine decimals or an integer part beyond 2147483647 read as zero, and a
// sum, difference or product that would leave the signed 64-bit range is
// refused (the left operand is kept).  Both are logged (BILL, level 2).
//
// A plain value of two integers; no heap use, no locks.
#pragma once

#include <cstdint>

#include "core/str.h"

class money_amount {
public:
    static constexpr uint32_t max_decimals = 9;

    money_amount() = default;
    explicit money_amount(int32_t whole) : value_(whole) {}
    // The amount of a text in the form [-]digits[.digits] (blanks and tabs
    // before it skipped, a '+' taken); text without digits reads as zero.
    // False when the text is outside that form: beyond its bounds the
    // amount is zero, and other text after a valid amount is ignored (both
    // logged).
    static money_amount of(const str& text);
    bool parse(const str& text);

    str to_str() const;
    // 0.0 with more than nine decimals; for handing amounts to scripts only.
    double to_double() const;

    money_amount operator+(const money_amount& other) const;
    money_amount operator-(const money_amount& other) const;
    money_amount operator*(int32_t factor) const;

    bool operator==(const money_amount& other) const { return compare(other) == 0; }
    bool operator<(const money_amount& other) const { return compare(other) < 0; }
    bool operator<=(const money_amount& other) const { return compare(other) <= 0; }
    bool operator>(const money_amount& other) const { return compare(other) > 0; }
    bool operator>=(const money_amount& other) const { return compare(other) >= 0; }

    int64_t value() const { return value_; }
    uint32_t decimals() const { return decimals_; }

private:
    money_amount(int64_t value, uint32_t decimals) : value_(value), decimals_(decimals) {}
    void normalise();
    // The two values scaled to the larger number of decimals; wide enough
    // that no alignment overflows.
    struct aligned {
        __int128 a, b;
        uint32_t decimals;
    };
    static aligned align(const money_amount& a, const money_amount& b);
    // The normalised amount of a wide result, or nothing beyond 64 bits.
    money_amount checked(__int128 value, uint32_t decimals, const char* operation) const;
    int compare(const money_amount& other) const;

    int64_t value_ = 0;
    uint32_t decimals_ = 0;
};
