// The call port table, the Call-ID map, and the preparation and clearing
// of a port for a dialog (call_port_table.h, call_port.h).
#include "media/call_port/call_port_table.h"

#include <algorithm>
#include <climits>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "sip/local_cseq.h"
#include "sip/pending_packets.h"

// Keeps the table of call ports and the map from Call-ID to slot, and takes a port through its
// life. allocate_call_port claims a free slot and lists it, prepare_dialog gives it starting
// values for one dialog, and erase_call_port unlinks it from other ports, unlists it and clears
// it. Incoming work finds its port again by Call-ID and tags, or by a textual reference. Links
// between ports are recorded at both ends, so a release must undo the far end too. The map is used
// under srv_run_mutex.
call_port_slots& call_ports = *new call_port_slots;
// A multimap, since several ports can share one Call-ID and are then told apart by their tags.
std::multimap<str, int32_t>& call_port_map = *new std::multimap<str, int32_t>;

// Copies the set, so a loop over the snapshot is not disturbed when the set changes. Up to
// inline_count entries need no heap memory. data_ may point into the object itself, so a
// member-by-member copy would point at the source object's array.
port_snapshot::port_snapshot(const std::set<int32_t>& ports) : size_(ports.size()) {
    if (size_ <= inline_count) {
        std::copy(ports.begin(), ports.end(), inline_.begin());
        data_ = inline_.data();
    } else {
        heap_.assign(ports.begin(), ports.end());
        data_ = heap_.data();
    }
}

namespace {

// The next slot to try. It moves on with every attempt, so a slot just freed is not tried again
// until the cursor has come round the table.
int32_t allocation_cursor = 0;

// Guards the building of a group; a built group is read without it.
named_mutex port_group_lock;

// The usual guard before indexing the table; -1, the index of a free port, fails it.
bool valid_index(int32_t i) { return i >= 0 && i < call_port_count; }

int32_t setting_number(int setting) { return srv_read_registry(setting).to_int(); }

// Fills a port's missing tags from a message's: a tag is taken only where
// the port has none and it is not the port's other tag.
void fill_tags(call_port& p, const str& local_tag, const str& remote_tag) {
    // The local tag is filled first, and the remote tag is then compared with the result: if both
    // arguments are "x" and the port has no tags, only the local one is set.
    if (!local_tag.empty() && p.local_party.tag().empty() && local_tag != p.remote_party.tag())
        p.local_party.set_tag(local_tag);
    if (!remote_tag.empty() && p.remote_party.tag().empty() && remote_tag != p.local_party.tag())
        p.remote_party.set_tag(remote_tag);
}

}  // namespace

// Builds no ports: groups are constructed later, one at a time, by build_group.
void create_call_ports() { call_ports.created_ = true; }

// Constructed in place: a port owns sockets and coder states and is never
// copied or moved.  A group lives as long as its table (the process's
// table is never destroyed: the threads are never joined).
call_port* call_port_slots::build_group(size_t g) {
    port_group_lock.lock("build_group", 1);
    // Looked at again under the lock, because another thread may have built the group while this
    // one waited. Relaxed order is enough here, since the lock already orders the builders.
    call_port* group = groups_[g].load(std::memory_order_relaxed);
    if (!group) {
        group = new call_port[call_port_group_size];
        // The release store publishes the pointer only after all ports of the group are
        // constructed; a reader that loads it with acquire order sees them complete.
        groups_[g].store(group, std::memory_order_release);
    }
    port_group_lock.unlock("build_group", 1);
    return group;
}

call_port_slots::~call_port_slots() {
    for (auto& g : groups_) delete[] g.load(std::memory_order_relaxed);
}

int32_t call_port_slots::groups_built() const {
    int32_t n = 0;
    for (const auto& g : groups_)
        if (g.load(std::memory_order_acquire)) ++n;
    return n;
}

