/*
 * Strips the separators from an entered number and, through a function pointer installed from
 * outside, brings the digits to the domain's global form; text that is no plain number takes the
 * lower-case branch instead.
 */
#include "accounts/number_form.h"

namespace {

number_form_services nf_services;

bool is_separator(int c) { return c == '-' || c == '(' || c == ')' || c == ' ' || c == '/' || c == '.'; }

// The digits (with a leading "+") of a plain number; false for any other
// text.
bool clean_number(const str& text, str& digits) {
    // A "+" counts only at index 0: "+1 (23)-4" gives "+1234", while "1+2" is refused. After a
    // refusal the digits may hold a partial result, which both callers ignore. An empty text
    // passes with no digits.
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c >= '0' && c <= '9') {
            digits += static_cast<char>(c);
        } else if (c == '+' && i == 0) {
            digits += '+';
        } else if (!is_separator(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

number_form_services& number_form_services_to_install() { return nf_services; }

str normalize_number(int32_t domain, const str& text) {
    str digits;
    if (!clean_number(text, digits)) return text.to_lower();
    return nf_services.to_global_number ? nf_services.to_global_number(domain, digits) : digits;
}

str strip_number_separators(const str& text) {
    str digits;
    return clean_number(text, digits) ? digits : text.to_lower();
}
