#include "net/ip_adr.h"

namespace {
str ipv6_text(const str& a) {
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(a.at(2 * i) << 8 | a.at(2 * i + 1));
    // The longest run of zero groups (the first of equal runs) becomes "::".
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    auto join = [&](int from, int to) {
        str s;
        for (int i = from; i < to; ++i) {
            if (i > from) s += ':';
            s += str("%x", format_arg_uint(groups[i])).trim_left('0');
            if (groups[i] == 0) s += '0';
        }
        return s;
    };
    if (best < 0) return join(0, 8);
    return str("%s::%s", format_arg_str(join(0, best)), format_arg_str(join(best + best_len, 8)));
}

str address_text(const void* object) { return static_cast<const ip_adr*>(object)->to_string(); }
void address_release(void* object) { delete static_cast<ip_adr*>(object); }
const format_object_ops address_ops = {address_text, address_release};
}  // namespace

str ip_bytes_to_string(const str& a, bool brackets) {
    if (a.length() == 4)
        return str("%d.%d.%d.%d", format_arg_int(a.at(0)), format_arg_int(a.at(1)), format_arg_int(a.at(2)),
                   format_arg_int(a.at(3)));
    if (a.length() == 16) return brackets ? str("[%s]", format_arg_str(ipv6_text(a))) : ipv6_text(a);
    return str("0.0.0.0");
}

str ip_adr::to_string() const {
    const char* f = address.length() == 16 ? "[%s]:%d" : "%s:%d";
    return str(f, format_arg_str(ip_bytes_to_string(address, false)), format_arg_int(port));
}

format_arg format_arg_ip_adr(const ip_adr& a) { return format_arg_object(new ip_adr(a), &address_ops); }
