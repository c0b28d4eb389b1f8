#include "rest/phone_macs.h"

#include <vector>

#include "accounts/account_names.h"
#include "accounts/mac_account_index.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/rps_registration.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

constexpr int provisioning_password_length = 16;

db_table& macs() { return memory_table(table_id::macs); }

// The names of the accounts of a blank-separated id list, as JSON strings.
str extension_names(const str& users) {
    std::vector<str> names;
    for (const str& id : split(users, ' '))
        if (!id.empty()) names.push_back(str("%j", format_arg_str(account_name(id.to_int()))));
    return join(names, ',');
}

str template_name(const str& templ) {
    const int32_t row = templ.to_int();
    db_table& templates = memory_table(table_id::btmpl);
    return row > 0 && templates.exists(row) ? templates.get(row, str("name")) : str();
}

// The members every view shows, from "address" on.
str phone_members(int32_t row) {
    db_table& m = macs();
    return str("\"address\":%j,\"extensions\":[%s],\"template\":%j,\"vendor\":%j,\"model\":%j,\"version\":%j,"
               "\"rps\":%j,\"buttons\":%j}",
               format_arg_str(m.get(row, str("adr"))), format_arg_str(extension_names(m.get(row, str("user")))),
               format_arg_str(template_name(m.get(row, str("templ")))), format_arg_str(m.get(row, str("vendor"))),
               format_arg_str(m.get(row, str("model"))), format_arg_str(m.get(row, str("version"))),
               format_arg_str(m.get(row, str("rps"))), format_arg_bool(!m.get(row, str("buttons")).empty()));
}

void answer_phones(http_request& c, int32_t domain, const str& query) {
    str adr;
    get_query_param(query, str("adr"), adr);
    if (!adr.empty() && rest_caller_is_admin(c, 0)) {
        const int32_t row = macs().find(str("adr"), adr);
        if (row <= 0) return rest_answer_not_found(c);
        return rest_answer_secret_json(c, str("{\"password\":%j,%s", format_arg_str(macs().get(row, str("pass"))),
                                              format_arg_str(phone_members(row))));
    }
    std::vector<str> items;
    for (int32_t row : macs().select(str("domain"), str(domain, 0))) items.push_back(str("{%s", format_arg_str(phone_members(row))));
    rest_answer_json(c, str("%j", format_arg_list(items)));
}

// True when the phone was changed or removed.
bool change_phone(int32_t domain, const str& body) {
    const json_value request(body);
    if (!request.has_string(str("mac"))) return false;
    const int32_t row = macs().find(str("adr"), request.get_string(str("mac")));
    if (row <= 0 || macs().get(row, str("domain")) != str(domain, 0)) return false;
    if (request.has_bool(str("password")) && !request.get_bool(str("password"))) {
        const str address = macs().get(row, str("adr"));
        update_mac_account_index(row, macs().get(row, str("user")), str());
        macs().delete_row(row);
        rps_register_macs(domain, address, false);
        return true;
    }
    bool changed = false;
    if (request.has_bool(str("password"))) {
        macs().set(row, str("pass"), random_alnum(provisioning_password_length), db_write::none);
        changed = true;
    }
    for (const char* column : {"vendor", "model", "version", "rps"}) {
        if (!request.has_string(str(column))) continue;
        macs().set(row, str(column), request.get_string(str(column)), db_write::none);
        changed = true;
    }
    if (changed) macs().write_row(row, true);
    return changed;
}

}  // namespace

void rest_domain_macs(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return answer_phones(c, domain, query);
    if (method == "POST") return rest_answer_json(c, str(change_phone(domain, body) ? "true" : "false"));
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
