// Message 3: an address the access filter is to let in.
#include "channel/trusted_addresses.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "net/ip_adr.h"
#include "system/ipfilter.h"

void ctrl_on_trust_address(const str& payload) {
    msg_fields f(payload);
    str bytes = f.text(msg_tag::address);
    int32_t list = f.to_int(msg_tag::reason_word);
    ipfilter_transport transport = ipfilter_transport::manual;
    if ((bytes.length() != 4 && bytes.length() != 16) || list == 0 ||
        !ipfilter_transport_from_code(list, transport)) {
        log_message(log_category::general, 4, "Trusted address ignored: %d address bytes, list %d",
                    format_arg_int(bytes.length()), format_arg_int(list));
        return;
    }
    ip_adr address = ip_adr::from_bytes(bytes, f.to_int(msg_tag::transport_port));
    ipfilter_add_address(address, f.to_int(msg_tag::prefix), true, transport, f.to_int(msg_tag::duration),
                         f.text(msg_tag::comment));
}
