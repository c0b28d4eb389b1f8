#include "rest/name_order.h"

#include <algorithm>
#include <memory>

#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "db/schema.h"
#include "rest/kept_cache.h"

namespace {

struct named_account {
    int32_t id;
    int32_t alias;  // the row of its primary alias
    uint64_t user_stamp;
    uint64_t alias_stamp;
    str name;
};

struct kept_order {
    id_set ids;
    uint64_t users_stamp = 0, aliases_stamp = 0, users_shape = 0, aliases_shape = 0;
    std::vector<named_account> accounts;  // in id order
    std::vector<std::pair<const str*, int32_t>> by_name;
    // Its accounts with their names and its order (the set is the caller's).
    int64_t bytes() const {
        int64_t total =
            static_cast<int64_t>(accounts.capacity() * sizeof(named_account) + by_name.capacity() * sizeof(by_name[0]));
        for (const named_account& a : accounts) total += a.name.length();
        return total;
    }
};

struct name_orders {
    kept_store<kept_order> orders{kept_name_orders};
    int64_t sorted = 0;
    const kept_order* last = nullptr;  // the order last handed out
};

name_orders& orders() {
    static no_destroy<name_orders> k;
    return k.value;
}

// The name of an account as account_name_reader gives it: its primary
// alias's "name", empty without a "users" row.
struct name_reader {
    const db_table& users = memory_table(table_id::users);
    const db_table& aliases = memory_table(table_id::user_alias);
    int alias = users.column_index(str("alias")), name = aliases.column_index(str("name"));

    int32_t alias_of(int32_t id) const { return users.exists(id) ? users.cell_at(id, alias).to_int() : 0; }
    const str& name_of(int32_t id, int32_t alias_row) const {
        return users.exists(id) ? aliases.cell_at(alias_row, name) : empty_str;
    }
};

void sort(kept_order& k, const name_reader& r, const id_set& ids) {
    k.ids = ids;
    k.accounts.clear();
    k.accounts.reserve(static_cast<size_t>(ids.size()));
    for (int32_t id : ids) {
        int32_t alias = r.alias_of(id);
        k.accounts.push_back(
            named_account{id, alias, r.users.row_stamp(id), r.aliases.row_stamp(alias), r.name_of(id, alias)});
    }
    auto& names = k.by_name;
    names.clear();
    names.reserve(k.accounts.size());
    for (const named_account& a : k.accounts) names.emplace_back(&a.name, a.id);
    // By name, the ids of one name ascending; the last of each run stays.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return *a.first < *b.first || (!(*b.first < *a.first) && a.second < b.second);
    });
    size_t kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i + 1 < names.size() && *names[i].first == *names[i + 1].first) continue;
        names[kept++] = names[i];
    }
    names.resize(kept);
    ++orders().sorted;
}

// True when every account's name is what the order holds (the stamps
// renewed for those whose rows changed to the same name).
bool names_hold(kept_order& k, const name_reader& r) {
    for (named_account& a : k.accounts) {
        uint64_t user = r.users.row_stamp(a.id);
        if (user != a.user_stamp) {
            a.alias = r.alias_of(a.id);
            a.alias_stamp = ~uint64_t{0};
            a.user_stamp = user;
        }
        uint64_t alias = r.aliases.row_stamp(a.alias);
        if (alias == a.alias_stamp) continue;
        if (!(r.name_of(a.id, a.alias) == a.name)) return false;
        a.alias_stamp = alias;
    }
    return true;
}

}  // namespace

const std::vector<std::pair<const str*, int32_t>>& accounts_by_name(const id_set& ids) {
    ctrl_run_mutex.must_own("accounts_by_name", 1);
    name_orders& o = orders();
    const name_reader r;
    kept_order* kept = o.orders.find([&](const kept_order& k) { return k.ids == ids; });
    // A table's new shape sorts again; a changed stamp only when a name changed.
    bool sorts = true;
    if (kept && kept->users_shape == r.users.shape_stamp() && kept->aliases_shape == r.aliases.shape_stamp())
        sorts = (kept->users_stamp != r.users.change_stamp() || kept->aliases_stamp != r.aliases.change_stamp()) &&
                !names_hold(*kept, r);
    if (!kept) kept = &o.orders.keep(std::make_unique<kept_order>());
    kept_order& k = *kept;
    if (sorts) {
        sort(k, r, ids);
        o.orders.sized(k, k.bytes());
    }
    k.users_stamp = r.users.change_stamp();
    k.aliases_stamp = r.aliases.change_stamp();
    k.users_shape = r.users.shape_stamp();
    k.aliases_shape = r.aliases.shape_stamp();
    o.last = &k;
    return k.by_name;
}

void name_order_answered() { trim_kept(orders().last); }

int64_t name_orders_sorted() { return orders().sorted; }
void forget_name_orders() {
    orders().orders.clear();
    orders().last = nullptr;
}
