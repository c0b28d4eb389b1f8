// A network address value: 4 or 16 address bytes and a port.
#pragma once

#include <cstdint>

#include "core/format.h"
#include "core/str.h"

struct ip_adr {
    str address;  // 4 or 16 bytes in network order; empty for none
    int32_t port = 0;

    // "%s:%d", or "[%s]:%d" for a 16-byte address.
    str to_string() const;
};

// "%d.%d.%d.%d" for 4 bytes; IPv6 text (longest zero run as "::") for 16,
// in brackets when `brackets`; any other length prints as "0.0.0.0".
str ip_bytes_to_string(const str& address, bool brackets);

// A format argument printed by %s as ip_adr::to_string.
format_arg format_arg_ip_adr(const ip_adr& a);
