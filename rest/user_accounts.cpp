#include "rest/user_accounts.h"

#include <algorithm>
#include <map>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_id_lists.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "apps/extension/do_not_disturb.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "presence/browser_events.h"
#include "provisioning/number_display.h"
#include "provisioning/number_formats.h"
#include "rest/caller_id_policy.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {

void denied(http_request& c) { c.send_response_cacheable(403, str("Permission Denied"), str(), str()); }

str user_cell(int32_t account, const char* column) { return memory_table(table_id::users).get(account, str(column)); }

str account_policy(int32_t domain, int32_t account) {
    str policy = get_account_setting(account, str("appexts"));
    if (policy.empty()) policy = memory_table(table_id::domains).get(domain, str("appexts"));
    if (policy.empty()) policy = ctrl_read_registry(setting_appexts);
    return policy;
}

// The accounts a "list:" policy names, in no particular order.
id_set listed_accounts(int32_t domain, const str& entries) {
    id_set out;
    db_table& aliases = memory_table(table_id::user_alias);
    for (const str& entry : split_words(entries, ' ')) {
        if (entry.ends_with(str("*"))) {
            str prefix = entry.left(entry.length() - 1);
            for (int32_t a : aliases.select(str("domain"), str(domain, 0)))
                if (aliases.get(a, str("name")).left(prefix.length()) == prefix) {
                    int32_t account = aliases.get(a, str("user")).to_int();
                    if (account > 0) out.insert(account);
                }
        } else if (int32_t account = find_account(domain, entry); account > 0) {
            out.insert(account);
        }
    }
    return out;
}

