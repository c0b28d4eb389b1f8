// RTP sending of a call port and the one send clock of all ports
// (rtp_sending.h, call_port.h).
//
// A packet is built once per interval: the 12-byte header (version 2, no
// padding, extension or CSRC), the payload, and with SRTP the encrypted
// payload and the tag.  tx_seq is never reduced: its low 16 bits go into
// the header and the bits above count the wraps, which makes it the SRTP
// packet index.  Send failures are not reported; the counters advance as if
// the packet had gone out and a lost datagram is the network's.
#include "media/rtp_sending.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "channel/profiling.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port_table.h"
#include "media/media_ports.h"
#include "media/srtp/srtp_packets.h"

namespace {

timeout& rtp_clock_timer() {
    // Built on first use and never deleted, so a timer callback late in process exit still finds a
    // live object.
    static timeout& t = *new timeout;
    return t;
}
// Time of the next tick on the clock_ns() scale. Zero means that no schedule is running, and the
// next batch then starts one from the current time.
uint64_t clock_due = 0;

constexpr int32_t comfort_noise_type = 13;
// Limit on consecutive packets held back because no audio was there. With 20 ms packets, 50 of
// them are skipped and the 51st is sent, so a silent source still produces about one packet a
// second.
constexpr int32_t most_suppressed = 50;

// High byte first, as RTP wants it: 400 (0x0190) is appended as 0x01, 0x90.
void append_u16(str& s, uint32_t v) {
    s += static_cast<char>(v >> 8 & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

// The fields of the 12-byte header that differ from packet to packet; the
// SSRC is the port's.
struct rtp_header_fields {
    int marker;
    int32_t payload_type;
    // The full tx_seq of the port; seal cuts it to 16 bits for the header.
    int32_t seq;
    uint32_t timestamp;
};

// Room for the SRTP tag behind the payload, so that protecting the packet
// does not move it.
constexpr int srtp_tag_room = 16;

void arm_clock_at(uint64_t due) {
    rtp_clock_timer().callback_at(rtp_thread_queue, due, callback_argument(next_rtp_batch));
}

// The telephone-event codec that goes with the port's codec, and one step
// of its clock per packet interval.
int32_t event_codec_of(const call_port& p) { return p.codec == codec_opus ? codec_te48000 : codec_te8000; }
// In timestamp units: a 20 ms packet advances by 160 at 8 kHz and by 960 with Opus, whose RTP
// clock runs at 48 kHz.
int32_t event_step_of(const call_port& p) { return p.ptime * (p.codec == codec_opus ? 48 : 8); }

}  // namespace

// One tick of the send clock, run by the timer, and directly by start_sending when the timer is
// idle. Each sending port gains 10 ms per tick and sends once it has gathered its ptime, so a 20
// ms port sends on every second tick. The caller must hold srv_run_mutex.
void next_rtp_batch() {
    static const int32_t counter = register_profile_counter("call_port::next_rtp_batch");
    profile_scope scope(counter);
    srv_run_mutex.must_own("next_rtp_batch", 1);
    bool any = false;
    // A snapshot of the map's order: a port's sending may release ports.
    static std::vector<int32_t>& order = *new std::vector<int32_t>;
    order.clear();
    for (const auto& [call_id, i] : call_port_map)
        if (i >= 0 && i < call_port_count) order.push_back(i);
    for (int32_t i : order) {
        call_port& p = call_ports[static_cast<size_t>(i)];
        // Checked here and not while the snapshot is taken, because the sending of an earlier port
        // in the list can have released this one. Ports with a nonzero pt_mode are not driven by
        // this clock.
        if (p.index != i || !p.sending || p.pt_mode != 0) continue;
        any = true;
        p.send_ms += 10;
        if (p.send_ms >= p.ptime) {
            p.send_ms = 0;
            p.send_rtp();
        }
    }
    // With no port left to serve, the timer is not armed again and the clock stops until
    // start_sending or restart_rtp_clock wakes it.
    if (!any) {
        clock_due = 0;
        return;
    }
    uint64_t now = clock_ns();
    // First tick after an idle spell: there is no earlier due time to keep pace with, so the
    // schedule starts from now.
    if (clock_due == 0) {
        clock_due = now + rtp_tick_ns;
        arm_clock_at(clock_due);
        return;
    }
    // Counted from the previous due time and not from now, so that late callbacks do not add up to
    // drift: a tick due at 100 ms that runs at 103 ms is still followed by one at 110 ms.
    clock_due += rtp_tick_ns;
    int64_t behind = ns_diff(clock_due, now);
    if (behind >= 0) {
        arm_clock_at(clock_due);
        return;
    }
    // Behind: the next tick runs at once; more than 40 ms behind, the missed
    // ticks are dropped.
    if (behind < -4 * static_cast<int64_t>(rtp_tick_ns)) clock_due = now + rtp_tick_ns;
    // The timer fires at once while clock_due keeps the schedule. A tick due at 100 ms that runs
    // at 125 ms sets 110 and fires again, sets 120 and fires again, then sets 130 and waits, so
    // the missed packets are caught up.
    arm_clock_at(now);
}

// Arms the clock without running a tick, unlike start_sending; the first batch comes one tick from
// now. Does nothing while the timer is armed.
void restart_rtp_clock() {
    static const int32_t counter = register_profile_counter("call_port::restart_rtp_clock");
    profile_scope scope(counter);
    if (rtp_clock_timer().is_armed()) return;
    clock_due = clock_ns() + rtp_tick_ns;
    arm_clock_at(clock_due);
}

uint64_t rtp_clock_due() { return clock_due; }

void stop_rtp_clock() {
    rtp_clock_timer().clear();
    // Forgetting the due time makes the next batch begin a fresh schedule instead of catching up
    // on the time the clock stood still.
    clock_due = 0;
}

// May be called repeatedly: the setup runs only when the port was not sending yet, and later calls
// merely make sure that the clock runs. A call whose state has reached 300 is not started. The
// caller must hold srv_run_mutex.
void start_sending(call_port& p) {
    static const int32_t counter = register_profile_counter("start_sending");
    profile_scope scope(counter);
    srv_run_mutex.must_own("start_sending", 1);
    if (p.call_state >= 300) return;
    if (!p.sending) {
        p.sending = true;
        // send_rtcp_bye tests and clears this flag, so a BYE goes out only for a port that began
        // sending, and once per start.
        p.rtcp_started = true;
        // Chosen once and then kept, so the port has the same CNAME in its later reports even if
        // sending stops and starts again.
        if (p.rtcp_cname.empty()) {
            const sip_uri& uri = p.local_party.uri();
            str user = uri.get_user();
            str host = uri.host_lowercase();
            if (!user.empty() && !host.empty())
                p.rtcp_cname = str("%s@%s", format_arg_str(user), format_arg_str(host));
            else if (!host.empty())
                p.rtcp_cname = host;
            else
                p.rtcp_cname = str("PBX");
        }
        p.send_ms = 0;
        if (!p.srtp_tx_key.empty()) p.init_srtp_tx();
        // The first report follows after 100 ms; send_rtcp_update then arms the timer again itself
        // for the regular interval.
        p.rtcp_timer.callback(rtp_thread_queue, static_cast<int64_t>(ms_to_ns(100)),
                              callback_argument(call_port::send_rtcp_update, p.index));
        // Audio queued before the start is cut to one packet's worth, 2 chunks at 20 ms, so old
        // backlog does not become lasting delay. The remainder is taken twice because % keeps the
        // sign in C++: write 1 minus keep 2 gives -1, which becomes the last ring position.
        int32_t keep = p.ptime / 10;
        for (sender_slot& slot : p.senders)
            if (slot.backlog() > keep) slot.read = ((slot.write - keep) % sender_ring_size + sender_ring_size) % sender_ring_size;
    }
    if (!rtp_clock_timer().is_armed()) next_rtp_batch();
}

// A port with a local ICE password sends no audio until both SRTP keys exist and a first packet
// has been received. Ports without one are not held back.
bool call_port::media_blocked() const {
    return !ice_pwd_local.empty() && (srtp_rx_key.empty() || srtp_tx_key.empty() || rx_packets == 0);
}

// Gives 0 to 2: a family counts only when it is enabled and its socket has a destination port. The
// capture uses this to record one packet per socket that really sent.
int call_port::sending_sockets() const {
    return static_cast<int>(use_ipv4 && rtp_socket.destination().port != 0) +
           static_cast<int>(use_ipv6 && rtp_socket6.destination().port != 0);
}

// Sends what is due for one packet interval, by precedence: T.38 fax replaces RTP altogether, a
// far end on hold gets keep-alives only, an open telephone event displaces audio, and otherwise
// audio is sent.
void call_port::send_rtp() {
    static const int32_t counter = register_profile_counter("call_port::send_rtp");
    profile_scope scope(counter);
    if (t38.is_active()) {
        send_t38();
        return;
    }
    if (rtp_dest.is_empty()) return;
    if (remote_hold) {
        // Added as unsigned because the timestamp is meant to wrap, and signed overflow would be
        // undefined.
        tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(tx_timestamp) + 80u);
        keep_alive_count += 1;
        // With a threshold of 50 and 20 ms packets, one comfort noise packet goes out per second;
        // a threshold of 0 or less turns this off. Ports with relay sockets count along but send
        // none.
        if (keep_alive_threshold > 0 && keep_alive_count >= keep_alive_threshold) {
            keep_alive_count = 0;
            if (relay_sockets.empty()) send_comfort_noise();
        }
        if ((!recordings.empty() || !listeners.empty()) && !trunk.empty())
            for (int32_t k = 0; k < ptime / 10; ++k) record_received_chunk(get_recording());
        return;
    }
    // An open event must be carried on until send_rtp_event closes it, so it is looked for before
    // any new audio is fetched.
    for (const sender_slot& slot : senders)
        if (slot.source >= 0 && !slot.event_done) {
            send_rtp_event();
            return;
        }
    send_rtp_inband();
}

void call_port::send_t38() {
    if (t38_dest.is_empty()) return;
    str packet = t38.next_t38_packet();
    if (packet.empty()) {
        // An empty packet normally means that nothing is due in this interval; only a failed fax
        // session ends the call.
        if (t38.has_failed()) hangup(str("bye"));
        return;
    }
    if (capturing()) {
        ip_adr from = local_t38_adr;
        // The capture needs a source address, so without a configured one the socket of the
        // destination's family is asked which local address it would use.
        if (from.is_empty()) from = (t38_dest.address.length() == 16 ? t38_socket6 : t38_socket).local_address_towards(t38_dest.address);
        pcap_add_rtp(packet, from, t38_dest, clock_ns());
    }
    for (udp_socket* s : {&t38_socket, &t38_socket6})
        if (s->is_open()) {
            s->set_destination(t38_dest);
            s->send(packet);
        }
}

void call_port::send_rtp_inband() {
    static const int32_t counter = register_profile_counter("call_port::send_rtp_inband");
    profile_scope scope(counter);
    if (codec < 0) return;
    // Starts the coder afresh for a new stretch of audio. The flag stays false here because
    // send_rtp_inband_payload still derives the marker bit from it.
    if (!encoder_ready) encoder.reset_coder(codec);
    uint32_t missing_before = missing_frames;
    int32_t chunks = ptime / 10;
    str payload;
    for (int32_t k = 0; k < chunks; ++k) {
        for (sender_slot& slot : senders) {
            if (slot.source < 0 || slot.backlog() == 0) continue;
            // Looked at before each 10 ms chunk, since an event can reach the head of a queue in
            // the middle of a packet. The audio gathered so far is then discarded and the event
            // packet takes its place.
            if (!is_telephone_event(slot.frame_codecs[static_cast<size_t>(slot.read)])) continue;
            // Opens the event: send_rtp goes straight to send_rtp_event from now on, until the end
            // has been sent.
            slot.event_done = false;
            send_rtp_event();
            return;
        }
        payload += get_10ms(codec);
    }
    // The packet is held back only if every chunk in it was missing: at 20 ms, two missing chunks
    // suppress it, one does not. The return comes before the sequence number and timestamp
    // advance, so the receiver sees no gap in the numbering.
    if (missing_frames - missing_before == static_cast<uint32_t>(chunks) && suppressed_packets < most_suppressed) {
        suppressed_packets += 1;
        return;
    }
    int32_t payload_type = payload_maps.payload_type_of(codec);
    if (payload_type < 0) return;
    tx_payload_size = static_cast<uint32_t>(payload.length());
    send_rtp_inband_payload(payload, payload_type);
    suppressed_packets = 0;
}

namespace {

// Sends one built packet `copies` times (1, or 3 for the end of a
// telephone event) through the port's sockets, a socket's copies in one
// call, and multicast, and captures the clear copy.
void send_built(call_port& p, const str& packet, const str& clear, uint64_t capture_time, int copies) {
    auto send_copies = [&](udp_socket& s) {
        if (copies == 1) {
            s.send(packet);
            return;
        }
        // All copies are byte for byte the same, sequence number included, so a receiver that gets
        // several can drop the repeats.
        std::vector<str> repeated(static_cast<size_t>(copies), packet);
        s.send_many(repeated.data(), copies);
    };
    if (p.use_ipv4) send_copies(p.rtp_socket);
    if (p.use_ipv6) send_copies(p.rtp_socket6);
    // A copy per socket that sent it (a browser port keeps both families
    // open, one of them without a destination).
    const int sockets = p.sending_sockets();
    for (int k = 0; k < copies; ++k) {
        if (p.capturing())
            for (int s = 0; s < sockets; ++s) p.pcap_add_rtp(clear, p.local_rtp_adr, p.rtp_dest, capture_time);
        if (p.multicast) p.send_multicast(packet);
    }
}

// Header and payload written at once into one buffer, protected when the
// port sends SRTP; `clear` keeps the unprotected packet for the capture
// (left empty without one: a copy per packet).
str seal(call_port& p, const rtp_header_fields& h, const str& payload, str& clear) {
    // Bounds the copy into the header to four bytes; a full SSRC gives the usual 12-byte header.
    const int ssrc_length = std::min(p.ssrc.length(), 4);
    const int header_length = 8 + ssrc_length;
    str packet;
    packet.reserve(header_length + payload.length() + srtp_tag_room);
    packet.writable(header_length + payload.length());
    uint8_t* b = reinterpret_cast<uint8_t*>(packet.c_str_writable());
    // A tx_seq of 65537 puts 1 into the header, while the SRTP call below gets the whole number as
    // its packet index.
    const uint32_t seq = static_cast<uint32_t>(h.seq) & 0xFFFF;
    b[0] = 0x80;
    b[1] = static_cast<uint8_t>((h.marker ? 0x80 : 0) | (h.payload_type & 0x7F));
    b[2] = static_cast<uint8_t>(seq >> 8);
    b[3] = static_cast<uint8_t>(seq);
    for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(h.timestamp >> (24 - 8 * k));
    memcpy(b + 8, p.ssrc.view().data(), static_cast<size_t>(ssrc_length));
    memcpy(b + header_length, payload.view().data(), static_cast<size_t>(payload.length()));
    // Copied before protection, which changes the packet in place.
    if (p.capturing()) clear = packet;
    if (!p.srtp_tx_key.empty()) srtp_protect_packet(p.srtp_tx, packet, 12, static_cast<uint32_t>(p.tx_seq));
    return packet;
}

}  // namespace

// Common exit for audio, in-band event tones and comfort noise. A blocked or empty payload returns
// before any state changes, so the marker is still pending for the first packet that really goes
// out.
void call_port::send_rtp_inband_payload(const str& payload, int32_t payload_type) {
    static const int32_t counter = register_profile_counter("call_port::send_rtp_inband_payload");
    profile_scope scope(counter);
    if (payload.empty() || media_blocked()) return;
    // The port sends for itself again, which also ends the silence check of send_rtcp_update until
    // pass-through is marked as started anew.
    pt_started = false;
    // The first packet after encoder_ready was cleared carries the marker. Clearing marker_sent
    // along with it lets the next telephone event have a marker of its own.
    int marker = encoder_ready ? 0 : 1;
    if (!encoder_ready) {
        encoder_ready = true;
        marker_sent = false;
    }
    uint64_t capture_time = capturing() ? clock_ns() : 0;
    str clear;
    str packet = seal(*this, {marker, payload_type, tx_seq, static_cast<uint32_t>(tx_timestamp)}, payload, clear);
    send_built(*this, packet, clear, capture_time, 1);
    tx_packets += 1;
    // Counts everything behind the 12-byte header, so with SRTP the tag is included.
    tx_octets += static_cast<uint32_t>(packet.length() - 12);
    tx_seq += 1;
    tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(tx_timestamp) +
                                        static_cast<uint32_t>(ptime * (codec == codec_opus ? 48 : 8)));
}

