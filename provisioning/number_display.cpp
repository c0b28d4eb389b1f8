// Splitting rules by country, tried in a fixed order (North America first,
// then by prefix); the area-code searches differ by country in their order
// of lengths, which decides between a code and a longer one it begins:
// Italy and Germany try the shortest first, the Netherlands and Japan the
// longest.
#include "provisioning/number_display.h"

#include <cstring>

#include "core/format.h"
#include "db/schema.h"
#include "provisioning/area_codes.h"

namespace {

// Country-code length by the first two digits, 00 to 99.
constexpr char country_code_lengths[] =
    "0000000000"
    "1111111111"
    "2333333223"
    "2222232332"
    "2232222222"
    "3222222223"
    "2222222333"
    "1111111111"
    "3222232332"
    "2222223323";
static_assert(sizeof country_code_lengths == 101);

bool begins(const str& text, const char* prefix) { return text.left(static_cast<int>(strlen(prefix))) == prefix; }

// S cut into pieces of two characters, the last possibly of one.
void append_pairs(std::vector<str>& parts, const str& s) {
    for (int i = 0; i < s.length(); i += 2) parts.push_back(s.substr(i, 2));
}

// A free-phone number of New Zealand or South Africa: country, "800", then
// the pairs of the rest.
std::vector<str> free_phone(const char* country, const str& n) {
    std::vector<str> parts{str(country), str("800")};
    append_pairs(parts, n.mid(6));
    return parts;
}

struct area_table {
    const char* const* codes;
    int count;
};

// The first length of `lengths` (a zero-ended list) whose prefix of `n` from
// position `from` is in the table: country, area code, rest.  None: country
// and the rest.
std::vector<str> split_by_table(const str& n, int from, const area_table& table, const int* lengths) {
    str country = n.left(from);
    for (const int* len = lengths; *len != 0; ++len) {
        str area = n.substr(from, *len);
        if (find_area_code(table.codes, table.count, area) >= 0) return {country, area, n.mid(from + *len)};
    }
    return {country, n.mid(from)};
}

std::vector<str> split_nanp(const str& n) {
    int l = n.length();
    if (l <= 5) return {str("+1"), n.mid(2)};
    // A twelfth character and beyond is not shown.
    if (l >= 9) return {str("+1"), n.substr(2, 3), n.substr(5, 3), n.substr(8, 4)};
    return {str("+1"), n.substr(2, 3), n.mid(5)};
}

std::vector<str> split_italy(const str& n) {
    if (n.at(3) == '0') {
        for (int len = 1; len <= 3; ++len) {
            str area = n.substr(4, len);
            if (find_area_code(italy_area_codes, italy_area_codes_count, area) >= 0)
                return {str("+39"), str("0") + area, n.mid(4 + len)};
        }
        return {str("+39"), n.mid(3)};
    }
    if (n.at(3) == '3') return {str("+39"), n.substr(3, 3), n.mid(6)};
    return {str("+39"), n.mid(3)};
}

std::vector<str> split_austria(const str& n) {
    int c = n.at(3);
    if (c == '1') return {str("+43"), str("1"), n.mid(4)};
    if (c == '7' || c == '8' || c == '9' ||
        find_area_code(austria_area_codes, austria_area_codes_count, n.substr(3, 3)) >= 0)
        return {str("+43"), n.substr(3, 3), n.mid(6)};
    if (n.length() >= 8) return {str("+43"), n.substr(3, 4), n.mid(7)};
    return {str("+43"), n.mid(3)};
}

std::vector<str> split_finland(const str& n) {
    std::vector<str> parts{str("+358")};
    int l = n.length(), first = n.at(4), second = n.at(5);
    str two = n.substr(4, 2);
    if (n.substr(4, 3) == "457") {
        parts.push_back(str("457"));
        split_subscriber_number(parts, n.mid(7));
    } else if (first == '4' || two == "50" || (l >= 7 && first == '1' && second >= '3' && second <= '9')) {
        parts.push_back(two);
        split_subscriber_number(parts, n.mid(6));
    } else if (l >= 6 && str("235689").contains_char(static_cast<char>(first)) && two != "20" && two != "29" &&
               two != "60" && two != "80") {
        parts.push_back(n.substr(4, 1));
        split_subscriber_number(parts, n.mid(5));
    } else {
        split_subscriber_number(parts, n.mid(4));
    }
    return parts;
}

std::vector<str> split_uk(const str& n) {
    int l = n.length();
    if ((n.at(3) == '1' || n.at(3) == '7') && l >= 8) return {str("+44"), n.substr(3, 4), n.mid(7)};
    if (l <= 9) return {str("+44"), n.mid(3)};
    return {str("+44"), n.substr(3, 3), n.substr(6, 3), n.mid(9)};
}

std::vector<str> split_australia(const str& n) {
    int l = n.length();
    if (n.at(3) == '4' && l >= 10) return {str("+61"), n.substr(3, 3), n.substr(6, 3), n.mid(9)};
    if (n.at(3) == '1' && l >= 8) {
        str four = n.substr(3, 4);
        if ((four == "1300" || four == "1800") && l >= 11) return {str("+61"), four, n.substr(7, 3), n.mid(10)};
        return {str("+61"), n.substr(3, 2), n.substr(5, 2), n.mid(7)};
    }
    if (l <= 8) return {str("+61"), n.mid(3)};
    return {str("+61"), n.substr(3, 1), n.substr(4, 4), n.mid(8)};
}

std::vector<str> split_new_zealand(const str& n) {
    int l = n.length();
    if (l >= 8 && n.substr(3, 3) == "800") return free_phone("+64", n);
    if (l >= 9 && n.at(3) == '2') return {str("+64"), n.substr(3, 2), n.substr(5, 3), n.mid(8)};
    if (l == 11 || n.at(3) == '2') return {str("+64"), n.substr(3, 1), n.substr(4, 3), n.mid(7)};
    return {str("+64"), n.mid(3)};
}

std::vector<str> split_south_africa(const str& n) {
    int l = n.length();
    if (l >= 8 && n.substr(3, 3) == "800") return free_phone("+27", n);
    if (l <= 11) return {str("+27"), n.mid(3)};
    return {str("+27"), n.substr(3, 2), n.substr(5, 3), n.mid(8)};
}

std::vector<str> with_pairs(const char* country, const str& rest) {
    std::vector<str> parts{str(country)};
    append_pairs(parts, rest);
    return parts;
}

str join_blank(const std::vector<str>& parts, size_t from) {
    str out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += ' ';
        out += parts[i];
    }
    return out;
}

}  // namespace

