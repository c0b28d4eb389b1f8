// Who a web or REST request acts as, for the change log of the accounts it
// changes: the peer's address and the session's login name (a user's
// address or an administrator's name), empty without a session.
#pragma once

#include "accounts/extension_change_log.h"

struct http_request;

extlog_author request_author(http_request& connection);
