#include "rest/outbound_lists.h"

#include <vector>

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "core/json.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

disk_table& outbound_entries() { return disk_table_of(table_id::outbounds); }

// The request members a change writes, with their columns.
constexpr const char* entry_members[][2] = {
    {"name", "name"}, {"status", "status"}, {"time", "time"}, {"attempts", "atts"}};

str entry_page(int32_t group, const str& query) {
    str page_text, size_text;
    get_query_params2(query, str("page"), page_text, str("size"), size_text);
    id_set rows = outbound_entries().select(str("user"), str(group, 0));
    if (page_text.empty()) return str("%d", format_arg_long(rows.size()));
    int64_t page = static_cast<int64_t>(page_text.to_int()) - 1, size = size_text.to_int();
    int64_t number = 0, first = page * size, end = (page + 1) * size;
    std::vector<str> items;
    for (auto it = rows.begin(); it != rows.end() && number < end; ++it, ++number) {
        if (number < first) continue;
        int32_t row = *it;
        disk_table& t = outbound_entries();
        items.push_back(str("{\"id\":%j,\"name\":%j,\"number\":%j,\"status\":%j,\"time\":%j,\"attempts\":%j}",
                            format_arg_str(str(row, 0)), format_arg_str(t.get(row, str("name"))),
                            format_arg_str(t.get(row, str("number"))), format_arg_str(t.get(row, str("status"))),
                            format_arg_str(t.get(row, str("time"))), format_arg_str(t.get(row, str("atts")))));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

void change_entry(int32_t group, const json_value& element) {
    disk_table& t = outbound_entries();
    int32_t row = element.get_string(str("id")).to_int();
    if (!t.exists(row) || t.get(row, str("user")).to_int() != group) return;
    bool changed = false;
    if (element.has_string(str("number"))) {
        t.set(row, str("number"), normalize_number(account_domain(group), element.get_string(str("number"))), false);
        changed = true;
    }
    for (const auto& member : entry_members)
        if (element.has_string(str(member[0]))) {
            t.set(row, str(member[1]), element.get_string(str(member[0])), false);
            changed = true;
        }
    if (changed)
        t.write_row(row);
    else
        t.delete_row(row);
}

void add_entry(int32_t group, const json_value& element) {
    str number = normalize_number(account_domain(group), element.get_string(str("number")));
    disk_table& t = outbound_entries();
    if (number.empty() || t.find2(str("user"), str(group, 0), str("number"), number) != 0) return;
    int32_t row = t.new_row(false);
    t.set(row, str("number"), number, false);
    for (const auto& member : entry_members)
        if (element.has_string(str(member[0]))) t.set(row, str(member[1]), element.get_string(str(member[0])), false);
    t.set(row, str("user"), str(group, 0), false);
    t.write_row(row);
}

void change_entries(int32_t group, const str& body) {
    json_value list(body);
    if (list.type() != json_type::array) return;
    for (const json_value& element : list.items()) {
        if (element.type() != json_type::object) continue;
        if (element.has_string(str("id")))
            change_entry(group, element);
        else if (element.has_string(str("number")))
            add_entry(group, element);
    }
}

}  // namespace

void rest_acd_outbound(http_request& c, int32_t group, const str& method, const str& body, const str& query) {
    if (!rest_is_domain_admin(c, account_domain(group))) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, entry_page(group, query));
    if (method != "POST") return rest_answer_unsupported(c, "REST: Unsupported call for ACD wave");
    change_entries(group, body);
    rest_answer_json(c, str("true"));
}
