/*
 * Holds three records of function pointers for the life of the process and wraps most of them in
 * free functions that test a pointer before calling through it. Owners fill the records through
 * the writable references of the `_to_install` functions; the wrappers look at the same objects on
 * every call and keep no copy. Code that reaches a service through `call_accounts()` or
 * `call_trunks()` gets no such test and has to check the pointer itself.
 */
#include "calls/call_account_services.h"

#include "db/row_domain.h"

namespace {
// The header's default initialisers leave all pointers null, so a wrapper called before
// installation takes its fallback.
call_account_services accounts;
call_number_services numbers;
call_trunk_services trunks;
}  // namespace

call_account_services& call_account_services_to_install() { return accounts; }
const call_account_services& call_accounts() { return accounts; }
call_number_services& call_number_services_to_install() { return numbers; }
call_trunk_services& call_trunk_services_to_install() { return trunks; }
const call_trunk_services& call_trunks() { return trunks; }

// An absent service looks the same as an unset column, so a caller that compares the result with
// "true" treats both as off.
str call_account_setting(int32_t account, const char* column) {
    return accounts.account_setting ? accounts.account_setting(account, str(column)) : str();
}

void call_set_account_setting(int32_t account, const char* column, const str& value) {
    if (accounts.set_account_setting) accounts.set_account_setting(account, str(column), value);
}

str call_account_ani(int32_t account) { return accounts.account_ani ? accounts.account_ani(account) : str(); }

int32_t call_find_domain(const str& name) { return accounts.find_domain ? accounts.find_domain(name) : 0; }

found_account call_find_account_alias(int32_t domain, const str& name) {
    return accounts.find_account_alias ? accounts.find_account_alias(domain, name) : found_account{};
}

found_account call_find_account_global(const str& name) {
    return accounts.find_account_global ? accounts.find_account_global(name) : found_account{};
}

// The pointer test stands left of `&&`, so nothing is called through a null pointer; without the
// service no account counts as an extension.
bool call_account_is_extension(int32_t account) {
    return accounts.account_is_extension && accounts.account_is_extension(account);
}

bool call_valid_account_name(const str& name) {
    return accounts.valid_account_name && accounts.valid_account_name(name);
}

str call_account_display_name(int32_t account) {
    return accounts.account_display_name ? accounts.account_display_name(account) : str();
}

str call_domain_name(int32_t domain) { return accounts.domain_name ? accounts.domain_name(domain) : str(); }

void call_drop_address_book_cache(int32_t account) {
    if (accounts.drop_address_book_cache) accounts.drop_address_book_cache(account);
}

str call_recording_party_text(const str& address, int32_t domain) {
    return accounts.recording_party_text ? accounts.recording_party_text(address, domain) : str();
}

int32_t call_find_address_book_entry(int32_t domain, int32_t account, const str& number) {
    return accounts.find_address_book_entry ? accounts.find_address_book_entry(domain, account, number) : 0;
}

str call_address_book_display_name(int32_t entry) {
    return accounts.address_book_display_name ? accounts.address_book_display_name(entry) : str();
}

// Falls back to `text` as it came, separators included, so that a dialled number is not lost.
str call_normalize_number(int32_t domain, const str& text) {
    return accounts.normalize_number ? accounts.normalize_number(domain, text) : text;
}

// Reads the db layer's record, not the ones above, and stops account 0 before the service is
// asked.
str call_account_name(int32_t account) {
    return account != 0 && db_accounts().account_name ? db_accounts().account_name(account) : str();
}

str call_srvflag_state(int32_t account) { return accounts.srvflag_state ? accounts.srvflag_state(account) : str(); }

// Without the service the permission is refused.
bool call_has_permission_on(int32_t account, int32_t target, const char* name) {
    return accounts.has_permission_on && accounts.has_permission_on(account, target, str(name));
}

// Like the numbering wrappers below, returns its argument when nothing is installed: "2015550123"
// comes back as "2015550123". A caller cannot tell this from a number that needed no conversion.
str call_to_global_number(int32_t domain, const str& number) {
    return numbers.to_global_number ? numbers.to_global_number(domain, number) : number;
}

str call_to_global_number_cc(const str& country_code, const str& area_code, const str& number) {
    return numbers.to_global_number_cc ? numbers.to_global_number_cc(country_code, area_code, number) : number;
}

str call_to_global_number_trunk(int32_t domain, int32_t trunk, const str& number) {
    return numbers.to_global_number_trunk ? numbers.to_global_number_trunk(domain, trunk, number) : number;
}

str call_to_local_number(int32_t domain, const str& number) {
    return numbers.to_local_number ? numbers.to_local_number(domain, number) : number;
}

str call_format_number_display(int32_t domain, const str& number) {
    return numbers.format_number_display ? numbers.format_number_display(domain, number) : number;
}
