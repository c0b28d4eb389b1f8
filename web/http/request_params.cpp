/*
 * Decodes URL-encoded text in one pass into a map that the caller owns, and reads values back out
 * of it. Each finished pair goes to store_form_param, which settles the key's case, the trimming
 * and the "[]" suffix, so a lookup has to ask for the lower-case name without brackets. A separate
 * check ties an account id to its domain through the users table.
 */
#include "web/http/request_params.h"

#include "core/form_text.h"
#include "core/format.h"
#include "db/schema.h"

void parse_form_params(const str& text, std::map<str, str>& params) {
    str name, buffer;
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (c == '+') {
            buffer += ' ';
        } else if (c == '&' || c == '?') {
            if (!name.empty()) store_form_param(params, name, buffer);
            name.clear();
            buffer.clear();
        } else if (c == '=') {
            name = buffer;
            buffer.clear();
        } else if (c == '%' && i + 2 < n) {
            // The bound keeps both digit reads inside the text, so a "%" among the last two bytes
            // stays a literal percent sign. "%41" gives 4 * 16 + 1 = 65, the letter A.
            buffer += static_cast<char>((form_hex_digit(text.at(i + 1)) * 16 + form_hex_digit(text.at(i + 2))) % 256);
            i += 2;
        } else {
            buffer += static_cast<char>(c);
        }
    }
    if (!name.empty()) store_form_param(params, name, buffer);
}

void store_form_param(std::map<str, str>& params, const str& name, const str& value) {
    str key = name.to_lower();
    str trimmed = value.trim_set(whitespace_str);
    int n = key.length();
    if (n >= 2 && key.at(n - 2) == '[' && key.at(n - 1) == ']') {
        // "to[]" is stored under "to": the values a and b leave " a b", the first blank coming
        // from the entry that is still empty.
        str& entry = params[key.left(n - 2)];
        entry = str("%s %s", format_arg_str(entry), format_arg_str(trimmed));
    } else {
        params[key] = trimmed;
    }
}

str account_id_in_domain(const str& domain, const str& account_id) {
    int32_t id = account_id.to_int();
    if (id == 0) return str();
    if (!(memory_table(table_id::users).get(id, str("domain")) == domain)) return str();
    return account_id;
}

str form_value(const std::map<str, str>& params, const str& name) {
    auto it = params.find(name);
    return it == params.end() ? str() : it->second;
}

str form_value(const std::map<str, str>& params, const char* name) { return form_value(params, str(name)); }