int country_code_length(const str& number) {
    if (number.length() <= 2 || number.at(0) != '+') return 0;
    int i = 10 * (number.at(1) - '0') + (number.at(2) - '0');
    return i >= 0 && i <= 99 ? country_code_lengths[i] - '0' : 0;
}

void split_subscriber_number(std::vector<str>& parts, const str& subscriber) {
    int l = subscriber.length();
    if (l <= 4) {
        parts.push_back(subscriber);
    } else if (l > 7) {
        parts.push_back(subscriber.left(4));
        parts.push_back(subscriber.mid(4));
    } else {
        parts.push_back(subscriber.left(3));
        parts.push_back(subscriber.mid(3));
    }
}

std::vector<str> split_national_number(const str& n) {
    static constexpr int shortest_first[] = {2, 3, 4, 5, 0}, netherlands[] = {3, 2, 0},
                         longest_first[] = {5, 4, 3, 2, 1, 0};
    if (begins(n, "+1")) return split_nanp(n);
    if (begins(n, "+33") && n.length() > 3) {
        std::vector<str> parts{str("+33"), n.substr(3, 1)};
        append_pairs(parts, n.mid(4));
        return parts;
    }
    if (begins(n, "+39")) return split_italy(n);
    if (begins(n, "+31"))
        return split_by_table(n, 3, {netherlands_area_codes, netherlands_area_codes_count}, netherlands);
    if (begins(n, "+43")) return split_austria(n);
    if (begins(n, "+49")) return split_by_table(n, 3, {germany_area_codes, germany_area_codes_count}, shortest_first);
    if (begins(n, "+81")) return split_by_table(n, 3, {japan_area_codes, japan_area_codes_count}, longest_first);
    if (begins(n, "+45")) return with_pairs("+45", n.mid(3));
    if (begins(n, "+358")) return split_finland(n);
    if (begins(n, "+44")) return split_uk(n);
    if (begins(n, "+61")) return split_australia(n);
    if (begins(n, "+34")) {
        if (n.length() <= 9) return {str("+34"), n.mid(3)};
        return {str("+34"), n.substr(3, 3), n.substr(6, 3), n.mid(9)};
    }
    if (begins(n, "+64")) return split_new_zealand(n);
    if (begins(n, "+27")) return split_south_africa(n);
    int k = country_code_length(n);
    if (k == 0) return {n};
    return {n.left(k + 1), n.mid(k + 1)};
}

str format_number_display(int32_t domain, const str& number) {
    if (number.at(0) != '+') return number;
    const db_table& domains = memory_table(table_id::domains);
    str country = domains.get(domain, str("country_code"));
    if (!country.is_integer()) return number;
    str area = domains.get(domain, str("area_code"));
    if (area.at(0) == '0') area = area.mid(1);
    std::vector<str> parts = split_national_number(number);
    if (parts.size() < 2 || parts[0].at(0) != '+') return join_blank(parts, 0);
    if (!(parts[0] == str("+") + country)) {
        // A foreign number: its country code stays, after "011" in North America.
        if (country == "1") return str("011 ") + parts[0].mid(1) + str(" ") + join_blank(parts, 1);
        return join_blank(parts, 0);
    }
    if (country == "39") return join_blank(parts, 1);
    if (parts[1] == area) return join_blank(parts, 2);
    if (country == "1") {
        str rest;
        for (size_t i = 2; i < parts.size(); ++i) {
            if (i > 2) rest += '-';
            rest += parts[i];
        }
        return str("(%s) %s", format_arg_str(parts[1]), format_arg_str(rest));
    }
    return str("0") + join_blank(parts, 1);
}
