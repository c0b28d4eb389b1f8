// Transfers in a call port's dialog: the REFER the port sends, and the
// answer and progress NOTIFYs of a REFER that the far end sent (RFC 3515).
// Server timer thread, under srv_run_mutex.
#include "core/str.h"
#include "media/call_port.h"
#include "sip/sip_message.h"

void call_port::send_refer(const str& target) {
    sip_message refer = sip_message::request(str("REFER"), local_party, remote_party, call_id, str("REFER"));
    refer.add_header(str("Refer-To"), str(), target);
    send_request(refer);
}

void call_port::answer_refer(uint32_t cseq, int32_t status, const str& reason) {
    answer_request(status, reason, cseq, str("REFER"), str(), str());
}

void call_port::send_refer_notify(const str& message_text) {
    if (refer_sub.equals_nocase("false")) return;
    sip_message report = sip_message::parse_text(message_text);
    if (report.bodies().empty() || report.bodies().front().texts.empty()) return;
    const str& fragment = report.bodies().front().texts.front();
    sip_message notify = sip_message::request(str("NOTIFY"), local_party, remote_party, call_id, str("NOTIFY"));
    notify.add_header(str("Event"), str(), str("refer"));
    // RFC 6665 wants the state in every NOTIFY: the subscription ends with
    // the transfer's final answer.
    int32_t status = fragment.field(1, ' ').to_int();
    notify.add_header(str("Subscription-State"), str(),
                      str(status >= 200 ? "terminated;reason=noresource" : "active"));
    notify.bodies().push_back(sip_body_part(fragment, str("message/sipfrag")));
    send_request(notify);
}
