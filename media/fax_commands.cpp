// The fax server commands (fax_commands.h).
#include "media/fax_commands.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "media/call_port/call_port_table.h"

namespace {

// Each command parses its payload, finds the call port it names and passes the request to that
// port, or stops there when the lookup gives a negative index.
call_port* fax_commanded_port(const msg_fields& f) {
    int32_t i = lookup_index(f.text(msg_tag::port));
    return i < 0 ? nullptr : &call_ports[static_cast<size_t>(i)];
}

}  // namespace

void ssoap_start_t38(const str& payload) {
    msg_fields f(payload);
    call_port* p = fax_commanded_port(f);
    if (!p) return;
    // Any fax_on text other than exactly "false" counts as on.
    p->start_fax(f.text(msg_tag::path), f.view(msg_tag::direction) == "ced", f.view(msg_tag::fax_on) != "false");
}

void soap_add_fax_page(const str& payload) {
    msg_fields f(payload);
    call_port* p = fax_commanded_port(f);
    if (!p) return;
    p->t38.queue_fax_page(f.text(msg_tag::body), f.to_int(msg_tag::comment));
}
