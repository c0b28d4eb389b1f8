// The legs and registrations of an account: counting its legs, the time its
// phones have been registered, and the removal of registrations.
//
// A binding is a "registrations" row with an empty "event" (a phone's
// REGISTER); a row with an event is a subscription.  Removing a binding
// tells the account's status e-mail, its registration history and the
// usage statistics, stamps the extension's last call and closes its
// registered time.  Those neighbours (the registrar's history and e-mails,
// the extension's last call) are reached through the services below.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The "legs" rows of the extension.
int32_t count_extension_legs(int32_t account);
// Those that came in, or are connected, on hold or holding.
int32_t count_extension_busy_legs(int32_t account);
// Adds the time since each binding's last accounting to the extension's
// "total_reg" and returns it; 0 for an account that is no extension.
int64_t update_registered_time(int32_t account);
// Removes one registration (nothing for an id without a row).
void delete_registration(int32_t registration);
// Records the numbers of rows and of bindings, globally, of the domain and
// of the account, as the maxima of the usage statistics.
void record_registration_levels(uint64_t now, int32_t domain, int32_t account);
// Removes every registration whose column holds the value, in id order.
void delete_registrations_where(const str& column, const str& value);

// Installed once at start-up by their owners; an absent one does nothing.
struct registration_removal_services {
    // The registrar: the account's registration status e-mail (sent when the
    // account asks for one) and its bounded registration history.
    void (*send_registration_status_email)(int32_t account, const str& text) = nullptr;
    void (*add_registration_history)(int32_t account, uint64_t time_ms, bool registered, const str& user_agent,
                                     const str& address, const str& contact, int32_t bindings_left) = nullptr;
    // The extension calls: stamps the extension's "lastcall".
    void (*set_extension_lastcall)(int32_t account) = nullptr;
};
registration_removal_services& registration_removal_services_to_install();
