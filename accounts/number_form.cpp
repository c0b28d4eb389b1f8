#include "accounts/number_form.h"

namespace {

number_form_services services;

bool is_separator(int c) { return c == '-' || c == '(' || c == ')' || c == ' ' || c == '/' || c == '.'; }

}  // namespace

number_form_services& number_form_services_to_install() { return services; }

str normalize_number(int32_t domain, const str& text) {
    str digits;
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c >= '0' && c <= '9') {
            digits += static_cast<char>(c);
        } else if (c == '+' && i == 0) {
            digits += '+';
        } else if (!is_separator(c)) {
            return text.to_lower();
        }
    }
    return services.to_global_number ? services.to_global_number(domain, digits) : digits;
}
