// Media sockets, destinations, listeners and sender registration of a call
// port, the port pools, the multicast sockets and the relay destinations
// (media_ports.h, call_port.h).
#include <algorithm>
#include <map>
#include <set>

#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "core/shared_words.h"
#include "core/split_join.h"
#include "media/call_port/call_port_table.h"
#include "media/media_ports.h"
#include "media/rtp_header.h"
#include "media/rtp_loop_media.h"
#include "net/media_bind.h"
#include "net/net_settings.h"

// Both lists are created with new and never deleted, so no destructor closes these sockets while
// the process exits. A std::list also keeps its elements where they are when more are appended, so
// a reference to a socket holds until setup_multicast_ports clears the list.
std::list<udp_socket>& multicast_sockets4 = *new std::list<udp_socket>;
std::list<udp_socket>& multicast_sockets6 = *new std::list<udp_socket>;

namespace {

// The end is exclusive: 0xC000 to 0xE000 is 49152 to 57343, which makes 4096 pairs of an even RTP
// port and the odd RTCP port above it.
constexpr int32_t default_range_begin = 0xC000;
constexpr int32_t default_range_end = 0xE000;
constexpr int allocation_tries = 10;
// The learnt media source may be silent this long before another address
// takes over: the port's media time-out, held between the floor that time-out
// has when a call starts and an hour.
constexpr uint32_t quiet_floor_s = 10;
constexpr uint32_t quiet_ceiling_s = 3600;
// Datagrams from a competing source: one log line per this many.
constexpr int32_t foreign_log_every = 100;

// The RTP ports of one range in shuffled order. The masked begin and end are the key by which
// next_media_port finds the pool again, so call ports with the same range share one list and one
// position in it.
struct port_pool {
    int32_t begin = 0;
    int32_t end = 0;
    std::vector<int32_t> ports;
    size_t next = 0;  // the list is used cyclically from here
};

std::list<port_pool>& port_pools() {
    static std::list<port_pool>& pools = *new std::list<port_pool>;
    return pools;
}

// port_at does not check its index, so an index that comes from outside has to pass this test
// first.
bool index_in_table(int32_t i) { return i >= 0 && i < call_port_count; }

call_port& port_at(int32_t i) { return call_ports[static_cast<size_t>(i)]; }

// The address a pair of the family binds now: the concrete bind address
// the control half announces too, else the family's any address.
str bind_address(bool ipv6) {
    const str concrete = media_bind_address(ipv6, srv_read_registry);
    if (!concrete.empty()) return concrete;
    return ipv6 ? ipv6_any_bytes : ipv4_any_bytes;
}

// The RTP socket keeps each datagram's kernel stamp: the quality measure
// and the capture time every one of them.
bool bind_pair(udp_socket& rtp, udp_socket& rtcp, const str& adr, int32_t p) {
    // RTCP takes the port above RTP. When the second open fails the first socket may stay open, so
    // a caller that gives up has to close the pair itself.
    if (!rtp.open(p, adr, false) || !rtcp.open(p + 1, adr, false)) return false;
    rtp.keep_receive_stamps();
    return true;
}

// Without force this only fills an empty destination, so the first address stays. The stored
// address and the socket's own destination change together, because follow_relay_source judges a
// datagram by the stored one.
void set_relay_dest(udp_socket& socket, ip_adr& dest, int32_t port_index, const ip_adr& adr, bool force,
                    const char* what) {
    if (!force && !dest.is_empty()) return;
    dest = adr;
    socket.set_destination(adr);
    log_message_lazy(log_category::media, 8, [&] {
        return str("Port %d: Setting %s destination to %s for passthrough", format_arg_int(port_index),
                   format_arg_str(what), format_arg_str(adr.to_string()));
    });
}

// A datagram on one socket of a relay pair: taken when it comes from the
// destination (the source learnt), or when nothing was taken on that socket
// yet or the learnt source has been silent for `quiet_ns`; then the
// destination follows it.  False: the datagram is dropped.
bool follow_relay_source(udp_socket& socket, ip_adr& dest, uint64_t& last_time, int32_t port_index,
                         const ip_adr& source, uint64_t now, uint64_t quiet_ns, const char* what) {
    if (!(source == dest)) {
        // A last_time of 0 means that nothing was taken yet, so the first source gets in at once.
        // With a quiet time of 10 s and the last datagram taken at 100 s, another address is
        // dropped at 108 s and takes over at 111 s.
        if (last_time != 0 && static_cast<uint64_t>(ns_diff(now, last_time)) <= quiet_ns) return false;
        log_message_lazy(log_category::media, 5, [&] {
            return str("Changing destination for %s passthrough", format_arg_str(what));
        });
        set_relay_dest(socket, dest, port_index, source, true, what);
    }
    // Dropped datagrams return before this line, so a competing source cannot prolong or shorten
    // the silence measured for the learnt one.
    last_time = now;
    return true;
}

}  // namespace

