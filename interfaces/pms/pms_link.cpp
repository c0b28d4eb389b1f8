/*
 * Keeps one TCP link to a hotel PMS per domain, in a map that the functions here share. The poll
 * row feeds received bytes to `pms_on_input`, which cuts them into frames and passes each to the
 * parser of the link's variant. Sending opens a closed link first and arms the refresh timer; a
 * lost connection arms the reconnect timer instead. Handling a frame may remove a link, so code
 * that runs afterwards looks it up again by domain.
 */
#include "interfaces/pms/pms_link.h"

#include <vector>

#include "accounts/account_names.h"
#include "core/address_text.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/pms/pms_framing.h"
#include "interfaces/pms/pms_link_records.h"
#include "interfaces/pms/uhll_messages.h"
#include "net/ip_adr.h"
#include "system/location_scope.h"

namespace {

// The arguments refer to the link's own fields. `pms_connect` finds the existing entry, so it
// assigns them to themselves and opens the socket anew.
void pms_reconnect(pms_link& link) { pms_connect(link.domain, link.address, link.dmm, link.variant); }

// The timers carry the domain number and not a pointer, so a link removed before the timer fires
// is just not found.
void pms_reconnect_timer(int32_t domain) {
    location_scope scope("UHLL reeconnect");
    if (pms_link* link = find_pms_link(domain)) pms_reconnect(*link);
}

// The blank line goes out through `pms_send`, which arms this timer again, so the refresh repeats
// for as long as the link exists.
void pms_refresh_timer(int32_t domain) {
    location_scope scope("UHLL refresh");
    if (pms_link* link = find_pms_link(domain)) pms_send(*link, str("\r\n"));
}

// One timer per link: arming either cancels the other.
void pms_arm_timer(pms_link& link, bool reconnect) {
    if (reconnect)
        link.timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(pms_reconnect_s)),
                            callback_argument(pms_reconnect_timer, link.domain));
    else
        link.timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(pms_refresh_s)),
                            callback_argument(pms_refresh_timer, link.domain));
}

// A plain TCP connect to the numeric address, with keep-alive probes.  An
// address that names a host, or lacks a valid port, connects nowhere (a
// name would otherwise read as 0.0.0.0, the local host).
void pms_link_start(pms_link& link) {
    str host = split_host(link.address);
    int32_t port = split_port(link.address).to_int();
    if (is_host_name(host) || port <= 0 || port > 65535) {
        // Drops the previous connection too, so a link given an unusable address does not go on
        // talking to its old peer.
        link.socket.release();
        log_domain_message(log_category::bill, 3, link.domain, "PMS: Could not set destination %s",
                           format_arg_str(link.address));
        return;
    }
    link.socket.connect(ip_adr::from_bytes(parse_ip_address(host), port), true);
    // Also guards the line below: `pms_send_record` on a closed socket would reconnect and come
    // back into this function.
    if (!link.socket.is_open()) return;
    link.socket.set_keepalive(60, 10, 6);
    if (link.link_records()) pms_send_record(link, pms_dated_record(link, "LS"));
}

void serve_link(int32_t domain, poll_set& set) {
    pms_link* link = find_pms_link(domain);
    // Serving an earlier link in the same round may have removed this one.
    if (!link) return;
    int fd = link->socket.fd();
    if (fd < 0) return;
    if (set.writable(fd) && link->socket.has_output()) {
        // The empty text adds nothing; the call only pushes on the output that is already waiting.
        link->socket.send(str());
        if (!link->socket.is_open()) {
            pms_on_closed(domain);
            return;
        }
    }
    if (!set.readable(fd)) return;
    str data = link->socket.receive();
    // The connection's state is looked at only when no bytes came, so received data is handled
    // before a close. No data on a healthy socket leaves the link as it is.
    if (!data.empty())
        pms_on_input(domain, data);
    else if (link->socket.failed() || !link->socket.is_open())
        pms_on_closed(domain);
}

void pms_fill(poll_set& set) {
    // Writability is asked for only while output waits; an idle socket is nearly always writable
    // and would wake the loop at once every time.
    for (auto& [domain, link] : pms_links()) set.add(link.socket.fd(), true, link.socket.has_output());
}

void pms_serve(poll_set& set, uint64_t) {
    // The domains are copied first, because serving a link may erase its map entry and invalidate
    // an iterator standing on it.
    std::vector<int32_t> domains;
    for (auto& [domain, link] : pms_links()) domains.push_back(domain);
    for (int32_t domain : domains) serve_link(domain, set);
}

}  // namespace

std::map<int32_t, pms_link>& pms_links() {
    // Never destroyed: the timer thread may still run at exit.
    static no_destroy<std::map<int32_t, pms_link>> links;
    return links.value;
}

// The pointer stays valid while other links come and go, since map entries do not move, but not
// after this domain's own link is erased.
pms_link* find_pms_link(int32_t domain) {
    auto it = pms_links().find(domain);
    return it == pms_links().end() ? nullptr : &it->second;
}

void pms_connect_all() {
    db_table& domains = memory_table(table_id::domains);
    // Row id 0 ends the walk.
    for (int id = domains.first(); id != 0; id = domains.next(id)) {
        str address = domains.get(id, str("uhll_adr"));
        if (!address.empty())
            pms_connect(id, address, domains.get(id, str("uhll_dmm")), domains.get(id, str("uhll_type")));
    }
}

