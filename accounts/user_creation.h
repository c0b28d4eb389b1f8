// Creating accounts and giving accounts a new set of names.
//
// An account is a "users" row ("type", "alias" = its primary name row,
// "domain") with one "user_alias" row per name.  The caller then makes the
// kind row and links it through the account's "id".  Names that begin with
// "+" are the domain's global numbers, which its trunks are configured with:
// a change of that set configures every trunk of the domain again.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/str.h"

// Creates an account of the kind with the names (account 0), or replaces
// every name of the given account.  The result is the account id in
// decimal, or "invalid_user_type", "no_username" or "user_exists", in which
// case nothing has changed.  `global_numbers_allowed`: the caller may set up
// "+" names without the system's leave (system administrators, the domain
// import); `global_numbers_per_domain`: "+" names need only be free in the
// domain (the domain import).
str create_user(int32_t domain, int32_t account, const std::vector<str>& names, const str& kind,
                bool global_numbers_allowed, bool global_numbers_per_domain);
// Whether accounts of that kind word may be created.
bool is_creatable_kind(const str& kind);
// Whether the domain's limit for the kind (the system administrator's
// "max_..." column of "domains"; empty: no limit) leaves room for one more
// account of it.  Kinds without a limit column always have room.
bool domain_has_room_for(int32_t domain, const str& kind);
// The alias row that holds the name: for a "+" number in any domain, for
// any other name in the domain; 0 when none.
int32_t find_alias(int32_t domain, const str& name);
// The "+" names of the domain's accounts.
std::set<str> domain_global_numbers(int32_t domain);
// Sends the configuration of every trunk of the domain to the server half.
void setup_domain_trunks(int32_t domain);

// Installed once at start-up by the owner of the trunks.
struct user_creation_services {
    // Sends one trunk's configuration, with its domain's global numbers.
    void (*setup_trunk)(int32_t trunk) = nullptr;
};
user_creation_services& user_creation_services_to_install();
