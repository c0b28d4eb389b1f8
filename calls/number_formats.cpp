#include "calls/number_formats.h"

#include <cstring>

#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

bool starts_with(const str& text, const char* prefix) { return text.left(static_cast<int>(strlen(prefix))) == prefix; }

// The digits of a dialled number without its punctuation; false when the
// number holds any other character.
bool dialled_digits(const str& number, str& digits) {
    for (int i = 0; i < number.length(); ++i) {
        int c = number.at(i);
        if (c >= '0' && c <= '9')
            digits += static_cast<char>(c);
        else if (c != '.' && c != '-' && c != ' ' && c != '(' && c != ')')
            return false;
    }
    return true;
}

// Each format's rules over the digits; empty when none fits.
str north_american(const str& d, const str& ac) {
    if (starts_with(d, "011")) return "+" + d.mid(3);
    if (d.length() == 10 || d.length() == 11) return "+1" + d.right(10);
    if (d.length() == 7 && ac.length() == 3) return "+1" + ac + d;
    return str();
}

str australian(const str& d) {
    if (starts_with(d, "0011")) return "+" + d.mid(4);
    if (starts_with(d, "0")) return "+61" + d.mid(1);
    return str();
}

str rest_of_world(const str& d, const str& cc, const str& ac) {
    if (starts_with(d, "00")) return "+" + d.mid(2);
    if (cc.empty()) return str();
    if (starts_with(d, "0")) return "+" + cc + d.mid(1);
    if (ac == "-") return "+" + cc + d;
    if (!ac.empty()) return "+" + cc + ac + d;
    return str();
}

str without_plus(const str& d, const str& cc) {
    if (starts_with(d, "0011")) return "+" + d.mid(4);
    if (starts_with(d, "011")) return "+" + d.mid(3);
    if (starts_with(d, "00")) return "+" + d.mid(2);
    if (starts_with(d, "0") && !cc.empty()) return "+" + cc + d.mid(1);
    return "+" + d;
}

str without_trunk_prefix(const str& d, const str& cc) {
    if (starts_with(d, "00")) return "+" + d.mid(2);
    return "+" + cc + d;
}

// Step 2 of putting a user part into context: fill characters dropped, a
// "+" kept only in front; a name (any other character) stays as it is.
str without_fill_characters(const str& user) {
    str fill;
    ctrl_read_registry(setting_fill_chars, fill);
    str clean;
    for (int i = 0; i < user.length(); ++i) {
        char c = static_cast<char>(user.at(i));
        if (fill.contains_char(c)) continue;
        if ((c >= '0' && c <= '9') || (c == '+' && clean.empty())) {
            clean += c;
            continue;
        }
        return user;
    }
    return clean.empty() ? user : clean;
}

// Digits with at most one "+" in front (and nothing else).
bool is_plain_number(const str& text) {
    int start = text.at(0) == '+' ? 1 : 0;
    for (int i = start; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

}  // namespace

str format_number(int32_t domain, const str& number, const str& format, const str& country_code,
                  const str& area_code) {
    if (number.at(0) == '+') return number;
    str d;
    if (!dialled_digits(number, d) || d.length() < 6) return number;
    str global;
    if (format == "nanpa" || format == "nanpa2")
        global = north_american(d, area_code);
    else if (format == "aus")
        global = australian(d);
    else if (format == "row" || format == "row2")
        global = rest_of_world(d, country_code, area_code);
    else if (format == "noplus")
        global = without_plus(d, country_code);
    else if (format == "no0")
        global = without_trunk_prefix(d, country_code);
    else if (!country_code.empty())
        global = call_to_global_number_cc(country_code, area_code, d);
    else
        global = domain == 0 ? d : call_to_global_number(domain, d);
    return global.empty() ? number : global;
}

str format_number_for_trunk(int32_t trunk, const str& number) {
    db_table& trunks = memory_table(table_id::trunks);
    str domain = trunks.get(trunk, str("domain"));
    str country = trunks.get(trunk, str("country_code"));
    str area = trunks.get(trunk, str("area_code"));
    if (country.empty() && area.empty()) {
        db_table& domains = memory_table(table_id::domains);
        int32_t d = domain.to_int();
        country = domains.get(d, str("country_code"));
        area = domains.get(d, str("area_code"));
    }
    return format_number(domain.to_int(), number, trunks.get(trunk, str("glob")), country, area);
}

name_addr number_in_context(int32_t domain, int32_t trunk, const name_addr& address) {
    str user = address.uri().get_user();
    if (user.empty()) return address;
    user = without_fill_characters(user);
    str outbound = memory_table(table_id::domains).get(domain, str("outbound_chars"));
    if (!outbound.empty() && user.left(outbound.length()) == outbound) user = user.mid(outbound.length());
    if (trunk != 0) {
        if (user.at(0) != '+') user = format_number_for_trunk(trunk, user);
        log_domain_message(log_category::trunk, 9, domain, "Put number %s into trunk context", format_arg_str(user));
    } else {
        user = call_to_global_number(domain, user);
        log_domain_message(log_category::general, 9, domain, "Put number %s into tenant context",
                           format_arg_str(user));
    }

    str display = address.display_name();
    found_account found = call_find_account_alias(domain, user);
    if (found.account != 0) {
        str text = memory_table(table_id::user_alias).get(found.alias, str("text"));
        display = text.empty() ? call_account_display_name(found.account) : text;
    } else if (int32_t entry = call_find_address_book_entry(domain, 0, user); entry != 0) {
        display = call_address_book_display_name(entry);
    } else if (display.empty() || is_plain_number(display)) {
        display = call_format_number_display(domain, user);
    }

    name_addr out = name_addr::from_uri(sip_uri(str("sip"), user, call_domain_name(domain), str()));
    out.set_display_name(display);
    return out;
}
