// Stand-in for the LDAP search.
//
// A search request is taken and answered with nothing, until the directory
// search lands.
#pragma once

#include "core/str.h"
#include "web/http_request.h"

// The search request `operation` of the message `message_id`.
void ldap_search(http_request& connection, const str& message_id, const str& operation);
