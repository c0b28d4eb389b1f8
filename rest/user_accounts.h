// A user's contact list and caller-ID choice over REST:
// /rest/user/{user}/accounts lists the accounts the user's client shows,
// chosen by the "appexts" policy (department, building, a list of names
// and prefixes, or the whole domain) or by a group, numbers first, then
// names, page by page, with presence fields for extensions;
// /rest/user/{user}/ani shows the domain's caller-ID policy, the current
// caller ID and the numbers the user may choose, and POST chooses one.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/str.h"

struct http_request;

void rest_user_accounts(http_request& connection, int32_t domain, int32_t account, const str& method, const str& body,
                        const str& query);
void rest_user_ani(http_request& connection, int32_t account, const str& method, const str& body);

// The members of a group in their order: "sort" keys, a "*" row standing
// for every enabled extension of the group's domain by name.
std::vector<int32_t> group_member_order(int32_t group);
// The account's current caller ID in global form: its first plain number,
// else the number of its last "label:number" entry, else empty.
str current_ani(int32_t domain, int32_t account);
// Adds one choice object per number of the list to `choices`.
void ani_list_json(std::set<str>& choices, int32_t domain, const str& list, const str& current);