void pms_connect(int32_t domain, const str& address, const str& dmm, const str& variant) {
    if (domain == 0) return;
    // An existing entry is reused and not replaced, so references to the link held by callers such
    // as `pms_send` survive a reconnect.
    auto [it, created] = pms_links().try_emplace(domain);
    pms_link& link = it->second;
    if (created)
        log_domain_message(log_category::bill, 8, domain, "PMS: Connecting to %s from domain %s",
                           format_arg_str(address), format_arg_str(domain_name(domain)));
    else
        log_domain_message(log_category::bill, 8, domain,
                           "PMS: Connection found at domain %s. Reconnecting to %s from the same domain.",
                           format_arg_str(domain_name(domain)), format_arg_str(address));
    // The fields are stored before the start, which reads the address and the variant from the
    // link.
    link.domain = domain;
    link.address = address;
    link.dmm = dmm;
    link.variant = variant;
    pms_link_start(link);
}

void pms_disconnect(int32_t domain) {
    auto it = pms_links().find(domain);
    if (it == pms_links().end()) return;
    log_domain_message(log_category::bill, 8, domain, "PMS: Disconnecting uhll connection from domain %s",
                       format_arg_str(domain_name(domain)));
    // Ends the life of the link: pointers and references to it must not be used after this call.
    pms_links().erase(it);
}

void pms_send(pms_link& link, const str& text) {
    if (!link.socket.is_open()) pms_reconnect(link);
    // Armed whether or not the reconnect worked, so on a link that stayed closed the next refresh
    // tries to open it again. Every send restarts the interval, so the refresh goes out only after
    // a quiet spell.
    pms_arm_timer(link, false);
    log_domain_message(log_category::bill, 8, link.domain, "PMS: Send %s", format_arg_str(hex_encode(text, false)));
    link.socket.send(pms_frame(text, true));
}

void pms_send_record(pms_link& link, const str& record) {
    str frame = pms_frame(record, false);
    log_domain_message(log_category::bill, 8, link.domain, "PMS: Send %s", format_arg_str(hex_encode(record, false)));
    if (link.socket.is_open()) {
        pms_arm_timer(link, false);
        link.socket.send(frame);
        return;
    }
    // For link records the reconnect sends the "LS" record first and arms the refresh timer with
    // it; the caller's record is queued behind it.
    pms_reconnect(link);
    link.socket.queue(frame);
}

pms_date_time_text pms_date_time(const pms_link& link, const local_time& t) {
    // Link records take fixed two-digit fields without separators, the other variant plain
    // numbers: 09:05:03 becomes "090503" or "9:5:3", and 7 March 2024 is "3/7/2024" in the latter.
    if (link.link_records())
        return {str("%02d%02d%02d", format_arg_int(t.year % 1000), format_arg_int(t.month), format_arg_int(t.day)),
                str("%02d%02d%02d", format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second))};
    return {str("%d/%d/%d", format_arg_int(t.month), format_arg_int(t.day), format_arg_int(t.year)),
            str("%d:%d:%d", format_arg_int(t.hour), format_arg_int(t.minute), format_arg_int(t.second))};
}

local_time pms_local_now(const pms_link& link) {
    // The clock is read in the time zone of the link's domain, so the PMS gets the hotel's local
    // time.
    return get_localtime3(static_cast<uint32_t>(now_ms() / 1000), domain_timezone(link.domain));
}

void pms_on_input(int32_t domain, const str& bytes) {
    location_scope scope("UHLL", bytes);
    pms_link* link = find_pms_link(domain);
    if (!link) return;
    // A frame may be spread over several reads, so new bytes join those left from before.
    link->input += bytes;
    str frame;
    while (link && pms_take_frame(link->input, link->link_records(), frame)) {
        if (link->link_records())
            pms_parse_link_record(*link, frame);
        else
            pms_receive(*link, frame);
        // The handler may have disconnected the domain; the old pointer would then dangle, and a
        // null one ends the loop.
        link = find_pms_link(domain);
    }
    // Checked after all complete frames are taken, so a large read full of whole frames loses
    // nothing. A remainder of exactly 65536 bytes is still kept.
    if (link && link->input.length() > pms_input_limit) {
        log_domain_message(log_category::bill, 4, domain, "PMS: Dropped %d bytes without a complete frame",
                           format_arg_int(link->input.length()));
        link->input.clear();
    }
}

void pms_on_closed(int32_t domain) {
    pms_link* link = find_pms_link(domain);
    if (!link) return;
    link->socket.release();
    log_domain_message(log_category::bill, 6, domain, "PMS: Connection closed");
    // The link stays in the map with its address for the retry, and arming this timer cancels a
    // pending refresh.
    pms_arm_timer(*link, true);
}

// `pms_serve` asks the set about the sockets that `pms_fill` added, so the fill has to run first
// in each round.
poll_source_row pms_poll_row() { return {pms_fill, pms_serve}; }

void name_pms_callbacks() {
    register_callback_name(pms_reconnect_timer, "pms_reconnect_timer");
    register_callback_name(pms_refresh_timer, "pms_refresh_timer");
}
