// Stand-in for the call port operations of the fax engine and the REFER and INFO handlers.
// Each does the least the port table and the dialog preparation rely on
// and is replaced by its owner's code.
#include "media/call_port.h"

// Fax sessions: an SDP during a fax changes nothing, and a T.38 offer is
// not taken.
void call_port::t38_take_sdp(const sdp_session&) {}
bool call_port::t38_take_offer(const sdp_session&) { return false; }

// REFER and INFO: until their handlers exist, such a request of a
// taken-up dialog is refused the way an unknown method is.
namespace {
void not_handled(call_port& p, sip_message& request) {
    p.answer_request(501, str("Not Implemented"), request.cseq(), request.cseq_method(), str(), str());
}
}  // namespace
void call_port::process_info(sip_message& request) { not_handled(*this, request); }
void call_port::process_refer(sip_message& request) { not_handled(*this, request); }
