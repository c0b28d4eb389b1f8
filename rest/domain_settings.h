// /rest/domain/{domain}/settings: the columns of the domain's "domains"
// row, with the contact details of the domain administrator who is logged
// in, for the domain's administrators.
//
// Reading leaves out secrets: a provisioning credential an administrator
// set ("m:" prefix) is never shown, a generated one ("a:") is; other
// encrypted columns only to a system administrator while
// "rest_show_passwords" is "true"; the billing columns only to a system
// administrator.  Writing refuses the limits, billing and feature columns
// to anyone but a system administrator (ignored silently), and carries out
// the side effects of a few columns once the row is saved: number
// normalisation, pickup watchers, emergency numbers to the scripts, the
// PMS link, log levels and the address-book cache.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_settings(http_request& connection, int32_t domain, const str& method, const str& body);
// The "admins" row of the session's domain administrator ("login_admin")
// in the domain; 0 without a session or such a row.
int32_t session_admin_row(http_request& connection, int32_t domain);