// An argument of 0 means the configured setting, and a setting of 0 means the default. The two
// bounds fall back separately, so a begin of 60000 with no end meets the default end 57344; that
// range is empty, and both bounds become the defaults.
int32_t next_media_port(int32_t begin, int32_t end) {
    if (begin == 0) begin = srv_read_registry(setting_port_begin).to_int();
    if (end == 0) end = srv_read_registry(setting_port_end).to_int();
    if (begin == 0) begin = default_range_begin;
    if (end == 0) end = default_range_end;
    if (begin >= end) {
        begin = default_range_begin;
        end = default_range_end;
    }
    // Clearing the lowest bit makes RTP ports even, and the mask also cuts the values to 16 bits.
    // A range of 10001 to 10005 becomes 10000 to 10004 and yields the pairs 10000/10001 and
    // 10002/10003.
    begin &= 0xFFFE;
    end &= 0xFFFE;
    port_pool* pool = nullptr;
    for (port_pool& p : port_pools())
        if (p.begin == begin && p.end == end) pool = &p;
    if (!pool) {
        port_pool fresh;
        fresh.begin = begin;
        fresh.end = end;
        // Sorting by a random key shuffles the ports. The port is part of the set's element, so
        // two ports that draw the same key are both kept.
        std::set<std::pair<int32_t, int32_t>> order;
        for (int32_t p = begin; p < end; p += 2) order.emplace(random_int(), p);
        for (const auto& [key, p] : order) fresh.ports.push_back(p);
        port_pools().push_back(std::move(fresh));
        pool = &port_pools().back();
    }
    // After masking a range can hold no port (begin == end): hand out its
    // begin, which fails to bind or serves as well as any.
    if (pool->ports.empty()) return begin;
    // The list does not track which ports are in use. A port comes round again after the others of
    // its pool; if it is still bound then, the bind fails and allocate_ports asks for the next
    // one.
    int32_t p = pool->ports[pool->next];
    pool->next = (pool->next + 1) % pool->ports.size();
    return p;
}

// The next request builds and shuffles its pool anew. Pools of ranges that are no longer
// configured stay in the list until this call.
void reset_port_pools() { port_pools().clear(); }

bool media_address_usable(const ip_adr& adr) {
    if (adr.address.empty() || adr.port == 0) return false;
    for (int i = 0; i < adr.address.length(); ++i)
        if (adr.address.at(i) != 0) return true;
    return false;
}

