// Transfers in a call port's dialog: the REFER the port sends, and a REFER
// that the far end sent with its answer and progress NOTIFYs (RFC 3515).
// A received REFER is not decided here: its target goes to the control
// half, which orders the answer and the NOTIFYs.  A Refer-To that carries
// URI headers other than Replaces is refused (400) rather than passed on.
// Server timer thread, under srv_run_mutex.
#include "channel/reports.h"
#include "core/decimal.h"
#include "core/log.h"
#include "core/str.h"
#include "media/call_port/call_port.h"
#include "sip/sip_message.h"

namespace {

// One Refer-To; its URI may carry Replaces (an attended transfer), and no
// other header is taken from the far end.
bool acceptable_refer_to(const sip_message& request, const str& refer_to) {
    if (refer_to.empty()) return false;
    if (request.get_header_values(str("Refer-To"), str("r"), true, ',').size() != 1) return false;
    name_addr target(refer_to);
    for (const str_pair& h : target.uri().headers())
        if (!h.name.equals_nocase("Replaces")) return false;
    return true;
}

}  // namespace

void call_port::process_refer(sip_message& request) {
    str refer_to = request.get_header(str("Refer-To"), str("r"));
    if (!acceptable_refer_to(request, refer_to)) {
        if (log_wanted(log_category::sip, 5))
            log_line(log_category::sip, 5, str("Port %d: REFER with an unusable Refer-To refused", format_arg_int(index)));
        answer_request(400, str("Bad Request"), request.cseq(), request.cseq_method(), str(), str());
        return;
    }
    refer_sub = request.get_header(str("Refer-Sub"), str());
    report_refer(index, refer_to, request.get_header(str("Referred-By"), str("b")), user_agent, request.cseq());
    // The REFER stays unanswered until the control half orders the answer.
}

void call_port::send_refer(const str& target) {
    sip_message refer = sip_message::request(str("REFER"), local_party, remote_party, call_id, str("REFER"));
    refer.add_header(str("Refer-To"), str(), target);
    send_request(std::move(refer));
}

void call_port::answer_refer(uint32_t cseq, int32_t status, const str& reason) {
    answer_request(status, reason, cseq, str("REFER"), str(), str());
}

void call_port::send_refer_notify(const str& message_text) {
    if (refer_sub.equals_nocase("false")) return;
    // The text is a response of the leg that rings the transfer target; the
    // far end learns its status line (RFC 3515 section 2.4.5), whatever body
    // the response carried.
    sip_message response = sip_message::parse_text(message_text);
    if (response.is_request || response.status < 100 || response.status > 699) {
        if (log_wanted(log_category::sip, 7))
            log_line(log_category::sip, 7, str("Port %d: transfer progress is not a response", format_arg_int(index)));
        return;
    }
    str fragment("SIP/2.0 ");
    fragment += decimal(response.status);
    fragment += " ";
    fragment += response.reason;
    fragment += "\r\n";
    sip_message notify = sip_message::request(str("NOTIFY"), local_party, remote_party, call_id, str("NOTIFY"));
    notify.add_header(str("Event"), str(), str("refer"));
    // RFC 6665 wants the state in every NOTIFY: the subscription ends with
    // the transfer's final answer.
    notify.add_header(str("Subscription-State"), str(),
                      str(response.status >= 200 ? "terminated;reason=noresource" : "active"));
    notify.bodies().push_back(sip_body_part(fragment, str("message/sipfrag")));
    send_request(std::move(notify));
}
