// The start-up scripts of the main context.
#pragma once

#include "duktape.h"

// Loads the start-up scripts in their fixed order, then those that
// "manifest.json" names (in byte order of the names), each under the
// start-up time limit.
void js_load_start_scripts(duk_context* ctx);
