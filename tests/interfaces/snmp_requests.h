// SNMP version 1 requests built by hand for the agent's tests: an
// identifier from its dotted text, a request from its parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ber.h"
#include "core/encoding.h"
#include "core/str.h"

// The BER bytes of a dotted identifier ("1.3.6.1.2.1.1.5.0").
inline str snmp_test_oid(const std::string& dotted) {
    std::vector<uint64_t> arcs;
    for (size_t at = 0; at <= dotted.size();) {
        size_t dot = dotted.find('.', at);
        if (dot == std::string::npos) dot = dotted.size();
        arcs.push_back(std::stoull(dotted.substr(at, dot - at)));
        at = dot + 1;
    }
    str contents(static_cast<char>(arcs[0] * 40 + arcs[1]), 1);
    for (size_t i = 2; i < arcs.size(); ++i) {
        std::string groups(1, static_cast<char>(arcs[i] & 0x7f));
        for (uint64_t v = arcs[i] >> 7; v != 0; v >>= 7) groups.insert(0, 1, static_cast<char>(0x80 | (v & 0x7f)));
        contents += str(groups.data(), static_cast<int>(groups.size()));
    }
    return ber_write_tlv(0x06, contents);
}

// A request binding: SEQUENCE { identifier, NULL }.
inline str snmp_test_binding(const str& identifier) { return ber_write_tlv(ber_sequence, identifier + str("\x05\x00", 2)); }

// A whole message: version, community and the PDU of that tag with request
// id 0x1234 around the bindings (already encoded).
inline str snmp_test_request(int32_t pdu_tag, const std::string& community, const str& bindings, int32_t version = 0) {
    str pdu = str("\x02\x02\x12\x34\x02\x01\x00\x02\x01\x00", 10) + ber_write_tlv(ber_sequence, bindings);
    return ber_write_tlv(ber_sequence, ber_write_tlv(ber_integer, str(static_cast<char>(version), 1)) +
                                           ber_write_tlv(ber_octet_string, str(community.c_str())) +
                                           ber_write_tlv(pdu_tag, pdu));
}

inline std::string snmp_test_hex(const str& bytes) { return std::string(hex_encode(bytes, false).view()); }
