// Agent membership of the agent groups and the agent cache.
#include "apps/acd/acd_agents.h"

#include <map>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// Account id to the groups it is logged into; see the header.
std::map<int32_t, id_set>& user_logged_into() {
    // The map is built on the first call, so no static initialiser elsewhere can reach it before
    // it exists.
    static std::map<int32_t, id_set> cache;
    return cache;
}

constexpr const char* aa_pools[5] = {"pool1", "pool2", "pool3", "pool4", "pool5"};
constexpr const char* aa_conditions[5] = {"cond1", "cond2", "cond3", "cond4", "cond5"};

id_set aa_enabled_accounts(int32_t domain, const char* type) {
    return select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str(type));
}

// The account's entry, filled first when it has none.
const id_set* aa_cached_groups(int32_t account) {
    auto found = user_logged_into().find(account);
    if (found == user_logged_into().end()) {
        // The fill erases and perhaps re-creates the entry, so it has to be looked up again. If it
        // is still missing, the account is logged into no group.
        agent_acd_cache_fill(account);
        found = user_logged_into().find(account);
    }
    // The pointer aims into the map itself and holds only until the next fill for this account
    // erases the entry.
    return found == user_logged_into().end() ? nullptr : &found->second;
}

}  // namespace

int32_t acd_row_of(int32_t group) { return memory_table(table_id::users).get(group, str("id")).to_int(); }

str acd_column(int32_t group, const char* column) {
    return memory_table(table_id::acds).get(acd_row_of(group), str(column));
}

id_set resolve_member_list(int32_t domain, const str& list) {
    std::vector<str> words = split(list, ' ');
    id_set named;
    bool patterns = false;
    for (const str& word : words) {
        // A "*" at any place in the list wins, and the names gathered before it are dropped.
        if (word == "*") return aa_enabled_accounts(domain, "extensions");
        int32_t account = find_account(domain, word);
        // A word that names an extension is settled here. Any other non-empty word, even the name
        // of another kind of account, calls for the pattern pass below.
        if (account != 0 && account_is_extension(account))
            named.insert(account);
        else if (!word.empty())
            patterns = true;
    }
    if (!patterns) return named;
    // Once one word needs this pass, all words are tried as patterns, including those that already
    // named an extension. The first match is enough for an extension.
    for (int32_t extension : aa_enabled_accounts(domain, "extensions")) {
        str name = account_name(extension);
        for (const str& word : words) {
            if (!match_number_pattern(name, word)) continue;
            named.insert(extension);
            break;
        }
    }
    return named;
}

id_set acd_agents(int32_t domain, int32_t group) {
    id_set agents = resolve_member_list(domain, acd_column(group, "all_agents"));
    for (int n = 0; n < 5; ++n) {
        if (acd_column(group, aa_conditions[n]).empty()) continue;
        agents.insert_all(resolve_member_list(domain, acd_column(group, aa_pools[n])));
    }
    return agents;
}

// Gives the membership answer without building the whole agent set: it stops at the first list
// that holds the account, so later pools are not resolved.
bool acd_has_agent(int32_t account, int32_t group) {
    int32_t domain = account_domain(group);
    if (resolve_member_list(domain, acd_column(group, "all_agents")).contains(account)) return true;
    for (int n = 0; n < 5; ++n) {
        if (acd_column(group, aa_conditions[n]).empty()) continue;
        if (resolve_member_list(domain, acd_column(group, aa_pools[n])).contains(account)) return true;
    }
    return false;
}

void agent_acd_cache_fill(int32_t account) {
    std::vector<str> left = split(get_account_setting(account, str("loggedout")), ' ');
    // Erasing first drops groups the account has since left. The subscript in the loop re-creates
    // the entry at the first group found, so no empty set is stored.
    user_logged_into().erase(account);
    for (int32_t group : aa_enabled_accounts(account_domain(account), "acds")) {
        bool logged_out = false;
        for (const str& word : left) logged_out = logged_out || word.to_int() == group;
        // The logged-out test comes first because it is cheap, while `acd_has_agent` resolves
        // member lists.
        if (logged_out || !acd_has_agent(account, group)) continue;
        user_logged_into()[account].insert(group);
    }
}

bool is_acd_agent(int32_t account, int32_t other) {
    if (!account_is_acd(other)) return is_agent_of_any_acd(account);
    const id_set* groups = aa_cached_groups(account);
    return groups != nullptr && groups->contains(other);
}

bool is_agent_of_any_acd(int32_t account) {
    const id_set* groups = aa_cached_groups(account);
    return groups != nullptr && !groups->empty();
}

// Returns a copy, so a caller may trigger a refill while it walks the result.
id_set agent_acd_set(int32_t account) {
    const id_set* groups = aa_cached_groups(account);
    return groups == nullptr ? id_set() : *groups;
}

int64_t agent_cache_size() { return static_cast<int64_t>(user_logged_into().size()); }
