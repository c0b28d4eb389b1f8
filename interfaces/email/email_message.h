// One e-mail as the SMTP client handles it: `email_message`.
//
// The message text after the header lines (`body`) is sent unchanged; the
// header lines are made from `headers` when the message is sent.  The
// envelope (`addresses`) holds the sender (kind "from") first and then one
// entry per recipient (To, Cc and blind copies alike); kinds are compared in
// lower case and the address is normally in angle brackets.  A running SMTP
// dialogue takes the envelope entries one by one (`take_address`); the
// message keeps them all, so that a failed attempt can store it again whole.
//
// A value type; no lock (the control half owns every message).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "system/email_services.h"

struct email_message {
    int32_t id = 0;                   // row id in "emails", 0 when not stored
    str body;                         // empty: no e-mail
    std::vector<str_pair> addresses;  // (kind, address)
    email_header_list headers;
    int32_t retry = 0;            // failed delivery attempts so far
    int32_t domain = 0;           // 0 for system mail
    std::vector<str> to;          // the To recipients, for the log only
    int32_t addresses_taken = 0;  // envelope entries the dialogue has sent

    bool empty() const { return body.empty(); }
    // Every field empty (ids and counts 0).
    void clear();
    // The address of the first entry not yet taken whose kind in lower case
    // is `kind`; empty when there is none.
    str address_of(const str& kind) const;
    // The next entry not yet taken; false when all are.
    bool take_address(str_pair& entry);
    bool has_address_left() const { return addresses_taken < static_cast<int32_t>(addresses.size()); }
};
