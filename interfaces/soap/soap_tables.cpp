// Direct table access over SOAP (see the header).
#include "interfaces/soap/soap_tables.h"

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "accounts/password_rules.h"
#include "accounts/registration_credentials.h"
#include "core/decimal.h"
#include "core/escape.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/soap/soap_vocabulary.h"

namespace {

struct table_request {
    str table;
    int32_t index = 0;
    soap_parameters columns;  // Name to Value
    std::set<str> wanted;     // DBGet's Names
    int32_t skip = 0;
    int32_t max = std::numeric_limits<int32_t>::max();
    bool back = false;
};

table_request read_request(const str& content) {
    table_request r;
    for (const soap_child& child : soap_children(content)) {
        if (child.name.equals_nocase("Table"))
            r.table = child.text;
        else if (child.name.equals_nocase("Index"))
            r.index = child.text.to_int();
        else if (child.name.equals_nocase("Skip"))
            r.skip = child.text.to_int();
        else if (child.name.equals_nocase("Max"))
            r.max = child.text.to_int();
        else if (child.name.equals_nocase("Back"))
            r.back = child.text == "true";
        if (!child.name.equals_nocase("Column")) continue;
        str name, value;
        for (const soap_child& part : soap_children(child.content)) {
            if (part.name.equals_nocase("Name")) name = part.text;
            if (part.name.equals_nocase("Value")) value = part.text;
        }
        if (name.empty()) continue;
        r.columns[name] = value;
        r.wanted.insert(name);
    }
    return r;
}

// The in-memory table of a name open to direct access; null otherwise.
db_table* open_table(const str& name) {
    if (!is_table_name(name)) return nullptr;
    db_table& table = table_by_name(name);
    return table.name() == name ? &table : nullptr;
}

bool declares(const db_table& table, const str& column) { return table.column_index(column) >= 0; }

// The ids of the rows holding the values, ascending; the whole table for
// no column.
std::vector<int> matching_rows(const db_table& table, const soap_parameters& columns) {
    std::vector<int> ids;
    for (const auto& [column, value] : columns)
        if (!declares(table, column)) return ids;
    auto c = columns.begin();
    id_set found;
    switch (columns.size()) {
        case 0:
            for (int id = table.first(); id != 0; id = table.next(id)) ids.push_back(id);
            return ids;
        case 1:
            found = table.select(c->first, c->second);
            break;
        case 2:
            found = table.select2(c->first, c->second, std::next(c)->first, std::next(c)->second);
            break;
        case 3:
            found = table.select3(c->first, c->second, std::next(c)->first, std::next(c)->second,
                                  std::next(c, 2)->first, std::next(c, 2)->second);
            break;
        default:
            return ids;
    }
    for (int id : found) ids.push_back(id);
    return ids;
}

// A password or PIN of an extension or an administrator that the password
// policy refuses and that would change the row.
bool weak_secret_column(const table_request& r, const db_table& table) {
    const bool admins = r.table == "admins";
    if (!(r.table == "extensions") && !admins) return false;
    for (const auto& [column, value] : r.columns) {
        if (admins && !(column == "password")) continue;
        if (r.index > 0 && table.get(r.index, column) == value) continue;
        if (!*weak_secret(admins ? str("admin_password") : column, value)) continue;
        log_message(log_category::soap, 3, "Refused a weak %s", format_arg_str(column));
        return true;
    }
    return false;
}

}  // namespace

str soap_api_db_set(const str& content) {
    table_request r = read_request(content);
    db_table* table = open_table(r.table);
    if (table && !r.columns.empty() && weak_secret_column(r, *table)) return soap_reply("DBSetResponse", soap_index(0));
    if (table && r.columns.empty()) {
        if (r.index > 0) table->delete_row(r.index);
    } else if (table && r.index >= 0) {
        if (r.index == 0) r.index = table->new_row(false);
        int32_t owner = 0;
        for (const auto& [column, value] : r.columns) {
            if (!declares(*table, column)) continue;
            table->set(r.index, column, value, db_write::none);
            if (r.table == "extensions" && column == "password")
                owner =
                    memory_table(table_id::users).find2(str("id"), decimal(r.index), str("type"), str("extensions"));
        }
        table->write_row(r.index, true);
        if (owner != 0) update_registration_credentials(owner);
    }
    return soap_reply("DBSetResponse", soap_index(r.index));
}

str soap_api_db_get(const str& content) {
    table_request r = read_request(content);
    db_table* table = open_table(r.table);
    str answer;
    if (table && r.index > 0 && table->exists(r.index)) {
        for (const str& column : r.wanted) {
            if (!declares(*table, column)) continue;
            answer += str("<Column><Name>") + xml_escape(column) + str("</Name><Value>") +
                      xml_escape(table->get(r.index, column)) + str("</Value></Column>");
        }
    }
    return soap_reply("DBGetResponse", answer);
}

str soap_api_db_index(const str& content) {
    db_table* table = open_table(read_request(content).table);
    return soap_reply("DBIndexResponse", table ? soap_index(table->next_row_id()) : str());
}

str soap_api_db_search(const str& content) {
    table_request r = read_request(content);
    db_table* table = open_table(r.table);
    str answer;
    if (table && r.max > 0) {
        std::vector<int> ids = matching_rows(*table, r.columns);
        int64_t skip = r.skip < 0 ? 0 : r.skip;
        int64_t total = static_cast<int64_t>(ids.size());
        int64_t count = std::min<int64_t>(r.max, std::max<int64_t>(0, total - skip));
        int64_t first = r.back ? total - skip - count : skip;
        for (int64_t i = first; i < first + count; ++i) answer += soap_index(ids[static_cast<size_t>(i)]);
    }
    return soap_reply("DBSearchResponse", answer);
}
