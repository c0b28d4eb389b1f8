// Permission groups: the rows that make a group, and their comparison.
//
// A group is a "groups" row (name, owning domain, scope) with its
// "group_members" (who holds the permissions; "*" for every extension of
// the domain), its "group_permissions" (the permission kinds) and, for the
// scopes "specific" and "except", its "group_access" rows (the accounts the
// scope names).  The members hold the kinds towards the group's owner, every
// account when the scope is "public", the accounts named by "group_access"
// when it is "specific", and every other account when it is "except".
//
// Account ids are stored as decimal text.  Every operation here writes
// complete rows; the group row itself is written with change notification.
//
// Hazards: the control half owns these tables; call under `ctrl_run_mutex`
// or during the single-threaded start-up.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

// A new group of the domain with that name (no scope yet); its id.
int32_t new_group(int32_t domain, const str& name);
// A new "public" group with one permission kind and those members.
int32_t new_public_group(int32_t domain, const str& name, const str& permission, const id_set& members);
void add_group_permission(int32_t group, const str& permission);
// One "group_members" row per account.
void add_group_members(int32_t group, const id_set& accounts);
// The member "*": every extension of the group's domain.
void add_every_extension_member(int32_t group);
// A member row names the account, or the group has the member "*".
bool is_group_member(int32_t group, int32_t account);
// Adds a "group_members" row unless the account is a member already (a "*"
// row counts).
void add_group_member(int32_t group, int32_t account);
// Scope "specific" and one "group_access" row per account.
void set_group_access(int32_t group, const id_set& accounts);
// The accounts named by the group's members.  A member "*" makes it the
// enabled extensions of the group's domain, whatever the other rows say.
id_set expand_permission_users(int32_t group);
// Deletes the group with its permissions, members and access rows.
void delete_group(int32_t group);

// Equal scope, and for "specific" and "except" the same accounts named.
bool same_group_access(int32_t a, int32_t b);
// The same member accounts ("*" counted as 0).
bool same_group_members(int32_t a, int32_t b);
// The same permission kinds.
bool same_group_permissions(int32_t a, int32_t b);
// Folds group b into group a when both say the same thing to the same
// accounts: with equal access and permissions b's members join a; with equal
// members and access b's permissions join a.  a's name is then emptied (to
// be named again) and b deleted.  True when b was merged.
bool merge_groups(int32_t a, int32_t b);
