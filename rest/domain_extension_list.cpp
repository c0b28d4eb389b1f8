#include "rest/domain_extension_list.h"

#include <map>
#include <vector>

#include "accounts/account_settings.h"
#include "accounts/domain_account_list.h"
#include "accounts/listing_services.h"
#include "accounts/mac_account_index.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& table(table_id id) { return memory_table(id); }

// The column of every row of `id` whose `user` is the account, in row-id
// order, as JSON strings joined by ",".
str column_list(table_id id, int32_t account, const char* column) {
    std::vector<str> items;
    for (int32_t row : table(id).select(str("user"), str(account, 0)))
        items.push_back(str("%j", format_arg_str(table(id).get(row, str(column)))));
    return join(items, ',');
}

str mac_list(int32_t account) {
    std::vector<str> items;
    for (int32_t row : macs_of_account(account))
        items.push_back(str("%j", format_arg_str(table(table_id::macs).get(row, str("adr")))));
    return join(items, ',');
}

bool has_picture(int32_t domain, int32_t account) {
    db_table& images = table(table_id::images);
    for (int32_t row : images.select3(str("domain"), str(domain, 0), str("user"), str(account, 0), str("category"),
                                      str("picture")))
        if (images.get(row, str("resolution")) == "150x150") return true;
    return false;
}

struct list_context {
    int32_t domain = 0;
    int32_t default_plan = 0;
    uint64_t now = 0;
};

str extension_json(const list_context& x, const str& name, int32_t account) {
    db_table& users = table(table_id::users);
    const int32_t row = users.get(account, str("id")).to_int();
    auto user_cell = [&](const char* column) { return users.get(account, str(column)); };
    auto ext_cell = [&](const char* column) { return table(table_id::extensions).get(row, str(column)); };
    str out("{\"id\":%j,\"name\":%j,", format_arg_int(account), format_arg_str(name));
    for (const char* column : {"first_name", "display_name", "mb_enable", "name_use", "fax", "email_address", "tz"})
        out += str("%j:%j,", format_arg_str(str(column)), format_arg_str(ext_cell(column)));
    out += str("\"pcap\":%j,\"alias\":[%s],\"cells\":[%s],\"macs\":[%s],",
               format_arg_str(get_account_setting(account, str("pcap"))),
               format_arg_str(column_list(table_id::user_alias, account, "name")),
               format_arg_str(column_list(table_id::cells, account, "number")), format_arg_str(mac_list(account)));
    for (const char* column : {"credit", "acdani", "ani", "epid", "dial_plan"})
        out += str("%j:%j,", format_arg_str(str(column)), format_arg_str(user_cell(column)));
    out += str("\"icon\":%j,\"disabled\":%j", format_arg_bool(has_picture(x.domain, account)),
               format_arg_str(user_cell("disabled")));
    out += extension_place_members(account, row, x.now, x.default_plan);
    out += str(",\"regs\":%j,\"dnd\":%j,\"cfa\":%j,\"last\":%j,\"vm\":%j",
               format_arg_int(extension_binding_count(account)), format_arg_bool(listed_extension_in_dnd(account)),
               format_arg_str(ext_cell("cfa")), format_arg_str(ext_cell("lastcall")),
               format_arg_str(ext_cell("vm_indicator")));
    return out + weak_credential_members(row) + str("}");
}

}  // namespace

void rest_domain_extensions(http_request& c, int32_t domain, const str& method, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    const id_set ids = table(table_id::users).select2(str("domain"), str(domain, 0), str("type"), str("extensions"));
    std::map<str, int32_t> names;
    int32_t page = 0, size = 0;
    if (rest_list_page(query, ids, names, page, size)) return rest_answer_json(c, str(size, 0));
    const list_context x{domain, table(table_id::domains).get(domain, str("default_dialplan")).to_int(), clock_ns()};
    rest_answer_json(c, rest_page_items(names, page, size,
                                        [&](const str& name, int32_t account) { return extension_json(x, name, account); }));
}
