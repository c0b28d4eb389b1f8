// /rest/domain/{domain}/account/{account}/msgtempl: the chat message
// groups and predefined messages of the account's domain ("msggrp" and
// "msgpre", JSON arrays kept as text; empty reads as []), for the account
// itself and its administrators.  GET only; other methods are logged
// ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_account_msgtempl(http_request& connection, int32_t domain, int32_t account, const str& method,
                           const str& body);
