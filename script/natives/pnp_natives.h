// The provisioning native of "system": a provisioning template rendered
// for a device, as the phone would receive it.
#pragma once

#include "duktape.h"

// pnpFile({filename, encoding, domain, attributes, users}): the rendered
// file; empty without an object or a file name.  The template is read
// through the web file store (a name that could leave its folder reads as
// empty), the domain's copy first.
duk_ret_t js_pnp_file(duk_context* ctx);
