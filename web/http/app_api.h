// The script app interface: requests under "app/" from provisioned
// devices.  The device is found by the MAC address in its User-Agent, its
// "macs" entry's password checked by HTTP Basic, and the request handed to
// the scripts' "app.js" handler, whose answer is sent as it is.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher.
#pragma once

#include "core/str.h"

struct http_request;

// The MAC address in a User-Agent, 12 upper-case hexadecimal digits: the
// first run of exactly 12 digits, else such a run with ':' between the
// digits, else with '-'; empty when there is none.
str user_agent_mac(const str& user_agent);

// Always sends exactly one reply: 404 for no device, 401 (Basic challenge
// of the account's domain) without Basic credentials, 403 for wrong ones,
// else the script's answer.
void call_app_api(http_request& connection, const str& method, const str& target, const str& body,
                  const str& content_type, const str& host, const str& user_agent, const str& authorization);
