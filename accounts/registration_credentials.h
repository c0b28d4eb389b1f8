// Who may use a REGISTER or SUBSCRIBE binding, and with which credentials.
//
// Before the server half authenticates the first request of a binding (and
// whenever its re-authentication counter runs out) it asks with message 33;
// `check_registration_credentials` answers with command 76: allowed or not,
// the networks that need no digest, the realm, and the (user, password)
// pairs a digest answer must match.  `update_registration_credentials`
// pushes new pairs to the live bindings of an account (command 71).
//
// Safe forms: an account without a SIP password gets no pair at all (an
// empty password would let anyone in); passwords never reach the log.
//
// Hazards: control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

// One message-33 query.
struct registration_check_record {
    str call_id, from, to, source, connection;
};

// Posts exactly one command 76 for the query.
void check_registration_credentials(const registration_check_record& query);
// Appends the account's pairs: its SIP password, its web password when that
// is strong enough, and the passwords of the phones bound to it; nothing
// for an empty password.
void registration_credentials(int32_t account, const str& user, std::vector<str_pair>& out);
// Pushes the current pairs to every live binding the account sent.
void update_registration_credentials(int32_t account);
// The extension of the domain whose registration forwarding names the
// number (the lowest "extensions" row), or 0.
int32_t find_extension_by_cfr(int32_t domain, const str& number);

// The channel handler of message 33.
void ctrl_on_check_registration(const str& payload);

// Neighbours installed by their owners at start-up.
struct registration_credential_services {
    // Web server: the logged-in account of an open connection, 0 for none
    // (absent: no connection is logged in).
    int32_t (*connection_user)(int64_t connection) = nullptr;
    // REST login: whether the web password may also register (strength and
    // second factor; absent: it may not).
    bool (*web_pass_registers)(int32_t account, const str& web_pass) = nullptr;
    // Phone features: the "macs" rows bound to the account (absent: none).
    id_set (*macs_of_account)(int32_t account) = nullptr;
};
registration_credential_services& registration_credential_services_to_install();
