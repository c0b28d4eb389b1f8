// The general natives of "system": reloading a script file, the program's
// version, and the system settings by name.
#pragma once

#include "duktape.h"

// reload(file name): loads the stored script file into the calling context
// again; it runs only when its text changed.
duk_ret_t js_reload(duk_context* ctx);
// version(): {"version", "arch", "build"} of the program.
duk_ret_t js_version(duk_context* ctx);
// setting(name): the setting's text; setting(name, value): stores the text
// (a value that is no string stores empty text), applies it and saves the
// settings file.  A missing name throws an error, a name that is no setting
// throws the last argument.  "zoho_client_id" and "zoho_client_secret" read
// the program's built-in Zoho client (none: empty texts) and cannot be
// written.
duk_ret_t js_setting(duk_context* ctx);
