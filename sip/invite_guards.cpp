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
constexpr uint64_t rate_window_ns = 1000000000;

struct rate_ring {
    std::array<uint64_t, rate_ring_size> stamps{};
    int head = 0;  // the next slot to write
    int tail = 0;  // the oldest stamp still in the window
};

rate_ring& ring() {
    static rate_ring r;
    return r;
}
}  // namespace

invite_guard_services& invite_guard_services_to_install() {
    static invite_guard_services s;
    return s;
}

bool invite_rate_guard() {
    int32_t limit = srv_read_registry(setting_max_udp_invite).to_int();
    if (limit <= 0) return false;
    rate_ring& r = ring();
    uint64_t now = clock_ns();
    while (r.tail != r.head && now - r.stamps[static_cast<size_t>(r.tail)] >= rate_window_ns)
        r.tail = (r.tail + 1) % rate_ring_size;
    int count = r.head - r.tail;
    if (count < 0) count += rate_ring_size;
    if (count < rate_ring_size - 2 && count <= limit) {
        r.stamps[static_cast<size_t>(r.head)] = now;
        r.head = (r.head + 1) % rate_ring_size;
        return false;
    }
    return true;
}

void reset_invite_rate_guard() { ring() = rate_ring{}; }

bool cpu_limit_exceeded(const str& from, const str& to) {
    str setting = srv_read_registry(setting_performance_limit);
    if (setting.empty()) return false;
    int32_t limit = setting.to_int();
    int32_t load = media_cpu_usage();
    if (limit <= 0 || limit >= 100 || limit >= load) return false;
    log_message(log_category::general, 2, "CPU usage %d exceeded limit %d, rejecting incoming call",
                format_arg_int(load), format_arg_int(limit));
    const invite_guard_services& s = invite_guard_services_to_install();
    int32_t legs = s.call_legs ? s.call_legs() : 0;
    report_admin_email(0, str("email_cpu_limit"), str("CPU Limit"),
                       str("CPU meter shows %d, which is over the threshold of %d. Therefore, a new call from %s to %s "
                           "has been rejected. There are currently %d call legs on the system.",
                           format_arg_int(load), format_arg_int(limit), format_arg_str(from), format_arg_str(to),
                           format_arg_int(legs)),
                       str());
    return true;
}
