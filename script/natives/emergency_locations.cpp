#include "script/natives/emergency_locations.h"

#include "accounts/account_names.h"
#include "core/clock.h"
#include "db/location_columns.h"
#include "db/schema.h"
#include "script/js_values.h"
#include "script/natives/account_arguments.h"
#include "script/natives/eani_natives.h"

namespace {

constexpr int max_location_text = 256;

db_table& locations() { return memory_table(table_id::locations); }
db_table& users() { return memory_table(table_id::users); }
db_table& domains() { return memory_table(table_id::domains); }

bool location_of_domain(int32_t id, int32_t domain) {
    return id > 0 && locations().exists(id) && locations().get(id, str("domain")).to_int() == domain;
}

void store_location(int32_t id, const emergency_location& location) {
    for (size_t i = 0; i < location.texts.size(); ++i)
        locations().set(id, str(location_text_columns[i]), location.texts[i], db_write::none);
    locations().set(id, str("timestamp"), str(static_cast<unsigned long>(now_ms() / 1000), 0), db_write::notify);
}

// The account's "location" cell, or the domain's "default_location" for
// account 0.
struct location_reference {
    db_table& table;
    int32_t row;
    str column;
};

location_reference reference_of(int32_t domain, int32_t account) {
    if (account != 0) return {users(), account, str("location")};
    return {domains(), domain, str("default_location")};
}

}  // namespace

bool emergency_location::empty() const {
    for (const str& text : texts)
        if (!text.empty()) return false;
    return true;
}

emergency_location make_location(const std::vector<str>& texts) {
    emergency_location location;
    for (size_t i = 0; i < location.texts.size() && i < texts.size(); ++i)
        location.texts[i] = texts[i].left(max_location_text);
    return location;
}

emergency_location load_location(int32_t id) {
    emergency_location location;
    if (id <= 0 || !locations().exists(id)) return location;
    for (size_t i = 0; i < location.texts.size(); ++i)
        location.texts[i] = locations().get(id, str(location_text_columns[i]));
    return location;
}

int32_t location_references(int32_t domain, int32_t id) {
    const str text(id, 0);
    int32_t count = domains().get(domain, str("default_location")) == text ? 1 : 0;
    for (int32_t account : users().select2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        if (users().get(account, str("location")) == text) ++count;
    return count;
}

int32_t find_equal_location(const emergency_location& location, int32_t domain) {
    for (int32_t id : locations().select(str("domain"), str(domain, 0)))
        if (load_location(id) == location) return id;
    return 0;
}

void assign_location(int32_t domain, int32_t account, const emergency_location& location) {
    location_reference ref = reference_of(domain, account);
    const int32_t current = ref.table.get(ref.row, ref.column).to_int();
    // Only a row of this domain is touched: another domain's row is none.
    if (location_of_domain(current, domain)) {
        if (load_location(current) == location) {
            locations().set(current, str("timestamp"), str(static_cast<unsigned long>(now_ms() / 1000), 0),
                            db_write::notify);
            return;
        }
        ref.table.set(ref.row, ref.column, str(), db_write::none);
        if (location_references(domain, current) == 0) locations().delete_row(current);
    }
    int32_t id = find_equal_location(location, domain);
    if (id == 0 && !location.empty()) {
        id = locations().new_row(false);
        locations().set(id, str("domain"), str(domain, 0), db_write::none);
        store_location(id, location);
    }
    ref.table.set(ref.row, ref.column, id != 0 ? str(id, 0) : str(), db_write::notify);
}

void update_account_location(int32_t domain, int32_t account, const std::vector<str>& texts) {
    assign_location(domain, account, make_location(texts));
}

void revoke_account_location(int32_t account) {
    js_location_change(account_domain(account), str("revoke"), account);
    if (users().exists(account)) users().set(account, str("location"), str(), db_write::notify);
}

duk_ret_t js_set_location(duk_context* ctx) {
    const int32_t domain = js_domain_argument(ctx, 0);
    if (domain <= 0 || !domains().exists(domain)) return 0;
    const int32_t account = js_account_argument(ctx, 1, domain);
    std::vector<str> texts;
    for (duk_idx_t i = 2; i < 12; ++i) texts.push_back(js_value_str(ctx, i));
    assign_location(domain, account > 0 ? account : 0, make_location(texts));
    return 0;
}
