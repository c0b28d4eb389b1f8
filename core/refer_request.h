// A transfer to carry out for a call leg: what the server half reports of a
// REFER it received on a call port (and what the CSTA and SOAP transfer
// requests build themselves).  The control half's REFER receiver fills one
// and hands it to call routing, which consumes it.
#pragma once

#include <cstdint>

#include "core/str.h"

struct refer_request {
    str port;         // call port of the referring leg: its index as decimal text
    str refer_to;     // the Refer-To value
    str referred_by;  // the Referred-By value, empty when none
    str user_agent;   // the referring device's user agent
    uint32_t cseq = 0;  // CSeq number of the REFER; 0 when no REFER is to be answered
};
