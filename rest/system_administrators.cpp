#include "rest/system_administrators.h"

#include <algorithm>
#include <vector>

#include "accounts/administrator_names.h"
#include "accounts/password_rules.h"
#include "accounts/value_checks.h"
#include "core/json.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {
db_table& admins() { return memory_table(table_id::admins); }

int32_t system_admin_row(const str& name) { return admins().find2(str("name"), name, str("domain"), str()); }

void answer_list(http_request& c) {
    str out;
    for (int32_t row : admins().select(str("domain"), str())) {
        if (!out.empty()) out += ',';
        out += str("{\"name\":%j,\"email\":%j,\"phone\":%j,\"adr\":%j}", format_arg_str(admins().get(row, str("name"))),
                   format_arg_str(admins().get(row, str("email"))), format_arg_str(admins().get(row, str("phone"))),
                   format_arg_str(admins().get(row, str("adr"))));
    }
    rest_answer_json(c, str("[%s]", format_arg_str(out)));
}

int32_t create(const str& name) {
    int32_t row = admins().new_row(false);
    admins().set(row, str("domain"), str(), db_write::none);
    admins().set(row, str("name"), name, db_write::none);
    return row;
}

// A password the element gives that the policy refuses.
bool weak_password(const json_value& element) {
    return element.has_string(str("password")) &&
           *weak_secret(str("admin_password"), element.get_string(str("password")));
}

// An element that would make a new system administrator under a name
// that another administrator holds.
bool takes_held_name(const json_value& element) {
    const str name = element.get_string(str("name"));
    return element.has_string(str("password")) && !name.empty() && system_admin_row(name) == 0 &&
           administrator_name_taken(name, new_administrator);
}

void update(int32_t row, const json_value& element) {
    for (const char* column : {"email", "phone", "adr"})
        admins().set(row, str(column), element.get_string(str(column)), db_write::none);
    if (element.has_string(str("password")))
        admins().set(row, str("password"), element.get_string(str("password")), db_write::none);
    admins().write_row(row, true);
}

void replace_list(const json_value& list) {
    id_set unnamed = admins().select(str("domain"), str());
    for (const json_value& element : list.items()) {
        str name = element.get_string(str("name"));
        int32_t row = system_admin_row(name);
        if (row == 0 && element.has_string(str("password")) && !name.empty() && name.field(1, '@').empty())
            row = create(name);
        if (row == 0) continue;
        update(row, element);
        unnamed.erase(row);
    }
    admins().delete_rows(unnamed);
}

void create_or_update(const json_value& element) {
    std::vector<str> pieces = split(element.get_string(str("name")), '@');
    int32_t row = system_admin_row(pieces.empty() ? str() : pieces[0]);
    if (row == 0 && element.has_string(str("password")) && pieces.size() == 1 && !pieces[0].empty())
        row = create(pieces[0]);
    if (row != 0) update(row, element);
}
}  // namespace

void rest_system_administrators(http_request& c, const str& method, const str& body) {
    if (method == "GET") return answer_list(c);
    if (!(method == "POST" || method == "PUT")) return rest_answer_not_found(c);
    json_value request(body);
    // A weak password refuses the whole request; nothing changes.
    const bool weak = request.type() == json_type::array
                          ? std::any_of(request.items().begin(), request.items().end(), weak_password)
                          : request.type() == json_type::object && weak_password(request);
    if (weak) return rest_answer_weak_secret(c, str("weak_password"), str("password"));
    // So does a new administrator's name that another one holds.
    const bool taken = request.type() == json_type::array
                           ? std::any_of(request.items().begin(), request.items().end(), takes_held_name)
                           : request.type() == json_type::object && takes_held_name(request);
    if (taken) return rest_answer_refused_value(c, str("name_taken"), str("name"));
    // And a value of the wrong form (the addresses it may sign in from).
    value_refusal refused = refused_members(table_id::admins, request);
    for (const json_value& element : request.items())
        if (!refused.refused()) refused = refused_members(table_id::admins, element);
    if (refused.refused()) return rest_answer_refused(c, refused);
    if (request.type() == json_type::array)
        replace_list(request);
    else if (request.type() == json_type::object)
        create_or_update(request);
    rest_answer_json(c, str("true"));
}
