// /rest/user/{account}/messages and /rest/user/{account}/message/{id}: a
// user's mailbox for the apps and the browser client.  "messages" counts
// the rows of "messages", lists them newest first a page at a time and has
// one of them e-mailed; "message" downloads one (audio, or the PDF of a
// fax), marks it heard or deletes it together with its copies in other
// mailboxes (the rows that share its Call-ID; a row without Call-ID has
// none).
//
// "message" also admits a GET without credentials that carries a signed
// link (`message_audio_url`): the account's address, its app password, the
// id and the expiry hashed with SHA-256.  A link never deletes.  A link
// whose hash does not match counts as a failed login of the peer; one that
// has expired is refused without counting.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_messages(http_request& connection, int32_t account, const str& method, const str& body,
                        const str& query);
// `expiry` and `digest` are the fifth and sixth path segments, empty
// unless the request came through a signed link.
void rest_user_message(http_request& connection, int32_t account, const str& method, const str& id,
                       const str& expiry, const str& digest, const str& body, const str& query);
