// Handlers of messages 31 and 32.
#include "calls/call_receivers.h"

#include "calls/call_routing_stand_ins.h"
#include "calls/incoming_call_request.h"

void ctrl_on_authorise_call(const str& payload) {
    incoming_call_request request;
    decode_incoming_call(payload, request);
    check_call_authorisation(request);
}

void ctrl_on_incoming_call(const str& payload) {
    incoming_call_request request;
    decode_incoming_call(payload, request);
    process_incoming_call(request);
}
