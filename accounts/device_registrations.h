// Plug-and-play devices that register with their MAC address instead of an
// account, and the check-sync NOTIFY that makes a phone reload its
// configuration.
//
// A device whose From user is its 12-hex-digit MAC address and which holds a
// lease of the built-in DHCP server registers without credentials; it is
// kept in memory only (one entry per MAC, expiring min_expires + 10 s after
// its last REGISTER or refresh) so that provisioning can tell whether it is
// on line and ask it to resync.
//
// Hazards: control half only, under ctrl_run_mutex; the expiry timers run on
// the control timer queue.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

// A device that may register by its MAC: the user is 12 hex digits (not
// beginning "+") and the DHCP server holds a lease for that address.
bool is_leased_device(const str& user);
// Notes (or renews) the device's registration; `expiry` seconds plus 10.
void note_device_registration(const str& mac, const str& call_id, const str& user_agent, const ip_adr& source,
                              int32_t expiry);
// Renews the device registration of the Call-ID after a refresh, with the
// check-sync of a phone that has not been asked yet.  False when none has
// that Call-ID.
bool refresh_device_registration(const str& call_id, int32_t expiry);
bool device_is_registered(const str& mac);
// Sends the device the check-sync NOTIFY; false when it is not registered.
bool resync_registered_device(const str& mac);
// The expiry timer's callback: forgets the device.
void registration_expired_callback(const str& mac);
// The check-sync NOTIFY (command 53) to the registration of the Call-ID.
void send_check_sync_to_device(const str& call_id, const str& user_agent);
// Sets the "macs" row's check-sync to "true" (stored) and sends the NOTIFY
// when it was "false".
void check_sync_when_pending(const str& mac, const str& call_id, const str& user_agent);
// Forgets every device (tests, reset).
void reset_device_registrations();

// Neighbours installed by their owners.
struct device_registration_services {
    // Provisioning: whether the DHCP server holds a lease for the 6 address
    // bytes (absent: no device registers by its MAC).
    bool (*dhcp_has_lease)(const str& mac_bytes) = nullptr;
    // Scripts: the check-sync event text for the User-Agent (absent: no
    // NOTIFY is sent).
    str (*check_sync_event)(const str& user_agent) = nullptr;
    // Web interface: opens the account for plug-and-play for the minutes.
    void (*open_plug_and_play)(int32_t account, int32_t minutes) = nullptr;
};
device_registration_services& device_registration_services_to_install();
