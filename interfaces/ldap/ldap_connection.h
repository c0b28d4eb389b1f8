// The LDAP server's connections: cutting the received bytes into LDAP
// messages, dispatching each to its operation, and the small operations
// unbind, abandon and the extended request (StartTLS).
//
// An LDAP connection is a web server connection (web/http_request.h)
// accepted on the listener of `ip_ldap_port` (plain, StartTLS offered) or
// `ip_ldaps_port` (TLS from the first byte); its input handler deciphers
// TLS, appends the plaintext to the input and calls `ldap_process_request`.
// The connection's user id and domain id are the bound account and its
// domain (0 until a bind succeeds).
//
// Operations by the low five bits of the operation's tag: 0 bind
// (ldap/ldap_bind.h), 2 unbind, 3 search (ldap/ldap_search.h), 16 abandon,
// 23 extended request.  Every other operation (modify, add, delete, compare,
// ...) is dropped without an answer.  Each operation is complete when its
// handler returns, so responses leave in the order of the requests and there
// is never anything to abandon.
//
// Bounds: an element is taken only once it is complete, and no element is
// read beyond its enclosing value; the connection's input limit
// (`max_tcp_length`) bounds what one message may make us buffer.
//
// Safe forms: input that arrived after a StartTLS request in the same read
// is discarded, never read as plaintext inside the secured session (RFC
// 4513 section 3.1.1: the client sends nothing until it has the response).
// A message whose SEQUENCE ends after the messageID, or whose operation runs
// past the end of the SEQUENCE, is dropped with the line of an element that
// is no SEQUENCE.
//
// Control half, main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"
#include "web/http_request.h"

// Takes every complete message from the front of the connection's input
// and answers it; what is left is the beginning of a message.
void ldap_process_request(http_request& connection);

// The operations of this file, as the dispatcher calls them: the
// connection, the messageID's value bytes and the operation's value.
void ldap_unbind(http_request& connection, const str& message_id, const str& operation);
void ldap_abandon(http_request& connection, const str& message_id, const str& operation);
void ldap_extended(http_request& connection, const str& message_id, const str& operation);
