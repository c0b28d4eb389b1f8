// Speech synthesis for held audio commands: system.speech of
// "transcribe.js" gets the missing items of a command ("text:<lang>:<base64
// text>" for speech, a path for a prompt or music file), a token for the
// command and a callback that writes the results and releases it.
//
// The results stay confined: the token is the held command's number (never
// the command itself), the command is released only through the channel's
// `speech_made`, once, and a result is written only to a path that this
// command asked for (the synthesised path of a "text:" item, or the item's
// own path), replacing the file whole; anything else is skipped and
// logged.  At most `js_speech_pending_limit` commands are remembered; the
// oldest is forgotten first (the channel releases a held command after its
// own wait anyway).
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "duktape.h"

constexpr size_t js_speech_pending_limit = 1000;

void js_load_speech(const std::vector<str>& missing, int32_t held);
// callback(results, token): results an array of {name, content}.
duk_ret_t js_speech_callback(duk_context* ctx);
