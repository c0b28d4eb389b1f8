#include "accounts/account_listings.h"

#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/format.h"
#include "db/schema.h"

namespace {
db_table& table(table_id id) { return memory_table(id); }

// Rounded whole seconds of a difference of nanoseconds.
int32_t rounded_seconds(int64_t ns) {
    int64_t half = ns < 0 ? -500000000 : 500000000;
    return static_cast<int32_t>((ns + half) / 1000000000);
}

// Seconds from `from` to `to` (16 hexadecimal digits or a clock value);
// 0 when the stored time is empty.
int32_t seconds_between(uint64_t from, uint64_t to) {
    if (from == 0 || to == 0) return 0;
    return rounded_seconds(static_cast<int64_t>(to - from));
}

// The members of an object, each "name":value with %j, from one row.
str members(const db_table& t, int32_t row, std::initializer_list<const char*> columns) {
    str out;
    for (const char* column : columns) {
        str name(column);
        out += str(",%j:%j", format_arg_str(name), format_arg_str(t.get(row, name)));
    }
    return out;
}

str alias_array(int32_t account) {
    std::vector<str> names;
    const db_table& aliases = table(table_id::user_alias);
    for (int alias : aliases.select(str("user"), decimal(account)))
        names.push_back(str("%j", format_arg_str(aliases.get(alias, str("name")))));
    return str("%j", format_arg_list(names));
}

// The elements separated by a piece ",".
void push_element(std::vector<str>& out, bool& first, const str& element) {
    if (!first) out.push_back(str(","));
    first = false;
    out.push_back(element);
}
}  // namespace

void extension_messages_json(int32_t account, std::vector<str>& out) {
    out.push_back(str("["));
    if (account_is_extension(account)) {
        const db_table& m = table(table_id::messages);
        bool first = true;
        for (int message : m.select(str("user"), decimal(account))) {
            auto cell = [&](const char* column) { return m.get(message, str(column)); };
            out.push_back(str("%s{\"id\":%j,\"type\":%j,\"from\":%j,\"to\":%j,\"start\":%j,\"duration\":%j,\"new\":%j,"
                              "\"attribute\":%j}",
                              format_arg_cstr(first ? "" : ",\n"), format_arg_int(message),
                              format_arg_str(cell("type")), format_arg_str(cell("from")), format_arg_str(cell("to")),
                              format_arg_str(cell("start")), format_arg_int(cell("duration").to_int()),
                              format_arg_str(cell("new")), format_arg_str(cell("urgent"))));
            first = false;
        }
    }
    out.push_back(str("]"));
}

void domain_trunks_json(int32_t domain, std::vector<str>& out) {
    const db_table& trunks = table(table_id::trunks);
    id_set rows = id_set::union_of(trunks.select(str("domain"), decimal(domain)),
                                   trunks.select(str("global"), str("true")));
    out.push_back(str("["));
    bool first = true;
    for (int trunk : rows) {
        if (trunks.get(trunk, str("dis")) == "true") continue;
        push_element(out, first,
                     str("{\"id\":%j,\"name\":%j}", format_arg_int(trunk),
                         format_arg_str(trunks.get(trunk, str("name")))));
    }
    out.push_back(str("]"));
}

void domain_extensions_json(int32_t domain, std::vector<str>& out) {
    const db_table& users = table(table_id::users);
    const db_table& extensions = table(table_id::extensions);
    out.push_back(str("["));
    bool first = true;
    for (int account : users.select2(str("domain"), decimal(domain), str("type"), str("extensions"))) {
        int32_t row = users.get(account, str("id")).to_int();
        str element("{\"id\":%j", format_arg_int(account));
        element += members(extensions, row,
                           {"first_name", "display_name", "mb_enable", "fax", "email_address", "euse", "tz"});
        element += str(",\"alias\":%s", format_arg_str(alias_array(account)));
        element += members(users, account, {"credit", "acdani", "ani", "epid", "dial_plan", "disabled"});
        element += str("}");
        push_element(out, first, element);
    }
    out.push_back(str("]"));
}

void domain_registrations_json(int32_t domain, std::vector<str>& out) {
    const db_table& regs = table(table_id::registrations);
    uint64_t now = clock_ns();
    out.push_back(str("["));
    bool first = true;
    for (int reg : regs.select2(str("domain"), decimal(domain), str("event"), str())) {
        auto cell = [&](const char* column) { return regs.get(reg, str(column)); };
        int32_t account = cell("fuser").to_int();
        uint64_t date = hex_to_u64(cell("date"));
        uint64_t start = hex_to_u64(cell("start"));
        push_element(out, first,
                     str("{\"id\":%j,\"user\":%j,\"ua\":%j,\"duration\":%j,\"total\":%j,\"www\":%j,\"contact\":%j,"
                         "\"adr\":%j}",
                         format_arg_int(account), format_arg_str(account_name(account)),
                         format_arg_str(cell("user_agent")), format_arg_int(seconds_between(now, date)),
                         format_arg_int(seconds_between(start, now)), format_arg_str(cell("www")),
                         format_arg_str(cell("contact")), format_arg_str(cell("adr"))));
    }
    out.push_back(str("]"));
}