void call_port::send_multicast(const str& packet) {
    static const int32_t counter = register_profile_counter("call_port::send_multicast");
    profile_scope scope(counter);
    std::list<udp_socket>& sockets = rtp_dest.address.length() == 16 ? multicast_sockets6 : multicast_sockets4;
    for (udp_socket& s : sockets) {
        s.set_destination(rtp_dest);
        s.send(packet);
    }
}

// Builds one RFC 4733 packet: event code, end bit with volume 10, and duration. Its timestamp is
// the start of the event and stays the same throughout; only the duration grows. Clearing
// encoder_ready makes the audio that follows restart the coder and carry a marker.
str call_port::build_event_packet(int32_t code, int32_t duration, bool end, str& clear) {
    int32_t payload_type = payload_maps.payload_type_of(event_codec_of(*this));
    int marker = marker_sent ? 0 : 1;
    marker_sent = true;
    encoder_ready = false;
    str payload;
    payload += static_cast<char>(code & 0xFF);
    payload += static_cast<char>(end ? 0x8A : 0x0A);
    append_u16(payload, static_cast<uint32_t>(duration) & 0xFFFF);
    return seal(*this, {marker, payload_type, tx_seq, relay_event_start}, payload, clear);
}

// Fallback when no telephone-event payload type was negotiated: the event is sent as an audible
// tone in the port's codec.
void call_port::send_event_tone(int32_t code) {
    if (!encoder_ready) encoder.reset_coder(codec);
    int32_t payload_type = payload_maps.payload_type_of(codec);
    str payload;
    for (int32_t k = 0; k < ptime / 10; ++k) payload += encode_audio(encoder, codec, generate_tone(tone, code));
    if (payload_type >= 0) send_rtp_inband_payload(payload, payload_type);
}

