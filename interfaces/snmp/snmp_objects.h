// The objects the SNMP agent serves: part of the MIB-2 system group
// (1.3.6.1.2.1.1.v: sysDescr, sysObjectID, sysContact, sysName,
// sysLocation) and the enterprise subtree ENT = 1.3.6.1.4.1.N.1 of PBX
// counters, every one an INTEGER read live (calls, legs, registrations,
// messages, e-mail and SIP counters, memory, uptime, and the indexed
// ENT.14.t legs of trunk t, ENT.15.t status of trunk t, ENT.20.a
// registration time of account a).
//
// Sub-identifiers after the one that selects an object (after the index of
// an indexed one) are not examined.  Only the enterprise subtree can be
// walked, and its walk skips the indexed objects.
//
// Control half, under ctrl_run_mutex: values are read without locks.
#pragma once

#include <cstdint>

#include "core/str.h"

// The private enterprise number of the subtree: the one reserved for
// documentation (RFC 5612) until the project registers its own.
constexpr int64_t snmp_enterprise_number = 32473;
// The highest object of the enterprise subtree.
constexpr int64_t snmp_last_object = 21;

// ENT as BER bytes (tag, length, contents): the value of sysObjectID.
const str& snmp_enterprise_oid();

// Appends the binding of the identifier (BER bytes, passed back as they
// are) to the list; false, with nothing appended, when the identifier is
// not served or its index is invalid.
bool snmp_get_value(const str& identifier, str& bindings);

// The identifier after this one in the enterprise subtree as BER bytes:
// ENT gives ENT.1; ENT.v gives ENT.(v + 1) except that 13 steps to 16 and
// 19 to 21 (sub-identifiers after v are dropped); empty after ENT.21 and
// for anything outside the subtree.
str snmp_next_oid(const str& identifier);
