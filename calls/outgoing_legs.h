// The legs a call makes to ring an extension: one per registered phone or
// browser client, one per mobile-app push token and one through the
// domain's Teams trunk.  Each gets a new Call-ID and a start-dialog command
// (78) to the server half, with the caller identity, privacy, headers,
// credentials and codecs that the called device is to see.
//
// Scale: one leg per reachable device of the extension; the user-agent
// patterns of the setting "toheader_ua" are parsed once per change and each
// user agent is tested once (then a set lookup).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

// Where an extension can be reached (the devices its registrations name).
struct leg_destinations {
    id_set contacts;        // "registrations" rows
    id_set teams_accounts;  // the account itself when it uses Teams
    id_set push_tokens;     // "fcmregs" rows
};

// What the outgoing legs read of the accounts and of the web server's
// addresses, whose folders stand above; absent services give nothing.
struct outgoing_leg_services {
    str (*account_name_addr)(int32_t account) = nullptr;
    // Appends the account's credential pairs for the user name.
    void (*account_credentials)(int32_t account, const str& user, std::vector<str_pair>& out) = nullptr;
    bool (*has_permission)(int32_t account, const str& permission) = nullptr;
    // The host name that devices at `address` use for the domain's pages.
    str (*provisioning_host)(int32_t domain, const str& address) = nullptr;
};
outgoing_leg_services& outgoing_leg_services_to_install();
// The account's name-addr; empty when the service is absent.
str call_account_name_addr(int32_t account);

// Creates and starts a leg per destination; gives the new leg ids.  `from`
// and `to` are name-addr texts; `show_caller` ignores the call's "clip".
id_set create_call_legs_ex(const leg_destinations& destinations, int32_t call, int32_t primary_leg, const str& from,
                           const str& to, const str& preferred_identity, int32_t account, bool secure,
                           bool show_caller);
id_set create_call_legs(const leg_destinations& destinations, int32_t call, int32_t primary_leg, const str& from,
                        const str& to, int32_t account, bool secure, bool show_caller);
// A mobile app: "ZelboPhone/..." with a second word "iOS/..." or "Android/...".
bool is_mobile_app_user_agent(const str& user_agent);
// Whether the device expects its own account name in the To URI.
bool user_agent_needs_own_to(int32_t domain, const str& user_agent);
// Appends the trunk's pair: "reg_user" (else "reg_account") and "reg_pass".
void trunk_credentials(int32_t trunk, std::vector<str_pair>& out);
// Sends the trunk's pair to the call port (command 37); nothing for an
// empty or zero trunk id.
void set_dialog_credentials_from_trunk(const str& port, const str& trunk);