// Works in two passes: the first closes an event that has left the head of its queue, the second
// starts or continues the one still there. One call serves one slot and then returns.
void call_port::send_rtp_event() {
    bool negotiated = payload_maps.payload_type_of(event_codec_of(*this)) >= 0;
    int32_t step = event_step_of(*this);
    // End: a slot whose event is in progress but no longer at the head of
    // its queue (the far end's end packet emptied it).
    for (const sender_slot& slot : senders) {
        if (slot.source < 0 || slot.event_done) continue;
        bool at_head = slot.backlog() > 0 && is_telephone_event(slot.frame_codecs[static_cast<size_t>(slot.read)]);
        if (at_head) continue;
        if (tx_event >= 0) {
            if (!negotiated) {
                send_event_tone(tx_event);
                tone = tone_generator();
            } else {
                // The end packet covers one more interval. An event reported with 160, 320 and 480
                // ends with 640.
                relay_event_length += step;
                str clear;
                str packet = build_event_packet(tx_event, relay_event_length, true, clear);
                send_built(*this, packet, clear, capturing() ? clock_ns() : 0, 3);
                // Three datagrams count as three packets and 3 times 12 header bytes are taken
                // off, but they share one sequence number, so tx_seq moves by one.
                tx_packets += 3;
                tx_octets += static_cast<uint32_t>(3 * packet.length() - 36);
                tx_seq += 1;
                tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(tx_timestamp) + static_cast<uint32_t>(step));
                // Without this, a next event with the same key would be taken for a continuation
                // and keep the old start and duration.
                relay_event_key.clear();
            }
        }
        // Closes every slot and empties its queue, so the next interval returns to audio and
        // nothing queued during the event is played late.
        for (sender_slot& s : senders) {
            s.event_done = true;
            s.read = s.write;
        }
        return;
    }
    for (sender_slot& slot : senders) {
        if (slot.source < 0 || slot.event_done) continue;
        // Reading the head is valid here: the first pass returned if any open slot had no event at
        // its head.
        const str& entry = slot.frames[static_cast<size_t>(slot.read)];
        // The first four bytes tell events apart and the fifth is the event code. A new key fixes
        // the start timestamp and sets the duration back to zero; the same key continues the
        // event.
        str key = entry.left(4);
        if (key != relay_event_key) {
            relay_event_key = key;
            relay_event_start = static_cast<uint32_t>(tx_timestamp);
            tx_event = entry.at(4);
            relay_event_length = 0;
        }
        if (!negotiated) {
            send_event_tone(tx_event);
            return;
        }
        relay_event_length += step;
        str clear;
        str packet = build_event_packet(tx_event, relay_event_length, false, clear);
        send_built(*this, packet, clear, capturing() ? clock_ns() : 0, 1);
        tx_packets += 1;
        tx_octets += static_cast<uint32_t>(packet.length() - 12);
        tx_seq += 1;
        tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(tx_timestamp) + static_cast<uint32_t>(step));
        return;
    }
}

