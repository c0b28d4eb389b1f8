// Key actions of a music-on-hold source: a "mohs" row can give the keys
// 0-9, '*' and '#' an action ("act0".."act9", "acts", "actp") with an
// argument ("key0".."key9", "keys", "keyp").  A caller who hears that music
// (in a queue, on hold) and presses such a key gets a chat message
// ("text"), triggers one GET of a URL template ("http"), or, any other word,
// leaves the call's application for the number in the argument.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The dial action hands
// the call to dialling; nothing reads the call's rows after it.
#pragma once

#include <cstdint>

#include "core/str.h"

// True when the key was taken by an action of the source `moh` (a "mohs"
// row id): both its action and its argument are set for the key.  `leg` is
// the leg that pressed it, `call` its call.
bool run_moh_key_action(int32_t call, int32_t leg, int32_t moh, const str& key);

// The variables of a URL template of the "http" action, by name: "cnam",
// "from", "to", "remote", "local" (percent-encoded), "inbound", "account"
// and "domain".
struct moh_url_parties {
    str from;  // the call's "from" name-addr
    str to;    // the call's "to" name-addr
    bool inbound = false;
    str account;
    str domain;
};
str expand_moh_url(const str& url_template, const moh_url_parties& parties, str* variable_list);
