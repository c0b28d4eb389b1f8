// The LDAP bind: authenticates a connection as one extension of one domain.
//
// The bind DN names the account in one of three ways:
//   "cn=41,dc=sales.test"  the first cn and the first dc component
//                          (component names in any case, blanks ignored);
//   "sales.test\41"        domain name, backslash, account name;
//   "uid=dect_17"          the extension whose account id is 17, for DECT
//                          bases: its alias rows give the domain.
// The simple-bind password must equal the extension's LDAP password, its
// SIP password, or its web password where no second login factor is asked
// of the account (a bind carries no second-factor code); every comparison
// runs in constant time.  Only an enabled extension that is not "resident"
// binds.
//
// A successful bind moves the connection to the account and its domain;
// a failed one changes nothing (an earlier binding stays), answers result
// code 1 and counts as one failed login of the peer towards the automatic
// blacklist, as a failed web login does.  The password is never logged.
//
// Control half, main thread, under ctrl_run_mutex (table reads).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/http_request.h"

// The bind request `operation` (version, name, authentication) of the
// message `message_id`: binds and sends the bind response.
void ldap_bind(http_request& connection, const str& message_id, const str& operation);
// Whether the password is one the account may bind with.
bool ldap_check_password(int32_t account, const str& password);
