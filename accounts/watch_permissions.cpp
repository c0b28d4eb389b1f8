/*
 * Answers both questions by group membership first and by the permission checks after it, stopping
 * at the first yes. The stored type of the watched account selects which membership service is
 * asked.
 */
#include "accounts/watch_permissions.h"

#include "accounts/account_change_services.h"
#include "accounts/permission_checks.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

// An agent of the watched agent group or a member of the watched hunt group.
bool belongs_to_group(int32_t group, int32_t account) {
    const account_change_services& services = account_change_services_to_install();
    str type = memory_table(table_id::users).get(group, str("type"));
    // While the service is not installed nobody counts as an agent, and the permissions alone
    // decide.
    if (type == "acds") return services.acd_has_agent && services.acd_has_agent(account, group);
    if (type == "hunts") return services.hunt_has_member && services.hunt_has_member(account, group);
    return false;
}

}  // namespace

bool has_blf_permission(int32_t watched, int32_t watcher) {
    // The order of arguments turns round here: has_permission_on takes the acting account first,
    // these functions the account acted upon.
    return belongs_to_group(watched, watcher) || has_permission_on(watcher, watched, str(permission_word::blf)) ||
           has_permission_on(watcher, watched, str(permission_word::pickup));
}

bool has_pickup_permission(int32_t target, int32_t picker) {
    return belongs_to_group(target, picker) || has_permission_on(picker, target, str(permission_word::pickup));
}
