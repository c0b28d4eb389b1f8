// /rest/domain/{domain}/account/{account}/login_cred: what an app needs to
// log in as the account, with the system's web address (over HTTPS
// whenever an HTTPS port is open, so that the app never sends what it got
// in clear).  "?token=true"
// gives a login token while the setting `email_qrcode` (its lifetime in
// seconds) is above 0; otherwise the account's app password, made on first
// demand, is handed out.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_account_login_cred(http_request& connection, int32_t domain, int32_t account, const str& method,
                             const str& query);
