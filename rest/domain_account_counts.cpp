#include "rest/domain_account_counts.h"

#include <map>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_settings.h"
#include "core/decimal.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"
#include "web/translation_dictionary.h"

namespace {

using counts = std::map<str, int32_t>;  // department (or key) -> count

str euse_of(int32_t account) {
    return memory_table(table_id::extensions)
        .get(memory_table(table_id::users).get(account, str("id")).to_int(), str("euse"));
}

str counts_object(const counts& table) {
    std::vector<str> members;
    for (const auto& [name, count] : table)
        if (!name.empty()) members.push_back(str("%j:%d", format_arg_str(name), format_arg_int(count)));
    return str("{%s}", format_arg_str(join(members, ',')));
}

// The limit column's value as a number, false when it holds no whole
// number.
str limit_json(const str& value) {
    bool digits = !value.empty() && value.length() <= 9;
    for (char byte : value.view()) digits = digits && byte >= '0' && byte <= '9';
    return digits ? decimal(value.to_int()) : str("false");
}

str count_answer(const str& key, const id_set& accounts, const str& limit) {
    counts departments;
    int32_t total = 0;
    for (int account : accounts) {
        ++total;
        str department = memory_table(table_id::users).get(account, str("department"));
        if (!department.empty()) ++departments[department];
    }
    return str("{%j:%d,\"limit\":%s,\"department\":%s}", format_arg_str(key), format_arg_int(total),
               format_arg_str(limit), format_arg_str(counts_object(departments)));
}

const char* const limited_kinds[] = {"attendants", "callingcards", "hunts",       "hoots",  "srvflags",
                                     "ivrnodes",   "alerts",       "acds",        "conferences", "colines"};

str kind_answer(int32_t domain, const str& selector) {
    std::vector<str> fields;
    for (const str& field : split(selector, '-'))
        if (!field.empty()) fields.push_back(field);
    str kind = fields.empty() ? str() : fields[0];
    str use = fields.size() > 1 ? fields[1] : str();
    id_set accounts = select_enabled_accounts2(str("domain"), decimal(domain), str("type"), kind);
    str limit_column;
    for (const char* limited : limited_kinds)
        if (kind == limited && use.empty()) limit_column = str("max_%s", format_arg_str(kind));
    if (fields.size() > 1) {
        if (use == "full") {
            use = str();
            limit_column = str("max_extensions");
        }
        id_set of_use;
        for (int account : accounts)
            if (euse_of(account) == use) of_use.insert(account);
        accounts = of_use;
    }
    str limit = limit_column.empty() ? str("false")
                                     : limit_json(memory_table(table_id::domains).get(domain, limit_column));
    return count_answer(selector, accounts, limit);
}

// The English name of an account's use or kind for the report.
str report_label(int32_t account) {
    str label = memory_table(table_id::users).get(account, str("ename"));
    if (!label.empty()) return label;
    str kind = memory_table(table_id::users).get(account, str("type"));
    if (kind == "extensions") {
        str use = get_account_setting(account, str("euse"));
        return translate_text(str("dom_ext"), str("use_%s", format_arg_str(use.empty() ? str("full") : use)),
                              str("en"));
    }
    static const std::pair<const char*, const char*> items[] = {
        {"attendants", "name_aa"},   {"hunts", "name_hunt"}, {"acds", "name_acd"},         {"callingcards", "name_cc"},
        {"conferences", "name_conf"}, {"hoots", "name_page"}, {"srvflags", "name_srv"},     {"ivrnodes", "name_ivr"},
        {"orbits", "name_orbit"},    {"colines", "name_coline"}};
    for (const auto& [name, item] : items)
        if (kind == name) return translate_text(str("dom_accounts"), str(item), str("en"));
    return str();
}

// Per department (the empty one included), the counts by key: the use of
// an extension ("full" for none) or the kind ("usage"), or the label
// ("report").
str department_table(int32_t domain, bool report) {
    std::map<str, counts> table;
    for (int account : select_enabled_accounts(str("domain"), decimal(domain))) {
        str key;
        if (report) {
            key = report_label(account);
        } else if (memory_table(table_id::users).get(account, str("type")) == "extensions") {
            key = get_account_setting(account, str("euse"));
            if (key.empty()) key = str("full");
        } else {
            key = memory_table(table_id::users).get(account, str("type"));
        }
        if (!key.empty()) ++table[memory_table(table_id::users).get(account, str("department"))][key];
    }
    std::vector<str> items;
    for (const auto& [department, by_key] : table) {
        str item = str("{\"name\":%j", format_arg_str(department));
        for (const auto& [key, count] : by_key) item += str(",%j:%d", format_arg_str(key), format_arg_int(count));
        items.push_back(item + str("}"));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

}  // namespace

void rest_domain_status(http_request& c, int32_t domain, const str& method, const str&, const str& selector) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "POST" || method == "PUT") return rest_answer_json(c, str("{}"));
    if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain userlist");
        return rest_answer_not_found(c);
    }
    if (selector == "total")
        return rest_answer_json(
            c, count_answer(selector, select_enabled_accounts(str("domain"), decimal(domain)), str("false")));
    if (selector == "registrations")
        return rest_answer_json(c, str("{\"registrations\":%d,\"limit\":false}",
                                       format_arg_int(count_domain_registrations(domain))));
    if ((selector == "usage" || selector == "report") && rest_caller_is_admin(c, 0))
        return rest_answer_json(c, department_table(domain, selector == "report"));
    rest_answer_json(c, kind_answer(domain, selector));
}
