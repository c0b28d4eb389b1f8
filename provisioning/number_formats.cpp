// The national rules of each country code, in the order the tests of
// `to_local_number_cc` and `to_global_number_cc` apply them: the first rule
// that matches gives the result.
#include "provisioning/number_formats.h"

#include <cstring>

#include "core/log.h"
#include "db/schema.h"

namespace {

bool nf_begins(const str& text, const char* prefix) { return text.left(static_cast<int>(strlen(prefix))) == prefix; }
bool nf_begins(const str& text, const str& prefix) { return text.left(prefix.length()) == prefix; }

str without_trunk_prefix(const str& code) { return code.at(0) == '0' ? code.mid(1) : code; }

bool all_digits(const str& text) {
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

// The general rule for a global number of another country or of the own.
str local_form_general(const str& country, const str& area, const str& number) {
    str digits = number.mid(1);
    if (!nf_begins(digits, country)) return str("00") + digits;
    str own_area = without_trunk_prefix(area);
    str rest = without_trunk_prefix(digits.mid(country.length()));
    if (!own_area.empty() && nf_begins(rest, own_area)) return rest.mid(own_area.length());
    if (own_area == "-") return rest;
    return str("0") + rest;
}

// North America: ten digits national, "011" abroad, seven digits local.
str global_form_nanp(const str& area, const str& number) {
    if (nf_begins(number, "011") && number.length() > 6) return str("+") + number.mid(3);
    if (number.length() == 11 && number.at(0) == '1') return str("+") + number;
    if (number.length() == 10) return str("+1") + number;
    if (number.length() == 7 && area.length() == 3) return str("+1") + area + number;
    log_message(log_category::general, 7, "Cannot convert number %s into global format (country code 1)",
                format_arg_str(number));
    return number;
}

// Countries that dial national numbers with "0" and take the area code for
// the rest; `international` is their international prefix.
str global_form_with_area(const char* country, const char* international, const str& area, const str& number) {
    if (nf_begins(number, international)) return str("+") + number.mid(static_cast<int>(strlen(international)));
    if (number.at(0) == '0') return str("+%s%s", format_arg_cstr(country), format_arg_str(number.mid(1)));
    if (!area.empty() && area != "-")
        return str("+%s%s%s", format_arg_cstr(country), format_arg_str(area), format_arg_str(number));
    return number;
}

str global_form_general(const str& country, const str& area, const str& number) {
    if (nf_begins(number, "00")) return str("+") + number.mid(2);
    if (number.at(0) == '0') return str("+") + country + number.mid(1);
    if (area == "-") return str("+") + country + number;
    if (!area.empty()) return str("+") + country + without_trunk_prefix(area) + number;
    log_message(log_category::general, 7, "Cannot convert number %s into global format (country code %s)",
                format_arg_str(number), format_arg_str(country));
    return number;
}

struct number_codes {
    str country;
    str area;
};

number_codes codes_of(table_id id, int32_t row) {
    const db_table& t = memory_table(id);
    return {t.get(row, str("country_code")), t.get(row, str("area_code"))};
}

}  // namespace

str to_local_number_cc(const str& country, const str& area, const str& number) {
    if (number.at(0) != '+') return number;
    if (country == "1") {
        if (nf_begins(number, "+1") && number.length() == 12) return number.mid(2);
        return str("011") + number.mid(1);
    }
    if (country == "61") return nf_begins(number, "+61") ? str("0") + number.mid(3) : str("0011") + number.mid(1);
    if (country == "81") return nf_begins(number, "+81") ? str("0") + number.mid(3) : str("010") + number.mid(1);
    if (country == "34") return nf_begins(number, "+34") ? number.mid(3) : str("00") + number.mid(1);
    if (country == "39" || country == "45")
        return number.substr(1, 2) == country ? number.mid(3) : str("00") + number.mid(1);
    if (country.is_integer()) return local_form_general(country, area, number);
    return number;
}

str to_local_number(int32_t domain, const str& number) {
    if (number.length() <= 5 || number.at(0) != '+') return number;
    number_codes codes = codes_of(table_id::domains, domain);
    return to_local_number_cc(codes.country, codes.area, number);
}

str to_local_number_trunk(int32_t domain, int32_t trunk, const str& number) {
    if (number.length() <= 5 || number.at(0) != '+') return number;
    if (trunk != 0) {
        number_codes codes = codes_of(table_id::trunks, trunk);
        if (!codes.country.empty()) return to_local_number_cc(codes.country, codes.area, number);
    }
    return to_local_number(domain, number);
}

str to_global_number_cc(const str& country, const str& area, const str& number) {
    if (number.at(0) == '+' || number.length() <= 5 || !all_digits(number)) return number;
    if (country == "1") return global_form_nanp(area, number);
    if (country == "41") {
        if (nf_begins(number, "00")) return str("+") + number.mid(2);
        if (number.at(0) == '0') return str("+41") + number.mid(1);
        if (number.length() >= 9) return str("+41") + number.right(9);
        return number;
    }
    if (country == "61") return global_form_with_area("61", "0011", area, number);
    if (country == "81") return global_form_with_area("81", "010", area, number);
    if (country == "34" || country == "39")
        return nf_begins(number, "00") ? str("+") + number.mid(2) : str("+") + country + number;
    if (country.is_integer()) return global_form_general(country, area, number);
    return number;
}

str to_global_number_trunk(int32_t domain, int32_t trunk, const str& number) {
    int semicolon = number.find_char(';');
    if (semicolon >= 0) return to_global_number_trunk(domain, trunk, number.left(semicolon));
    if (number.at(0) == '+') return number;
    if (trunk != 0) {
        number_codes codes = codes_of(table_id::trunks, trunk);
        if (!codes.country.empty()) return to_global_number_cc(codes.country, without_trunk_prefix(codes.area), number);
    }
    if (memory_table(table_id::domains).exists(domain) && number.length() > 5) {
        number_codes codes = codes_of(table_id::domains, domain);
        return to_global_number_cc(codes.country, without_trunk_prefix(codes.area), number);
    }
    return number;
}

str to_global_number(int32_t domain, const str& number) { return to_global_number_trunk(domain, 0, number); }