// Numbered names first in numeric order, then the others by name.
std::vector<int32_t> ordered(const id_set& accounts) {
    std::vector<std::pair<int32_t, str>> named;
    int64_t highest = 0;
    std::map<int32_t, int64_t> keys;
    for (int32_t account : accounts) {
        str name = account_name(account).to_lower();
        int32_t number = name.to_int();
        if (number != 0 || name == "0") {
            keys[account] = number;
            highest = std::max<int64_t>(highest, number);
        } else {
            named.emplace_back(account, name);
        }
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    int64_t rank = 0;
    for (size_t i = 0; i < named.size(); ++i) {
        if (i == 0 || !(named[i].second == named[i - 1].second)) ++rank;
        keys[named[i].first] = highest + rank;
    }
    std::vector<int32_t> out;
    for (int32_t account : accounts) out.push_back(account);
    std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    return out;
}

struct selection {
    std::vector<int32_t> accounts;
    int64_t page_size = 100;
};

selection by_policy(int32_t domain, int32_t account, const str& type, const str& size) {
    str policy = account_policy(domain, account);
    str d(domain, 0);
    id_set chosen;
    bool whole_page = true;
    if (policy == "department" || policy == "building")
        chosen = memory_table(table_id::users)
                     .select2(str("domain"), d, policy, memory_table(table_id::users).get(account, policy));
    else if (policy.left(5) == "list:")
        chosen = listed_accounts(domain, policy.mid(5));
    else {
        chosen = memory_table(table_id::users).select(str("domain"), d);
        whole_page = policy == "allext";
    }
    id_set kept;
    for (int32_t a : chosen)
        if (memory_table(table_id::users).exists(a) && (type.empty() || user_cell(a, "type") == type)) kept.insert(a);
    selection s;
    if (size.empty() && whole_page) s.page_size = kept.size();
    log_domain_message_lazy(log_category::webserver, 8, domain, [&] {
        return str("Policy %s selected %d accounts", format_arg_str(policy),
                   format_arg_int(static_cast<int32_t>(kept.size())));
    });
    id_set usable;
    for (int32_t a : kept)
        if (!(user_cell(a, "disabled") == "true") && !(user_cell(a, "visible") == "false")) usable.insert(a);
    s.accounts = ordered(usable);
    return s;
}

str caller_ids(int32_t domain, const str& list) {
    std::vector<str> out;
    for (const str& entry : split_words(list, ' ')) {
        str number = entry.trim_left(':').field(0, ':');
        out.push_back(str("%j", format_arg_str(normalize_number(domain, number))));
    }
    return join(out, ',');
}

bool waiting_messages(int32_t account) {
    return get_account_setting(account, str("vm_indicator")).field(0, '/').to_int() != 0;
}

bool registered(int32_t account) {
    db_table& registrations = memory_table(table_id::registrations);
    for (int32_t r : registrations.select(str("tuser"), str(account, 0)))
        if (registrations.get(r, str("event")).empty()) return true;
    return false;
}

str entry(int32_t domain, int32_t requester, int32_t account, const id_set& pictures) {
    std::vector<str> names;
    db_table& aliases = memory_table(table_id::user_alias);
    for (int32_t a : aliases.select(str("user"), str(account, 0)))
        names.push_back(str("%j", format_arg_str(aliases.get(a, str("name")))));
    str type = user_cell(account, "type");
    str common = str("\"name\":%j,\"alias\":[%s],\"ani\":[%s],\"displayname\":%j,\"icon\":%j",
                     format_arg_str(account_name(account)), format_arg_str(join(names, ',')),
                     format_arg_str(caller_ids(domain, user_cell(account, "ani"))),
                     format_arg_str(account_display_name(account)), format_arg_bool(pictures.contains(account)));
    if (!(type == "extensions"))
        return str("{\"type\":%j,%s,\"department\":%j,\"building\":%j}", format_arg_str(type), format_arg_str(common),
                   format_arg_str(user_cell(account, "department")), format_arg_str(user_cell(account, "building")));
    bool connected = memory_table(table_id::legs).find(str("ext"), str(account, 0)) > 0;
    return str(
        "{\"type\":\"extensions\",%s,\"dnd\":%j,\"dnd_reason\":%j,\"dnd_cust_reason\":\"\",\"chatstatus\":%j,"
        "\"connected\":%j,\"department\":%j,\"building\":%j,\"position\":%j,\"registered\":%j,\"mwi\":%j}",
        format_arg_str(common), format_arg_bool(extension_in_dnd(account, requester)),
        format_arg_str(get_account_setting(account, str("dnd_reason"))),
        format_arg_str(str(has_calls_watchers(account) ? "online" : "")), format_arg_bool(connected),
        format_arg_str(user_cell(account, "department")), format_arg_str(user_cell(account, "building")),
        format_arg_str(get_account_setting(account, str("position"))), format_arg_bool(registered(account)),
        format_arg_bool(waiting_messages(account) && has_permission(requester, str(permission_word::mwi))));
}

void list_accounts(http_request& c, int32_t domain, int32_t account, const str& query) {
    str type, size, page, group;
    get_query_params4(query, str("type"), type, str("size"), size, str("page"), page, str("group"), group);
    id_set pictures;
    db_table& images = memory_table(table_id::images);
    for (int32_t i : images.select3(str("domain"), str(domain, 0), str("category"), str("picture"), str("resolution"),
                                    str("150x150")))
        pictures.insert(images.get(i, str("user")).to_int());
    selection s;
    if (group.empty()) {
        s = by_policy(domain, account, type, size);
    } else if (permission_scope_allows(group.to_int(), account)) {
        s.accounts = group_member_order(group.to_int());
        s.page_size = static_cast<int64_t>(s.accounts.size());
    } else {
        s.page_size = 0;
    }
    if (!size.empty()) s.page_size = size.to_int();
    int64_t number = page.empty() ? 1 : page.to_int();
    int64_t first = (number - 1) * s.page_size, end = number * s.page_size;
    if (auto record = rest_dispatch_services().record_shown_accounts)
        record(account, c.connection_id, s.accounts, page.empty());
    std::vector<str> entries;
    for (int64_t i = std::max<int64_t>(first, 0); i < end && i < static_cast<int64_t>(s.accounts.size()); ++i)
        entries.push_back(entry(domain, account, s.accounts[static_cast<size_t>(i)], pictures));
    rest_answer_json(c, str("[%s]", format_arg_str(join(entries, ','))));
}

// The choices a policy offers; empty for a policy without a list.
str choices(int32_t domain, int32_t account, const str& policy, const str& current) {
    std::set<str> set;
    if (policy == "own") ani_list_json(set, domain, user_cell(account, "ani"), current);
    if (policy == "domain") {
        ani_list_json(set, domain, memory_table(table_id::domains).get(domain, str("ani")), current);
        for (int32_t a : select_enabled_accounts(str("domain"), str(domain, 0)))
            ani_list_json(set, domain, user_cell(a, "ani"), current);
    }
    return str("[%s]", format_arg_str(join_set(set, ',')));
}

bool choose_ani(int32_t account, const str& body) {
    json_value request(body);
    if (request.type() != json_type::string) return false;
    int32_t domain = account_domain(account);
    str number = to_global_number(domain, request.string_ref());
    if (number.empty() || !caller_id_policy_allows(domain, account, number)) return false;
    str local = to_local_number(domain, number);
    str policy = memory_table(table_id::domains).get(domain, str("anipolicy"));
    if (policy == "ani" || policy == "nanpa")
        memory_table(table_id::users).set(account, str("ani"), local, db_write::notify);
    else
        ani_list_put_first(domain, account, local);
    return true;
}

}  // namespace