// Does nothing once rtp_port is set, so it may be called repeatedly. One port number serves both
// address families, and the caller must hold srv_run_mutex.
void call_port::allocate_ports(media_families wanted) {
    srv_run_mutex.must_own("allocate_ports", 1);
    if (rtp_port != 0) return;
    const bool asked4 = wanted != media_families::ipv6;
    const bool asked6 = wanted != media_families::ipv4;
    bool with4 = net_ipv4_enabled && asked4;
    bool with6 = net_ipv6_enabled && asked6;
    // When no requested family is enabled, the request gives way to what the server has: a call
    // asking for IPv6 on a server with only IPv4 enabled gets IPv4 ports.
    if (!with4 && !with6) {
        with4 = net_ipv4_enabled;
        with6 = net_ipv6_enabled;
    }
    const str bind4 = bind_address(false);
    const str bind6 = bind_address(true);
    for (int attempt = 0; attempt < allocation_tries; ++attempt) {
        int32_t p = next_media_port(static_cast<int32_t>(port_range_begin), static_cast<int32_t>(port_range_end));
        // Both families have to bind the same p, since rtp_port holds a single number. If either
        // fails, p is given up for both and the next try takes another port.
        if (with4 && !bind_pair(rtp_socket, rtcp_socket, bind4, p)) continue;
        if (with6 && !bind_pair(rtp_socket6, rtcp_socket6, bind6, p)) continue;
        if (with4) {
            rtp_socket.set_tos(tos);
            rtcp_socket.set_tos(tos);
        }
        if (with6) {
            rtp_socket6.set_tos(tos);
            rtcp_socket6.set_tos(tos);
        }
        if (log_wanted(log_category::media, 7))
            log_line(log_category::media, 7,
                     str("Port %d: Allocated ports %d and %d", format_arg_int(index), format_arg_int(p),
                         format_arg_int(p + 1)));
        // Set only after the binds have succeeded. A failed call leaves it 0, so a later call can
        // try again.
        rtp_port = static_cast<uint32_t>(p);
        watch_port_sockets(*this);
        return;
    }
    // The last try may have left some of the four sockets open, for example IPv4 bound and IPv6
    // refused.
    rtp_socket.close();
    rtcp_socket.close();
    rtp_socket6.close();
    rtcp_socket6.close();
    if (log_wanted(log_category::media, 1))
        log_line(log_category::media, 1, str("Port %d: Could not allocate sockets!", format_arg_int(index)));
}

// If an earlier call already allocated ports for one family, allocate_ports returns at once and
// the loop opens the missing family on the same port number.
void call_port::open_browser_media() {
    allocate_ports(media_families::both);
    for (bool ipv6 : {false, true})
        if (open_media_family(ipv6)) (ipv6 ? rtp_socket6 : rtp_socket).keep_local_addresses();
}

// Opens the pair of one family on the port number already allocated; a pair that is open counts as
// success. It refuses before allocate_ports has succeeded, on a multicast port and for a disabled
// family.
bool call_port::open_media_family(bool ipv6) {
    udp_socket& rtp = ipv6 ? rtp_socket6 : rtp_socket;
    udp_socket& rtcp = ipv6 ? rtcp_socket6 : rtcp_socket;
    if (rtp.is_open()) return true;
    if (rtp_port == 0 || multicast || !(ipv6 ? net_ipv6_enabled : net_ipv4_enabled)) return false;
    const int32_t p = static_cast<int32_t>(rtp_port);
    if (!bind_pair(rtp, rtcp, bind_address(ipv6), p)) {
        // Closing both keeps the RTP socket's state a valid sign for the whole pair, which the
        // test at the top relies on.
        rtp.close();
        rtcp.close();
        if (log_wanted(log_category::media, 1))
            log_line(log_category::media, 1,
                     str("Port %d: Could not open %s ports %d and %d", format_arg_int(index),
                         format_arg_cstr(ipv6 ? "IPv6" : "IPv4"), format_arg_int(p), format_arg_int(p + 1)));
        return false;
    }
    rtp.set_tos(tos);
    rtcp.set_tos(tos);
    watch_port_sockets(*this);
    return true;
}

// A new source: what this port relays of it in pass-through continues the
// sequence and timestamp this port sent last, as on the first packet.
void call_port::add_sender(int32_t source, sender_kind kind) {
    // A negative source marks a free slot, and with none free the request is dropped silently.
    // Resetting read and write empties the ring, so frames of the previous source are not played.
    // Duplicates are not detected here; the callers look in their peers or listeners set first.
    for (sender_slot& slot : senders) {
        if (slot.source >= 0) continue;
        slot.read = 0;
        slot.write = 0;
        slot.source = source;
        slot.kind = kind;
        pt_started = false;
        return;
    }
}

// The link is kept on both sides: the target gets a sender slot naming this port, and peers
// remembers the target. Both must change together, or the target keeps a slot that nobody
// releases.
void call_port::add_rtp_dest(int32_t to) {
    if (!index_in_table(to) || peers.count(to)) return;
    port_at(to).add_sender(index, sender_kind::peer);
    peers.insert(to);
}

