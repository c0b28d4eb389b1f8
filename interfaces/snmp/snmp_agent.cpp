/*
 * Answers SNMP version 1 GET and GET-NEXT requests that arrive over UDP. snmp_process_packet drops
 * senders outside the configured networks, snmp_answer checks the version, community and PDU type,
 * and read_pdu splits the PDU into a request id and bindings. The bindings are then resolved one
 * by one through snmp_objects, and response wraps the result. An empty answer means that the
 * packet gets no reply; a name that cannot be resolved gets an error response instead.
 */
#include "interfaces/snmp/snmp_agent.h"

#include <vector>

#include "core/address_text.h"
#include "core/ber.h"
#include "core/encoding.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "interfaces/snmp/snmp_ber.h"
#include "interfaces/snmp/snmp_objects.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {

constexpr int32_t no_such_name = 2;
const char* const blanks = " \t\r\n";

// A short-form element at `at` inside [0, end) of the packet: its tag, and
// the place and length of its contents.  False for a long-form length or
// contents running past `end`.
struct element {
    int32_t tag = 0;
    int32_t start = 0;
    int32_t length = 0;
    int32_t end() const { return start + length; }
};
bool read_short_element(const str& packet, int32_t at, int32_t end, element& out) {
    if (at + 2 > end) return false;
    out.tag = packet.at(at);
    out.length = packet.at(at + 1);
    out.start = at + 2;
    return out.length < 0x80 && out.end() <= end;
}

// One binding of the request: its tag and identifier (the binding's
// contents without the two bytes of the NULL value).
struct binding {
    int32_t tag = 0;
    str identifier;
};

// The request's PDU: false when it is not one we can read.
struct request {
    int32_t pdu_tag = 0;
    str request_id;
    std::vector<binding> bindings;
};
bool read_pdu(const str& packet, int32_t at, request& out) {
    const int32_t end = packet.length();
    element pdu, id, list;
    if (!read_short_element(packet, at, end, pdu)) return false;
    out.pdu_tag = pdu.tag;
    if (!read_short_element(packet, pdu.start, pdu.end(), id)) return false;
    out.request_id = packet.substr(id.start, id.length);
    // error-status and error-index: one-byte INTEGERs.
    int32_t fields = id.end();
    // The two integers take six bytes, a tag, a length of 1 and a value each, so the binding list
    // starts at fields + 6. Their values are not looked at.
    if (fields + 6 > pdu.end() || packet.at(fields) != ber_integer || packet.at(fields + 1) != 1 ||
        packet.at(fields + 3) != ber_integer || packet.at(fields + 4) != 1)
        return false;
    if (!read_short_element(packet, fields + 6, pdu.end(), list)) return false;
    for (int32_t b = list.start; b < list.end();) {
        element one;
        // Two bytes are cut off for the NULL below, hence the minimum: 12 bytes of contents leave
        // a 10-byte identifier. An element is at least as long as its two head bytes, so b moves
        // forward at every turn.
        if (!read_short_element(packet, b, list.end(), one) || one.length < 2) return false;
        binding& entry = out.bindings.emplace_back();
        entry.tag = one.tag;
        entry.identifier = packet.substr(one.start, one.length - 2);
        str contents;
        if (entry.tag == ber_sequence && !snmp_oid_contents(entry.identifier, contents)) return false;
        b = one.end();
    }
    return true;
}

str response(const str& community, const str& request_id, int32_t status, int32_t index, const str& bindings) {
    // The request id is written back as the raw content bytes received, so the sender can match
    // the answer whatever width it used.
    str pdu = ber_write_tlv(ber_integer, request_id) + snmp_ber_integer(status) + snmp_ber_integer(index) +
              ber_write_tlv(ber_sequence, bindings);
    return ber_write_tlv(ber_sequence, snmp_ber_integer(0) + ber_write_tlv(ber_octet_string, community) +
                                           ber_write_tlv(snmp_tag_response, pdu));
}

str hex(const str& bytes) { return hex_encode(bytes, false); }

}  // namespace

