#include "net/net_settings.h"

#include <atomic>

namespace {
// Read from every thread that sends; set once at start-up.
std::atomic<void (*)(int, str&)> reader{nullptr};
}  // namespace

bool net_ipv4_enabled = true;
bool net_ipv6_enabled = true;

void set_net_setting_reader(void (*r)(int index, str& out)) { reader.store(r, std::memory_order_release); }

bool net_setting_reader_installed() { return reader.load(std::memory_order_acquire) != nullptr; }

str net_setting(int index) {
    str out;
    void (*r)(int, str&) = reader.load(std::memory_order_acquire);
    if (r) r(index, out);
    return out;
}
