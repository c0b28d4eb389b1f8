// INFO in a call port's dialog: DTMF (application/dtmf-relay), advice of
// charge and other bodies are reported and relayed to the connected ports;
// the X-ClientCode and Record headers are reported.  Every INFO is answered
// 200, with the Record header echoed.
// Server timer thread, under srv_run_mutex.
#include "channel/reports.h"
#include "core/log.h"
#include "media/call_port/call_port.h"
#include "media/dtmf_codes.h"
#include "sip/sip_message.h"

void call_port::process_info(sip_message& request) {
    for (const sip_body_part& part : request.bodies()) {
        str type = content_type_base(part.content_type);
        str body = part.texts.empty() ? str() : part.texts.front();
        if (type == "application/dtmf-relay" && !body.empty()) {
            for (int32_t code : parse_dtmf_relay_body(body)) {
                if (log_wanted(log_category::sip, 8))
                    log_line(log_category::sip, 8, str("Received INFO DTMF %d", format_arg_int(code)));
                if (report_dtmf) handle_dtmf(code);
                relay_dtmf_info(code);
            }
        } else if (type == "application/vnd.etsi.aoc+xml" && !body.empty()) {
            relay_aoc_info(body);
        } else {
            relay_text_info(body);
        }
    }
    str client_code = request.get_header(str("X-ClientCode"), str());
    if (!client_code.empty()) report_client_code(index, client_code);
    str record = request.get_header(str("Record"), str());
    if (!record.empty()) {
        report_record_request(index, record);
        answer_request(200, str("Ok"), request.cseq(), request.cseq_method(), str("Record"), record);
    } else {
        answer_request(200, str("Ok"), request.cseq(), request.cseq_method(), str(), str());
    }
}
