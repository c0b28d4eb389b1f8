// How natives read a domain or an account from their arguments: a number
// is the id, anything else a name.
#pragma once

#include <cstdint>

#include "duktape.h"

// A number: the domain id itself; else the name (or alias) through
// `find_domain` (0 for the empty text).
int32_t js_domain_argument(duk_context* ctx, duk_idx_t index);
// A number: the account id when it belongs to the domain, else 0; else the
// name through `find_account` in the domain.
int32_t js_account_argument(duk_context* ctx, duk_idx_t index, int32_t domain);
