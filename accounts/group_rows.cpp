#include "accounts/group_rows.h"

#include <set>

#include "accounts/account_kinds.h"
#include "core/decimal.h"
#include "db/schema.h"

namespace {

db_table& groups() { return memory_table(table_id::groups); }
db_table& members() { return memory_table(table_id::group_members); }
db_table& access() { return memory_table(table_id::group_access); }
db_table& permissions() { return memory_table(table_id::group_permissions); }


// One row of a group's side table: "ref" and one more column.
void add_ref_row(db_table& table, int32_t group, const char* column, const str& value) {
    int id = table.new_row(false);
    table.set(id, str("ref"), decimal(group), db_write::none);
    table.set(id, str(column), value, db_write::silent);
}

// The values of one column of the rows that belong to the group.
std::set<str> ref_values(db_table& table, int32_t group, const char* column) {
    std::set<str> out;
    for (int id : table.select(str("ref"), decimal(group))) out.insert(table.get(id, str(column)));
    return out;
}

// The same values read as integers (text that is no number counts as 0).
std::set<int32_t> ref_numbers(db_table& table, int32_t group) {
    std::set<int32_t> out;
    for (const str& v : ref_values(table, group, "user")) out.insert(v.to_int());
    return out;
}

bool same_row_count(db_table& table, int32_t a, int32_t b) {
    return table.count(str("ref"), decimal(a)) == table.count(str("ref"), decimal(b));
}

}  // namespace

int32_t new_group(int32_t domain, const str& name) {
    db_table& g = groups();
    int id = g.new_row(false);
    g.set(id, str("name"), name, db_write::none);
    g.set(id, str("domain"), decimal(domain), db_write::notify);
    return id;
}

int32_t new_public_group(int32_t domain, const str& name, const str& permission, const id_set& accounts) {
    db_table& g = groups();
    int id = g.new_row(false);
    g.set(id, str("name"), name, db_write::none);
    g.set(id, str("domain"), decimal(domain), db_write::none);
    g.set(id, str("scope"), str("public"), db_write::notify);
    add_group_permission(id, permission);
    add_group_members(id, accounts);
    return id;
}

void add_group_permission(int32_t group, const str& permission) {
    add_ref_row(permissions(), group, "name", permission);
}

void add_group_members(int32_t group, const id_set& accounts) {
    for (int account : accounts) add_ref_row(members(), group, "user", decimal(account));
}

void add_every_extension_member(int32_t group) { add_ref_row(members(), group, "user", str("*")); }

bool is_group_member(int32_t group, int32_t account) {
    str ref = decimal(group);
    return members().find2(str("ref"), ref, str("user"), decimal(account)) != 0 ||
           members().find2(str("ref"), ref, str("user"), str("*")) != 0;
}

void add_group_member(int32_t group, int32_t account) {
    if (!is_group_member(group, account)) add_ref_row(members(), group, "user", decimal(account));
}

void set_group_access(int32_t group, const id_set& accounts) {
    groups().set(group, str("scope"), str("specific"), db_write::silent);
    for (int account : accounts) add_ref_row(access(), group, "user", decimal(account));
}

id_set expand_permission_users(int32_t group) {
    id_set out;
    for (int row : members().select(str("ref"), decimal(group))) {
        str user = members().get(row, str("user"));
        if (user == "*")
            return select_enabled_accounts2(str("domain"), groups().get(group, str("domain")), str("type"),
                                            str("extensions"));
        if (user.to_int() > 0) out.insert(user.to_int());
    }
    return out;
}

void delete_group(int32_t group) {
    str ref = decimal(group);
    permissions().delete_where(str("ref"), ref);
    members().delete_where(str("ref"), ref);
    // The access rows go too: left behind they would name accounts for
    // nothing.
    access().delete_where(str("ref"), ref);
    groups().delete_row(group);
}

bool same_group_access(int32_t a, int32_t b) {
    str scope = groups().get(a, str("scope"));
    if (scope != groups().get(b, str("scope"))) return false;
    if (scope != "specific" && scope != "except") return true;
    return same_row_count(access(), a, b) && ref_numbers(access(), a) == ref_numbers(access(), b);
}

bool same_group_members(int32_t a, int32_t b) {
    return same_row_count(members(), a, b) && ref_numbers(members(), a) == ref_numbers(members(), b);
}

bool same_group_permissions(int32_t a, int32_t b) {
    return same_row_count(permissions(), a, b) &&
           ref_values(permissions(), a, "name") == ref_values(permissions(), b, "name");
}

bool merge_groups(int32_t a, int32_t b) {
    if (a == b || !same_group_access(a, b)) return false;
    if (same_group_permissions(a, b)) {
        for (int account : expand_permission_users(b)) add_group_member(a, account);
    } else if (same_group_members(a, b)) {
        std::set<str> held = ref_values(permissions(), a, "name");
        for (const str& kind : ref_values(permissions(), b, "name"))
            if (!held.count(kind)) add_group_permission(a, kind);
    } else {
        return false;
    }
    groups().set(a, str("name"), str(), db_write::silent);
    delete_group(b);
    return true;
}
