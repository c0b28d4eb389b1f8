// /rest/account/{address}/alias[/{id}]: the names and numbers under which
// a domain's administrator reaches an account ("user_alias" rows), each with
// an optional recorded announcement ("recordings/alias<id>.wav").
//
// GET lists them; POST and PUT create one from a JSON body or change one of
// the account's own rows (a JSON body, or a WAV body of type "audio/wav"
// for the announcement); DELETE removes one, never the last.  A name is
// stored in dialled form (`normalize_number`), and a name that another
// alias holds (a "+" number in any domain, any other name in the domain)
// is neither created nor taken over.  A change of the domain's "+" numbers
// sets up its trunks again.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// `content_type` is lower case, without parameters; `segment` the alias id.
void rest_account_alias(http_request& connection, int32_t account, const str& method, const str& body,
                        const str& content_type, const str& segment);