void call_port::remove_rtp_dest(int32_t to) {
    if (!index_in_table(to) || !peers.count(to)) return;
    port_at(to).remove_sender(index, sender_kind::peer);
    peers.erase(to);
}

void call_port::set_rtp_dest(const std::set<int32_t>& to) {
    srv_run_mutex.must_own("set_rtp_dest", 1);
    // The whole set is checked before anything changes, so a set such as {3, -1} leaves the
    // present destinations untouched.
    for (int32_t i : to) {
        if (index_in_table(i)) continue;
        if (log_wanted(log_category::general, 1))
            log_line(log_category::general, 1, str("Attempt to send to port %d failed", format_arg_int(i)));
        return;
    }
    // Only the difference is applied. Going from {2, 3} to {3, 4} removes the slot at port 2 and
    // adds one at port 4, while port 3 keeps its slot and the audio queued in it.
    for (int32_t i : peers)
        if (!to.count(i)) port_at(i).remove_sender(index, sender_kind::peer);
    for (int32_t i : to)
        if (!peers.count(i)) port_at(i).add_sender(index, sender_kind::peer);
    peers = to;
}

// The listener kind keeps this slot apart from a peer slot of the same source, so one port can be
// both peer and listener. The pass-through mode is determined again because listeners need linear
// samples.
void call_port::add_listener(int32_t listener) {
    if (!index_in_table(listener) || listeners.count(listener)) return;
    port_at(listener).add_sender(index, sender_kind::listener);
    listeners.insert(listener);
    determine_pt_mode();
}

void call_port::remove_listener(int32_t listener) {
    if (!listeners.count(listener)) return;
    // The range check guards the table access alone; the entry leaves the set either way.
    if (index_in_table(listener)) port_at(listener).remove_sender(index, sender_kind::listener);
    listeners.erase(listener);
    determine_pt_mode();
}

// Chooses where media is sent and returns whether a destination is known. A symmetric port prefers
// the learnt address and uses the one from SDP until something was learnt; a browser port without
// a learnt address gets false.
bool call_port::update_rtp_dest() {
    const ip_adr* candidate = nullptr;
    // A browser's media goes where its connectivity checks come from (ICE
    // is symmetric); the address of its SDP is only its default candidate,
    // which the checks may never use.
    if ((symmetric_rtp || is_webrtc) && media_address_usable(rtp_learned_adr))
        candidate = &rtp_learned_adr;
    else if (!is_webrtc && media_address_usable(sdp_media_adr))
        candidate = &sdp_media_adr;
    if (!candidate) return false;
    // An unchanged destination must end here, since the code below resets the encoder and marker
    // state.
    if (*candidate == rtp_dest) return true;
    ip_adr dest = *candidate;
    // A multicast port gives up its own pairs, and open_media_family will not reopen them while
    // multicast is set.
    if (multicast) {
        use_ipv4 = false;
        use_ipv6 = false;
        rtp_socket.close();
        rtcp_socket.close();
        rtp_socket6.close();
        rtcp_socket6.close();
    } else if (is_webrtc) {
        // Both pairs stay open and read: the browser may check the other
        // family too (another path, an ICE restart).  Only the chosen one
        // sends.
        const bool v6 = dest.address.length() == 16;
        open_media_family(v6);
        set_local_media_adr(dest);
        (v6 ? rtp_socket6 : rtp_socket).set_destination(dest);
        (v6 ? rtp_socket : rtp_socket6).set_destination(ip_adr());
    } else if (dest.address.length() == 16) {
        // The family is opened before its local address is asked for, because the answer comes
        // from that family's sockets. The other pair is closed; if the destination later returns
        // to that family, open_media_family binds it again on the same rtp_port.
        open_media_family(true);
        set_local_media_adr(dest);
        use_ipv4 = false;
        use_ipv6 = true;
        rtp_socket6.set_destination(dest);
        rtp_socket.close();
        rtcp_socket.close();
    } else {
        open_media_family(false);
        set_local_media_adr(dest);
        use_ipv4 = true;
        use_ipv6 = false;
        rtp_socket.set_destination(dest);
        rtp_socket6.close();
        rtcp_socket6.close();
    }
    rtp_dest = dest;
    if (log_wanted(log_category::media, 6)) {
        if (codec < 0)
            log_line(log_category::media, 6,
                     str("Port %d: Sending RTP to %s, codec not set yet", format_arg_int(index),
                         format_arg_str(dest.to_string())));
        else
            log_line(log_category::media, 6,
                     str("Port %d: Sending RTP to %s, codec %s", format_arg_int(index),
                         format_arg_str(dest.to_string()), format_arg_str(codec_rtpmap_name(codec))));
    }
    // These are the values reset_media_path also sets, so sending to the new address begins as a
    // new stream does.
    encoder_ready = false;
    marker_sent = false;
    return true;
}

