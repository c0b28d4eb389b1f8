// The page, usage and host natives of "system": translations and web files
// with their per-domain copies, the resource-usage histories, and the
// host's MAC and PBX addresses.
#pragma once

#include "duktape.h"

// lang(language, page, item): the item's translation for the page.
duk_ret_t js_lang(duk_context* ctx);
// getPage(file, domain, account name): the account's copy of the web file,
// else the domain's, the system's or the built-in one, without a BOM.
duk_ret_t js_get_page(duk_context* ctx);
// resource(scope, [domain,] name): {"data": 240 slot values, oldest first,
// "max"} of the system's counter, or with scope "domain" of the domain's;
// the name "mos" gives the call-quality chart as a PNG (Uint8Array).
duk_ret_t js_resource(duk_context* ctx);
// macInfo(): the host's MAC addresses.
duk_ret_t js_mac_info(duk_context* ctx);
// pbxAddress({domain}): the host name or address that devices of the domain
// ("localhost" when not given) use to reach the system, as seen on the way
// to a public address.  A value that is no object throws the TypeError.
duk_ret_t js_pbx_address(duk_context* ctx);
