// The bind address of call ports' media sockets (media_bind.h).
#include "net/media_bind.h"

#include "core/setting_list.h"
#include "core/shared_words.h"
#include "net/ip_adr.h"

str media_bind_address(bool ipv6, media_setting_reader read) {
    const str text = read(ipv6 ? setting_port_bind6 : setting_port_bind4);
    if (text.empty()) return str();
    const str bytes = parse_ip_address(text);
    if (bytes.length() != (ipv6 ? 16 : 4) || bytes == ipv4_any_bytes || bytes == ipv6_any_bytes ||
        bytes == str('\xff', 4))
        return str();
    return bytes;
}