// The address is remembered even when the port is not symmetric. It then leaves the destination
// alone but still counts in media_source_open.
void call_port::learn_rtp_source(const ip_adr& source) {
    if (source == rtp_learned_adr) return;
    rtp_learned_adr = source;
    update_rtp_dest();
}

// A time-out of 0 gives 10 s, 30 gives 30 s and 7200 gives 3600 s. Clamping comes before the cast,
// so a huge unsigned value cannot turn negative.
uint64_t media_source_quiet_ns(uint32_t rtp_timeout_s) {
    return s_to_ns(static_cast<int32_t>(std::clamp<uint32_t>(rtp_timeout_s, quiet_floor_s, quiet_ceiling_s)));
}

// Decides without changing anything; note_media_source records the outcome. The learnt source and
// the address from SDP always pass, so the announced peer can take the stream back without
// waiting. Any other source passes while nothing is learnt or after the learnt one has been silent
// long enough.
bool call_port::media_source_open(const ip_adr& source, uint64_t now) const {
    if (source == rtp_learned_adr) return true;
    if (media_address_usable(sdp_media_adr) && source == sdp_media_adr) return true;
    if (!media_address_usable(rtp_learned_adr) || rtp_learned_time == 0) return true;
    // A datagram stamped before the source's latest one (read in an
    // earlier batch, handled later) finds the source anything but quiet.
    int64_t quiet = ns_diff(now, rtp_learned_time);
    // The sign is tested before the cast, as a negative difference would become a huge unsigned
    // number and look like a long silence.
    return quiet > 0 && static_cast<uint64_t>(quiet) > media_source_quiet_ns(rtp_timeout);
}

// The log line comes first because learn_rtp_source overwrites the old address. The time is
// refreshed even for an unchanged source, which is what keeps competitors out.
void call_port::note_media_source(const ip_adr& source, uint64_t now) {
    if (!(source == rtp_learned_adr) && !rtp_learned_adr.is_empty() && log_wanted(log_category::media, 5))
        log_line(log_category::media, 5,
                 str("Port %d: Media source moves from %s to %s", format_arg_int(index),
                     format_arg_str(rtp_learned_adr.to_string()), format_arg_str(source.to_string())));
    learn_rtp_source(source);
    rtp_learned_time = now;
}

// With the address empty and the time 0, media_source_open admits whichever source sends next. The
// current rtp_dest stays in use until then.
void call_port::forget_media_source() {
    rtp_learned_adr.clear();
    rtp_learned_time = 0;
    rtcp_remote.clear();
}

// One counter serves all competing sources, so the logged address is that of the datagram which
// happened to pass the limit. The hexadecimal number is the SSRC, bytes 8 to 11 of the RTP header,
// or 0 for a datagram shorter than 12 bytes.
void call_port::drop_foreign_media(const str& datagram, const ip_adr& source) {
    if (++foreign_packets <= foreign_log_every) return;
    foreign_packets = 0;
    if (log_wanted(log_category::media, 5))
        log_line(log_category::media, 5,
                 str("Port %d: Ignoring media from %s (0x%x)", format_arg_int(index), format_arg_str(source.to_string()),
                     format_arg_uint(datagram.length() >= 12 ? rtp_u32(datagram, 8) : 0)));
}

// An address of 16 bytes is IPv6. The local side is looked up per destination because a socket
// bound to the any address has no single address of its own.
void call_port::set_local_media_adr(const ip_adr& destination) {
    bool v6 = destination.address.length() == 16;
    local_rtp_adr = (v6 ? rtp_socket6 : rtp_socket).local_address_towards(destination.address);
    local_rtcp_adr = (v6 ? rtcp_socket6 : rtcp_socket).local_address_towards(destination.address);
}

