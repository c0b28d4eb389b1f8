#include "rest/call_object_settings.h"

#include <map>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/value_checks.h"
#include "core/decimal.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

void settings_unsupported(http_request& c, int32_t account, const char* message) {
    log_domain_message(log_category::webserver, 4, account_domain(account), message);
    rest_answer_not_found(c);
}

str row_json(int32_t account, db_table& table, int32_t row) {
    std::map<str, str> cells;
    if (table.exists(row)) table.get_row(row, cells);
    cells[str("primary")] = account_name(account);
    std::vector<str> members;
    for (const auto& [name, value] : cells)
        members.push_back(str("\"%s\":%j", format_arg_str(name), format_arg_str(value)));
    return str("{%s}", format_arg_str(join(members, ',')));
}

void settings(http_request& c, int32_t account, const str& method, const str& body, table_id kind,
              const char* unsupported_text) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    db_table& table = memory_table(kind);
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    if (method == "GET") return rest_answer_json(c, row_json(account, table, row));
    json_value request(body);
    if (!(method == "POST" || method == "PUT") || request.type() != json_type::object)
        return settings_unsupported(c, account, unsupported_text);
    if (const value_refusal refused = refused_members(kind, request); refused.refused())
        return rest_answer_refused(c, refused);
    if (table.exists(row)) {
        for (const auto& [name, value] : request.members())
            if (table.column_index(name) >= 0)
                table.set(row, name, value.type() == json_type::string ? value.string_ref() : str(), db_write::none);
        table.write_row(row, true);
    }
    rest_answer_json(c, str("{}"));
}

// The leading digits as a number; 0 when there are none.
uint64_t leading_number(const str& text) {
    uint64_t value = 0;
    for (char byte : text.view()) {
        if (byte < '0' || byte > '9' || value > UINT64_MAX / 10 - 1) break;
        value = value * 10 + static_cast<uint64_t>(byte - '0');
    }
    return value;
}

}  // namespace

void rest_attendant_settings(http_request& c, int32_t account, const str& method, const str& body) {
    settings(c, account, method, body, table_id::attendants, "REST: Unsupported call for attendant settings");
}

void rest_ivrnode_settings(http_request& c, int32_t account, const str& method, const str& body) {
    settings(c, account, method, body, table_id::ivrnodes, "REST: Unsupported call for IVR node settings");
}

void rest_conference_list(http_request& c, int32_t account, const str& method, const str&) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    if (!(method == "GET")) return settings_unsupported(c, account, "REST: Unsupported call for conference");
    db_table& schedules = memory_table(table_id::schedules);
    std::vector<str> items;
    for (int row : schedules.select(str("id"), decimal(account))) {
        auto cell = [&](const char* column) { return schedules.get(row, str(column)); };
        int32_t moderator = cell("moderator").to_int();
        items.push_back(str("{\"name\":%j,\"mod\":%j,\"start\":%s,\"end\":%s,\"status\":%j,\"rec\":%j}",
                            format_arg_str(cell("name")),
                            format_arg_str(moderator > 0 ? account_name(moderator) : str()),
                            format_arg_str(str(std::to_string(leading_number(cell("start"))).c_str())),
                            format_arg_str(str(std::to_string(leading_number(cell("end"))).c_str())),
                            format_arg_str(cell("status")), format_arg_str(cell("record"))));
    }
    rest_answer_json(c, str("[%s]", format_arg_str(join(items, ','))));
}
