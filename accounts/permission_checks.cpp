/*
 * Answers permission questions by walking the groups of the acting account's domain until one of
 * them grants. The three account checks first refuse restricted usages, then look for a group that
 * holds the name and has the account as a member; the check towards a target also asks whether
 * that group's scope reaches it. When no group grants, the grpdef policy chooses between a logged
 * refusal and the default names, except in the general check, which has no default.
 */
#include "accounts/permission_checks.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/group_rows.h"
#include "core/decimal.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The groups of a domain in ascending id order; a domain of 0 (an account
// from a trunk, or none) has none.
id_set domain_groups(int32_t domain) {
    if (domain <= 0) return id_set();
    return memory_table(table_id::groups).select(str("domain"), decimal(domain));
}

// A result of 0 means that no row matched, hence the comparison here and in in_access_list.
bool group_holds(int32_t group, const str& name) {
    return memory_table(table_id::group_permissions).find2(str("ref"), decimal(group), str("name"), name) != 0;
}

bool in_access_list(int32_t group, int32_t account) {
    return memory_table(table_id::group_access).find2(str("ref"), decimal(group), str("user"), decimal(account)) != 0;
}

// Whether the scope of a group lets its members act on the target.
bool scope_reaches(int32_t group, int32_t target) {
    str scope = memory_table(table_id::groups).get(group, str("scope"));
    if (scope == "public") return true;
    if (scope == "specific") return in_access_list(group, target);
    if (scope == "except") return !in_access_list(group, target);
    return is_group_member(group, target);
}

bool restricted_usage(const str& usage) { return usage == "hotel" || usage == "resident"; }

// For account 0 no setting is read, and the empty usage it gets is not a restricted one.
str account_usage(int32_t account) { return account > 0 ? get_account_setting(account, str("euse")) : str(); }

bool is_hotel_room(int32_t account) { return account_is_extension(account) && account_usage(account) == "hotel"; }

bool add_policy() {
    str grpdef;
    ctrl_read_registry(setting_grpdef, grpdef);
    return grpdef == "add";
}

void log_no_group_grant(int32_t account, int32_t domain, const str& name) {
    log_domain_message(log_category::general, 9, domain, "Member %s does not have permission %s",
                       format_arg_str(account_name(account)), format_arg_str(name));
}

}  // namespace

bool is_default_permission(const str& name) {
    for (const permission_name& known : permission_names)
        if (known.by_default && name == known.word) return true;
    return false;
}

bool domain_defines_permission(int32_t domain, const str& name) {
    for (int group : domain_groups(domain))
        if (group_holds(group, name)) return true;
    return false;
}

bool has_permission(int32_t account, const str& name) {
    int32_t domain = account_domain(account);
    str usage = account_usage(account);
    // Stands before the group loop, so that no membership can give a hotel or resident extension
    // more than "call".
    if (restricted_usage(usage) && name != "call") {
        log_domain_message(log_category::general, 8, domain, "Extension %s with usage %s has no permission %s",
                           format_arg_str(account_name(account)), format_arg_str(usage), format_arg_str(name));
        return false;
    }
    for (int group : domain_groups(domain))
        if (group_holds(group, name) && is_group_member(group, account)) return true;
    if (add_policy()) {
        log_no_group_grant(account, domain, name);
        return false;
    }
    // A default name is lost to everybody else once one group of the domain holds it: if only
    // group 5 holds "call", an account outside group 5 gets false here.
    return is_default_permission(name) && !domain_defines_permission(domain, name);
}

bool has_permission_on(int32_t account, int32_t target, const str& name) {
    int32_t domain = account_domain(account);
    // Tested before any group, so a grant cannot override it. The domain is the caller's, and any
    // value but "true", an empty one included, refuses the call.
    if (name == "call" && is_hotel_room(target) && is_hotel_room(account) &&
        memory_table(table_id::domains).get(domain, str("room2room")) != "true")
        return false;
    str usage = account_usage(account);
    if (restricted_usage(usage) && name != "call" && name != "page") {
        log_domain_message(log_category::general, 8, domain, "Extension %s with usage %s has no permission %s to %s",
                           format_arg_str(account_name(account)), format_arg_str(usage), format_arg_str(name),
                           format_arg_str(account_name(target)));
        return false;
    }
    // Set by a group that holds the name and has the account as a member. If the scopes of all
    // such groups miss the target, the default is gone; a group the account is not in leaves it
    // standing, whereas in has_permission any group of the domain with that name withdraws it.
    bool matched = false;
    for (int group : domain_groups(domain)) {
        if (!group_holds(group, name) || !is_group_member(group, account)) continue;
        matched = true;
        if (scope_reaches(group, target)) return true;
    }
    if (add_policy()) {
        log_no_group_grant(account, domain, name);
        return false;
    }
    return is_default_permission(name) && !matched;
}

bool has_general_permission(int32_t account, const str& name) {
    int32_t domain = account_domain(account);
    str usage = account_usage(account);
    // No name is exempt here: these usages are refused even "call", which the two checks above let
    // through to the groups.
    if (restricted_usage(usage)) {
        log_domain_message(log_category::general, 8, domain, "Extension %s with usage %s has no general permission %s",
                           format_arg_str(account_name(account)), format_arg_str(usage), format_arg_str(name));
        return false;
    }
    for (int group : domain_groups(domain))
        if (group_holds(group, name) && is_group_member(group, account) &&
            memory_table(table_id::groups).get(group, str("scope")) == "public")
            return true;
    return false;
}

bool permission_scope_allows(int32_t group, int32_t account) {
    // The test for a positive id keeps account 0 from matching an owner column that holds "0".
    if (account > 0 && memory_table(table_id::groups).get(group, str("owner")) == decimal(account)) return true;
    return scope_reaches(group, account);
}
