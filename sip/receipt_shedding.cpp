// New REGISTERs over UDP decided on the thread that reads them.
#include "sip/receipt_shedding.h"

#include <atomic>
#include <string_view>

#include "channel/queues.h"
#include "core/ascii_text.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/shared_words.h"
#include "net/listening_ports.h"
#include "sip/load_shedding.h"
#include "sip/packet_log.h"
#include "sip/receive_path.h"
#include "sip/repeat_keys.h"
#include "sip/sip_message.h"
#include "sip/sip_transmit.h"
#include "sip/user_agent_filter.h"
#include "system/registry.h"

namespace {
// The packet log's index of no call port.
constexpr int32_t rs_no_port = 65536;

struct receipt_state {
    repeat_keys passed;  // the requests let pass
    shed_gate gate;
    user_agent_filter agents;
};

receipt_state& receipt() {
    static no_destroy<receipt_state> s;
    return s.value;
}

std::atomic<uint64_t> receipt_shed{0};

// What the scan of the header lines finds.
struct register_scan {
    std::string_view call_id;
    std::string_view cseq;
    bool credentials = false;
};

// The header lines up to the empty line: the first Call-ID and CSeq, and
// whether any Authorization or Proxy-Authorization has a value.  Only a key
// and a hint: the full parse confirms what a refusal rests on.
register_scan scan_register(std::string_view text) {
    register_scan out;
    size_t at = text.find('\n');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        const size_t begin = at + 1;
        at = text.find('\n', begin);
        std::string_view line = text.substr(begin, at == std::string_view::npos ? text.size() - begin : at - begin);
        if (line.empty() || line == "\r") break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = trim_space(line.substr(0, colon));
        std::string_view value = trim_space(line.substr(colon + 1));
        if (ascii_equal_nocase(name, "call-id") || ascii_equal_nocase(name, "i")) {
            if (out.call_id.empty()) out.call_id = value;
        } else if (ascii_equal_nocase(name, "cseq")) {
            if (out.cseq.empty()) out.cseq = value;
        } else if (ascii_equal_nocase(name, "authorization") || ascii_equal_nocase(name, "proxy-authorization")) {
            if (!value.empty()) out.credentials = true;
        }
    }
    return out;
}

// FNV-1a over the Call-ID, a separator and the CSeq; never 0.
uint32_t request_key(const register_scan& r) {
    uint32_t h = 2166136261u;
    auto add = [&h](std::string_view v) {
        for (char c : v) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    };
    add(r.call_id);
    h = (h ^ 0xffu) * 16777619u;
    add(r.cseq);
    return h == 0 ? 1 : h;
}

// How far the halves run behind as seen from here.
uint64_t behind_on_receipt(uint64_t waited_ns) {
    uint64_t behind = pbxsrv_backlog_ns();
    uint64_t control = out_queue_wait_ns();
    if (control > behind) behind = control;
    return waited_ns > behind ? waited_ns : behind;
}

// True while the server half does something with an incoming REGISTER
// that this path cannot do before its refusal: log it in the global log,
// or drop it unanswered for its domain.
bool server_half_filters(const ip_adr& source, bool listed) {
    if (log_enabled(log_category::packets, 5) &&
        (!(ctrl_read_registry(setting_log_sip_register) == "false") || on_sip_watchlist(source.address)))
        return true;
    return !listed && ctrl_read_registry(setting_ignore_wrong_domain) == "true";
}

// The request parsed as the server half would have it, when its refusal
// here is the one the server half would send: a REGISTER without To tag,
// read strictly, with a Via, from no listed scanner, whose credentials the
// scan saw right.
bool refusable(receipt_state& s, sip_message& m, const register_scan& scan) {
    if (!m.is_request || !(m.method == "REGISTER") || !(m.cseq_method() == "REGISTER") ||
        m.malformation() != sip_malformation::none)
        return false;
    if (m.via().empty() || !m.to().tag().empty() || carries_credentials(m) != scan.credentials) return false;
    return s.agents
        .blocked_agent(ctrl_read_registry(setting_blacklist_user_agent), m.get_header(str("User-Agent"), str()))
        .empty();
}
}  // namespace

receipt_decision shed_on_receipt(int32_t index, const str& datagram, const ip_adr& source, uint64_t waited_ns,
                                 bool listed) {
    ctrl_run_mutex.must_own("shed_on_receipt", 1);
    std::string_view text = datagram.view();
    if (text.substr(0, 9) != "REGISTER ") return receipt_decision::handed_on;
    const register_scan scan = scan_register(text);
    if (scan.call_id.empty()) return receipt_decision::handed_on;
    receipt_state& s = receipt();
    const uint64_t now = clock_ns();
    s.passed.advance(now);
    const uint32_t key = request_key(scan);
    // A repeat of a request let pass: its transaction answers it.  Each
    // repeat keeps the key a while longer, while its request may still be
    // waiting for an answer.
    if (s.passed.holds(key)) {
        s.passed.remember(key);
        return receipt_decision::handed_on;
    }
    const uint64_t behind = behind_on_receipt(waited_ns);
    if (behind >= ms_to_ns(shed_wait_ms) && server_half_filters(source, listed)) return receipt_decision::handed_on;
    if (!s.gate.due(behind, scan.credentials)) {
        s.passed.remember(key);
        return receipt_decision::passed;
    }
    sip_message m = sip_message::parse_text(datagram);
    if (!refusable(s, m, scan)) return receipt_decision::handed_on;
    auto socket = sip_udp_sockets().find(index);
    if (socket == sip_udp_sockets().end() || !socket->second.is_open()) return receipt_decision::handed_on;
    m.source = source;
    m.transport = transport_kind::udp;
    set_via_received(m, source);
    s.gate.count_shed(behind);
    receipt_shed.fetch_add(1, std::memory_order_relaxed);
    const bool compact = ctrl_read_registry(setting_short_header).equals_nocase("true");
    send_sip_udp(0, rs_no_port, socket->second, source, overloaded_answer(m, compact), str());
    return receipt_decision::shed;
}

uint64_t receipt_shed_count() { return receipt_shed.load(std::memory_order_relaxed); }

int64_t receipt_remembered_count() { return receipt().passed.count(); }
