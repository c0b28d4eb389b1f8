// Handlers of messages 31 and 32.
#include "calls/call_receivers.h"

#include "calls/caller_authorisation.h"
#include "calls/incoming_call_message.h"
#include "calls/incoming_call_screening.h"

void ctrl_on_authorise_call(const str& payload) {
    incoming_call_record record;
    decode_incoming_call(payload, record);
    authorise_caller(record);
}

void ctrl_on_incoming_call(const str& payload) {
    incoming_call_record record;
    decode_incoming_call(payload, record);
    screen_incoming_call(record);
}