int32_t allocate_call_port(const str& call_id, const str& tag) {
    srv_run_mutex.must_own("allocate_call_port", 1);
    // One map entry stands for one port, so a map this large means that no slot is left and the
    // search can be skipped.
    if (call_port_map.size() >= static_cast<size_t>(call_port_count)) return -1;
    for (int attempt = 0; attempt < call_port_count; ++attempt) {
        int32_t slot = allocation_cursor;
        allocation_cursor = (allocation_cursor + 1) % call_port_count;
        call_port& p = call_ports[static_cast<size_t>(slot)];
        if (!p.is_free()) continue;
        // The map is keyed by Call-ID, so finding a slot number takes a full scan. A slot still
        // listed is passed over: a second entry would let the old Call-ID reach the new call's
        // port.
        auto listed = call_port_map.end();
        for (auto it = call_port_map.begin(); it != call_port_map.end(); ++it)
            if (it->second == slot) listed = it;
        if (listed != call_port_map.end()) {
            log_message(log_category::media, 0,
                        "Port %d: Slot seems to be empty, but Call-ID %s ist still listed (%d ports active)",
                        format_arg_int(slot), format_arg_str(listed->first),
                        format_arg_int(static_cast<int32_t>(call_port_map.size())));
            continue;
        }
        call_port_map.emplace(call_id, slot);
        // Setting the index marks the slot as taken. The port's own call_id is still unset;
        // prepare_dialog fills it, and erase_call_port needs it to find the map entry again.
        p.index = slot;
        add_local_cseq(call_id, tag);
        log_message(log_category::media, 6, "Port %d: Allocating port for SIP Call-ID %s", format_arg_int(slot),
                    format_arg_str(call_id));
        return slot;
    }
    return -1;
}

// Finds the dialog's port by either tag; empty tags match nothing. When no tag matches, a port
// that is alone under the Call-ID is still returned unless exact is set. With two ports and no
// match the answer is -1, since the choice would be arbitrary.
int32_t find_port(const str& call_id, const str& local_tag, const str& remote_tag, bool exact) {
    srv_run_mutex.must_own("find_port", 1);
    auto [first, last] = call_port_map.equal_range(call_id);
    int examined = 0;
    int32_t only = -1;
    for (auto it = first; it != last; ++it) {
        int32_t i = it->second;
        if (!valid_index(i)) continue;
        ++examined;
        only = i;
        call_port& p = call_ports[static_cast<size_t>(i)];
        if ((!local_tag.empty() && local_tag == p.local_party.tag()) ||
            (!remote_tag.empty() && remote_tag == p.remote_party.tag())) {
            // The tag that matched identifies the dialog, so the other one can be learned from the
            // same message, for instance a remote tag that first arrives in a response.
            fill_tags(p, local_tag, remote_tag);
            return i;
        }
    }
    if (examined == 1 && !exact) {
        fill_tags(call_ports[static_cast<size_t>(only)], local_tag, remote_tag);
        return only;
    }
    return -1;
}