str snmp_answer(const str& packet) {
    if (packet.empty()) return str();
    if (packet.at(0) != ber_sequence || packet.length() < 2) {
        log_message(log_category::snmp, 5, "SNMP: Not a SNMP PDU (packet ignored)");
        return str();
    }
    // A short-form length takes one byte, and the contents start at 2. In the long form the low
    // bits count the length bytes that follow: 0x82 gives 2 + 2 = 4.
    int32_t at = (packet.at(1) & 0x80) != 0 ? (packet.at(1) & 3) + 2 : 2;
    // Version 0 and the community.
    str community = ctrl_read_registry(setting_ip_snmp_community);
    str prefix = snmp_ber_integer(0) + ber_write_tlv(ber_octet_string, community);
    // Compares the encoded version and community as one piece, so another version, another
    // community or a packet too short for them ends here alike.
    if (!secret_equals(packet.substr(at, prefix.length()), prefix)) {
        log_message(log_category::snmp, 5, "SNMP: Expecting SNMPv1 community \"***\" (packet ignored)");
        return str();
    }
    at += prefix.length();
    if (at >= packet.length()) {
        log_message(log_category::snmp, 5, "SNMP: Not a SNMP PDU (packet ignored)");
        return str();
    }
    int32_t tag = packet.at(at);
    if (tag != snmp_tag_get && tag != snmp_tag_get_next) {
        // The detail starts at the PDU: the community stays out of the log.
        log_attached_lazy(log_category::snmp, 5, [&] {
            // The dump is built only when level 9 is enabled; at level 5 the line appears without
            // it.
            return log_attached_line{str("SNMP: Expecting GET (packet ignored)"),
                                     log_enabled(log_category::snmp, 9) ? hex(packet.mid(at)) : str()};
        });
        return str();
    }
    request r;
    if (!read_pdu(packet, at, r)) {
        log_message(log_category::snmp, 5, "SNMP: Not a SNMP PDU (packet ignored)");
        return str();
    }
    str bindings;
    // Counts the bindings finished so far. The protocol's error index starts at 1, so a failure at
    // the third binding, with n at 2, reports 3.
    int32_t n = 0;
    for (const binding& b : r.bindings) {
        str identifier = b.identifier;
        if (r.pdu_tag == snmp_tag_get_next) {
            identifier = snmp_next_oid(identifier);
            if (identifier.empty()) {
                log_message(log_category::snmp, 9, "SNMP: Last identifier");
                return response(community, r.request_id, no_such_name, n + 1, str());
            }
        }
        // An entry that is not a sequence adds no value but is counted, so that a later error
        // index still matches the position in the request.
        if (b.tag != ber_sequence) {
            ++n;
            continue;
        }
        if (!snmp_get_value(identifier, bindings)) {
            log_message(log_category::snmp, 7, "SNMP: Received unknown object identifier %s",
                        format_arg_str(hex(identifier)));
            // One failing name fails the whole request: the values collected so far are dropped
            // and the response carries an empty list.
            return response(community, r.request_id, no_such_name, n + 1, str());
        }
        log_message_lazy(log_category::snmp, 9,
                         [&] { return str("SNMP: Processed object identifier %s", format_arg_str(hex(identifier))); });
        ++n;
    }
    return response(community, r.request_id, 0, 0, bindings);
}

void snmp_process_packet(udp_socket& socket, const str& packet, const ip_adr& source) {
    // No packet as the scope's detail: it holds the community.
    location_scope scope("SNMP");
    // Comes before any decoding, so a packet from another address is logged with its source and
    // gets no answer, not even an error response.
    if (!address_in_networks(source.address, ctrl_read_registry(setting_snmp_trusted_ip).trim_set(str(blanks)))) {
        log_message(log_category::snmp, 5, "SNMP: Received packet from non-trusted source %s",
                    format_arg_str(source.to_string()));
        return;
    }
    str answer = snmp_answer(packet);
    if (answer.empty()) return;
    if (socket.set_destination(source)) socket.send(answer);
}
