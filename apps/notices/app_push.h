// The push request that wakes a mobile app about something new (a chat
// message, a voicemail): one POST of {"code":C,"message":N} with this
// installation's push code and the notification text N, as
// "application/json", to the relay that the setting push_url names.  While
// push_url is empty nothing is sent; the answer is ignored.
//
// Control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

// `what` names the notice in the log line of a push_url that is no URL.
void send_app_push(const str& notification, const char* what);
