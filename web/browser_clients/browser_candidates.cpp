/*
 * Collects the bind addresses, the enabled families and the host's interfaces, then turns them
 * into an ordered list of addresses for the browser. Gathering and deciding are separate, so the
 * decision depends on its argument alone. Addresses are compared as raw bytes, 4 for IPv4 and 16
 * for IPv6, and become text only on entering the list.
 */
#include "web/browser_clients/browser_candidates.h"

#include "core/address_text.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/media_bind.h"
#include "net/net_settings.h"
#include "system/registry.h"

namespace {

// Tests for fe80::/10, the top ten bits: a second byte of 0xBF still matches (0xBF & 0xC0 is
// 0x80), 0xC0 does not.
bool is_link_local6(const str& bytes) {
    return bytes.length() == 16 && static_cast<uint8_t>(bytes.at(0)) == 0xFE &&
           (static_cast<uint8_t>(bytes.at(1)) & 0xC0) == 0x80;
}

bool is_address_text(const str& text) { return text.find(str(":")) >= 0 || is_ipv4_text(text); }

// Whether the port listens on the address and the browser can use it.
bool usable(const candidate_facts& f, const str& bytes, bool same_host) {
    const bool v6 = bytes.length() == 16;
    if (bytes.length() != 4 && !v6) return false;
    if (!(v6 ? f.ipv6 : f.ipv4)) return false;
    const str& bind = v6 ? f.bind6 : f.bind4;
    if (!bind.empty() && bind != bytes) return false;
    if (is_loopback(bytes) && !same_host) return false;
    return !is_link_local6(bytes);
}

}  // namespace

std::vector<str> candidate_addresses(const candidate_facts& f) {
    std::vector<str> out;
    std::vector<str> taken;
    const bool same_host = is_loopback(f.seen);
    // Duplicates are found by bytes, so one address written in two ways is listed once, at its
    // first place.
    auto add = [&](const str& bytes) {
        if (!usable(f, bytes, same_host)) return;
        for (const str& t : taken)
            if (t == bytes) return;
        taken.push_back(bytes);
        out.push_back(ip_bytes_to_string(bytes, false));
    };
    if (!f.named.empty() && !is_address_text(f.named))
        out.push_back(f.named);
    else if (!f.named.empty())
        add(parse_ip_address(f.named));
    for (const str* bind : {&f.bind4, &f.bind6})
        if (!bind->empty()) add(*bind);
    for (const str& bytes : f.interfaces) add(bytes);
    return out;
}

std::vector<str> browser_candidate_addresses(const str& named, const str& seen) {
    candidate_facts f;
    f.named = named;
    f.seen = parse_ip_address(seen);
    f.interfaces = host_interface_addresses();
    f.bind4 = media_bind_address(false, ctrl_read_registry);
    f.bind6 = media_bind_address(true, ctrl_read_registry);
    f.ipv4 = net_ipv4_enabled;
    f.ipv6 = net_ipv6_enabled;
    return candidate_addresses(f);
}
