// The calling-card web service of an outside party: the SOAP requests
// "CallingCardLogin" and "CallingCardCredit" that the external call sends
// by HTTP POST, the reading of their answers, and the web-client callback
// that moves the call's menu on.
//
// The answers are outside input.  Their size is bounded by the web client;
// the reader is the light XML reader (one linear pass, no recursion).
// Element names are taken without namespace prefix and compared without
// regard to case, except the method element, whose local name must be
// exactly "CallingCardLogin" or "CallingCardCredit".  Values are
// entity-decoded.  A caller identity ("From") or destination holding a
// control character (CR, LF, ...) or longer than `calling_card_max_value`
// is dropped, so that nothing the service says reaches a SIP header
// unchecked.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The call is found
// again by its id in the request's tag; an answer is taken only while that
// call is an external call waiting for it ("wait_server").
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

constexpr int calling_card_max_value = 256;

str soap_calling_card_login_request(const str& reference, const str& unique_id, const str& account, const str& from,
                                    const str& to);
// Parameter1 to Parameter3 are left out when empty.
str soap_calling_card_credit_request(const str& reference, const str& unique_id, const str& account,
                                     const str& destination, const str& from, const str& to, const str& parameter1,
                                     const str& parameter2, const str& parameter3);

enum class calling_card_method : uint8_t { none, login, credit };
struct calling_card_answer {
    calling_card_method method = calling_card_method::none;
    str call_id;
    str from;
    str found;
    str credit;
    str pin;
    str duration;
    str destination;
};
calling_card_answer parse_calling_card_answer(const str& body);

// The web-client callback of both requests; the context is the call
// object id as decimal text.
void calling_card_web_callback(const str& context, const str& host, const str& path, int32_t status, const str& body,
                               const http_header_list& headers);