void erase_call_port(int32_t index) {
    srv_run_mutex.must_own("erase_call_port", 1);
    if (!valid_index(index)) return;
    call_port& p = call_ports[static_cast<size_t>(index)];
    // Copied by value because clear() empties both fields, while the map lookup and
    // remove_local_cseq below still need them.
    str dialog_call_id = p.call_id;
    str local_tag = p.local_party.tag();

    // The loop runs over a copy, since unlinking and hanging up a listener may change p.listeners
    // and so invalidate an iterator into it.
    std::set<int32_t> monitoring = p.listeners;
    for (int32_t l : monitoring) {
        if (!valid_index(l)) continue;
        call_port& listener = call_ports[static_cast<size_t>(l)];
        if (listener.log_wanted(log_category::media, 5))
            listener.log_line(log_category::media, 5, str("Port %d: Monitored call ended", format_arg_int(l)));
        listener.remove_listener(index);
        listener.hangup(str("bye"));
    }
    // Emptied before clear(), which would otherwise go through the same listeners again.
    p.listeners.clear();

    for (int32_t i : p.peers) {
        if (!valid_index(i)) continue;
        call_port& peer = call_ports[static_cast<size_t>(i)];
        // Both directions of the link go, the sender slot and the entry in the peer's set; only
        // then is the peer's mode worked out again, without this port.
        peer.remove_sender(index, sender_kind::peer);
        peer.peers.erase(index);
        peer.determine_pt_mode();
    }
    p.peers.clear();

    auto [first, last] = call_port_map.equal_range(dialog_call_id);
    for (auto it = first; it != last; ++it) {
        // Only this port's entry is removed; others under the same Call-ID stay. The loop must
        // stop at once, because the erase invalidates the iterator it would advance.
        if (it->second == index) {
            call_port_map.erase(it);
            break;
        }
    }
    p.clear();
    remove_local_cseq(dialog_call_id, local_tag);
    report_port_erased(index);
}

int32_t call_port_map_size() {
    srv_run_mutex.must_own("call_port_map_size", 1);
    return static_cast<int32_t>(call_port_map.size());
}

int32_t first_sending_port() {
    srv_run_mutex.must_own("first_sending_port", 1);
    // Goes in map order, so the result is the sending port with the lowest Call-ID, not the one
    // that has run longest.
    for (const auto& [id, i] : call_port_map)
        if (valid_index(i) && call_ports[static_cast<size_t>(i)].sending) return i;
    return -1;
}

