// Command 36: a caller's IVR state moves to another call port.
#include "media/ivr_move.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/call_port/call_port_table.h"

namespace {
// The port number of a plain decimal text, -1 for anything else.
int32_t port_number(const str& text) {
    if (text.empty() || text.length() > 4) return -1;
    for (char c : text.view())
        if (c < '0' || c > '9') return -1;
    int32_t n = text.to_int();
    return n < static_cast<int32_t>(call_ports.size()) ? n : -1;
}
}  // namespace

void soap_move_ivr(const str& payload) {
    msg_fields f(payload);
    int32_t source = port_number(f.text(msg_tag::from));
    int32_t target = port_number(f.text(msg_tag::to));
    if (source < 0 || target < 0) return;
    call_ports[static_cast<size_t>(target)].copy_state(call_ports[static_cast<size_t>(source)]);
}
