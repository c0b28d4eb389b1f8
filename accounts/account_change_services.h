// The neighbours that changes of accounts reach: what storing a setting,
// a phone's own feature request, a resynchronisation or a phone binding
// sets off in the subsystems above the accounts.
//
// Each owner installs its entries once at start-up; an entry left empty
// does nothing (and a test of it answers no), so a change is stored and
// logged even while the subsystem it would tell is missing.
#pragma once

#include <cstdint>

#include "core/str.h"

struct account_change_services {
    // Voicemail and notices: the message-summary body of an account and its
    // NOTIFY to the account's subscriptions (registration 0) or to one
    // registration; the extension-status report; the CSTA do-not-disturb and
    // forwarding events that are selected; the map from e-mail addresses to
    // accounts (lists separated by ';').
    str (*build_mwi_body)(int32_t account) = nullptr;
    void (*send_mwi_notify)(int32_t account, int32_t registration, const str& event, const str& content_type,
                            const str& body) = nullptr;
    void (*send_extension_status)(int32_t account, bool email, bool force) = nullptr;
    void (*send_csta_dnd_forwarding_events)(int32_t account, bool dnd, bool forward_all, bool forward_busy,
                                            bool forward_no_answer, int32_t registration) = nullptr;
    void (*rebuild_email_account_map)() = nullptr;
    void (*add_account_email_addresses)(int32_t account, const str& addresses) = nullptr;
    void (*remove_account_email_addresses)(int32_t account, const str& addresses) = nullptr;
    // An event without or with a body to one registration: a NOTIFY in its
    // dialog, or a POST to a web contact.
    void (*post_to_http_registration)(int32_t domain, int32_t registration, const str& event, const str& content_type,
                                      const str& body) = nullptr;
    // Star codes: the wake-up list.  The due time of a wake-up text ("7:30")
    // in a time zone (wall clock, ms); the removal with value 0 takes the
    // account's first element of the kind.
    uint64_t (*next_wakeup_time)(const str& wakeup, const str& zone) = nullptr;
    void (*add_wakeup_element)(uint64_t due_ms, int32_t account, const str& kind, const str& first,
                               const str& second) = nullptr;
    void (*remove_wakeup_element)(int32_t account, const str& kind, int32_t value) = nullptr;
    // Agent and hunt groups: the agent's login to (logout from) every group
    // of its domain that lists it, and membership.
    void (*acd_agent_login_all)(int32_t account) = nullptr;
    void (*acd_agent_logout_all)(int32_t account, bool strict) = nullptr;
    bool (*acd_has_agent)(int32_t account, int32_t group) = nullptr;
    bool (*hunt_has_member)(int32_t account, int32_t group) = nullptr;
    // Extension calls: do-not-disturb on ("true") or off.
    void (*set_extension_dnd_default)(int32_t account, const str& value) = nullptr;
    // Presence: a named key state of the account, and its watch entries.
    void (*set_user_key_state)(int32_t account, const str& key, bool on) = nullptr;
    void (*update_watchers)(int32_t domain, int32_t account) = nullptr;
    // CSTA: a changed feature of the account for its monitors.
    void (*csta_notify_feature_change)(int32_t domain, int32_t account, const str& column, const str& value) = nullptr;
    // Hotel PMS: a room's changed DND state ("1" on, "0" off) for the
    // domain's PMS link, if any.
    void (*pms_post_dnd)(int32_t domain, const str& room, const str& state) = nullptr;
    // Scripts: the check-sync event text for a phone's User-Agent (with the
    // reboot flag, the one that restarts it), and a changed emergency
    // caller ID.
    str (*js_check_sync)(const str& user_agent, bool reboot) = nullptr;
    void (*js_eani_change)(int32_t domain, int32_t account, const str& value, bool own) = nullptr;
    // REST: drops the account's cached address book.
    void (*adrbook_cache_invalidate)(int32_t account) = nullptr;
    // Provisioning: the phone vendors' redirection services (addresses
    // separated by blanks, added or removed) and the plug-and-play lease of
    // one address (6 bytes).
    void (*rps_register_macs)(int32_t domain, const str& macs, bool add) = nullptr;
    void (*expire_mac_lease)(const str& mac_bytes) = nullptr;
};
account_change_services& account_change_services_to_install();