// Releases what the port holds and empties its dialog data. Counters and many flags keep their
// last values until prepare_dialog resets them, so a slot must not carry a new dialog without that
// call.
void call_port::clear() {
    srv_run_mutex.must_own("clear", 1);
    // A port already cleared has index -1 and returns here, so a second call does nothing.
    if (!(index >= 0 && index < call_port_count)) return;
    // Leaving the conference, cancelling transactions and closing the capture come first, while
    // index and call_id still name this port.
    set_conference(0);
    if (log_wanted(log_category::media, 8))
        log_line(log_category::media, 8,
                 str("Port %d: Clearing port with SIP Call-ID %s", format_arg_int(index), format_arg_str(call_id)));
    cancel_port_transactions(call_id, index);
    pcap_close();
    // The slot is free from here on; the links below are undone under the
    // index the port had.
    const int32_t released = index;
    index = -1;

    rtp_socket.close();
    rtcp_socket.close();
    rtp_socket6.close();
    rtcp_socket6.close();
    relay_sockets.clear();
    relay_payload_types.clear();
    // Assigning a new vector gives the memory back, which clear() would not do; record_ring below
    // is treated the same way. An idle slot then holds no buffers.
    relay_packets = std::vector<held_relay_packet>();
    rtp_port = 0;
    play_source.close();
    moh_source.stop();
    // The writers are closed before the map that owns them is emptied.
    for (auto& [name, recording] : recordings) recording.writer.close();
    recordings.clear();
    recording_meta.clear();
    // Has to come before call_id is cleared, as the report is addressed by it.
    report_dtls_output(call_id, str("dtlsclean"), str());

    call_id.clear();
    local_party.clear();
    remote_party.clear();
    hdr_p_asserted_identity.clear();
    hdr_p_preferred_identity.clear();
    hdr_remote_party_id.clear();
    hdr_privacy.clear();
    hdr_p_charging_vector.clear();
    hdr_referred_by.clear();
    custom_headers.clear();
    trunk.clear();
    auth_qop.clear();
    auth_realm.clear();
    auth_nonce.clear();
    auth_user.clear();
    auth_password.clear();
    auth_opaque.clear();
    auth_header.clear();
    route_set.clear();
    prack_sent.clear();
    outbound_proxy.clear();
    contact_text.clear();
    invite_sent.clear();
    request_sent.clear();
    invite_received.clear();
    request_received.clear();
    inbound_realm.clear();
    inbound_credentials.clear();
    allowed_addresses.clear();
    held_invites.clear();
    inbound_nonces.clear();
    queued_requests.clear();
    dtmf_mode_text.clear();
    answer_time = 0;
    start_time = 0;

    play_file.clear();
    play_list.clear();
    moh_file.clear();
    record_ring = std::vector<str>();

    for (sender_slot& slot : senders) {
        // A filled slot means that another port feeds this one and lists it in turn. The kind
        // tells which of the source's sets holds the entry, peers or listeners.
        if (valid_index(slot.source)) {
            call_port& source = call_ports[static_cast<size_t>(slot.source)];
            if (slot.kind == sender_kind::peer) source.peers.erase(released);
            if (slot.kind == sender_kind::listener) source.listeners.erase(released);
        }
        slot.reset();
    }

    ringtone.clear();
    web_addresses.clear();
    user_agent.clear();
    hdr_diversion.clear();
    hdr_identity.clear();
    hdr_in_reply_to.clear();
    hdr_geolocation.clear();
    hdr_spam_score.clear();
    extra_invite_headers.clear();
    date_time = 0;
    call_state_reason.clear();
    hdr_reason.clear();
    hangup_cause.clear();

    rx_event_rendered = 0;
    decoder.reset_all();
    dtmf_detector.reset();
    fax_modem.reset();
    t38.clear();

    // The opposite direction: ports that this one feeds drop it as a sender. After erase_call_port
    // both sets are already empty, so these loops matter when clear() is reached another way.
    for (int32_t i : peers)
        if (valid_index(i)) call_ports[static_cast<size_t>(i)].remove_sender(released, sender_kind::peer);
    peers.clear();
    for (int32_t i : listeners)
        if (valid_index(i)) call_ports[static_cast<size_t>(i)].remove_sender(released, sender_kind::listener);
    listeners.clear();

    remote_ssrc.clear();
    rtp_learned_adr = ip_adr();
    rtp_learned_time = 0;
    rtp_dest = ip_adr();
    local_rtp_adr = ip_adr();
    rtcp_remote = ip_adr();
    rtcp_dest = ip_adr();
    local_rtcp_adr = ip_adr();
    rtcp_timer.clear();
    foreign_packets = 0;
    last_rx_time = 0;
    last_media_time = 0;
    conference_id = 0;
    conference_talk = false;
    conference_muted = false;
    rtcp_started = false;
    rtcp_cname.clear();
    rtcp_last_sr.clear();
    rtcp_sr_state = {};
    local_sip_adr = ip_adr();
    contact_uri.clear();

    local_sdp.reset();
    remote_sdp.reset();
    remote_sdp_text.clear();
    proxy_mode = false;
    offered_codecs.clear();
    payload_maps.clear();
    sdp_media_adr = ip_adr();
    relay_sdp.reset();
    t38_socket.close();
    t38_socket6.close();
    t38_dest = ip_adr();
    local_t38_adr = ip_adr();

    crypto_suite.clear();
    srtp_rx_key.clear();
    srtp_tx_key.clear();
    sdp_profile.clear();
    refused_audio_profile.clear();
    refused_audio_reason.clear();
    ptime_text.clear();
    ssrc.clear();
    sending = false;
    send_ms = 0;
    relay_event_key.clear();
    encoder.reset_all();

    rtp_timer.clear();
    abs_timer.clear();
    challenge_timer.clear();
    abs_reason.clear();
    invite_timer.clear();
    preferred_codecs.clear();
}

