#include "rest/groups.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/group_rows.h"
#include "accounts/permission_checks.h"
#include "core/decimal.h"
#include "core/json.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

db_table& groups() { return memory_table(table_id::groups); }
db_table& members() { return memory_table(table_id::group_members); }
db_table& access() { return memory_table(table_id::group_access); }
db_table& permissions() { return memory_table(table_id::group_permissions); }

bool carries(int32_t group, const char* name) {
    return permissions().find2(str("ref"), decimal(group), str("name"), str(name)) != 0;
}
bool is_wildcard(int32_t group) { return members().find2(str("ref"), decimal(group), str("user"), str("*")) != 0; }

// The caller of one request.
struct caller {
    int32_t domain;
    int32_t user;        // 0 on the domain path
    bool administrator;  // of the domain
    bool manager;        // an administrator, or the user holds "group"

    bool owns(int32_t group) const { return user != 0 && groups().get(group, str("owner")) == decimal(user); }
    bool in_domain(int32_t group) const {
        return groups().exists(group) && groups().get(group, str("domain")) == decimal(domain);
    }
    bool may_change(int32_t group) const {
        return in_domain(group) && (administrator || (manager && !carries(group, permission_word::group)) || owns(group));
    }
    bool may_read(int32_t group) const {
        return in_domain(group) && (administrator || permission_scope_allows(group, user) || manager);
    }
};

void unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user");
    rest_answer_not_found(c);
}

// A JSON array of the values of one column of the group's rows in a side
// table, in row order; `name_of` turns a value into the printed text.
template <class F>
str ref_list(db_table& table, int32_t group, const char* column, F&& name_of) {
    str out("[");
    for (int row : table.select(str("ref"), decimal(group))) {
        if (out.length() > 1) out += ',';
        out += str("%j", format_arg_str(name_of(table.get(row, str(column)))));
    }
    out += ']';
    return out;
}

str permission_list(int32_t group) {
    return ref_list(permissions(), group, "name", [](const str& name) { return name; });
}

str scope_json(int32_t group) {
    const str scope = groups().get(group, str("scope"));
    if (scope != "specific" && scope != "except") return str("%j", format_arg_str(scope));
    return str("{\"name\":%j,\"accounts\":", format_arg_str(scope)) +
           ref_list(access(), group, "user", [](const str& id) { return account_name(id.to_int()); }) + str("}");
}

str group_members_json(int32_t group) {
    std::vector<std::pair<int32_t, int32_t>> ordered;  // position, account
    for (int row : members().select(str("ref"), decimal(group))) {
        const str user = members().get(row, str("user"));
        if (user == "*") return str("\"*\"");
        if (account_is_extension(user.to_int()))
            ordered.emplace_back(members().get(row, str("sort")).to_int(), user.to_int());
    }
    std::sort(ordered.begin(), ordered.end());
    str out("[");
    for (const auto& [position, account] : ordered) {
        if (out.length() > 1) out += ',';
        out += str("%j", format_arg_str(account_name(account)));
    }
    out += ']';
    return out;
}

str head(int32_t group) {
    return str("{\"id\":%d,\"name\":%j,\"data\":%j", format_arg_int(group),
               format_arg_str(groups().get(group, str("name"))), format_arg_str(groups().get(group, str("data"))));
}

str one_group(int32_t group) {
    return str("{\"name\":%j,\"scope\":", format_arg_str(groups().get(group, str("name")))) + scope_json(group) +
           str(",\"data\":%j,\"members\":", format_arg_str(groups().get(group, str("data")))) +
           group_members_json(group) + str(",\"permissions\":") + permission_list(group) + str("}");
}

// The groups the member belongs to, and the domain's wildcard groups, in
// the order of their member rows.
str member_groups(const caller& who, const str& name) {
    const int32_t account = find_account(who.domain, name);
    id_set rows = members().select(str("user"), str("*"));
    if (account != 0) rows.insert_all(members().select(str("user"), decimal(account)));
    std::set<int32_t> seen;
    str out("[");
    for (int row : rows) {
        const int32_t group = members().get(row, str("ref")).to_int();
        if (!who.in_domain(group) || !seen.insert(group).second) continue;
        if (out.length() > 1) out += ',';
        out += head(group) + str(",\"permissions\":") + permission_list(group) + str("}");
    }
    out += ']';
    return out;
}

