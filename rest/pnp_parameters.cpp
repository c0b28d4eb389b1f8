#include "rest/pnp_parameters.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/pnp_definitions.h"
#include "rest/descriptors_tool/described_fields.h"
#include "rest/query_params.h"
#include "rest/resource_scope.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/files/web_file_store.h"
#include "web/http_request.h"

namespace {

db_table& rows() { return memory_table(table_id::pnp_parms); }

// The row of (domain, user, name), 0 when none.
int32_t row_of(int32_t domain, int32_t account, const str& name) {
    return rows().find3(str("domain"), scope_id_text(domain), str("user"), scope_id_text(account), str("name"), name);
}

int32_t own_row(const resource_scope& l, const str& name) {
    switch (l.kind) {
        case scope_kind::system:
            return rows().find2(str("domain"), str(), str("name"), name);
        case scope_kind::domain:
            return row_of(l.domain, 0, name);
        case scope_kind::account:
            return rows().find2(str("user"), scope_id_text(l.account), str("name"), name);
    }
    return 0;
}

// The value that applies without the level's own row.
str inherited_value(const resource_scope& l, const str& name, const pnp_parameter_definition& definition) {
    if (l.kind == scope_kind::account)
        if (int32_t row = row_of(l.domain, 0, name)) return rows().get(row, str("value"));
    if (l.kind != scope_kind::system)
        if (int32_t row = row_of(0, 0, name)) return rows().get(row, str("value"));
    return definition.value;
}

str listing(const resource_scope& l) {
    std::vector<str> items;
    for (const auto& [name, definition] : pnp_parameters()) {
        int32_t row = own_row(l, name);
        str value = row == 0 ? str() : rows().get(row, str("value"));
        bool overrides = row != 0 && (l.kind != scope_kind::system || !(value == definition.value));
        items.push_back(str(
            "{\"name\":%j,\"override\":%j,\"value\":%j,\"textarea\":%j,\"display\":%j,\"vendor\":%j,\"default\":%j,"
            "\"form\":%j,\"min\":%j,\"max\":%j,\"values\":%j}",
            format_arg_str(name), format_arg_bool(overrides), format_arg_str(value),
            format_arg_bool(definition.textarea), format_arg_str(definition.display), format_arg_str(definition.vendor),
            format_arg_str(inherited_value(l, name, definition)), format_arg_str(definition.form),
            format_arg_str(definition.min), format_arg_str(definition.max), format_arg_str(definition.values)));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

str without_white_space(const str& value) {
    str out;
    for (int i = 0; i < value.length(); ++i) {
        char c = static_cast<char>(value.at(i));
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    }
    return out;
}

void delete_level_rows(const resource_scope& l, const str& name) {
    switch (l.kind) {
        case scope_kind::system:
            return rows().delete_where2(str("domain"), str(), str("name"), name);
        case scope_kind::domain:
            return rows().delete_where3(str("domain"), scope_id_text(l.domain), str("user"), str(), str("name"), name);
        case scope_kind::account:
            return rows().delete_where2(str("user"), scope_id_text(l.account), str("name"), name);
    }
}

void store(const resource_scope& l, const str& name, str value) {
    auto definition = pnp_parameters().find(name);
    if (definition != pnp_parameters().end() && !definition->second.textarea) value = without_white_space(value);
    if (value.empty()) return delete_level_rows(l, name);
    int32_t row = own_row(l, name);
    if (row == 0) {
        row = rows().new_row(false);
        if (l.kind != scope_kind::system) rows().set(row, str("domain"), scope_id_text(l.domain), db_write::none);
        if (l.kind == scope_kind::account) rows().set(row, str("user"), scope_id_text(l.account), db_write::none);
        rows().set(row, str("name"), name, db_write::none);
    }
    rows().set(row, str("value"), value, db_write::notify);
}

void unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for admins");
    rest_answer_not_found(c);
}

void answer(http_request& c, const resource_scope& l, const str& method, const str& body, const str& query) {
    if (method == "GET") return rest_answer_json(c, listing(l));
    if (method == "POST") {
        json_value request(body);
        str name = request.get_string(str("name"));
        if (!is_web_file_name(name)) return unsupported(c);
        const str value = request.get_string(str("value"));
        if (const char* word = pnp_parameter_problem(name, value); *word)
            return rest_answer_refused_value(c, str(word), name);
        store(l, name, value);
        return rest_answer_json(c, str("true"));
    }
    if (method == "DELETE" && l.kind != scope_kind::system) {
        str name;
        get_query_param(query, str("name"), name);
        int32_t row = is_web_file_name(name) ? own_row(l, name) : 0;
        if (row == 0) return unsupported(c);
        rows().delete_row(row);
        return rest_answer_json(c, str("true"));
    }
    unsupported(c);
}

}  // namespace

const char* pnp_parameter_problem(const str& name, const str& value) {
    auto found = pnp_parameters().find(name);
    if (found == pnp_parameters().end()) return "";
    const pnp_parameter_definition& d = found->second;
    return described_form_problem(d.form, d.min, d.max, d.values, d.textarea ? value : without_white_space(value));
}

void rest_system_parameters(http_request& c, const str& method, const str& body) {
    answer(c, {scope_kind::system}, method, body, str());
}

void rest_domain_parameters(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    answer(c, {scope_kind::domain, domain}, method, body, query);
}

void rest_user_parameters(http_request& c, int32_t account, const str& method, const str& body, const str& query) {
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    answer(c, {scope_kind::account, account_domain(account), account}, method, body, query);
}
