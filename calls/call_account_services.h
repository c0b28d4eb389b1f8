// What the call routing reads of accounts and domains, whose folder stands
// above it: filled once at start-up by the accounts (and the trunk calls,
// for the outbound number).  An absent service answers empty.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct call_account_services {
    // The account's setting of that column; empty when unset.
    str (*account_setting)(int32_t account, const str& column) = nullptr;
    // Stores one account setting.
    void (*set_account_setting)(int32_t account, const str& column, const str& value) = nullptr;
    // The account's outbound number.
    str (*account_ani)(int32_t account) = nullptr;
    // The domain's prompt language, else the system's, else "en".
    str (*domain_audio_language)(int32_t domain) = nullptr;
};
call_account_services& call_account_services_to_install();
const call_account_services& call_accounts();

// The services, each answering empty when absent.
str call_account_setting(int32_t account, const char* column);
void call_set_account_setting(int32_t account, const char* column, const str& value);
str call_account_ani(int32_t account);