str scope_groups(const caller& who, const str& permission) {
    if (who.user == 0) return str("[]");
    str out("[");
    for (int group : groups().select(str("domain"), decimal(who.domain))) {
        const bool shared = groups().get(group, str("owner")).empty();
        if (!carries(group, permission.c_str()) || !(shared ? permission_scope_allows(group, who.user) : who.owns(group)))
            continue;
        if (out.length() > 1) out += ',';
        out += head(group) + str(",\"members\":") + group_members_json(group) + str("}");
    }
    out += ']';
    return out;
}

str group_list(const caller& who) {
    str out("[");
    const bool holder = !who.administrator && who.manager;
    for (int group : groups().select(str("domain"), decimal(who.domain))) {
        const bool shared = groups().get(group, str("owner")).empty();
        bool listed = false, edit = false;
        if (who.administrator) {
            listed = edit = shared;
        } else if (holder) {
            listed = edit = (shared && !carries(group, permission_word::group)) || who.owns(group);
        } else {
            listed = (shared && permission_scope_allows(group, who.user)) || who.owns(group);
            edit = who.owns(group);
        }
        if (!listed) continue;
        if (out.length() > 1) out += ',';
        const str count = is_wildcard(group) ? str("\"*\"") : str(members().count(str("ref"), decimal(group)), 0);
        out += head(group) + str(",\"permissions\":") + permission_list(group) +
               str(",\"members\":%s,\"owner\":%s,\"edit\":%s}", format_arg_str(count),
                   format_arg_cstr(who.owns(group) ? "true" : "false"), format_arg_cstr(edit ? "true" : "false"));
    }
    out += ']';
    return out;
}

void answer_get(http_request& c, const caller& who, const str& query) {
    str group, scope, member, permission;
    get_query_params4(query, str("group"), group, str("scope"), scope, str("member"), member, str("permission"),
                      permission);
    if (!group.empty()) {
        if (!who.may_read(group.to_int())) return unsupported(c, who.domain);
        return rest_answer_json(c, one_group(group.to_int()));
    }
    if (!member.empty()) return rest_answer_json(c, member_groups(who, member));
    if (!permission.empty())
        return rest_answer_json(c, str(who.user != 0 && has_permission(who.user, permission) ? "true" : "false"));
    if (!scope.empty()) return rest_answer_json(c, scope_groups(who, scope));
    rest_answer_json(c, group_list(who));
}

void delete_side_rows(db_table& table, int32_t group) { table.delete_rows(table.select(str("ref"), decimal(group))); }

void add_side_row(db_table& table, int32_t group, const char* column, const str& value, const str& sort = str()) {
    const int row = table.new_row(false);
    table.set(row, str("ref"), decimal(group), db_write::none);
    if (!sort.empty()) table.set(row, str("sort"), sort, db_write::none);
    table.set(row, str(column), value, db_write::silent);
}

void set_group_scope(int32_t domain, int32_t group, const json_value& scope) {
    delete_side_rows(access(), group);
    if (scope.type() == json_type::string) {
        groups().set(group, str("scope"), scope.string_ref(), db_write::notify);
        return;
    }
    groups().set(group, str("scope"), scope.get_string(str("name")), db_write::notify);
    std::set<int32_t> accounts;
    for (const json_value& name : scope.get_array(str("accounts")).items())
        if (int32_t account = name.type() == json_type::string ? find_account(domain, name.string_ref()) : 0)
            accounts.insert(account);
    for (int32_t account : accounts) add_side_row(access(), group, "user", decimal(account));
}

void set_group_members(int32_t domain, int32_t group, const json_value& list) {
    delete_side_rows(members(), group);
    if (list.type() == json_type::string && list.string_ref() == "*") {
        add_side_row(members(), group, "user", str("*"), str("1"));
        return;
    }
    std::vector<std::pair<int32_t, int32_t>> admitted;  // account, position
    for (const json_value& name : list.items()) {
        const int32_t account = name.type() == json_type::string ? find_account(domain, name.string_ref()) : 0;
        if (!account_is_extension(account)) continue;
        if (std::none_of(admitted.begin(), admitted.end(), [&](const auto& a) { return a.first == account; }))
            admitted.emplace_back(account, static_cast<int32_t>(admitted.size()) + 1);
    }
    std::sort(admitted.begin(), admitted.end());
    for (const auto& [account, position] : admitted)
        add_side_row(members(), group, "user", decimal(account), decimal(position));
}

