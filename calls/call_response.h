// A SIP response on a leg that the system placed: filled from the server
// half's response message, or made up by call handling (an agent group, a
// hunt group or an attendant that treats a leg as answered; call routing's
// own 200s) with the reason "Internally Generated" and `internal` set.  A
// made-up record fills only the fields it knows; the rest stay empty, 0 or
// false.  The call applications receive it by reference for the length of
// one handler call.
#pragma once

#include <cstdint>

#include "core/str.h"

struct call_response {
    str port;            // the call port's index as decimal text (the leg's "id")
    int32_t status = 0;  // SIP status code
    str reason;          // reason phrase of the status line
    uint32_t cseq = 0;
    str cseq_method;
    str direction;  // audio direction of the received SDP, "sendrecv" when absent
    str contact;    // the Contact as name-addr text, only with exactly one Contact
    bool has_body = false;
    bool internal = false;
    str early_media;  // P-Early-Media of a provisional response
    str text;         // the whole response as received
    str user_agent;   // the far end's user agent as the call port knows it
};
