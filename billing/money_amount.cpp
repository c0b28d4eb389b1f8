#include "billing/money_amount.h"

#include "core/format.h"
#include "core/log.h"

namespace {

constexpr int64_t max_integer_part = 2147483647;

constexpr int64_t power_of_ten(uint32_t n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

constexpr double double_powers[money_amount::max_decimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                                   1e5, 1e6, 1e7, 1e8, 1e9};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

money_amount money_amount::of(const str& text) {
    money_amount amount;
    amount.parse(text);
    return amount;
}

bool money_amount::parse(const str& text) {
    *this = money_amount();
    std::string_view v = text.view();
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    int64_t whole = 0;
    for (; i < v.size() && is_digit(v[i]); ++i) {
        whole = whole * 10 + (v[i] - '0');
        if (whole > max_integer_part) {
            log_message(log_category::bill, 2, "Money amount %s is too large, read as 0", format_arg_str(text));
            return false;
        }
    }
    uint32_t decimals = 0;
    int64_t fraction = 0;
    if (i < v.size() && v[i] == '.') {
        for (++i; i < v.size() && is_digit(v[i]); ++i) {
            if (++decimals > max_decimals) {
                log_message(log_category::bill, 2, "Money amount %s has too many decimals, read as 0",
                            format_arg_str(text));
                return false;
            }
            fraction = fraction * 10 + (v[i] - '0');
        }
    }
    int64_t magnitude = whole * power_of_ten(decimals) + fraction;
    *this = money_amount(negative ? -magnitude : magnitude, decimals);
    normalise();
    if (i == v.size()) return true;
    log_message(log_category::bill, 2, "Money amount %s ends in other text, read as %s", format_arg_str(text),
                format_arg_str(to_str()));
    return false;
}

str money_amount::to_str() const {
    uint64_t magnitude = value_ < 0 ? 0 - static_cast<uint64_t>(value_) : static_cast<uint64_t>(value_);
    int d = static_cast<int>(decimals_);
    // At least one digit before the point: (5, 3) is "0005", written 0.005.
    str digits(static_cast<unsigned long>(magnitude), d + 1);
    str out(value_ < 0 ? "-" : "");
    if (d == 0) return out + digits;
    int whole = digits.length() - d;
    return out + digits.left(whole) + "." + digits.mid(whole);
}

double money_amount::to_double() const {
    if (decimals_ > max_decimals) return 0.0;
    return static_cast<double>(value_) / double_powers[decimals_];
}

void money_amount::normalise() {
    while (decimals_ != 0 && value_ % 10 == 0) {
        value_ /= 10;
        --decimals_;
    }
    if (value_ == 0) decimals_ = 0;
}

money_amount::aligned money_amount::align(const money_amount& a, const money_amount& b) {
    aligned out{a.value_, b.value_, a.decimals_ > b.decimals_ ? a.decimals_ : b.decimals_};
    for (uint32_t d = a.decimals_; d < out.decimals; ++d) out.a *= 10;
    for (uint32_t d = b.decimals_; d < out.decimals; ++d) out.b *= 10;
    return out;
}

money_amount money_amount::checked(__int128 value, uint32_t decimals, const char* operation) const {
    if (value > INT64_MAX || value < INT64_MIN) {
        log_message(log_category::bill, 2, "Money %s leaves the range, kept %s", format_arg_str(str(operation)),
                    format_arg_str(to_str()));
        return *this;
    }
    money_amount out(static_cast<int64_t>(value), decimals);
    out.normalise();
    return out;
}

money_amount money_amount::operator+(const money_amount& other) const {
    aligned x = align(*this, other);
    return checked(x.a + x.b, x.decimals, "sum");
}

money_amount money_amount::operator-(const money_amount& other) const {
    aligned x = align(*this, other);
    return checked(x.a - x.b, x.decimals, "difference");
}

money_amount money_amount::operator*(int32_t factor) const {
    return checked(static_cast<__int128>(value_) * factor, decimals_, "product");
}

int money_amount::compare(const money_amount& other) const {
    aligned x = align(*this, other);
    return x.a < x.b ? -1 : x.a > x.b ? 1 : 0;
}
