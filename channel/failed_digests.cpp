// Message 27: a failed digest answer, counted by the automatic blacklisting.
#include "channel/failed_digests.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "net/ip_adr.h"
#include "system/blacklist.h"

void ctrl_on_failed_digest(const str& payload) {
    msg_fields f(payload);
    str bytes = f.text(msg_tag::address);
    int32_t list = f.to_int(msg_tag::transport_list);
    // Both checks come before any conversion: from_bytes sees only 4 or 16 bytes, and the cast
    // below sees only the two SIP list numbers. Either failure logs both values, so the log shows
    // which one was wrong.
    if ((bytes.length() != 4 && bytes.length() != 16) ||
        (list != static_cast<int32_t>(ipfilter_transport::sip_udp) &&
         list != static_cast<int32_t>(ipfilter_transport::sip_stream))) {
        log_message(log_category::general, 4, "Failed digest ignored: %d address bytes, list %d",
                    format_arg_int(bytes.length()), format_arg_int(list));
        return;
    }
    // The port and comment are passed on unchecked; a bad value there does not stop the count.
    report_failed_digest(clock_ns(), ip_adr::from_bytes(bytes, f.to_int(msg_tag::transport_port)),
                         static_cast<ipfilter_transport>(list), f.text(msg_tag::comment));
}
