// Messages 27 and 28: digest answers that failed or proved the password.
#include "channel/digest_answers.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "net/ip_adr.h"
#include "system/blacklist.h"

namespace {
// One attempt of the setting blacklist_attempts.
constexpr int32_t failed_digest_weight = 16;

// These are the binary sizes of an IPv4 and an IPv6 address. Both handlers test them before
// ip_adr::from_bytes, so no address is built from a length other than 4 or 16.
bool address_bytes_ok(const str& bytes) { return bytes.length() == 4 || bytes.length() == 16; }
}  // namespace

void ctrl_on_failed_digest(const str& payload) {
    msg_fields f(payload);
    str bytes = f.text(msg_tag::address);
    // The list arrives as a plain integer and is compared with the two accepted enumerators first;
    // only then may the cast below turn it into an ipfilter_transport.
    int32_t list = f.to_int(msg_tag::transport_list);
    if (!address_bytes_ok(bytes) || (list != static_cast<int32_t>(ipfilter_transport::sip_udp) &&
                                     list != static_cast<int32_t>(ipfilter_transport::sip_stream))) {
        log_message(log_category::general, 4, "Failed digest ignored: %d address bytes, list %d",
                    format_arg_int(bytes.length()), format_arg_int(list));
        return;
    }
    const ip_adr source = ip_adr::from_bytes(bytes, f.to_int(msg_tag::transport_port));
    const auto transport = static_cast<ipfilter_transport>(list);
    // The clock is read once so that both reports carry the same moment for the same answer.
    const uint64_t now = clock_ns();
    report_failed_authentication(now, source, failed_digest_weight, transport, f.text(msg_tag::comment), str());
    report_failed_digest(now, source, transport, f.text(msg_tag::comment));
}

void ctrl_on_proven_digest(const str& payload) {
    msg_fields f(payload);
    str bytes = f.text(msg_tag::address);
    if (!address_bytes_ok(bytes)) {
        log_message(log_category::general, 4, "Proven digest ignored: %d address bytes",
                    format_arg_int(bytes.length()));
        return;
    }
    // There is no transport check here because the drop takes only an address and a port, so
    // failures counted over either list are not told apart.
    blacklist_drop_failures(ip_adr::from_bytes(bytes, f.to_int(msg_tag::transport_port)));
}
