// Control-side posters of commands that are not about the media of a call:
// requests in a dialog or to a registered device, the credentials and the
// register policy of the registrar, trunks, the reset of the server half,
// and the text form of a version-4 UUID.
//
// Every poster encodes its items in the order given, wraps them in one outer
// item with the command tag, hands it to `pbxsrv_post` and returns without
// waiting.  None checks its arguments: the server half reports what it does
// not know.  Control half, holding ctrl_run_mutex.
#pragma once

#include <vector>

#include "core/str.h"

// 71: item 64 the registration's Call-ID, then the pairs (153 user, 95
// password).
void post_set_password(const str& call_id, const std::vector<str_pair>& credentials);
// 76: item 19 the Call-ID; accepted: 55 "true", 148 trusted networks, 106
// realm, the pairs, 43 domain id, 13 "true" only with `no_authentication`;
// refused: 55 "false".
void post_register_policy(bool accepted, int32_t domain, const str& call_id, const str& trusted_networks,
                          const str& realm, const std::vector<str_pair>& credentials, bool no_authentication);
