// Stand-in for the script engine's check-sync function.
//
// The event text of the NOTIFY that asks a desk phone to fetch its
// configuration again, or to restart: the scripts choose it by the phone's
// User-Agent.  Until they run, every phone gets the text most desk phones
// understand, "check-sync", and "check-sync;reboot=true" for a restart.
#pragma once

#include "core/str.h"

str js_check_sync(const str& user_agent, bool reboot);
// The resynchronisation text of a plug-and-play device (no restart).
str check_sync_event(const str& user_agent);
