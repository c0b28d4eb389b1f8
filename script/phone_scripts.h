// The callouts of the scripts that serve desk phones beside the model
// script: the redirection services (rps.js), the text that makes a phone
// re-read its configuration or restart (checksync.js) and the time-zone
// values of provisioning templates (timezones.js).
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// rps(operation, MAC, domain name, HTTP port, HTTPS port).
void js_rps(const str& operation, const str& mac, const str& domain, int32_t http_port, int32_t https_port);
// checksync(User-Agent, reboot): the event text of the NOTIFY; empty
// (no event) when the script has no such function or no text answer.
str js_check_sync(const str& user_agent, bool reboot);
// The text without a restart, for a plug-and-play device.
str check_sync_event(const str& user_agent);
// timezones(parameter, values) for the device at `address` (address bytes)
// in the time zone: the values of the zone (texts, then numbers) towards
// that address.
str js_timezones(const str& parameter, const str& address, const str& zone);
