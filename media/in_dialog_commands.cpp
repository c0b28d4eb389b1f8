// The control half's commands for requests in a call port's dialog.
#include "media/in_dialog_commands.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "sip/contact_requests.h"
#include "sip/registrar.h"

namespace {
call_port* dialog_port(const msg_fields& f) {
    int32_t i = lookup_index(f.text(msg_tag::port));
    return i < 0 ? nullptr : &call_ports[static_cast<size_t>(i)];
}

call_port* refer_port(const msg_fields& f) {
    call_port* p = dialog_port(f);
    if (!p)
        log_message(log_category::soap, 7, "ReferResponse: Can't find Call-ID %s", format_arg_str(f.text(msg_tag::port)));
    return p;
}
}  // namespace

void soap_send_refer(const str& payload) {
    msg_fields f(payload);
    const str binding = f.text(msg_tag::registration_call_id);
    if (!binding.empty()) {
        if (const reg_instance* b = find_reg_instance(binding)) {
            send_refer_to_contact(*b, f.text(msg_tag::from), f.text(msg_tag::to));
            return;
        }
    }
    if (call_port* p = dialog_port(f)) p->send_refer(f.text(msg_tag::to));
}

void soap_refer_response(const str& payload) {
    msg_fields f(payload);
    call_port* p = refer_port(f);
    if (!p) return;
    int32_t status = f.has(msg_tag::status) ? f.to_int(msg_tag::status) : 200;
    p->answer_refer(f.to_unsigned(msg_tag::cseq), status, f.text(msg_tag::reason));
}

void soap_refer_notify(const str& payload) {
    msg_fields f(payload);
    if (call_port* p = refer_port(f)) p->send_refer_notify(f.text(msg_tag::body));
}

void soap_send_info(const str& payload) {
    msg_fields f(payload);
    if (call_port* p = dialog_port(f)) p->send_info(f.text(msg_tag::setting), f.text(msg_tag::body));
}

void soap_send_aoc(const str& payload) {
    msg_fields f(payload);
    if (call_port* p = dialog_port(f)) p->send_aoc_info(f.text(msg_tag::charge));
}

void soap_send_notify_talk(const str& payload) {
    msg_fields f(payload);
    call_port* p = dialog_port(f);
    if (!p) {
        log_message(log_category::general, 8, "Notify talk: Did not find call-id %s",
                    format_arg_str(f.text(msg_tag::port)));
        return;
    }
    p->send_notify_talk(f.text(msg_tag::event));
}
