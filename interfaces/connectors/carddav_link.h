// An account's link to an outside CardDAV address book behind OAuth 2.0
// (the provider's endpoints are Google's): the authorisation code that a
// user hands in is exchanged for tokens, the access token is refreshed
// before it expires, the first synchronisation starts 5 seconds after each
// token answer, and the link ends when the user logs out.  Links live in
// memory only (rest/carddav_state.h); after a restart a new code is needed.
//
// The code, the client secret, the tokens and the token answers are never
// logged; the form bodies percent-encode every value.  Lines go to category
// WEBCLIENT with the prefix "Carddav: ".
//
// Hazards: control half only, under `ctrl_run_mutex`: the REST handler, the
// `webclient` answers, the timers on the control timer queue (they carry the
// account id as text and look the link up again).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

// A non-empty code links the account (again); an empty one synchronises a
// linked account at once.
void carddav_authcode(int32_t domain, int32_t account, const str& code);
// Erases the account's link; its timers go with it.
void carddav_logout(int32_t account);

// The provider's token endpoint and principals URL; tests point them at
// loopback (empty: the provider's).
struct carddav_endpoints {
    str token_url, principals_url;
};
carddav_endpoints& carddav_endpoints_for_test();

void carddav_on_token(const str& account, const str& host, const str& path, int32_t status, const str& body,
                      const http_header_list& headers);
void carddav_on_refresh(const str& account, const str& host, const str& path, int32_t status, const str& body,
                        const http_header_list& headers);
void name_carddav_callbacks();
