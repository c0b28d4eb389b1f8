// Fuzz target for the text forms of IP addresses, checked against the C
// library: every text that inet_pton reads as an IPv4 or IPv6 address gives
// the same bytes, what the printer writes reads back as the same address
// (in the C library and here), and the host/port split takes any text.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ip_adr.h"

namespace {
str pton(int family, const std::string& text) {
    unsigned char bytes[16];
    if (inet_pton(family, text.c_str(), bytes) != 1) return str();
    return str(bytes, family == AF_INET ? 4 : 16);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    str text(data, static_cast<int>(size));
    str parsed = parse_ip_address(text);
    (void)split_host(text);
    (void)split_port(text);
    (void)split_host_port(text);
    (void)ip_bytes_to_string(text, true);
    if (memchr(data, 0, size)) return 0;
    std::string c(reinterpret_cast<const char*>(data), size);
    for (int family : {AF_INET, AF_INET6}) {
        str reference = pton(family, c);
        if (!reference.empty() && !(parsed == reference)) abort();
    }
    if (parsed.length() == 4 || parsed.length() == 16) {
        str printed = ip_bytes_to_string(parsed, false);
        std::string p(printed.view());
        if (!(pton(parsed.length() == 4 ? AF_INET : AF_INET6, p) == parsed)) abort();
        if (!(parse_ip_address(printed) == parsed)) abort();
        str bracketed = ip_bytes_to_string(parsed, true);
        if (parsed.length() == 16 && !(parse_ip_address(split_host(bracketed)) == parsed)) abort();
    }
    return 0;
}