void set_group_permissions(int32_t group, const json_value& list) {
    delete_side_rows(permissions(), group);
    for (const json_value& name : list.items())
        if (name.type() == json_type::string && !name.string_ref().empty())
            add_side_row(permissions(), group, "name", name.string_ref());
}

// Name, data, scope, members and (for administrators) permissions as the
// request gives them.
void apply_request(const caller& who, int32_t group, const json_value& request) {
    if (request.has_string(str("name"))) groups().set(group, str("name"), request.get_string(str("name")), db_write::notify);
    if (request.has_string(str("data"))) groups().set(group, str("data"), request.get_string(str("data")), db_write::notify);
    const json_value::member_list& given = request.members();
    const auto scope = given.find(str("scope"));
    if (scope != given.end() && (scope->second.type() == json_type::string || scope->second.type() == json_type::object))
        set_group_scope(who.domain, group, scope->second);
    const auto list = given.find(str("members"));
    if (list != given.end() && (list->second.type() == json_type::string || list->second.type() == json_type::array))
        set_group_members(who.domain, group, list->second);
    if (who.administrator && request.has_array(str("permissions")))
        set_group_permissions(group, request.get_array(str("permissions")));
}

void answer_post(http_request& c, const caller& who, const str& body) {
    const json_value request(body);
    if (request.has_number(str("id"))) {
        const int32_t group = request.get_int(str("id"));
        if (!who.may_change(group)) return unsupported(c, who.domain);
        const id_set before = adrbook_group_members(group);
        apply_request(who, group, request);
        adrbook_cache_invalidate_changes(before, adrbook_group_members(group));
        return rest_answer_json(c, str(group, 0));
    }
    if (!request.has_string(str("name"))) return unsupported(c, who.domain);
    const int32_t group = new_group(who.domain, request.get_string(str("name")));
    const bool shared = who.user == 0 || (who.manager && request.get_bool(str("shared")));
    if (!shared) groups().set(group, str("owner"), decimal(who.user), db_write::notify);
    groups().set(group, str("data"), request.get_string(str("data")), db_write::notify);
    apply_request(who, group, request);
    adrbook_cache_invalidate_changes(id_set(), adrbook_group_members(group));
    rest_answer_json(c, str(group, 0));
}

void answer_delete(http_request& c, const caller& who, const str& query) {
    str group_text, member;
    get_query_params2(query, str("group"), group_text, str("member"), member);
    const int32_t group = group_text.to_int();
    if (group_text.empty() || !who.may_change(group)) return unsupported(c, who.domain);
    const str name = groups().get(group, str("name"));
    const id_set before = adrbook_group_members(group);
    if (member.empty()) {
        log_domain_message(log_category::general, 6, who.domain, "Delete group %s", format_arg_str(name));
        delete_group(group);
        adrbook_cache_invalidate_changes(before, id_set());
    } else if (const int32_t account = find_account(who.domain, member); account != 0 && is_wildcard(group)) {
        log_domain_message(log_category::general, 4, who.domain, "Cannot remove member %s from wildcard group %s",
                           format_arg_str(member), format_arg_str(name));
    } else if (account != 0) {
        log_domain_message(log_category::general, 6, who.domain, "Remove member %s from group %s",
                           format_arg_str(member), format_arg_str(name));
        members().delete_where2(str("ref"), decimal(group), str("user"), decimal(account));
        adrbook_cache_invalidate_changes(before, adrbook_group_members(group));
    }
    rest_answer_json(c, str("true"));
}

}  // namespace

id_set adrbook_group_members(int32_t group) {
    return carries(group, permission_word::adrbook) ? expand_permission_users(group) : id_set();
}

void adrbook_cache_invalidate_changes(const id_set& before, const id_set& after) {
    auto invalidate = account_change_services_to_install().adrbook_cache_invalidate;
    if (!invalidate) return;
    for (int account : before)
        if (!after.contains(account)) invalidate(account);
    for (int account : after)
        if (!before.contains(account)) invalidate(account);
}

void rest_groups(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
                 const str& query) {
    const bool administrator = rest_is_domain_admin(c, domain);
    if (!administrator && !(account != 0 && rest_is_user(c, account)))
        return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    const caller who{domain, account, administrator,
                     administrator || (account != 0 && has_permission(account, str(permission_word::group)))};
    if (method == "GET") return answer_get(c, who, query);
    if (method == "POST") return answer_post(c, who, body);
    if (method == "DELETE") return answer_delete(c, who, query);
    unsupported(c, domain);
}