// Gives an allocated slot the starting state of a new dialog. It leaves index alone and sets
// fields that clear() does not, so it belongs between allocate_call_port and any use of the port.
void call_port::prepare_dialog(const str& dialog_call_id) {
    call_id = dialog_call_id;
    // clear() leaves these sets and slots empty, so a remaining link is logged and then dropped on
    // this side only.
    if (!peers.empty()) {
        log_message(log_category::general, 1, "Dangling connection for call %s, cleaning up",
                    format_arg_str(dialog_call_id));
        peers.clear();
    }
    if (!listeners.empty()) {
        log_message(log_category::general, 1, "Still other ports listening into call call %s, cleaning up",
                    format_arg_str(dialog_call_id));
        listeners.clear();
    }
    for (sender_slot& slot : senders) {
        if (valid_index(slot.source))
            log_message(log_category::general, 1, "Still other ports sending into call call %s, cleaning up",
                        format_arg_str(dialog_call_id));
        slot.reset();
    }
    pcap_id = 0;
    pcap_pending.clear();

    zrtp_active = false;
    use_ipv4 = true;
    use_ipv6 = true;
    multicast = false;
    rtp_port = 0;
    session_audit_pending = false;
    trying_sent = false;
    unanswered_requests = 0;
    // The limit lies 32 above the configured ring duration: a setting of 120 gives 152.
    ring_limit = static_cast<uint32_t>(setting_number(setting_max_ring_duration) + 32);
    peer_telephone_event = false;
    peer_100rel = false;
    peer_update = false;
    rseq = 0;
    refer_sub.clear();
    is_incoming = false;
    // The nonce count of digest authentication starts at 1 for the first request answering a
    // challenge.
    auth_nc = 1;
    proxy_fixed = false;
    provisional_received = false;
    is_webrtc = false;
    dtls_started = true;
    ice_ufrag_remote.clear();
    ice_pwd_remote.clear();
    ice_ufrag_local.clear();
    ice_pwd_local.clear();
    last_final_code = 0;
    last_final_cseq = 0;
    sip_source = ip_adr();
    sip_transport = 0;
    caller_authorised = false;
    authorisation_requested = false;
    auth_cancel = false;
    auth_bye = false;
    auth_after_invite = false;
    follow_redirect = false;
    claimed = false;
    call_reported = false;
    media_expected = true;
    play_loop = false;
    play_report_end = false;
    play_option = false;
    play_failed = false;
    srtp_required = false;
    date_time = 0;
    moh_gain = 0;
    moh_gain_step = 0;
    moh_gain_target = 0;
    record_paused = false;
    record_read = 0;
    record_write = 0;
    call_state = 0;
    final_response_done = false;
    completed_elsewhere = false;
    early_media = false;
    invite_pending = false;
    hangup_started = false;

    tos = srv_read_registry(setting_tos_rtp);
    // Read afresh for each dialog, so a changed port range applies to calls prepared afterwards
    // and leaves running ones alone.
    port_range_begin = static_cast<uint32_t>(setting_number(setting_port_begin));
    port_range_end = static_cast<uint32_t>(setting_number(setting_port_end));

    detect_hangup_tone = false;
    rx_packets = 0;
    tx_packets = 0;
    rx_octets = 0;
    tx_octets = 0;
    rx_ext_seq = 0x8000;
    rx_codec = -1;
    missing_frames = 0;
    suppressed_packets = 0;
    media_seen = false;
    encoder_ready = false;
    marker_sent = false;
    srtp_auth_failures = 0;
    srtp_replays = 0;
    srtcp_auth_failures = 0;
    pt_mode = 0;
    strict_codec = false;
    codec_limit = 256;
    dtmf_mode_text.clear();
    convert_dtmf = false;
    tx_event_duration = 0;
    tx_event_code = -1;
    tx_event_timestamp = 0;
    remote_hold = false;
    keep_alive_count = 0;
    keep_alive_threshold = setting_number(setting_keep_alive_threshold);
    report_dtmf = true;
    rfc4733_payload_types.clear();
    jitter_count = 0;
    jitter_history_count = 0;
    last_event_timestamp = 0;
    tone_detector.reset();
    relay_event_ended = false;
    codec_match_port = -1;

    symmetric_rtp = srv_read_registry(setting_symmetrical_rtp).equals_nocase("true");
    preferred_codecs = enabled_codecs();

    // A prepared port is in no conference: nothing to leave.
    conference_id = 0;
    conference_talk = false;
    conference_muted = false;
    rtcp_started = false;
    rtcp_cname.clear();
    rtcp_last_sr.clear();
    sdp_state = 0;
    inband_dtmf = false;
    fax_tone_detect = false;
    codec = -1;
    tx_payload_size = 0;
    sdp_relay = 0;
    crypto_tag = 1;

    ptime = setting_number(setting_packet_size);
    // The start lies between 16384 and 49151, so at least 16384 packets go out before the 16-bit
    // sequence number wraps.
    tx_seq = (random_int() & 0x7FFF) + 0x4000;
    srtcp_index = 0;
    quality.reset();
    // A 32-bit RTP timestamp: the product wraps as the clock does.
    tx_timestamp = static_cast<int32_t>(static_cast<uint32_t>(random_int()) * 80u);
    pt_started = false;
    last_pt_time = 0;
    pt_seq_offset = 0;
    pt_ts_offset = 0;

    // These switches need exactly "true" in lower case, whereas the symmetric RTP setting above
    // accepts any case.
    xr_loss_rle = srv_read_registry(setting_rtcp_loss_rle) == "true";
    xr_dup_rle = srv_read_registry(setting_rtcp_dup_rle) == "true";
    xr_rcpt_times = srv_read_registry(setting_rtcp_rcpt_times) == "true";
    xr_rcvr_rtt = srv_read_registry(setting_rtcp_rcvr_rtt) == "true";
    xr_stat_summary = srv_read_registry(setting_rtcp_stat_summary) == "true";
    xr_voip_metrics = srv_read_registry(setting_rtcp_voip_metrics) == "true";
    rtcp_xr = true;
    use_sdes.clear();

    sending = false;
    send_ms = 0;
    relay_event_start = 0;
    tx_event = -1;
    relay_event_length = 0;
    rtp_timeout = 0;

    make_contact();
    reset_session_report();

    sdp_profile = srv_read_registry(setting_sdp_savp) == "true" ? str("RTP/SAVP") : str("RTP/AVP");

    local_sdp.reset();
    remote_sdp.reset();
    remote_sdp_text.clear();
    proxy_mode = false;

    // The default offer; the control half fills in the placeholders.
    local_sdp.session_id = str(random_int(), 1);
    local_sdp.session_version = local_sdp.session_id;
    local_sdp.origin_address = "{x-pre-adrs}";
    local_sdp.connection_address = "{x-pre-adrs}";
    // 30 bytes are the 16-byte master key and 14-byte salt that init_srtp_tx splits. Key, suite
    // and SSRC must all be set before that call, which derives from the key and SSRC and logs the
    // suite.
    srtp_tx_key = random_bytes(30);
    crypto_suite =
        srv_read_registry(setting_sdp_taglen) == "80" ? str("AES_CM_128_HMAC_SHA1_80") : str("AES_CM_128_HMAC_SHA1_32");
    ssrc = random_bytes(4);
    init_srtp_tx();
    sdp_media audio;
    audio.type = "audio";
    audio.port = "{x-pre-lport}";
    audio.protocol = sdp_profile;
    audio.direction = "a=sendrecv";
    local_sdp.media.push_back(audio);

    for (sender_slot& slot : senders) slot.reset();

    start_time = clock_ns();
    // Both directions start fresh: a coder that kept adapting from the last
    // call would be out of step with the far end's new one.
    decoder.reset_all();
    encoder.reset_all();

    int32_t idle_seconds = setting_number(setting_timeout_connected);
    // The idle timeout is never below 10: a setting of 5 becomes 10, while 30 stays 30.
    set_rtp_timeout(idle_seconds < 10 ? 10 : idle_seconds);
    domain = 0;
}

