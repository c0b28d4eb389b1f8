// What the account listings need of the call applications: whether an
// extension is in do-not-disturb for a caller (0: no particular caller).
// Installed once at start-up by its owner; while empty the listings show
// no extension in do-not-disturb.
//
// Control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

struct account_listing_services {
    bool (*extension_in_dnd)(int32_t account, int32_t caller) = nullptr;
};
account_listing_services& account_listing_services_to_install();
// The installed answer, false without an owner.
bool listed_extension_in_dnd(int32_t account);
