// The dial-plan form and table rows (see the header).
#include "accounts/dial_plan_form.h"

#include "db/db_table.h"
#include "db/schema.h"

bool valid_name_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ':
        case '-':
        case '_':
        case '+':
        case '.':
        case '/':
        case '&':
            return true;
        default:
            return false;
    }
}

bool valid_name(const str& name) {
    for (char c : name.view())
        if (!valid_name_char(c)) return false;
    return !name.empty();
}

void create_dial_plan_from_form(std::map<str, str>& variables, const str& name) {
    variables.erase(str("dom_exists"));
    variables.erase(str("dom_name"));
    str cleaned;
    for (char c : name.view())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') cleaned += c;
    if (!valid_name(cleaned)) {
        variables[str("dom_name")] = str("true");
        variables[str("name")] = cleaned;
        return;
    }
    str domain = variables[str("domain")];
    db_table& plans = memory_table(table_id::dial_plan);
    if (plans.find2(str("domain"), domain, str("name"), cleaned) != 0) {
        variables[str("dom_exists")] = str("true");
        variables[str("name")] = cleaned;
        return;
    }
    int plan = plans.new_row(false);
    plans.set(plan, str("domain"), domain, db_write::none);
    plans.set(plan, str("name"), cleaned, db_write::silent);
    variables.erase(str("name"));
}

str format_table_rows(const std::map<str, str>& rows, bool html) {
    str out;
    for (const auto& [key, row] : rows) {
        if (html) out += "<tr>";
        out += row;
        if (html) out += "</tr>";
        out += "\r\n";
    }
    return out;
}
