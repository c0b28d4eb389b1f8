// A share of new REGISTERs and INVITEs answered 503 while either half runs
// behind.
#include "sip/load_shedding.h"

#include "channel/queues.h"
#include "channel/reports.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/random.h"

namespace {
// The call port index that names no port in a packet sent back.
constexpr int32_t no_port = 1024;
// A spell of shedding ends when no request was shed for this long.
constexpr int32_t spell_gap_ms = 1000;
// Shares in parts of this.
constexpr uint64_t whole_share = 1000000;

struct shedding_state {
    uint64_t shed = 0;
    uint64_t spell_start = 0;  // `shed` when the present spell began
    uint64_t last_shed_ns = 0;
    int32_t late_in_a_row = 0;  // up to shed_backlog_requests
    // The new requests' shares summed while the core is full; a request is
    // shed each time the sum reaches a whole one, which spreads the
    // refusals evenly.
    uint64_t owed = 0;
    bool shedding = false;
};

shedding_state& shedding() {
    static no_destroy<shedding_state> s;
    return s.value;
}

bool opens_transaction(const sip_message& m) {
    return (m.method == "REGISTER" || m.method == "INVITE") && m.to().tag().empty() &&
           !(m.port_index >= 0 && m.port_index < 1024);
}

bool carries_credentials(const sip_message& m) {
    return !m.get_header(str("Authorization"), str()).empty() ||
           !m.get_header(str("Proxy-Authorization"), str()).empty();
}

// How far the slower half runs behind.
uint64_t behind_ns() {
    uint64_t server = pbxsrv_dispatch_wait_ns();
    uint64_t control = out_queue_wait_ns();
    return server > control ? server : control;
}

// The share of new requests shed after that wait: none at shed_wait_ms,
// rising in proportion to all at shed_hard_wait_ms.
uint64_t shed_share(uint64_t behind) {
    const uint64_t low = ms_to_ns(shed_wait_ms), high = ms_to_ns(shed_hard_wait_ms);
    if (behind >= high) return whole_share;
    if (behind <= low) return 0;
    return (behind - low) * whole_share / (high - low);
}

bool shed_share_due(shedding_state& s, uint64_t behind) {
    s.owed += shed_share(behind);
    if (s.owed < whole_share) return false;
    s.owed -= whole_share;
    return true;
}
}  // namespace

bool shed_new_request(const sip_message& m) {
    srv_run_mutex.must_own("shed_new_request", 1);
    if (!opens_transaction(m)) return false;
    shedding_state& s = shedding();
    const uint64_t behind = behind_ns();
    if (behind < ms_to_ns(shed_wait_ms)) {
        s.late_in_a_row = 0;
        s.owed = 0;
    } else if (s.late_in_a_row < shed_backlog_requests) {
        ++s.late_in_a_row;
    }
    bool shed = false;
    if (s.late_in_a_row == shed_backlog_requests)
        shed = carries_credentials(m) ? behind >= ms_to_ns(shed_hard_wait_ms) : shed_share_due(s, behind);
    const uint64_t now = clock_ns();
    if (!shed) {
        if (s.shedding && now - s.last_shed_ns >= ms_to_ns(spell_gap_ms)) {
            s.shedding = false;
            log_message(log_category::sip, 3, "Load shedding ends: %d new requests were answered 503",
                        format_arg_int(static_cast<int32_t>(s.shed - s.spell_start)));
        }
        return false;
    }
    if (!s.shedding) {
        s.shedding = true;
        s.spell_start = s.shed;
        log_message(log_category::sip, 3, "Load shedding: requests wait %d ms, new ones are answered 503",
                    format_arg_int(static_cast<int32_t>(ns_to_ms_rounded(static_cast<int64_t>(behind)))));
    }
    ++s.shed;
    s.last_shed_ns = now;
    answer_overloaded(m);
    return true;
}

void answer_overloaded(const sip_message& request) {
    sip_message busy = sip_message::response(503, str("Service Unavailable"), request);
    busy.add_header(str("Retry-After"), str(), str("%d", format_arg_int(random_range(5, 15))));
    send_sip_via_ctrl(0, no_port, request.connection, request.source, busy.print(transport_name(request.transport)),
                      request.cseq_method(), 0, false);
}

uint64_t shed_request_count() { return shedding().shed; }