std::vector<int32_t> group_member_order(int32_t group) {
    db_table& members = memory_table(table_id::group_members);
    std::vector<std::pair<int64_t, int32_t>> keyed;
    for (int32_t row : members.select(str("ref"), str(group, 0))) {
        str user = members.get(row, str("user"));
        if (user == "*") {
            str domain = memory_table(table_id::groups).get(group, str("domain"));
            std::vector<std::pair<str, int32_t>> all;
            for (int32_t a : select_enabled_accounts2(str("domain"), domain, str("type"), str("extensions")))
                all.emplace_back(account_name(a), a);
            std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            int64_t n = static_cast<int64_t>(keyed.size());
            for (const auto& [name, a] : all) keyed.emplace_back(++n, a);
            break;
        }
        keyed.emplace_back(members.get(row, str("sort")).to_int(), user.to_int());
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int32_t> out;
    for (const auto& [key, a] : keyed) out.push_back(a);
    return out;
}

str current_ani(int32_t domain, int32_t account) {
    str labelled;
    for (const str& entry : split_words(memory_table(table_id::users).get(account, str("ani")), ' ')) {
        int colons = 0;
        for (int i = 0; i < entry.length(); ++i) colons += entry.at(i) == ':';
        if (colons == 0) return to_global_number(domain, entry);
        if (colons == 1) labelled = entry.field(1, ':');
    }
    return labelled.empty() ? labelled : to_global_number(domain, labelled);
}

void ani_list_json(std::set<str>& choices, int32_t domain, const str& list, const str& current) {
    for (const str& entry : split_words(list, ' ')) {
        str number = ani_list_entry_number(entry);
        if (number.empty()) continue;
        str global = to_global_number(domain, number);
        choices.insert(str("{\"display\":%j,\"number\":%j,\"selected\":%j}",
                           format_arg_str(format_number_display(domain, global)), format_arg_str(global),
                           format_arg_bool(global == current)));
    }
}

void rest_user_accounts(http_request& c, int32_t domain, int32_t account, const str& method, const str&,
                        const str& query) {
    if (!rest_is_user(c, account)) return denied(c);
    if (method == "GET") return list_accounts(c, domain, account, query);
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for user");
    rest_answer_not_found(c);
}

void rest_user_ani(http_request& c, int32_t account, const str& method, const str& body) {
    if (!rest_is_user(c, account)) return denied(c);
    int32_t domain = account_domain(account);
    if (method == "POST") return rest_answer_json(c, str(choose_ani(account, body) ? "true" : "false"));
    if (!(method == "GET")) {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    str current = current_ani(domain, account);
    str policy = memory_table(table_id::domains).get(domain, str("anipolicy"));
    str shown = format_number_display(domain, current);
    if (policy == "domain" || policy == "own")
        return rest_answer_json(
            c, str("{\"policy\":%j,\"ani\":%j,\"list\":%s}", format_arg_str(policy), format_arg_str(shown),
                   format_arg_str(choices(domain, account, policy, current))));
    rest_answer_json(c, str("{\"policy\":%j,\"ani\":%j}", format_arg_str(policy), format_arg_str(shown)));
}
