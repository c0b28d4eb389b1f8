/*
 * Asks has_blf_permission last, only for an account other than the session's own.
 */
#include "interfaces/csta/csta_rights.h"

#include "accounts/watch_permissions.h"

bool csta_may_act_on(int32_t user, int32_t account) {
    return user == 0 || user == account || has_blf_permission(account, user);
}