void call_port::send_comfort_noise() {
    static const int32_t counter = register_profile_counter("call_port::send_comfort_noise");
    profile_scope scope(counter);
    // Cleared before sending so that the noise packet gets the marker, and again afterwards
    // because sending sets it, so that the next audio starts with a reset coder and a marker too.
    encoder_ready = false;
    send_rtp_inband_payload(str(static_cast<unsigned char>(127), 1), comfort_noise_type);
    encoder_ready = false;
}

// Forwards a finished packet as it is, header included, so tx_seq and tx_timestamp stay untouched.
// The recorded time lets send_rtcp_update notice more than 5 s of silence.
void call_port::send_rtp_passthrough(const str& packet, uint64_t receive_time) {
    static const int32_t counter = register_profile_counter("send_rtp_passthrough");
    profile_scope scope(counter);
    bool capture = capturing() && !rtp_dest.is_empty();
    if (use_ipv4) rtp_socket.send(packet);
    if (use_ipv6) rtp_socket6.send(packet);
    if (capture)
        for (int s = sending_sockets(); s > 0; --s) pcap_add_rtp(packet, local_rtp_adr, rtp_dest, receive_time);
    tx_packets += 1;
    tx_octets += static_cast<uint32_t>(packet.length() - 12);
    last_pt_time = receive_time;
}

// Sends a relayed payload under this port's own SSRC, sequence number, timestamp and SRTP keys, so
// unlike the plain pass-through it advances the port's numbering.
void call_port::send_rtp_passthrough_media_aware(const str& payload, int marker, int32_t payload_type,
                                                 uint64_t receive_time) {
    static const int32_t counter = register_profile_counter("send_rtp_passthrough");
    profile_scope scope(counter);
    if (payload.empty()) return;
    str clear;
    str packet = seal(*this, {marker, payload_type, tx_seq, static_cast<uint32_t>(tx_timestamp)}, payload, clear);
    send_built(*this, packet, clear, receive_time, 1);
    tx_packets += 1;
    tx_octets += static_cast<uint32_t>(packet.length() - 12);
    tx_seq += 1;
    tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(tx_timestamp) + static_cast<uint32_t>(ptime * 8));
    last_pt_time = receive_time;
}
