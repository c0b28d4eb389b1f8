/*
 * Routes a parsed CSTA request to the function that serves its kind. The request object is the
 * only thing passed on: the handler reads the header, content, domain and user from it and leaves
 * its reply in it. Nothing is returned and nothing is kept between requests. Rights are not tested
 * here, so a handler that acts on calls does that itself, as csta_transfer_call does through
 * csta_acted_leg.
 */
#include "interfaces/csta/csta_dispatch.h"

#include "interfaces/csta/csta_call_control.h"
#include "interfaces/csta/csta_call_origination.h"
#include "interfaces/csta/csta_device_queries.h"
#include "interfaces/csta/csta_features.h"
#include "interfaces/csta/csta_monitors.h"
#include "interfaces/csta/csta_play_message.h"
#include "interfaces/csta/csta_queries.h"
#include "interfaces/csta/csta_sessions.h"
#include "web/streams/csta_frames.h"

// The reply is built from the request's own header, so the client can match the error to what it
// asked.
void csta_unsupported_request(csta_request& request) {
    request.response = csta_error_response(request.header, str("serviceNotSupported"));
}

void csta_handle_request(csta_request& request) {
    // Each case returns its handler's void result, so no case can fall into the next. There is no
    // default: a kind without a case would leave the response as it came in, so a new kind needs
    // its case here along with its handler.
    switch (request.kind) {
        case csta_request_kind::start_application_session:
            return csta_start_application_session(request);
        case csta_request_kind::stop_application_session:
            return csta_stop_application_session(request);
        case csta_request_kind::reset_application_session_timer:
            return csta_reset_application_session_timer(request);
        case csta_request_kind::get_csta_features:
            return csta_get_csta_features(request);
        case csta_request_kind::get_switching_function_caps:
            return csta_get_switching_function_caps(request);
        case csta_request_kind::get_logical_device_information:
            return csta_get_logical_device_information(request);
        case csta_request_kind::snapshot_device:
            return csta_snapshot_device(request);
        case csta_request_kind::monitor_start:
            return csta_monitor_start(request);
        case csta_request_kind::monitor_stop:
            return csta_monitor_stop(request);
        // The requests on existing calls and those that place calls are mixed here, but their
        // handlers come from two headers: csta_call_control.h and csta_call_origination.h.
        case csta_request_kind::alternate_call:
            return csta_alternate_call(request);
        case csta_request_kind::answer_call:
            return csta_answer_call(request);
        case csta_request_kind::clear_connection:
            return csta_clear_connection(request);
        case csta_request_kind::consultation_call:
            return csta_consultation_call(request);
        case csta_request_kind::deflect_call:
            return csta_deflect_call(request);
        case csta_request_kind::hold_call:
            return csta_hold_call(request);
        case csta_request_kind::make_call:
            return csta_make_call(request);
        case csta_request_kind::reconnect_call:
            return csta_reconnect_call(request);
        case csta_request_kind::retrieve_call:
            return csta_retrieve_call(request);
        case csta_request_kind::single_step_transfer_call:
            return csta_single_step_transfer_call(request);
        case csta_request_kind::transfer_call:
            return csta_transfer_call(request);
        // The reply is only part of this answer; the handler also queues the list documents on the
        // request's connection, so the request must carry one.
        case csta_request_kind::get_switching_function_devices:
            return csta_get_switching_function_devices(request);
        case csta_request_kind::get_message_waiting_indicator:
            return csta_get_message_waiting_indicator(request);
        case csta_request_kind::set_message_waiting_indicator:
            return csta_set_mwi(request);
        case csta_request_kind::play_message:
            return csta_play_message(request);
        case csta_request_kind::get_do_not_disturb:
            return csta_get_do_not_disturb(request);
        case csta_request_kind::set_do_not_disturb:
            return csta_set_dnd(request);
        case csta_request_kind::get_forwarding:
            return csta_get_forwarding(request);
        case csta_request_kind::set_forwarding:
            return csta_set_forwarding(request);
        case csta_request_kind::get_agent_state:
            return csta_get_agent_state(request);
        case csta_request_kind::get_presence_state:
            return csta_get_presence_state(request);
        // These two kinds are known to the request table but have no handler. Listing them gives
        // the client a definite "serviceNotSupported" instead of no reply.
        case csta_request_kind::generate_digits:
        case csta_request_kind::directed_pickup_call:
            return csta_unsupported_request(request);
    }
}