// Forgets the old stream but leaves the sockets bound and rtp_port set, so port numbers already
// announced remain valid.
void call_port::reset_media_path() {
    srtp_rx_key.clear();
    srtp_tx_key.clear();
    rtp_learned_adr.clear();
    rtp_learned_time = 0;
    for (udp_socket* s : {&rtp_socket, &rtp_socket6}) {
        s->set_destination(ip_adr());
        s->set_source(str());
    }
    rx_packets = 0;
    dtls_started = false;
    pt_started = false;
    encoder_ready = false;
    marker_sent = false;
    ssrc = random_bytes(4);
    // The start lies between 16384 and 49151, so the 16-bit sequence number wraps no sooner than
    // 16384 packets into the stream.
    tx_seq = (random_int() & 0x7FFF) + 0x4000;
    // Multiplied as unsigned because a signed product could overflow, which is undefined. The
    // unsigned one wraps modulo 2^32, as RTP timestamps do.
    tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(random_int()) * 80u);
    tx_packets = 0;
    tx_octets = 0;
}

void call_port::set_srtp_required(bool required) {
    srtp_required = required;
    if (required) sdp_profile = str("RTP/SAVP");
}

// Rebuilds both lists from the settings. Clearing destroys the old sockets, so the new ones have
// to be registered for watching afterwards.
void setup_multicast_ports() {
    srv_run_mutex.must_own("setup_multicast_ports", 1);
    multicast_sockets4.clear();
    multicast_sockets6.clear();
    str addresses = srv_read_registry(setting_mcast_addresses);
    if (addresses.empty()) {
        // With no addresses configured, each enabled family gets one socket on its any address;
        // port 0 lets the system pick the port.
        if (net_ipv4_enabled) multicast_sockets4.emplace_back().open(0, str('\0', 4));
        if (net_ipv6_enabled) multicast_sockets6.emplace_back().open(0, str('\0', 16));
    } else {
        for (const str& word : split_words(addresses, ' ')) {
            str adr = parse_ip_address(word);
            (adr.length() == 16 ? multicast_sockets6 : multicast_sockets4).emplace_back().open(0, adr);
        }
    }
    watch_multicast_sockets();
    str ttl_text = srv_read_registry(setting_mcast_ttl);
    int32_t ttl = ttl_text.to_int();
    // Without a positive setting the sockets keep the system's multicast TTL.
    if (ttl_text.empty() || ttl <= 0) return;
    for (udp_socket& s : multicast_sockets4) s.set_multicast_ttl(ttl);
    for (udp_socket& s : multicast_sockets6) s.set_multicast_ttl(ttl);
}

void relay_set_rtp_dest(relay_socket_pair& pair, int32_t port_index, const ip_adr& adr, bool force) {
    set_relay_dest(pair.rtp, pair.rtp_dest, port_index, adr, force, "RTP");
}

void relay_set_rtcp_dest(relay_socket_pair& pair, int32_t port_index, const ip_adr& adr, bool force) {
    set_relay_dest(pair.rtcp, pair.rtcp_dest, port_index, adr, force, "RTCP");
}

bool relay_follow_rtp_source(relay_socket_pair& pair, int32_t port_index, const ip_adr& source, uint64_t now,
                             uint64_t quiet_ns) {
    return follow_relay_source(pair.rtp, pair.rtp_dest, pair.last_packet_time, port_index, source, now, quiet_ns,
                               "RTP");
}

// Only the address is compared with the RTP destination, as RTCP normally comes from another port
// of the same host. RTCP keeps its own destination and time, so silence on one socket does not
// release the other.
bool relay_follow_rtcp_source(relay_socket_pair& pair, int32_t port_index, const ip_adr& source, uint64_t now,
                              uint64_t quiet_ns) {
    // Once RTP has been taken, RTCP comes from the same host.
    if (pair.last_packet_time != 0 && source.address != pair.rtp_dest.address) return false;
    return follow_relay_source(pair.rtcp, pair.rtcp_dest, pair.last_rtcp_time, port_index, source, now, quiet_ns,
                               "RTCP");
}
