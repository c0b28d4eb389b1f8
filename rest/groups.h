// /rest/domain/D/groups and /rest/user/U/groups: the permission groups of a
// domain, listed, read, created, changed and deleted by its administrators,
// by holders of the permission "group" (the shared groups that do not
// carry "group" themselves) and by users (their own private groups, and
// reading the groups whose scope reaches them).
//
// GET, the first of these query parameters that is given:
//  - "group=ID": the group's name, scope (an object with the accounts of a
//    "specific" or "except" scope), data, members ("*" for a wildcard
//    group) and permissions;
//  - "member=NAME": the groups of that member, the wildcard groups too;
//  - "permission=NAME": whether the user holds it (false on the domain);
//  - "scope=NAME": the groups carrying that permission visible to the
//    user ([] on the domain);
//  - none: the caller's groups, with their member count and whether the
//    caller owns and may change them.
// POST {"id":N,...} changes a group, {"name":...} without a number "id"
// creates one (shared on the domain path, private for a user unless a
// manager asks for "shared"); "permissions" are written only by
// administrators.  DELETE "?group=ID" deletes a group, with "&member=NAME"
// removes that member ("*" members stay).  Changes to groups carrying
// "adrbook" drop the cached address books of the accounts that gain or
// lose it.  Refusals inside a method, and other methods, are logged
// ("REST: Unsupported call for user") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

struct http_request;

void rest_groups(http_request& connection, int32_t domain, int32_t account, const str& method, const str& body,
                 const str& query);
// The accounts whose address book depends on the group: its members when
// it carries "adrbook" (every extension of the domain for a wildcard
// group), else none.
id_set adrbook_group_members(int32_t group);
// Drops the cached address book of every account in one set only.
void adrbook_cache_invalidate_changes(const id_set& before, const id_set& after);
