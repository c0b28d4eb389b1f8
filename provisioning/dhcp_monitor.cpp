/*
 * Reads overheard DHCP requests and turns them into entries in the list of new devices.
 * dhcp_receive parses the packet into a dhcp_request and drops unsuitable message types and
 * packets without an address. A device already listed only gets its expiry renewed; another one is
 * listed if there is room, with its model taken from the "macs" table or the model script.
 */
#include "provisioning/dhcp_monitor.h"

#include "core/encoding.h"
#include "db/schema.h"
#include "provisioning/device_models.h"
#include "provisioning/new_devices.h"
#include "system/location_scope.h"

namespace {

constexpr int fixed_part = 240;  // the BOOTP header and the magic cookie
constexpr int option_pad = 0, option_end = 255, option_host_name = 12, option_requested_address = 50,
              option_lease_time = 51, option_message_type = 53, option_vendor_class = 60,
              option_vendor_identifying = 125, product_class = 3;
const str magic_cookie("\x63\x82\x53\x63", 4);
// 0x0DE9 is 3561; the explicit length keeps the leading zero bytes.
const str enterprise_3561("\x00\x00\x0d\xe9", 4);

struct dhcp_request {
    str mac;
    int message_type = 0;
    str requested_address;
    str host_name;
    uint64_t lease_seconds = 0;
    str vendor_class;
    str product_class;
};

uint8_t byte_at(const str& text, int i) { return static_cast<uint8_t>(text.at(i)); }

// Sub-option 3 (product class) of the data of enterprise 3561 in option 125.
str product_class_of(const str& value) {
    // The value holds a four-byte enterprise number, a length byte and then the sub-options, so
    // six bytes are the least that can carry data.
    if (value.length() < 6 || value.left(4) != enterprise_3561) return str();
    str data = value.substr(5, byte_at(value, 4));
    for (int at = 0; at + 1 < data.length();) {
        int code = byte_at(data, at), length = byte_at(data, at + 1);
        if (code == product_class) return strip_trailing_nul(data.substr(at + 2, length));
        at += length + 2;
    }
    return str();
}

void take_option(dhcp_request& r, int code, const str& value) {
    switch (code) {
        case option_message_type:
            if (!value.empty()) r.message_type = byte_at(value, 0);
            break;
        case option_requested_address:
            r.requested_address = value;
            break;
        case option_host_name:
            r.host_name = strip_trailing_nul(value);
            break;
        case option_lease_time:
            r.lease_seconds = 0;
            // Big-endian: the bytes 00 00 0E 10 give 3600 seconds. Stopping after 8 bytes keeps
            // the value within 64 bits.
            for (int i = 0; i < value.length() && i < 8; ++i)
                r.lease_seconds = (r.lease_seconds << 8) | byte_at(value, i);
            break;
        case option_vendor_class:
            r.vendor_class = strip_trailing_nul(value);
            break;
        case option_vendor_identifying:
            r.product_class = product_class_of(value);
            break;
        default:
            break;
    }
}

bool parse_request(const str& packet, dhcp_request& r) {
    if (packet.length() < fixed_part || byte_at(packet, 0) != 1 || byte_at(packet, 1) != 1 ||
        packet.substr(236, 4) != magic_cookie)
        return false;
    r.mac = packet.substr(28, byte_at(packet, 2));
    for (int at = fixed_part; at + 1 < packet.length();) {
        int code = byte_at(packet, at);
        if (code == option_end) break;
        // Padding is a single byte without a length, so it must be stepped over before the length
        // is read.
        if (code == option_pad) {
            ++at;
            continue;
        }
        int length = byte_at(packet, at + 1);
        take_option(r, code, packet.substr(at + 2, length));
        // Skips the code, the length byte and the value: an option of length 4 advances by 6.
        at += length + 2;
    }
    if (r.vendor_class.empty()) r.vendor_class = r.product_class;
    return true;
}

// A new entry with the model from the device's "macs" row, else from the
// model script.
void list_device(const dhcp_request& r, const str& address) {
    str mac = hex_encode(r.mac, true);
    device_model m;
    const db_table& macs = memory_table(table_id::macs);
    if (int row = macs.find(str("adr"), mac)) {
        m.vendor = macs.get(row, str("vendor"));
        m.model = macs.get(row, str("model"));
        m.version = macs.get(row, str("version"));
    }
    // The two sources never mix, since vendor_model_dhcp clears m before asking the script.
    if (m.vendor.empty() || m.model.empty())
        vendor_model_dhcp(mac, r.vendor_class, r.host_name, ip_bytes_to_string(address, false), m);
    // The list is keyed by the raw MAC bytes, unlike the "macs" table, which uses hexadecimal
    // text.
    new_device& entry = new_device_entry(r.mac);
    entry.vendor = m.vendor;
    entry.model = m.model;
    entry.version = m.version;
    entry.hostname = r.host_name;
    entry.ip = address;
    entry.vci = r.vendor_class;
    if (r.lease_seconds > 0) arm_new_device_expiry(entry, r.lease_seconds);
    notify_new_devices_changed();
}

}  // namespace

str strip_trailing_nul(const str& text) {
    return !text.empty() && text.at(text.length() - 1) == '\0' ? text.left(text.length() - 1) : text;
}

void dhcp_receive(const str& packet, const ip_adr&) {
    location_scope scope("DHCP", packet);
    dhcp_request r;
    if (!parse_request(packet, r)) return;
    if (r.message_type != 3 && r.message_type != 5 && r.message_type != 8) return;
    // Clients that already hold an address put it in the header at byte 12 rather than in the
    // requested-address option.
    str address = r.requested_address.empty() ? packet.substr(12, 4) : r.requested_address;
    if (address == str("\0\0\0\0", 4)) return;
    if (is_new_device(r.mac)) {
        if (r.lease_seconds > 0) arm_new_device_expiry(new_device_entry(r.mac), r.lease_seconds);
        return;
    }
    if (new_device_room()) list_device(r, address);
}
