// The call history table of e-mails: the stages a call went through (the
// attendants, agent and hunt groups, mailboxes and other call objects it
// visited, with times, the extension that took it, language and exit
// reason) as one HTML table, labelled in the recipient's language.
//
// Every value that comes from rows or translations is XML-escaped.
//
// Hazards: control half only, under `ctrl_run_mutex`; reads the call-detail
// disk tables.
#pragma once

#include <cstdint>

#include "core/str.h"

// The stages of the running call object `id` (live) or of the finished call
// of the "cdr" row `id`; "" for id 0.
str call_history_html(int32_t id, const str& language, bool live);
