// Stand-in for the call routing of incoming calls, until it is built: the
// two entry points that the incoming-call messages reach.  No caller is let
// in and no call is routed until the call routing replaces this file.
#include "calls/call_routing_stand_ins.h"

#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"

void check_call_authorisation(const incoming_call_request& request) {
    post_release_held_invites(false, false, 0, request.port, str(), str(), {});
}

void process_incoming_call(const incoming_call_request& request) {
    log_message(log_category::general, 5, "Incoming call %s on port %s is not routed", format_arg_str(request.call_id),
                format_arg_str(request.port));
}
