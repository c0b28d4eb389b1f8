// The rate and load guards of new INVITEs.
#include "sip/invite_guards.h"

#include <array>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "channel/server_threads.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"

namespace {
constexpr int rate_ring_size = 256;
// Equal head and tail mean an empty ring, so a full 256 entries could not be told from none.
// Stopping at 254 keeps head from ever catching up with tail.
constexpr int rate_ring_cap = rate_ring_size - 2;
constexpr uint64_t rate_window_ns = 1000000000;

// A source address without its port: 4 or 16 bytes, zero-padded.
struct source_address {
    // The comparison covers all 16 bytes, so unused ones must stay zero. The length keeps a 4-byte
    // address apart from a 16-byte one that begins alike and ends in zeros.
    std::array<char, 16> bytes{};
    int length = 0;
    bool operator==(const source_address&) const = default;
};

struct rate_entry {
    uint64_t stamp = 0;
    source_address source;
    bool trusted = false;
};

struct rate_ring {
    std::array<rate_entry, rate_ring_size> entries{};
    int head = 0;  // the next slot to write
    int tail = 0;  // the oldest entry still in the window
};

rate_ring& ring() {
    static rate_ring r;
    return r;
}

source_address address_of(const ip_adr& source) {
    source_address a;
    a.length = source.address.length() < 16 ? source.address.length() : 16;
    for (int i = 0; i < a.length; ++i) a.bytes[static_cast<size_t>(i)] = source.address.at(i);
    return a;
}
}  // namespace

invite_guard_services& invite_guard_services_to_install() {
    static invite_guard_services s;
    return s;
}

bool invite_rate_guard(const ip_adr& source, bool trusted) {
    int32_t limit = srv_read_registry(setting_max_udp_invite).to_int();
    // A limit of zero or less switches the guard off: everything passes and nothing is recorded.
    if (limit <= 0) return false;
    rate_ring& r = ring();
    uint64_t now = clock_ns();
    // Entries are written in time order, so dropping from the tail can stop at the first one
    // younger than 1000 ms.
    while (r.tail != r.head && now - r.entries[static_cast<size_t>(r.tail)].stamp >= rate_window_ns)
        r.tail = (r.tail + 1) % rate_ring_size;
    source_address address = address_of(source);
    int count = 0, same = 0, untrusted = 0;
    for (int i = r.tail; i != r.head; i = (i + 1) % rate_ring_size) {
        const rate_entry& e = r.entries[static_cast<size_t>(i)];
        ++count;
        if (e.source == address) ++same;
        if (!e.trusted) ++untrusted;
    }
    // The counts leave out the new INVITE, hence one more than each limit can pass. With a limit
    // of 10, a trusted address gets 11 in the window, an untrusted one 6 (same may be at most 5),
    // and all untrusted sources together 11.
    bool admit = count < rate_ring_cap && same <= limit && (trusted || (untrusted <= limit && same <= limit / 2));
    if (!admit) return true;
    r.entries[static_cast<size_t>(r.head)] = rate_entry{now, address, trusted};
    r.head = (r.head + 1) % rate_ring_size;
    return false;
}

void reset_invite_rate_guard() { ring() = rate_ring{}; }

bool cpu_limit_exceeded(const str& from, const str& to) {
    str setting = srv_read_registry(setting_performance_limit);
    if (setting.empty()) return false;
    int32_t limit = setting.to_int();
    int32_t load = media_cpu_usage();
    // Limits outside 1 to 99 switch the check off, and a load equal to the limit still passes:
    // with 80, a load of 80 is accepted and 81 refused.
    if (limit <= 0 || limit >= 100 || limit >= load) return false;
    log_message(log_category::general, 2, "CPU usage %d exceeded limit %d, rejecting incoming call",
                format_arg_int(load), format_arg_int(limit));
    const invite_guard_services& s = invite_guard_services_to_install();
    // The number of legs only fills in the e-mail text; with an empty slot it reads 0 and the call
    // is refused all the same.
    int32_t legs = s.call_legs ? s.call_legs() : 0;
    report_admin_email(0, str("email_cpu_limit"), str("CPU Limit"),
                       str("CPU meter shows %d, which is over the threshold of %d. Therefore, a new call from %s to %s "
                           "has been rejected. There are currently %d call legs on the system.",
                           format_arg_int(load), format_arg_int(limit), format_arg_str(from), format_arg_str(to),
                           format_arg_int(legs)),
                       str());
    return true;
}