// Takes over playback, music on hold, conference and invite timer from the other port, but not its
// dialog, sockets or keys. Its own peers are dropped rather than replaced.
void call_port::copy_state(call_port& other) {
    if (log_wanted(log_category::media, 9))
        log_line(log_category::media, 9,
                 str("Port %d: Copy state from %d", format_arg_int(index), format_arg_int(other.index)));
    play_file = other.play_file;
    play_list = other.play_list;
    play_loop = other.play_loop;
    play_report_end = other.play_report_end;
    play_failed = other.play_failed;
    report_dtmf = other.report_dtmf;
    moh_gain = other.moh_gain;
    moh_gain_step = other.moh_gain_step;
    moh_gain_target = other.moh_gain_target;
    moh_file = other.moh_file;
    for (int32_t i : peers)
        if (valid_index(i)) call_ports[static_cast<size_t>(i)].remove_sender(index, sender_kind::peer);
    peers.clear();
    set_conference(other.conference_id);
    invite_timer = other.invite_timer;
    // Comes last, after the peers and the conference have changed.
    determine_pt_mode();
}

namespace {
// Blanks and tabs, an optional "-", then only digits up to the end.
bool reference_is_integer(const str& reference) {
    std::string_view v = reference.view();
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '-') ++i;
    // Nothing is left after the blanks and the sign, so "", "  " and "-" are no integers. A
    // trailing blank, as in "12 ", fails in the loop below.
    if (i == v.size()) return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}
}  // namespace

