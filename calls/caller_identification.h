// Who is calling and for which tenant: a registered phone of a local
// extension, a trunk (and through which header its provider names the
// caller, and whether the caller is one of the domain's own users on a cell
// phone or a Teams client), or the system itself through its loopback.
//
// Everything here reads the record and the tables; nothing is written.
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "channel/incoming_call_record.h"
#include "core/str.h"
#include "sip/name_addr.h"

// The caller of a call and where its name came from: "from", "pai", "ppi",
// "rpi" or "extension".
struct identified_caller {
    int32_t domain = 0;
    int32_t account = 0;
    int32_t trunk = 0;
    bool loopback = false;
    name_addr caller;
    str source;
};

// Classifies the call: loopback, trunk with associated addresses, a local
// extension, or another trunk call.  Nothing found leaves ids 0 and the
// caller and source as given in `out`.
void identify_caller(const incoming_call_record& record, identified_caller& out);

// The domain, the associated extension and the caller of a call from the
// trunk (the destination's domain for a trunk shared by all domains).
struct trunk_caller {
    int32_t domain = 0;
    int32_t account = 0;
    name_addr caller;
    str source;
};
trunk_caller trunk_call_domain(int32_t trunk, const incoming_call_record& record);

// The caller's address by the trunk's "from_source" (falling through to
// From), with the lookup script's display name when it gave one.
void trunk_caller_address(int32_t trunk, const incoming_call_record& record, name_addr& caller, str& source);

// A phone's caller: From, or its P-Preferred-Identity unless the system
// takes the caller from From.
name_addr extension_caller_address(const incoming_call_record& record);

// The domain's extension that a trunk caller really is: by its cell-phone
// number (when the domain trusts caller ids), or on a Teams trunk by its
// number or the first History-Info entry; 0 when none or trunk 0.
int32_t find_associated_extension(int32_t domain, const str& caller_number, int32_t trunk,
                                  const std::vector<str>& history);

// True when the transport reference ("tcp:<id>" or "tls:<id>") names an
// open WebSocket connection; false for anything else.
bool is_websocket_connection(const str& transport);

// For an extension: the address with its user part in the extension's
// dialling form and a display name from the address book when one is
// found.  Other accounts get the address unchanged.
name_addr set_caller_name_from_address_book(int32_t domain, int32_t account, const name_addr& address);
