// What the call routing reads of accounts, domains, permission groups, address books, service
// flags, the web server's connections and the national numbering, whose folders stand above it: filled once at start-up
// by their owners.  An absent service answers empty (or 0, or false).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// An account and the alias row it was found by; both 0 for none.
struct found_account {
    int32_t account = 0;
    int32_t alias = 0;
};

struct call_account_services {
    // The account's setting of that column; empty when unset.
    str (*account_setting)(int32_t account, const str& column) = nullptr;
    // Stores one account setting.
    void (*set_account_setting)(int32_t account, const str& column, const str& value) = nullptr;
    // The account's outbound number.
    str (*account_ani)(int32_t account) = nullptr;
    // The domain's prompt language, else the system's, else "en".
    str (*domain_audio_language)(int32_t domain) = nullptr;
    // The account's own prompt language in the domain (its setting, else
    // the domain's).
    str (*account_audio_language)(int32_t account, int32_t domain) = nullptr;
    // The domain of a (host) name, with the "localhost" fallback.
    int32_t (*find_domain)(const str& name) = nullptr;
    // The enabled account whose alias in the domain is exactly the name.
    found_account (*find_account_alias)(int32_t domain, const str& name) = nullptr;
    // The same over every domain (the lowest alias row).
    found_account (*find_account_global)(const str& name) = nullptr;
    bool (*account_is_extension)(int32_t account) = nullptr;
    // Whether a text may be stored as an account name.
    bool (*valid_account_name)(const str& name) = nullptr;
    str (*account_display_name)(int32_t account) = nullptr;
    str (*domain_name)(int32_t domain) = nullptr;
    // The address-book entry for a number (the account's own first, then the
    // domain's); 0 when none.  And an entry's display name.
    int32_t (*find_address_book_entry)(int32_t domain, int32_t account, const str& number) = nullptr;
    str (*address_book_display_name)(int32_t entry) = nullptr;
    // A dialled number without separators, in the domain's global form.
    str (*normalize_number)(int32_t domain, const str& text) = nullptr;
    // A service flag's state ("true" while it is on).
    str (*srvflag_state)(int32_t account) = nullptr;
    // Whether the web server's connection of that id is open and speaks
    // WebSocket.
    bool (*connection_is_websocket)(int32_t connection) = nullptr;
    // Whether the account may do that (a permission name such as "call",
    // "intercom" or "cell") to the target account (0 for none), as its
    // domain's permission groups say.
    bool (*has_permission_on)(int32_t account, int32_t target, const str& name) = nullptr;
    // Whether the extension is an agent of the agent group.
    bool (*acd_has_agent)(int32_t account, int32_t group) = nullptr;
    // The party text of an address in recording names: a local or phone
    // number in the domain's dialling form, else "user@domain name".
    str (*recording_party_text)(const str& address, int32_t domain) = nullptr;
    // Drops the account's cached address book (the REST interface's).
    void (*drop_address_book_cache)(int32_t account) = nullptr;
};
call_account_services& call_account_services_to_install();
const call_account_services& call_accounts();

// The national numbering of a domain or trunk.
struct call_number_services {
    // The global form of a number for the domain; unchanged when it cannot
    // be converted.
    str (*to_global_number)(int32_t domain, const str& number) = nullptr;
    // The global form by the national rules of a country and area code.
    str (*to_global_number_cc)(const str& country_code, const str& area_code, const str& number) = nullptr;
    // The global form by the trunk's codes, else the domain's.
    str (*to_global_number_trunk)(int32_t domain, int32_t trunk, const str& number) = nullptr;
    // The domain's dialling form of a global number.
    str (*to_local_number)(int32_t domain, const str& number) = nullptr;
    // The display form of a number for the domain.
    str (*format_number_display)(int32_t domain, const str& number) = nullptr;
};
call_number_services& call_number_services_to_install();

// The trunk calls' counts and notices and the agent groups' dial plans.
struct trunk_call_counts {
    int32_t total = 0;
    int32_t inbound = 0;
    int32_t outbound = 0;
};
struct call_trunk_services {
    // The trunk legs of the domain's calls.
    trunk_call_counts (*count_trunk_calls)(int32_t domain) = nullptr;
    // Notifies the domain's administrator when `count` reaches the domain's
    // notice threshold.
    void (*notify_trunk_call_threshold)(int32_t domain, int32_t count, int32_t inbound, int32_t outbound) = nullptr;
    // The dial plan of an agent dialling with its agent group's identity.
    int32_t (*acd_dial_plan)(int32_t agent, int32_t group, int32_t domain) = nullptr;
};
call_trunk_services& call_trunk_services_to_install();
const call_trunk_services& call_trunks();

// The services, each answering empty when absent; the numbering ones give
// the number unchanged.
str call_account_setting(int32_t account, const char* column);
void call_set_account_setting(int32_t account, const char* column, const str& value);
str call_account_ani(int32_t account);
int32_t call_find_domain(const str& name);
found_account call_find_account_alias(int32_t domain, const str& name);
found_account call_find_account_global(const str& name);
bool call_account_is_extension(int32_t account);
bool call_valid_account_name(const str& name);
str call_account_display_name(int32_t account);
str call_domain_name(int32_t domain);
str call_recording_party_text(const str& address, int32_t domain);
void call_drop_address_book_cache(int32_t account);
int32_t call_find_address_book_entry(int32_t domain, int32_t account, const str& number);
str call_address_book_display_name(int32_t entry);
str call_normalize_number(int32_t domain, const str& text);
str call_srvflag_state(int32_t account);
// The account's name (db's account services); empty for 0 or when absent.
str call_account_name(int32_t account);
bool call_has_permission_on(int32_t account, int32_t target, const char* name);
str call_to_global_number(int32_t domain, const str& number);
str call_to_global_number_cc(const str& country_code, const str& area_code, const str& number);
str call_to_global_number_trunk(int32_t domain, int32_t trunk, const str& number);
str call_to_local_number(int32_t domain, const str& number);
str call_format_number_display(int32_t domain, const str& number);
