// /rest/user/{account}/buttons: the desk phones bound to an extension by
// MAC address ("macs" rows whose "user" list names the account) with their
// function keys, button template ("btmpl" row), vendor, model and firmware
// version; a user changes the keys or the template of one phone, or gives
// a template to every phone of the models the template fits.
//
// A change takes effect at once in the phone's in-memory key list and asks
// the account's phones to fetch their configuration again (check-sync).
// A template applies only within the account's own domain, so that no
// user can put another domain's key layout, with its names and numbers, on
// a phone; a key text that is not one whole JSON object changes nothing,
// so a phone is never fed broken keys.  A refused change still answers
// "true", as an allowed one does.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_buttons(http_request& connection, int32_t account, const str& method, const str& body);
