// What the browser client and the web pages do to calls that exist
// already: send the far party elsewhere, start a click-to-dial call, and ask
// the user's own phone to answer, hold or resume (a "talk" or "hold"
// NOTIFY).  The web server parses the requests and checks the user's right
// to the call; these give up quietly when the user, leg, destination or
// party is missing.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// A live leg of `leg`'s call, the highest id among the candidates; 0 when
// none.  Without `other_party` the candidates are the account's own legs
// ("ext"); with it the legs of others, where a leg that is not "connected"
// in a call of more than two legs counts only as the call's primary leg.
int32_t find_party_leg(int32_t account, int32_t leg, bool other_party);
// "talk" to the user's own phone in the call of the leg with that Call-ID.
void web_answer_call(int32_t user, const str& call_id);
// "hold", or "talk" when the user's leg is holding already.
void web_hold_call(int32_t user, const str& call_id);
// A click-to-dial call of the account at `address` ("name" alone means
// "name@localhost") to the destination.
void websocket_make_call(const str& address, const str& destination);
// The far party of the call becomes its primary leg, every other leg ends
// (486) and the party is dialled to `to` as if the user had dialled it.
void websocket_blind_transfer(int32_t user, const str& call_id, const str& from, const str& to);
