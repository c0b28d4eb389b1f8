// Permission checks: whether an account may do something at all, or do it
// to another account, as the permission groups of its domain say.
//
// A group of a domain holds permission names ("group_permissions"), members
// ("group_members"; "*" for every account) and a scope saying on which
// targets its members may use them: "public" (everybody), "specific" (the
// accounts of "group_access"), "except" (everybody not in "group_access"),
// anything else (the members of the same group).  The setting grpdef picks
// the policy for names no group grants: empty, the eight everyday names
// (`is_default_permission`) are free until a group of the domain claims
// them; "add", nothing is granted without a group.  Extensions whose usage
// ("euse") is "hotel" or "resident" hold nothing but "call" (and "page"
// towards a target), and calls between two hotel rooms need the domain's
// "room2room".
//
// Scale: nothing is cached; each check selects the groups of the account's
// domain and makes one or two indexed lookups per group, so it costs in
// proportion to the domain's groups, not to its accounts.  A change to the
// tables counts from the next check on.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Denials are logged
// in GENERAL to the global log and the domain's log.
#pragma once

#include <cstdint>

#include "core/str.h"

// May the account do that at all (the web interface, the app, ad-hoc
// recording ...)?  Scopes play no part.
bool has_permission(int32_t account, const str& name);
// May the account do that to the target (call it, pick up its calls, barge
// in ...)?  Target 0 is no account: scopes decide as for an account without
// rows.
bool has_permission_on(int32_t account, int32_t target, const str& name);
// Does a public group of the account's domain give it that?  No default.
bool has_general_permission(int32_t account, const str& name);

// Whether the group is visible to (may be used by) the account: its owner
// always; otherwise by the group's scope.
bool permission_scope_allows(int32_t group, int32_t account);
// One of the eight names granted without a group under the default policy.
bool is_default_permission(const str& name);
// Some group of the domain holds a permission of that name.
bool domain_defines_permission(int32_t domain, const str& name);
