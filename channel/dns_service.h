// The server half's resolver as a service for the control half's clients
// (web, plain TCP, e-mail and IMAP clients): command 23 asks for a name and
// a record type, message 24 brings the answer back with the requester's
// identifier as it came.
//
// A cached answer is posted at once; otherwise a query is started whose
// completion looks again.  The resolver ends every query with a cache entry
// (a negative one when it gives up), so an answer always comes; as a guard
// the completion starts at most `dns_service_requery_limit` further queries
// and then answers with an empty text.  The type text travels unchanged:
// "srv", "naptr" and "aaaa" ask for their types, every other text for A
// records.
//
// Server timer thread (the command) and the resolver's threads (the
// completion), under srv_run_mutex.
#pragma once

#include "core/str.h"

constexpr int dns_service_requery_limit = 3;

// Command 23: items 4 name, 149 record type text ("a" when absent), 11
// requester.
void soap_dns_lookup(const str& payload);
// The completion of a query: the key "TYPE-TEXT NAME", the requester and
// the number of queries started so far (decimal).
void soap_dns_result_available(const str& key, const str& requester, const str& tries);

// The control half's side: posts command 23 for the name, the requester and
// the record type text (under ctrl_run_mutex).
void post_dns_request(const str& name, const str& requester, const str& record_type);
