// Stand-in for the call port operations of the fax engine and the in-dialog request handlers.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"

// Fax sessions: no fax ever runs, and a T.38 offer is not taken.
bool call_port::t38_active() const { return false; }
void call_port::t38_take_sdp(const sdp_session&) {}
bool call_port::t38_take_offer(const sdp_session&) { return false; }

// In-dialog requests: until their handlers exist, a request of a taken-up
// dialog is refused the way an unknown method is.
namespace {
void not_handled(call_port& p, sip_message& request) {
    if (request.method == "INVITE")
        p.send_invite_response(501, str("Not Implemented"));
    else
        p.answer_request(501, str("Not Implemented"), request.cseq(), request.cseq_method(), str(), str());
}
}  // namespace
// The dialog's first INVITE is answered by its state once the control half
// set one; a re-INVITE is refused until re-INVITEs are handled.
void call_port::process_reinvite(sip_message& request) {
    if (final_response_done) {
        not_handled(*this, request);
        return;
    }
    final_response_done = true;
    if (call_state >= 300)
        send_invite_response(call_state, call_state_reason);
    else if (call_state >= 200)
        answer_call();
    else if (call_state >= 100)
        prepare_answer();
}
void call_port::process_cancel(sip_message& request) { not_handled(*this, request); }
void call_port::process_bye(sip_message& request) { not_handled(*this, request); }
void call_port::process_prack(sip_message& request) { not_handled(*this, request); }
void call_port::process_update(sip_message& request) { not_handled(*this, request); }
void call_port::process_options(sip_message& request) { not_handled(*this, request); }
void call_port::process_notify(sip_message& request) { not_handled(*this, request); }
void call_port::process_info(sip_message& request) { not_handled(*this, request); }
void call_port::process_refer(sip_message& request) { not_handled(*this, request); }
