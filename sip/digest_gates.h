// The digest gates of the server half (RFC 2617): whether a received request
// may pass, is challenged with 401 or refused with 403, for each owner of
// issued nonces (a call port's dialog, a registration, a trunk, a held
// request); and the client side that answers a 401 or 407 to a request this
// system sent.
//
// Every gate returns true when it has sent the answer itself (the caller
// then stops processing the request) and false when the request may pass.
// A non-empty trusted-networks text admits requests from those networks
// without a password and refuses every other source, whatever credentials it
// carries.  The challenge never offers qop, opaque or stale, and this system
// never sends 407.
//
// Server timer thread, under srv_run_mutex: the nonce tables belong to
// objects of the server half.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "sip/digest_auth.h"
#include "sip/sip_message.h"

// Sets the request's `authenticated` when its source lies in one of the
// networks ("address/prefix", blank-separated); answers 403 and returns true
// when the text is not empty and the source lies in none.
bool check_trusted_networks(sip_message& request, const str& networks);
// The request passes when one of its Authorization values proves the
// password; an empty password refuses it with 403 (or lets it pass when
// allow_empty_passwords is "true"); otherwise 401.
bool challenge_request(sip_message& request, nonce_table& table, const str& realm, const str& user,
                       const str& password);
// The same against a list of (user, password) pairs, the first that proves
// itself letting the request pass.  A list of one pair with an empty
// password is refused with 403; anything else that does not pass gets 401,
// and the nonce of a fresh challenge goes to `issued` when it is given.
bool challenge_request_accounts(sip_message& request, nonce_table& table, const str& realm,
                                const str_pair_list& accounts, str* issued = nullptr);
// The 401 with a fresh challenge of the nonce that the gates send for the
// request; a registration builds it again for a repeat of the request.
sip_message challenge_answer(const sip_message& request, const str& realm, const str& nonce);

// What a call port's dialog asks of its requests.
struct dialog_auth_policy {
    str realm;
    str_pair_list accounts;
    str trusted_networks;
    bool authenticate_cancel = false;
    bool authenticate_bye = false;
    bool authenticate_later = false;  // requests after the initial INVITE
};
// The gate of a call port's dialog: `initial_done` tells that the port's
// initial INVITE was sent or handled, `of_trunk` that the port belongs to a
// trunk (whose requests are not challenged here).
bool authenticate_dialog_request(sip_message& request, const dialog_auth_policy& policy, nonce_table& table,
                                 bool initial_done, bool of_trunk);
// The gate of a REGISTER of a registration with its policy; the nonce of a
// fresh challenge goes to `issued` (left alone for any other answer).
bool authenticate_register(sip_message& request, const str& trusted_networks, const str& realm,
                           const str_pair_list& accounts, nonce_table& table, str& issued);
// The gate of a request from the trunk of that name (realm: the request
// URI's host); false when the server half holds no such trunk.
bool authenticate_trunk_request(const str& trunk, sip_message& request);
// The gate of a held request whose password the control half delivered.
bool authenticate_pending_request(sip_message& request, const str& user, const str& password, nonce_table& table);

// Client side: adds the answer to the first Digest challenge of the
// response (WWW-Authenticate, else Proxy-Authenticate) to the request that
// is to be sent again; false when there is none.  A challenge offering qop
// "auth" is kept for later requests: in the call port `port_index` (0 to
// 1023) and, for a REGISTER, in the trunk whose registration uses the
// request's Call-ID.
bool answer_challenge(const sip_message& response, sip_message& request, const std::vector<str>& www_authenticate,
                      const std::vector<str>& proxy_authenticate, const str& user, const str& password,
                      int32_t port_index);

// What the gates need of the folders above.  Empty slots: no trunk, nothing
// kept.
struct sip_auth_services {
    // The nonce table, user name and password of the trunk of that name;
    // null when the server half holds no such trunk.
    nonce_table* (*trunk_auth)(const str& trunk, str& user, str& password) = nullptr;
    // Keeps a challenge for reuse in the call port.
    void (*keep_port_digest)(int32_t index, const digest_state& state) = nullptr;
    // Keeps it in the trunk whose registration uses the Call-ID.
    void (*keep_trunk_digest)(const str& call_id, const digest_state& state) = nullptr;
};
sip_auth_services& sip_auth_services_to_install();
