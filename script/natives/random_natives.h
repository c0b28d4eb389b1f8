// The random natives of "system", from the kernel's random source.
#pragma once

#include "duktape.h"

// randomBytes(count): a new Uint8Array of random bytes;
// randomBytes(count, alphabet): a string of characters drawn from the
// alphabet ("" for an empty one).
duk_ret_t js_random_bytes(duk_context* ctx);
// random(min, max): an integer in [min, max); 0 when they are equal.
duk_ret_t js_random(duk_context* ctx);