// Accepts a port index or a Call-ID. The Call-ID wins: if a call is listed under "12", its port is
// returned and not port 12. Unknown references and free slots give -1.
int32_t lookup_index(const str& reference) {
    srv_run_mutex.must_own("lookup_index", 1);
    int32_t index = -1;
    if (reference_is_integer(reference)) {
        // Without the clamp, 4294967297 would be cut to 32 bits and name port 1; clamped to
        // INT32_MAX it fails the range check below.
        int64_t value = std::clamp<int64_t>(reference.to_int64(), INT32_MIN, INT32_MAX);
        index = static_cast<int32_t>(value);
    }
    auto it = call_port_map.find(reference);
    if (it != call_port_map.end()) index = it->second;
    if (!valid_index(index) || call_ports[static_cast<size_t>(index)].index < 0) {
        log_message(log_category::sip, 7, "lookup_index error: Call port index is %d", format_arg_int(index));
        return -1;
    }
    return index;
}

void resource_hangup(int32_t index, int32_t load_percent, int32_t limit_setting, int32_t calls) {
    srv_run_mutex.must_own("resource_hangup", 1);
    if (!valid_index(index)) {
        log_message(log_category::media, 2, "Resouce Exhaustion: Call %d not found", format_arg_int(index));
        return;
    }
    call_port& p = call_ports[static_cast<size_t>(index)];
    if (p.log_wanted(log_category::media, 5))
        p.log_line(log_category::media, 5,
                   str("Port %d: %s on %s", format_arg_int(index), format_arg_str(p.abs_reason),
                       format_arg_str(p.call_id)));
    // Set ahead of hangup(), so that the reason is in place while the call is being ended.
    p.hdr_reason = str("Preemption;cause=3;text=\"Resouce Exhaustion\"");
    p.hangup(str("resource"));
    if (p.log_wanted(log_category::media, 1))
        p.log_line(log_category::media, 1,
                   str("Port %d: Dropping call with media CPU usage %d, threshold %d, last_numcalls %d",
                       format_arg_int(index), format_arg_int(load_percent), format_arg_int(limit_setting),
                       format_arg_int(calls)));
    // first_sending_port picks ports by this flag, so it will not choose the dropped call again
    // while its hang-up is still under way.
    p.sending = false;
}
