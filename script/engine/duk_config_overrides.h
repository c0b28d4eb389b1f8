// The script host's changes to Duktape's configuration, included at the
// override point of the engine's configuration header.
//
// Errors that escape the engine (a fatal error outside any protected call)
// arrive as C++ exceptions (duk_fatal_exception), which the catch-all of
// every entry into a script receives; and the engine asks the host between
// instructions whether the running entry has passed its deadline
// (script/js_bounds.h), throwing its RangeError while it has.
#pragma once

#define DUK_USE_CPP_EXCEPTIONS
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) js_exec_timeout_check(udata)

bool js_exec_timeout_check(void* udata);
