/*
 * Rewrites a number in global form by picking one style and then cutting the text at fixed
 * offsets. format_number_style is the way in: style_of settles the style from its name or the
 * country code, and the switch builds the result through begins, prefixed and
 * national_or_international, which work on text alone. trunk_number_codes stands apart and reads
 * the trunk and domain tables for the codes.
 */
#include "trunks/number_styles.h"

#include "core/format.h"
#include "db/schema.h"

namespace {

enum class number_style { nanpa, nanpa2, aus, jpn, no0, row, row2, row3, plus, noplus, norewrite };

// A known name wins over the country: "row2" with country code "1" is still row2. The code is
// compared as a whole, so "+1" or "01" ends in row3.
number_style style_of(const str& style, const str& country_code) {
    struct named_style {
        const char* name;
        number_style style;
    };
    static constexpr named_style names[] = {
        {"nanpa", number_style::nanpa}, {"nanpa2", number_style::nanpa2}, {"aus", number_style::aus},
        {"jpn", number_style::jpn},     {"no0", number_style::no0},       {"row", number_style::row},
        {"row2", number_style::row2},   {"row3", number_style::row3},     {"plus", number_style::plus},
        {"noplus", number_style::noplus}, {"norewrite", number_style::norewrite},
    };
    for (const named_style& n : names)
        if (style == n.name) return n.style;
    if (country_code == "1") return number_style::nanpa;
    if (country_code == "61") return number_style::aus;
    if (country_code == "81") return number_style::jpn;
    return number_style::row3;
}

str prefixed(const char* prefix, const str& rest) { return str("%s%s", format_arg_cstr(prefix), format_arg_str(rest)); }

// The number's digits after "+" begin with the text (which is not empty).
bool begins(const str& number, const str& digits) {
    // Position 0 holds the "+", hence the comparison from 1. An empty text would match every
    // number, so it is refused; without a country code the international form results.
    return !digits.empty() && number.substr(1, digits.length()) == digits;
}

// "0" and the national number inside the country, else the prefix and the
// digits after "+".
str national_or_international(const str& n, const str& cc, const char* national, const char* international) {
    if (begins(n, cc)) return prefixed(national, n.mid(1 + cc.length()));
    return prefixed(international, n.mid(1));
}

}  // namespace

str format_number_style(const str& n, const str& style, const str& cc, const str& ac) {
    if (n.at(0) != '+') return n;
    switch (style_of(style, cc)) {
        case number_style::nanpa:
            return begins(n, str("1")) ? n.mid(2) : prefixed("011", n.mid(1));
        case number_style::nanpa2:
            return begins(n, str("1")) ? n.mid(1) : prefixed("011", n.mid(1));
        case number_style::aus:
            return national_or_international(n, str("61"), "0", "0011");
        case number_style::jpn:
            return national_or_international(n, str("81"), "0", "010");
        case number_style::no0:
            return national_or_international(n, cc, "", "00");
        case number_style::row: {
            // Only meaningful once begins holds in the test below. With codes "49" and "30",
            // "+4930123" gives national "30123" and the result "123"; with area code "40" it goes
            // on to "030123".
            str national = n.mid(1 + cc.length());
            if (begins(n, cc) && !ac.empty() && national.left(ac.length()) == ac) return national.mid(ac.length());
            return national_or_international(n, cc, "0", "00");
        }
        case number_style::row2:
            return prefixed("00", n.mid(1));
        case number_style::row3:
            return national_or_international(n, cc, "0", "00");
        case number_style::plus:
        case number_style::norewrite:
            return n;
        case number_style::noplus:
            return n.mid(1);
    }
    return n;
}

bool trunk_number_codes(int32_t domain, int32_t trunk, str& country_code, str& area_code) {
    db_table& trunks = memory_table(table_id::trunks);
    country_code = trunks.get(trunk, str("country_code"));
    area_code = trunks.get(trunk, str("area_code"));
    // One code on the trunk is enough to keep its pair, so a trunk's country code is never
    // combined with the domain's area code.
    if (!country_code.empty() || !area_code.empty()) return false;
    db_table& domains = memory_table(table_id::domains);
    country_code = domains.get(domain, str("country_code"));
    area_code = domains.get(domain, str("area_code"));
    // True says that the domain was asked, not that it had a code.
    return true;
}
