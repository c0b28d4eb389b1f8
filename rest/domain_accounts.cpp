#include "rest/domain_accounts.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/registry.h"
#include "web/account_forms.h"
#include "web/http_request.h"
#include "web/web_sessions.h"

namespace {

// The items of an "ani" text: each cut before its first ':' and in the
// domain's global form.
str number_list(int32_t domain, const str& text) {
    std::vector<str> items;
    for (const str& item : split_words(text, ' ')) {
        int colon = item.find_char(':');
        items.push_back(str("%j", format_arg_str(normalize_number(domain, colon < 0 ? item : item.substr(0, colon)))));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// The "users" columns of the list, looked up once per request.
struct user_columns {
    int type, id, ani, disabled, visible, department, building;
    user_columns() {
        db_table& users = memory_table(table_id::users);
        type = users.column_index(str("type"));
        id = users.column_index(str("id"));
        ani = users.column_index(str("ani"));
        disabled = users.column_index(str("disabled"));
        visible = users.column_index(str("visible"));
        department = users.column_index(str("department"));
        building = users.column_index(str("building"));
    }
};

// One account of the list; `row` is its existing "users" row.
str account_json(int32_t domain, int32_t account, const db_row& row, const user_columns& col) {
    db_table& aliases = memory_table(table_id::user_alias);
    std::vector<str> names;
    for (int32_t a : aliases.select(str("user"), str(account, 0)))
        names.push_back(str("%j", format_arg_str(aliases.get(a, str("name")))));
    const str& kind = row.value(col.type);
    bool extension = kind == "extensions";
    bool icon = memory_table(table_id::images)
                    .find4(str("domain"), str(domain, 0), str("user"), str(account, 0), str("category"),
                           str("picture"), str("resolution"), str("150x150")) > 0;
    str euse = extension ? str(",\"euse\":%j", format_arg_str(memory_table(table_id::extensions)
                                                                   .get(row.value(col.id).to_int(), str("euse"))))
                         : str();
    return str("{\"id\":\"%d\",\"name\":%j,\"alias\":[%s],\"ani\":%s,\"eani\":%s,\"displayname\":%j,\"disabled\":%s,"
               "\"visible\":%s,\"usertype\":%j,\"icon\":%s,\"department\":%j,\"building\":%j%s}",
               format_arg_int(account), format_arg_str(account_name(account)), format_arg_str(join(names, ',')),
               format_arg_str(number_list(domain, row.value(col.ani))),
               format_arg_str(extension ? number_list(domain, get_account_setting(account, str("eani"))) : str("[]")),
               format_arg_str(account_display_name(account)),
               format_arg_cstr(row.value(col.disabled) == "true" ? "true" : "false"),
               format_arg_cstr(row.value(col.visible) == "false" ? "false" : "true"), format_arg_str(kind),
               format_arg_cstr(icon ? "true" : "false"), format_arg_str(row.value(col.department)),
               format_arg_str(row.value(col.building)), format_arg_str(euse));
}

account_form read_form(const json_value& v) {
    return read_account_form([&](const char* name) { return v.get_string(str(name)); });
}

void answer_bad_request(http_request& c, const str& word) {
    c.send_response(400, str("Bad Request"), str("application/json"), str("{\"error\":%j}", format_arg_str(word)));
}

// The lines of a CSV operation that could not be carried out, and the
// warnings on what it could not store; "{}" when every line was carried out
// whole.
str line_errors_json(const std::vector<csv_line_error>& errors) {
    std::vector<str> items, warnings;
    for (const csv_line_error& e : errors) {
        if (e.warning)
            warnings.push_back(str("{\"line\":%d,\"warning\":%j,\"column\":%j}", format_arg_int(e.line),
                                   format_arg_str(e.error), format_arg_str(e.column)));
        else
            items.push_back(str("{\"line\":%d,\"error\":%j}", format_arg_int(e.line), format_arg_str(e.error)));
    }
    std::vector<str> members;
    if (!items.empty()) members.push_back(str("\"errors\":%j", format_arg_list(items)));
    if (!warnings.empty()) members.push_back(str("\"warnings\":%j", format_arg_list(warnings)));
    return str("{%s}", format_arg_str(join(members, ',')));
}

// The domain's limits hold for every account the form makes: the answer
// names the accounts past a limit, with 403 when nothing was made.
void create_accounts(http_request& c, int32_t domain, const str& body) {
    c.domain_id = domain;
    json_value form(body);
    if (form.type() != json_type::object) return answer_bad_request(c, str("not_an_object"));
    account_form f = read_form(form);
    account_form_result result = add_accounts_from_form(c, f);
    if (!result.over_limit.empty()) {
        std::vector<str> names;
        for (const str& name : result.over_limit) names.push_back(str("%j", format_arg_str(name)));
        str answer("{\"over_limit\":[%s]}", format_arg_str(join(names, ',')));
        return result.created > 0 ? rest_answer_json(c, answer)
                                  : c.send_response(403, str("Permission Denied"), str("application/json"), answer);
    }
    bool csv = f.type.empty() || f.type == "modify";
    if (!csv && result.created == 0)
        return answer_bad_request(c, result.refusal.empty() ? str("no_username") : result.refusal);
    rest_answer_json(c, line_errors_json(result.line_errors));
}

}  // namespace

void rest_domain_users(http_request& c, int32_t domain, const str& method, const str&) {
    int32_t own = c.has_session() ? c.user_id : 0;
    if (!rest_is_domain_admin(c, domain) && !(own != 0 && rest_is_user(c, own) && account_domain(own) == domain))
        return rest_answer_denied(c);
    if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain settings");
        return rest_answer_not_found(c);
    }
    db_table& users = memory_table(table_id::users);
    user_columns columns;
    std::vector<str> accounts;
    for (int32_t account : users.select(str("domain"), str(domain, 0)))
        accounts.push_back(account_json(domain, account, users.row(account), columns));
    rest_answer_json(c, str("[%s]", format_arg_str(join(accounts, ','))));
}

void rest_domain_addacc(http_request& c, int32_t domain, const str& method, const str& body, const str& name) {
    bool allowed = ctrl_read_registry(setting_ac_dom_admin) == "false" ? rest_is_system_admin(c)
                                                                        : rest_is_domain_admin(c, domain);
    if (!allowed) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, str("{}"));
    if (method == "POST" || method == "PUT") return create_accounts(c, domain, body);
    if (!(method == "DELETE")) return rest_answer_not_found(c);
    auto delete_account = rest_dispatch_services().delete_account;
    if (!delete_account) return rest_answer_not_implemented(c);
    int32_t account = find_account(domain, name);
    if (account > 0) delete_account(account);
    rest_answer_json(c, str(account > 0 ? "true" : "false"));
}
