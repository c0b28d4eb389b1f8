// Search filters in their BER form, walked for every candidate entry
// without building a filter object, and their text for the log.
//
// A filter element's choice is the low five bits of its tag: 0 and, 1 or,
// 2 not, 3 equality, 4 substrings, 5 greater or equal, 6 less or equal,
// 7 present; 8 and above (approximate match, extensible match, ...) match
// nothing and log their number (LDAP level 3, once per candidate).  A
// substring filter is decided by its first component alone.  No filter
// error is ever returned to the client.
//
// Bounds: no element is read beyond its enclosing value, and no walk
// re-reads a position.  A set (and, or, not) that ends in an element that
// cannot be read completely makes the whole filter match nothing, whatever
// the elements before it decide (the sets are checked in a walk of their
// own before the evaluation); its text is "???".  An element nested deeper
// than `ldap_filter_max_depth` levels is false, its text "???", and is
// never read.  The search refuses filters of 1024 bytes or more, which
// bounds the rest.
//
// Control half, under ctrl_run_mutex (the values read the tables).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "interfaces/ldap/ldap_entries.h"
#include "web/http_request.h"

constexpr int ldap_filter_max_depth = 32;

// Whether the entry matches the filter element of that tag and value.
bool ldap_filter_matches(const http_request& connection, int32_t tag, const str& value, ldap_entry_ref entry);
// The filter as text: "(&(cn=Anna)(sn=B*))"; a top-level element other
// than and, or and not without parentheses ("cn=Anna").
str ldap_filter_text(int32_t tag, const str& value);
