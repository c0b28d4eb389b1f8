// The SIP text natives of "system": parseSipUri(text) and
// parseSipContact(text) return objects of the parts of a URI and of a
// name-addr value, parseSipRoute(list, text) appends the entries of a
// Route value to the list.  The parsing is sip_text_parsers.h; these only
// copy its results into script values.  A text that is not a string throws
// a TypeError.  Control half, under ctrl_run_mutex.
#pragma once

#include "duktape.h"

duk_ret_t js_parse_sip_contact(duk_context* ctx);
duk_ret_t js_parse_sip_uri(duk_context* ctx);
duk_ret_t js_parse_sip_route(duk_context* ctx);
