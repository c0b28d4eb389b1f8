// The LDAP search: what a phone's directory key and a softphone's contact
// lookup ask for, answered from the bound extension's point of view.
//
// Only a connection bound to an extension may search (else result 13).
// The candidates come from up to four sources, all of the bound account's
// own domain and account: the domain's extensions (left out when
// "include_local" is "false"), the account's personal address book (left
// out when "adrbook_pref" is "domain"), the domain's shared address book
// (left out when it is "personal"), and the contacts synchronised for the
// account; both settings are the extension's, else the domain's.  No base
// name, filter or attribute reaches another domain's rows or another
// account's personal entries.  With scope base object and a base "cn=NAME",
// only candidates whose display name is NAME count.
//
// The candidates the filter accepts are collected up to the size limit
// (the request's, capped by `ldap_size_limit`), merged by display name
// without regard to case (one entry per name, the values of all its
// candidates), and sent as one entry "cn=NAME" each, in name order, then
// the search-done result, all in one write (writes of up to 64 KiB for a
// long answer).  Requested attributes the server does not know
// end the request with result 16 (0 for "supportedControl", a root query);
// no attribute asks for cn, sn, gn, telephoneNumber and
// mobileTelephoneNumber.  Attribute types come back as the client spelled
// them.
//
// Bounds, since the search holds the control half: a filter of 1024 bytes
// or more is not evaluated (no entries, result 0), the collection stops
// once 100 ms have gone (checked every hundredth row visited), and at most
// `ldap_max_attributes` attributes of a request are answered.
//
// Control half, main thread, under ctrl_run_mutex (table reads).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/http_request.h"

constexpr int32_t ldap_max_attributes = 64;

// The search request `operation` of the message `message_id`: answers it
// completely before returning.
void ldap_search(http_request& connection, const str& message_id, const str& operation);

// Counts one row visited; false once the search's time is spent (tested
// on every hundredth row: more than 99 ms since `start`, a clock_ns time).
bool ldap_search_time_left(int32_t& counter, uint64_t start);
