/*
 * Takes each datagram from the SIP UDP sockets through a chain of early returns, hands the
 * survivors on, and then works out whether the sender has to be reported. The tests on the source
 * and the first bytes come before framing and shedding, while the report comes after the hand-over
 * and so changes nothing for the datagram that caused it. Two pieces of state outlive a call, both
 * without a lock of their own: the count of refused packets and the keys of datagrams already
 * counted. The functions that weigh and describe a message keep no state.
 */
#include "sip/sip_receive.h"

#include <cstring>
#include <string_view>

#include "channel/sip_handover.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "core/shared_words.h"
#include "crypto/hmac.h"
#include "net/listening_ports.h"
#include "net/stun.h"
#include "sip/receipt_shedding.h"
#include "sip/repeat_keys.h"
#include "sip/sip_message.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {
uint32_t rejected = 0;

constexpr int stun_min_length = 8;
constexpr int keep_alive_max_length = 4;
constexpr int illegal_pdu_bytes = 100;

// The log thins out as the count grows: packets 1, 10, 100, 1000, 2000 and so on write a line, so
// a flood of refused packets does not flood the log too.
void count_rejected() {
    ++rejected;
    if (rejected == 1 || rejected == 10 || rejected == 100 || rejected % 1000 == 0)
        log_message(log_category::sip, 5, "SIP UDP: %u packets from addresses on no list dropped (ip_sip_udp_filter)",
                    format_arg_uint(rejected));
}

// The reply has to leave by the socket that received the request, because behind a NAT the mapped
// address holds only for that socket's path. An index without a socket ends the call unanswered.
void answer_stun(int32_t index, const str& datagram, const ip_adr& source) {
    stun_message request;
    request.parse(datagram, false);
    if (request.type != stun_binding_request) return;
    auto it = sip_udp_sockets().find(index);
    if (it == sip_udp_sockets().end()) return;
    stun_message answer(stun_binding_success, request.transaction_id, false);
    // STUN's family codes are 1 for IPv4 and 2 for IPv6; an address of 16 bytes is IPv6.
    answer.slots[stun_slot::mapped_address] =
        stun_address_value(source.address.length() == 16 ? 2 : 1, source.address, source.port);
    // The destination is state of the socket, so it is set right before each send, as in
    // `send_sip_udp`.
    it->second.set_destination(source);
    it->second.send(answer.serialise());
}

// SIP is text and starts with a printable character, so a first byte of 0 or 1 tells the two
// apart. The length test comes first and keeps `at(0)` off an empty datagram.
bool is_stun(const str& datagram) {
    return datagram.length() >= stun_min_length && (datagram.at(0) == 0 || datagram.at(0) == 1);
}

bool begins_with(const str& text, std::string_view word) { return text.view().substr(0, word.size()) == word; }

// True when the same bytes came from the same address and port lately: a
// phone sends a request again until its answer comes (on a loaded server,
// several times), and a repeat is no new attempt.  The key is a MAC under
// a secret of the process, so that no sender can pass a new datagram off
// as the repeat of an old one.  A repeat does not renew the key: the same
// bytes sent on and on count again once per key's life.
bool counted_lately(const str& datagram, const ip_adr& source) {
    struct counted_datagrams {
        repeat_keys keys;
        str secret = random_bytes(32);
    };
    // Built on the first call and kept, because keys made under one secret can't be found again
    // under another.
    static no_destroy<counted_datagrams> counted;
    str keyed = source.address;
    keyed += str(source.port, 0);
    // The blank ends the port's digits: without it, port 506 with a datagram starting with "0"
    // would give the same bytes as port 5060.
    keyed += ' ';
    keyed += datagram;
    const str mac = hmac_sha256(counted.value.secret, keyed);
    uint32_t key = 0;
    std::memcpy(&key, mac.view().data(), sizeof key);
    // The key is the first four bytes of the MAC, with 0 replaced by 1, so the key set is never
    // handed a zero.
    if (key == 0) key = 1;
    repeat_keys& keys = counted.value.keys;
    keys.advance(clock_ns());
    if (keys.holds(key)) return true;
    keys.remember(key);
    return false;
}
}  // namespace

void receive_sip_udp(int32_t index, const str& datagram, const ip_adr& source, const ip_adr& local,
                     uint64_t waited_ns) {
    location_scope scope("SIP UDP", datagram);
    ipfilter_verdict verdict = ipfilter_check(source, ipfilter_transport::sip_udp);
    if (verdict == ipfilter_verdict::black) return;
    if (verdict == ipfilter_verdict::none) {
        str only_listed;
        ctrl_read_registry(setting_ip_sip_udp_filter, only_listed);
        if (only_listed == true_str) {
            count_rejected();
            return;
        }
    }
    if (is_stun(datagram)) {
        answer_stun(index, datagram, source);
        return;
    }
    if (datagram.length() <= keep_alive_max_length) return;
    if (message_complete(datagram, 1).empty()) {
        log_message_lazy(log_category::sip, 8, [&] {
            return str("Illegal pdu(%s=%d): %s", format_arg_str(source.to_string()), format_arg_int(datagram.length()),
                       format_arg_str(hex_encode(datagram.left(illegal_pdu_bytes), false)));
        });
        return;
    }
    const receipt_decision shedding =
        shed_on_receipt(index, datagram, source, waited_ns, verdict == ipfilter_verdict::white);
    if (shedding == receipt_decision::shed) return;
    post_sip_packet(str("udp:%d", format_arg_int(index)), datagram, source, local, udp_str, str(), waited_ns,
                    shedding == receipt_decision::passed);
    if (verdict != ipfilter_verdict::none) return;
    int32_t weight = sip_failure_weight(datagram);
    // The weight is tested first, so messages of weight 0 never enter the key set. An INVITE
    // repeated twice within the key's life adds 32 once, not 96.
    if (weight > 0 && !counted_lately(datagram, source))
        report_failed_authentication(clock_ns(), source, weight, ipfilter_transport::sip_udp, str("SIP"), datagram);
}

uint32_t sip_udp_rejected_count() { return rejected; }

bool has_response_param(const str& text) { return text.view().find("response=") != std::string_view::npos; }

int32_t sip_failure_weight(const str& message) {
    if (begins_with(message, "REGISTER ")) return 0;
    // This test must come before the plain INVITE test below, or an INVITE with credentials would
    // weigh 32.
    if ((begins_with(message, "INVITE ") || begins_with(message, "SUBSCRIBE ")) && has_response_param(message))
        return 0;
    if (begins_with(message, "INVITE ")) return 32;
    return 1;
}

str describe_failed_sip(const str& message) { return describe_failed_sip(sip_message::parse_text(message)); }

str describe_failed_sip(const sip_message& m) {
    // For a tel URI `get_user` returns the host part, so an INVITE from "tel:+4930" is described
    // as "INVITE +4930@+4930".
    const sip_uri& from = m.from().uri();
    str first = m.is_request ? m.method : str(m.status, 0);
    return str("%s %s@%s", format_arg_str(first), format_arg_str(from.get_user()),
               format_arg_str(from.host_lowercase()));
}
