// Stand-in for the prepaid credit and money amounts of billing, until the
#include "billing/credit_stand_ins.h"

#include <cstdio>
#include <optional>
#include <string>

#include "db/schema.h"

namespace {

// Amounts are held as int64 counts of millionths, so 1 is 1000000 and six decimals are exact, with
// no floating-point rounding.
constexpr int64_t micro = 1000000;
// Twelve integer digits keep every sum inside int64.
constexpr int max_integer_digits = 12;

// "-12.5" -> -12500000; nothing for a text that is no amount.
std::optional<int64_t> parse_amount(const str& text) {
    // The sign is taken off first and put back on the finished amount, so a minus anywhere else
    // falls through to the refusal in the loop.
    std::string_view v = text.view();
    bool negative = !v.empty() && v[0] == '-';
    if (negative) v.remove_prefix(1);
    int64_t whole = 0, fraction = 0, scale = micro;
    int digits = 0;
    bool point = false, any = false;
    for (char ch : v) {
        if (ch == '.' && !point) {
            point = true;
        } else if (ch >= '0' && ch <= '9') {
            any = true;
            if (!point) {
                // Leading zeros count as digits too, so a text of thirteen zeros is refused.
                if (++digits > max_integer_digits) return std::nullopt;
                whole = whole * 10 + (ch - '0');
            } else if (scale > 1) {
                // The scale falls tenfold per decimal: in "12.5" it goes from 1000000 to 100000,
                // and the 5 adds 500000. After the sixth decimal it is 1, and further digits are
                // dropped without rounding.
                scale /= 10;
                fraction += (ch - '0') * scale;
            }
        } else {
            return std::nullopt;
        }
    }
    // Refuses "", "-" and ".", while ".5" and "5." pass with one digit.
    if (!any) return std::nullopt;
    int64_t amount = whole * micro + fraction;
    return negative ? -amount : amount;
}

str format_amount(int64_t amount) {
    char text[40];
    // The sign is printed apart because -500000 / 1000000 is 0, which would lose the minus of
    // -0.5.
    int64_t magnitude = amount < 0 ? -amount : amount;
    int n = std::snprintf(text, sizeof text, "%s%lld.%06lld", amount < 0 ? "-" : "",
                          static_cast<long long>(magnitude / micro), static_cast<long long>(magnitude % micro));
    while (n > 0 && text[n - 1] == '0') --n;
    // The point stops the stripping of zeros, so "100.000000" becomes "100" and not "1".
    if (n > 0 && text[n - 1] == '.') --n;
    return str(text, n);
}

// The row and table holding the credit: the account's, else its domain's.
struct credit_cell {
    db_table* table = nullptr;
    int32_t row = 0;
    str value;
};
credit_cell credit_of(int32_t account) {
    db_table& users = memory_table(table_id::users);
    credit_cell cell{&users, account, users.get(account, str("credit"))};
    // A "0" on the account is a kept credit and hides the domain's; only an empty cell falls
    // through.
    if (!cell.value.empty()) return cell;
    db_table& domains = memory_table(table_id::domains);
    int32_t domain = users.get(account, str("domain")).to_int();
    return credit_cell{&domains, domain, domains.get(domain, str("credit"))};
}

}  // namespace

bool stand_in_account_has_credit(int32_t account, const str& amount) {
    credit_cell cell = credit_of(account);
    if (cell.value.empty()) return true;
    return parse_amount(cell.value).value_or(0) >= parse_amount(amount).value_or(0);
}

// Writes back to the cell the credit was read from, so accounts without their own credit draw on
// one shared domain amount. Nothing stops at zero: 1 less 1.5 is stored as "-0.5".
void stand_in_charge_account_credit(int32_t account, const str& amount) {
    credit_cell cell = credit_of(account);
    if (cell.value.empty()) return;
    int64_t left = parse_amount(cell.value).value_or(0) - parse_amount(amount).value_or(0);
    cell.table->set(cell.row, str("credit"), format_amount(left), db_write::notify);
}

str stand_in_money_sum(const str& a, const str& b) {
    return format_amount(parse_amount(a).value_or(0) + parse_amount(b).value_or(0));
}
