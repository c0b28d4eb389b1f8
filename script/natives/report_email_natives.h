// The report e-mails that "emails.js" draws and sends: the agent group's
// statistics in the "charts" format (system.emails.acdstat) and the
// nightly performance e-mail (system.emails.performance), which falls back
// to the built-in e-mail when the script has no such function.
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>

#include "core/str.h"

void js_send_acd_statistics_email(int32_t group, const str& recipients, int32_t days, const str& period);
// True when system.emails.performance ran without error.
bool js_send_performance_email();
// The nightly duty: the script's performance e-mail, else the built-in
// one; one e-mail either way.
void js_nightly_performance_email();
