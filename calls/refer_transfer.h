// Call transfer by REFER: a phone (or the CSTA and SOAP requests, with CSeq
// 0) asks to send its call elsewhere.  An attended transfer (Refer-To with
// Replaces) joins two calls; a target that is a park orbit or begins with
// the domain's park code parks the call; otherwise the transfer is blind:
// the far party becomes the call's primary leg, the transferring leg ends
// and the call is dialled to the target on behalf of the transferring
// extension.  A REFER from a trunk leg is accepted only where the trunk
// allows redirection; Teams trunks have their own consultation and target
// forms.  The REFER is answered with 202, 403, 404 or 486.
//
// Safe forms: a Replaces finds only legs of the caller's own domain (a
// Call-ID of another tenant's dialog is "not found"), and its from-tag must
// match the leg's.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Dialling and
// hang-ups may end rows; the steps after them read rows again.
#pragma once

#include <cstdint>

#include "core/str.h"

struct refer_request {
    str port;  // the call-port index of the leg that sent the REFER
    str refer_to;
    str referred_by;
    str user_agent;
    uint32_t cseq = 0;  // 0: no SIP answer
};

void handle_refer_request(const refer_request& request);

// Message 21: 19 call port, 113 Refer-To, 112 Referred-By, 154 user agent,
// 36 CSeq.
void ctrl_on_refer(const str& payload);
