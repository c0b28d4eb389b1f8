// The handler of devices that announce themselves.
#include "provisioning/device_announcements.h"

#include "channel/message.h"
#include "provisioning/new_devices.h"

namespace {
constexpr int device_item_mac = 4, device_item_address = 69, device_item_model = 79, device_item_vendor = 160,
              device_item_version = 161;
}  // namespace

void ctrl_on_device_seen(const str& payload) {
    // The payload is split once into numbered fields; the calls below pick them by item number.
    msg_fields f(payload);
    // The argument order differs from the item numbers' order, and a swap of equally typed texts
    // would still compile.
    sip_device_seen(f.text(device_item_address), f.text(device_item_mac), f.text(device_item_vendor),
                    f.text(device_item_model), f.text(device_item_version));
}
