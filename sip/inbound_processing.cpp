// Stand-in for the inbound request and response processing of the SIP stack.
#include "sip/inbound_processing.h"

#include "core/log.h"

void travel_forward(sip_message& message) {
    log_message(log_category::sip, 9, "Request %s from %s not processed yet", format_arg_str(message.method),
                format_arg_str(message.source.to_string()));
}

void travel_backward(sip_message& message) {
    log_message(log_category::sip, 9, "Response %d from %s not processed yet", format_arg_int(message.status),
                format_arg_str(message.source.to_string()));
}
