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
#include "sip/receipt_shedding.h"

namespace {
// The call port index that names no port in a packet sent back.
constexpr int32_t no_port = 1024;
// A spell of shedding ends when no request was shed for this long.
constexpr int32_t spell_gap_ms = 1000;
// Shares in parts of this.
constexpr uint64_t whole_share = 1000000;

shed_gate& server_gate() {
    static no_destroy<shed_gate> g;
    return g.value;
}

bool opens_transaction(const sip_message& m) {
    return (m.method == "REGISTER" || m.method == "INVITE") && m.to().tag().empty() &&
           !(m.port_index >= 0 && m.port_index < 1024);
}

sip_message overloaded_response(const sip_message& request) {
    sip_message busy = sip_message::response(503, str("Service Unavailable"), request);
    busy.add_header(str("Retry-After"), str(), str("%d", format_arg_int(random_range(5, 15))));
    return busy;
}

// How far the slower half runs behind, as the server half sees it inside
// a command's dispatch.
uint64_t server_behind_ns() {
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
}  // namespace

bool shed_gate::share_due(uint64_t behind) {
    owed_ += shed_share(behind);
    if (owed_ < whole_share) return false;
    owed_ -= whole_share;
    return true;
}

bool shed_gate::due(uint64_t behind, bool credentials) {
    if (behind < ms_to_ns(shed_wait_ms)) {
        late_in_a_row_ = 0;
        owed_ = 0;
    } else if (late_in_a_row_ < shed_backlog_requests) {
        ++late_in_a_row_;
    }
    bool shed = false;
    if (late_in_a_row_ == shed_backlog_requests)
        shed = credentials ? behind >= ms_to_ns(shed_hard_wait_ms) : share_due(behind);
    if (shed) return true;
    if (shedding_ && clock_ns() - last_shed_ns_ >= ms_to_ns(spell_gap_ms)) {
        shedding_ = false;
        log_message(log_category::sip, 3, "Load shedding ends: %d new requests were answered 503",
                    format_arg_int(static_cast<int32_t>(shed_ - spell_start_)));
    }
    return false;
}

void shed_gate::count_shed(uint64_t behind) {
    if (!shedding_) {
        shedding_ = true;
        spell_start_ = shed_;
        log_message(log_category::sip, 3, "Load shedding: requests wait %d ms, new ones are answered 503",
                    format_arg_int(static_cast<int32_t>(ns_to_ms_rounded(static_cast<int64_t>(behind)))));
    }
    ++shed_;
    last_shed_ns_ = clock_ns();
}

bool carries_credentials(const sip_message& m) {
    return !m.get_header(str("Authorization"), str()).empty() ||
           !m.get_header(str("Proxy-Authorization"), str()).empty();
}

bool shed_new_request(const sip_message& m) {
    srv_run_mutex.must_own("shed_new_request", 1);
    if (!opens_transaction(m)) return false;
    if (!server_gate().decide(server_behind_ns(), carries_credentials(m))) return false;
    answer_overloaded(m);
    return true;
}

str overloaded_answer(const sip_message& request, bool compact) {
    return overloaded_response(request).print(transport_name(request.transport), compact);
}

void answer_overloaded(const sip_message& request) {
    send_sip_via_ctrl(0, no_port, request.connection, request.source,
                      overloaded_response(request).print(transport_name(request.transport)), request.cseq_method(), 0,
                      false);
}

uint64_t shed_request_count() { return server_gate().shed() + receipt_shed_count(); }
