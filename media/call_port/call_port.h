// `call_port`: the server half's record of one SIP dialog and its media.
//
// A port holds its RTP and RTCP sockets, addresses and counters, the SIP
// dialog state (parties, tags, route set, the requests and responses in
// flight), the SDP it offers and receives, the codec and SRTP state, the
// jitter buffer, the audio it plays and records, and the timers that end
// it.  The control half never sees the record: it names a port by its
// index, 0 to 1023, its slot in the table (call_port_table.h).
//
// Scale and lifetime: the 1024 ports are built once at start and live for
// the process; between dialogs a port is reset (`prepare_dialog`) and
// cleared (`clear`) in place, never constructed anew, so no port is
// allocated on a call's path.  Most of a port's size is its two coder
// states.  A port is free while `index` is -1.
//
// References: ports refer to each other only by index (peers, listeners,
// senders, the conference), and every timer argument and channel message
// that names a port carries its index; the receiver checks the range and
// looks the port up again.
//
// Copies: a port is never copied.  It owns sockets and coder states that a
// copy would share (a socket closed twice, a libgsm state freed twice); the
// table is built by constructing every port in place, which starts every
// slot exactly as its constructor leaves it.
//
// Threads and locks: every member is read and written under the server
// half's lock srv_run_mutex, by the server timer thread (SIP, channel
// commands, server-queue timers) and by the RTP thread, which holds the
// lock while it handles packets and runs its timer queue and releases it
// only while it waits in poll.  No member is atomic.  The media file
// thread never touches a port.
//
// Members are declared in the order the dialog and media code expects,
// the records of the port's parts among them (audio sources, music on
// hold, tone generators, the DTMF and call-progress tone detectors, RTCP
// and quality statistics, recordings and their metadata, relay socket
// pairs, the fax sessions).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/str.h"
#include "core/timer.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "media/dtmf_detector.h"
#include "media/fax/fax_modem_session.h"
#include "media/fax/t38_session.h"
#include "media/held_message.h"
#include "media/moh_source.h"
#include "media/record_file.h"
#include "media/recording_metadata.h"
#include "media/audio_source.h"
#include "media/rtcp_xr.h"
#include "media/srtp/srtp_context.h"
#include "media/tone_detector.h"
#include "media/tone_generator.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"
#include "sip/name_addr.h"
#include "sip/digest_auth.h"
#include "sip/sdp.h"
#include "sip/server_identity.h"
#include "sip/sip_message.h"
#include "sip/sip_uri.h"

constexpr int call_port_count = 1024;
// True for the index of a slot of the call port table.
inline bool valid_port_index(int32_t i) { return i >= 0 && i < call_port_count; }

constexpr int sender_ring_size = 16;
// A second of received audio waits for the send clock; beyond
// `record_lag_chunks` the recordings take it at once (call_port_mixing.cpp).
constexpr int record_ring_size = 100;
constexpr int record_lag_chunks = 10;
constexpr int jitter_slot_count = 4;

// Kinds of a sender slot's link; `none` for a free slot.
enum class sender_kind : int32_t { none = -1, peer = 0, listener = 1, conference = 2 };

// The audio that one other port (or the port's conference) delivers into
// this port: a ring of coded 10 ms frames.
struct sender_slot {
    bool event_done = true;  // no relayed telephone-event from this slot in progress
    int32_t source = -1;     // delivering port; -1 when free
    sender_kind kind = sender_kind::none;
    int32_t read = 0;        // ring indexes, 0 to 15
    int32_t write = 0;
    std::array<str, sender_ring_size> frames;  // coded audio, or a telephone-event key
    std::array<int32_t, sender_ring_size> frame_codecs{};
    std::array<int32_t, sender_ring_size> frame_timestamps{};  // RTP timestamps in 8 kHz units

    // Frees the slot; the ring's contents stay.
    void reset();
    // Entries waiting: write - read, plus 16 when negative.  Writers refuse
    // an entry above 14, so at most 15 wait.
    int32_t backlog() const;
};

// One entry of the jitter buffer.
struct jitter_slot {
    int32_t extended_seq = 0;
    int32_t codec = 0;
    str payload;
};

// The route set of one remote tag: the routes a request takes, the far
// end's Contact (the remote target) last.  A fixed entry was completed by a
// final response or a request and is not replaced by later responses.
struct route_set_entry {
    std::vector<name_addr> routes;
    bool fixed = false;
};

// A SIP message waiting for the port's packet capture to start.
struct pcap_pending_packet {
    str text;
    ip_adr source;
    ip_adr destination;
    uint64_t time = 0;
};

// The socket pair of one relayed m-line (video and other media that the
// port passes on untouched), keyed by the m-line's index in the port's
// `relay_sockets`.  Both sockets share the time of the last packet.
struct relay_socket_pair {
    udp_socket rtp;
    udp_socket rtcp;
    uint64_t last_packet_time = 0;  // last RTP packet taken; 0: none yet
    uint64_t last_rtcp_time = 0;    // last RTCP packet taken; 0: none yet
    ip_adr rtp_dest;
    ip_adr rtcp_dest;
};

// One recording of a port: the file it goes to and how.
struct media_recording {
    str path;           // file to write; empty: stop
    record_file writer;  // open while its name is set
    int32_t format = 0;  // 1 linear mono, 2 linear stereo, 7 mu-law, 49 GSM 06.10
    int32_t max_seconds = 0;
    bool append = false;
};

// What the far end's RTCP reports told the port, for its own reports and
// the session report.
struct rtcp_sr_state {
    uint64_t last_sr_time = 0;  // wall-clock ms of the far end's last SR; 0: none
    str remote_voip_metrics;    // its last VoIP metrics block, whole
    str local_voip_metrics;     // the block of this port's last report
    int32_t remote_jitter = 0;  // jitter field of its last report block about us
};

// The request method ("update", "info", "none" or as the setting writes
// it) for caller-ID updates to a far end with this User-Agent.
str cid_update_method(const str& user_agent);

// A relayed packet held until the peer can take it: the datagram as
// received and its payload.
struct held_relay_packet {
    str datagram;
    str payload;
};

struct received_rtp;

class call_port {
public:
    call_port();
    // Leaves the port's conference first.
    ~call_port();
    call_port(const call_port&) = delete;
    call_port& operator=(const call_port&) = delete;

    bool is_free() const { return index < 0; }
    // Chunks waiting in record_ring.
    int32_t record_backlog() const;
    bool capturing() const { return pcap_id > 0; }

    // The sender slot registered for the source and kind, -1 for none.
    int find_sender(int32_t source, sender_kind kind) const;
    // Frees that slot; nothing when none is registered.
    void remove_sender(int32_t source, sender_kind kind);
    // Drops the waiting audio of that slot; nothing when none is
    // registered.
    void flush_sender(int32_t source, sender_kind kind);
    // Replaces that slot's ring by one telephone-event entry: the text with
    // the event code appended as one byte, at 48000 Hz when the port's
    // codec is Opus and 8000 Hz otherwise.
    void queue_sender_event(int32_t source, sender_kind kind, int32_t timestamp, const str& text, int32_t event_code);
    // Sets codec_match_port for an index 0 to 1023; others are ignored.
    void store_codec_match_port(int32_t port);
    // Arms the maximum-duration timer for seconds above 0.
    void set_max_duration(int32_t seconds);
    // The voice-quality values of the session report back to "none".
    void reset_session_report();
    // The voice-quality session report of the hang-up message (RFC 6035
    // text, vq_report.cpp), built while the port still holds the dialog;
    // and the values of its "x-SIPmetrics" (empty for an incoming port) and
    // "x-SIPterm" lines.
    str vq_session_report() const;
    str vq_sip_metrics() const;
    str vq_sip_term() const;

    // One SR of a received compound packet (call_port_rtcp.cpp): notes its
    // time and NTP middle for our LSR and DLSR, and takes the round trip
    // and the far end's jitter from a report block about our SSRC.
    void process_rtcp_sr(const str& sr, uint64_t now_ms);
    // One compound report (SR, SDES, XR) once the far end's first RTP has
    // arrived; nothing with T.38 or relayed m-lines.
    void send_rtcp_sr();
    // SRTCP when the port has a send key, then out of the RTCP socket of
    // rtcp_dest's family, captured in clear.
    void send_rtcp_packet(const str& packet);
    // A BYE, once per sending period.
    void send_rtcp_bye(const str& reason);

    // The jitter buffer (call_port_jitter.cpp): a reorder buffer of four
    // packets between reception and the consumers of linear audio.  The
    // packet (extended sequence number, codec id, plain payload) is held;
    // held packets whose successor is held too are played out and their
    // samples (16-bit, 8 kHz) appended to `decoded`.  `new_stream` empties
    // the buffer and its history first.  `gap` is set when a full buffer
    // had to discard its oldest packet unplayed.  Duplicates and copies of
    // the last four played packets are dropped.  Runs on the RTP thread.
    void run_through_jitter_buffer(int32_t sequence, int32_t codec, const str& payload, bool new_stream, str& decoded,
                                   bool& gap);
    // Plays out the n oldest held packets (fewer when fewer are held):
    // audio is decoded with `decoder`, telephone events are rendered as
    // DTMF tone up to the event's duration (at most 320 ms per packet),
    // other codecs give nothing.  Each packet joins the play-out history.
    str flush_jitter_buffer(int n);

    // Packet capture (call_port_pcap.cpp).  Starts, joins, changes or
    // (id 0 or below) stops the port's capture into the file named from
    // the base name and the id; the SIP messages held so far go in first.
    void pcap_start(int32_t id, const str& base);
    // Ends the port's part in its capture; the last port finishes the file.
    void pcap_close();
    // A SIP message of the dialog; held until a capture starts.
    void pcap_add_sip(const str& packet, const ip_adr& source, const ip_adr& destination);
    // A media datagram (RTP, RTCP, DTLS, T.38) with its scheduler-clock
    // time, or timed now (one just sent).  Nothing without a capture.
    void pcap_add_rtp(const str& datagram, const ip_adr& source, const ip_adr& destination, uint64_t time);
    void pcap_add_rtp(const str& datagram, const ip_adr& source, const ip_adr& destination);

    // Sets the codec and tells the control half its rtpmap name.
    void set_codec(int32_t codec_id);

    // Dialog life (call_port_table.cpp).
    void prepare_dialog(const str& dialog_call_id);
    void clear();
    void copy_state(call_port& other);

    // SRTP keys and the receive-side check (call_port_srtp.cpp).
    void set_srtp_keys(const str& material, const str& profile, const str& mki, const str& role);
    void init_srtp_rx();
    void init_srtp_tx();
    void clear_srtp();
    // The SRTP check of a received RTP packet with a receive key: the tag
    // is verified (trying the roll-over counters of the packet's stream)
    // and the index passes the stream's replay window, rx_ext_seq is set,
    // and `payload` becomes everything after the header without tag and
    // MKI, decrypted.  False when no roll-over counter authenticates the
    // packet or the header length does not fit the datagram (counted in
    // srtp_auth_failures), or when the packet is a replay (counted in
    // srtp_replays); each count is logged at its 10th, 100th and 1000th.
    // The caller captures and drops the packet.
    bool srtp_check_received(const str& datagram, int header_length, str& payload, bool relay);
    // The SRTCP check of a received RTCP packet with a receive key: on
    // acceptance the packet becomes the plain compound packet.  A wrong tag
    // or a packet too short for index and tag is counted in
    // srtcp_auth_failures and logged with the sender's address at its 1st,
    // 10th, 100th... refusal; a replay counts as srtp_check_received's.
    bool srtcp_check_received(str& packet, const ip_adr& source);
    // Counts and logs a dropped replay (SRTP or SRTCP).
    void note_srtp_replay();

    // Requests of the dialog, route sets and hang-up
    // (call_port_requests.cpp).
    // Completes a request built by one of the senders (identity and custom
    // headers, route set, Contact, proxy, credentials, digest answer) and
    // hands it over to the SIP stack; nothing is sent above 20 unanswered
    // requests or without a route set entry for the request's To tag.
    void send_request(sip_message&& request);
    // BYE carrying hdr_reason; the tag becomes the remote tag afterwards.
    void send_bye(const str& tag);
    void send_cancel();
    // ACK of a 2xx (new transaction; the tag becomes the remote tag first).
    void send_ack(const str& tag);
    // ACK of a final response of 300 or more (the INVITE's transaction).
    void send_ack_failure(const str& tag);
    // PRACK of a reliable provisional response, once per tag and RAck.
    void send_prack(const str& tag, const str& rack);
    void send_dtmf_info(int32_t event_code);
    void send_aoc_info(const str& body);
    // An INFO request in the dialog (no body when both are empty).
    void send_info(const str& content_type, const str& body);
    void send_text_info(const str& body);
    void send_notify_talk(const str& event);
    // REFER in the dialog with the Refer-To target (call_port_refer.cpp).
    void send_refer(const str& target);
    // Answers the received REFER of that CSeq number.
    void answer_refer(uint32_t cseq, int32_t status, const str& reason);
    // The progress of a transfer: a NOTIFY "Event: refer" whose
    // message/sipfrag body is the body of `message_text` (a SIP message);
    // nothing when the REFER asked for no subscription (Refer-Sub: false) or
    // the text has no body.
    void send_refer_notify(const str& message_text);
    // Ends the dialog once: BYE after the answer, the final response
    // call_state to an incoming INVITE, or CANCEL of our pending INVITE.  A
    // second call arms the 30 s forced clean-up; later calls only log.
    void hangup(const str& cause);
    // Answers request_received when its CSeq number and method are these.
    void answer_request(int32_t status, const str& reason, uint32_t cseq, const str& cseq_method,
                        const str& header_name, const str& header_value);
    void add_response_contact(sip_message& response);
    void set_trunk(const str& trunk_name);
    // contact_uri on the placeholders of the carrying connection; without
    // transport parameter when contact_text is a UDP connection.
    void make_contact();
    // Sets the user part of contact_uri and makes it the message's only
    // Contact (none for a CANCEL or a response to one).
    void add_contact(sip_message& message, const str& user);
    void set_initial_route(const std::vector<name_addr>& routes, const str& proxy, const str& registration_key);
    // Learns the route set from a received request or a response below 300.
    void learn_route_set(const sip_message& message);
    void log_route_set(const str& tag);
    void note_bye_response();
    // The final response to an INVITE was never acknowledged: the port is
    // reported as hung up ("timeout") and released.  Timer-safe: any index.
    static void ack_no_ok_timeout(int32_t port_index);
    // The SIP stack saw no ACK for our final response to an INVITE: an
    // unanswered call is released at once, an answered one hung up.
    static void final_response_unacknowledged(int32_t port_index);

    // The dialog state the control half sets, and the responses to the
    // port's own requests (call_port_responses.cpp).
    // A new state as a SIP status code (above 1000: the code less 1000,
    // completed elsewhere): queued requests are replayed, then the change
    // becomes a response, the INVITE of a dialog we start, or the hang-up.
    void set_state_code(int32_t code, const str& reason);
    // A response that the SIP stack matched to one of our requests.
    void process_response(sip_message& response);
    void process_invite_response(sip_message& response);
    // The SDP gate of every received request and response; false when the
    // SDP is refused.
    bool process_message_sdp(sip_message& message);
    void clear_request_sent();

    // Requests entering the port (call_port_inbound.cpp).
    // Every request of the dialog; `replay` for the held and queued ones
    // handed in again, which skips the checks made on arrival.
    void process_invite(sip_message& request, bool replay);
    bool is_looped_request(const sip_message& request) const;
    // The digest or trusted-address gate; true when it has answered.
    bool challenge_request(sip_message& request);
    // Refuses the opening INVITE whose offer has no usable audio with 488
    // and the reason, before the control half hears of the call; the ACK,
    // or at the latest the end of the INVITE's transaction, frees the port.
    void refuse_unusable_offer();

    // INVITE sending, INVITE responses and caller-ID (call_port_invite.cpp).
    void send_invite();
    void send_invite_response(int32_t code, const str& reason, const sdp_session& sdp);
    void send_invite_response(int32_t code, const str& reason);
    // The no-answer time-out of our INVITE: the port hangs up ("timeout").
    // Timer-safe: any index.
    static void invite_timed_out(int32_t port_index);
    bool is_repeated_final_response(int32_t code);
    // Adds Supported and Allow as the port's trunk allows.
    void supported_list(sip_message& message);
    void send_cid(const str& caller_id, bool send);
    // The codecs and local SDP made ready and the answer for the state sent.
    void prepare_answer();
    // Answers an incoming call, or rejects it with 415 without a codec.
    void answer_call();

private:
    // `warning`: the value of a Warning header, none when empty.
    void send_invite_response(int32_t code, const str& reason, const sdp_session* sdp, const str& warning = str());

public:

    // DTMF reports and relays (call_port_dtmf_relay.cpp).
    // Reports one event, a code or a character (dtmf_codes.h), to the
    // control half; an event without a report character is dropped.
    void handle_dtmf(int32_t event);
    // A digit received in the media (an RFC 4733 event or an in-band
    // digit): reported when report_dtmf is set and the port has received
    // media for at least "time_before_dtmf" ms, relayed in any case.
    void take_media_dtmf(int32_t event);
    // The in-band detector takes the decoded audio; its fax tone is
    // reported with fax_tone_detect, its digits taken with inband_dtmf.
    void detect_inband_dtmf(const str& decoded);
    // For peers with convert_dtmf: the digit the detector holds turns the
    // packet (`decoded_length` bytes of decoded audio) into an RFC 4733
    // event packet, or the end of the running event.
    void convert_inband_dtmf(received_rtp& packet, int decoded_length);
    // To each peer that takes DTMF by INFO only.
    void relay_dtmf_info(int32_t event);
    // An INFO body to every peer, as advice of charge or as text.
    void relay_aoc_info(const str& body);
    void relay_text_info(const str& body);

    // Media sockets, destinations and the links between ports
    // (call_port_media_path.cpp).  Indexes outside 0 to 1023 and repeated
    // links are ignored unless said otherwise.
    //
    // Binds the RTP/RTCP pairs of the families asked for (of those
    // enabled; both enabled ones when none of them is) to an even port of
    // the port's range (10 tries) when rtp_port is still 0.  A leg whose
    // signalling or offer is IPv4 needs no IPv6 pair: `open_media_family`
    // adds the other family at the same port when it turns out to be used.
    enum class media_families { ipv4 = 1, ipv6 = 2, both = 3 };
    void allocate_ports(media_families wanted = media_families::both);
    // The pair of the family (IPv6 when true) bound at rtp_port if it is
    // not open yet, and watched by the RTP loop; true when it is open
    // afterwards.  False for a family that is disabled or before
    // allocation; a failed bind logs.
    bool open_media_family(bool ipv6);
    // A browser call's media: both enabled families at one port, whose RTP
    // sockets tell the local address of each datagram, since the browser
    // is offered a candidate on each address it can use and takes answers
    // only from the address it checked.
    void open_browser_media();
    // Registers (source, kind) in the first free sender slot; nothing when
    // both are taken.
    void add_sender(int32_t source, sender_kind kind);
    // This port forwards its received media to port `to` (and leaves it).
    void add_rtp_dest(int32_t to);
    void remove_rtp_dest(int32_t to);
    // Makes the set the port's peers; an index outside the table logs
    // "Attempt to send to port %d failed" and changes nothing.
    void set_rtp_dest(const std::set<int32_t>& to);
    // Port `listener` hears the mix of both directions of this port.
    void add_listener(int32_t listener);
    void remove_listener(int32_t listener);
    // Chooses where RTP goes: the learned source (symmetric RTP) or the
    // SDP address.  False when no usable address is known.
    bool update_rtp_dest();
    void learn_rtp_source(const ip_adr& source);
    // The far end's media source (symmetric RTP, safe against a third
    // party on the path to the port).  The first accepted datagram of a
    // stream names it; while it keeps sending, datagrams of any other
    // address are dropped: another address takes over only once the
    // learnt one has been silent for the media time-out, or when it is the
    // address the far end's own SDP names.  A new media address in a
    // re-INVITE or UPDATE starts the learning afresh (forget_media_source).
    bool media_source_open(const ip_adr& source, uint64_t now) const;
    // Takes an accepted datagram's source as the learnt one, alive now.
    void note_media_source(const ip_adr& source, uint64_t now);
    void forget_media_source();
    // Counts a datagram dropped from a competing source; every 101st is
    // logged.
    void drop_foreign_media(const str& datagram, const ip_adr& source);
    void set_local_media_adr(const ip_adr& destination);
    // A browser port's ICE credentials changed: the learned address, keys,
    // counters and the send identity start afresh.
    void reset_media_path();
    void set_srtp_required(bool required);

    // Receiving RTP (call_port_receiving.cpp) and handing it on to the
    // connected ports (call_port_forwarding.cpp).
    //
    // The RTP answer to a plain STUN Binding request (no ICE).
    void on_stun(const str& datagram, const ip_adr& source);
    // RTP pass-through mode (1) when the port only connects one peer and
    // processes nothing itself, else media-aware mode (0).
    void determine_pt_mode();

    // Sending RTP (call_port_sending.cpp).  Nothing advances while the
    // port has no destination, no codec or payload type for it, or waits
    // for its ICE/DTLS keys (media_blocked).
    //
    // What is due at one packet interval of the send clock.
    void send_rtp();
    // The T.38 session's packet of this interval; a failed session with
    // nothing to send hangs the port up.
    void send_t38();
    // One packet of audio from get_10ms, or silence suppressed while the
    // only sender delivers nothing (one packet in 51 still goes out).
    void send_rtp_inband();
    // Header, SRTP, sockets, capture and counters of a generated packet.
    void send_rtp_inband_payload(const str& payload, int32_t payload_type);
    // To every multicast socket of the destination's family.
    void send_multicast(const str& packet);
    // The relayed telephone event of a sender slot: its packets, its end
    // (three end packets), or DTMF tone without a negotiated event type.
    void send_rtp_event();
    // An event packet of the chosen event codec; `clear` gets the packet
    // before SRTP while the port captures.
    str build_event_packet(int32_t code, int32_t duration, bool end, str& clear);
    void send_event_tone(int32_t code);
    // One RFC 3389 packet (payload 127, type 13) with a marker bit.
    void send_comfort_noise();
    // A received packet unchanged (proxy mode, ZRTP).
    void send_rtp_passthrough(const str& packet, uint64_t receive_time);
    // A received payload under this port's sequence, timestamp and SSRC.
    void send_rtp_passthrough_media_aware(const str& payload, int marker, int32_t payload_type,
                                          uint64_t receive_time);
    // A browser port sends nothing before DTLS gave both keys and the far
    // end's media arrived.
    bool media_blocked() const;
    // The RTP sockets in use that have a destination (0 to 2).
    int sending_sockets() const;

    // The audio a port sends and what it records (call_port_mixing.cpp).
    //
    // 10 ms of the port's outgoing audio coded in `codec_id`: the frames of
    // the sender slots (passed on uncoded when one sender alone feeds the
    // port in the same codec), the play list, music on hold; the same 10 ms
    // with the received audio feed the recordings and the listeners.
    str get_10ms(int32_t codec_id);
    // A frame into the slot (source, kind), after the slot's last one.
    void add_audio(int32_t source, sender_kind kind, int32_t codec_id, const str& frame);
    // A received frame into the slot, in timestamp order.
    void add_audio_packet(int32_t source, sender_kind kind, int32_t codec_id, int32_t timestamp, const str& frame);
    void add_recording(const str& chunk);
    // The oldest waiting chunk of received audio; empty when none waits.
    str get_recording();
    // The mono mix to every listener's slot of this port.
    void send_to_listeners(const str& mix);
    // A chunk of received audio while the far end holds the call: to the
    // recordings (the right channel of a stereo one) and the listeners.
    void record_received_chunk(const str& chunk);
    // Adds the samples into `destination`, clamped to -32767..32767.
    static void add_signal(str& destination, const str& source);
    // Music into `destination` at the port's gain and fade.
    void mix_moh(str& destination, const str& music);
    void set_play_file(const str& text, bool option);
    void set_moh_file(const str& file, const str& stream_text);
    void add_record_file(const str& name, const str& path, int32_t format, int32_t max_seconds, bool append);
    void rename_record_file(const str& name, const str& path);
    // Closes and drops every recording that writes the file.
    void close_recordings_of(const str& path);
    void set_codec_match_port();

    // Joins conference n (0: none), leaving the one it was in; the last
    // member's leaving ends a conference (conference_mixer.cpp).  Joining
    // and leaving set the media time-out to "timeout_conference".
    void set_conference(uint32_t conference);
    // A received packet's decoded audio for the port's conference: its
    // full 10 ms pieces become the member's input unless the port is muted
    // there (or the conference is, and the port may not talk); a telephone
    // event adds nothing, and its end packet drops the member's waiting
    // input.
    void feed_conference(int32_t payload_type, const str& payload, const str& decoded);

    // Handlers of the requests of a taken-up dialog (in_dialog_requests.cpp).
    // The INVITE answers by the state the control half set: the first one
    // with the call's answer, a later one with the renegotiated SDP (hold
    // and resume), a failed call with its status.
    void process_reinvite(const sip_message& request);
    // The SDP answer to a re-INVITE of a running call; hold or resume.
    void renegotiate_media();
    bool renews_key_after_hold() const;
    // CANCEL: 200, then BYE after the answer or 487 before it; reported.
    void process_cancel(sip_message& request);
    // BYE: 200, the administrators' notice when the other leg had lost its
    // media shortly before, RTCP BYE, reported.
    void process_bye(sip_message& request);
    // PRACK: 200, and the reliable provisional response it acknowledges
    // stops repeating.
    void process_prack(sip_message& request);
    // UPDATE: 200, with our answer when it carries an offer.
    void process_update(sip_message& request);
    void process_options(sip_message& request);
    void process_notify(sip_message& request);
    // REFER and INFO (call_port_stand_ins.cpp until they are built).
    void process_info(sip_message& request);
    void process_refer(sip_message& request);

    // The media time-outs (call_port_timeouts.cpp) and the media sockets'
    // entries.
    void set_rtp_timeout(int32_t seconds);
    // The forced clean-up of a port whose hang-up did not end it.
    static void rtp_hangup(int32_t port_index);
    void set_abs_timeout(int32_t seconds, const str& reason);
    // Timer callbacks of the media time-outs (call_port_timeouts.cpp): the
    // maximum duration, and the release of a port whose INVITE was
    // challenged and never came back.
    static void abs_hangup(int32_t port_index);
    static void cleanup_hangup(int32_t port_index);
    // One datagram of the port's RTP (RTCP, T.38) socket, possibly empty
    // after a failed receive, with its source and receive time.
    void on_rtp(const str& datagram, const ip_adr& source, uint64_t receive_time);
    void on_rtcp(const str& datagram, const ip_adr& source, uint64_t receive_time);
    void receive_t38(const str& datagram, const ip_adr& source, uint64_t receive_time);
    // The periodic RTCP update of the port with this index (RTP timer).
    static void send_rtcp_update(int32_t port_index);

    // The far end's SDP and headers (sdp_offer_answer.cpp).  Server timer
    // thread.
    // Takes an SDP that arrived in a request or response of the dialog:
    // a repeat of the last one is ignored, a fax session takes it, the
    // media of a connected call that is not plain audio is relayed to the
    // peers, or it becomes the far end's audio description (payload
    // types, SRTP key, packet time, RTCP address and RTCP XR wishes, and
    // in an answer the call's codec).  SDES keys are read only when
    // `secure` (it came over TLS or secure WebSocket): a key sent in clear
    // protects nothing.  Always true; refusing a secure call without key
    // or an SDP with several m-lines is the caller's decision.
    bool process_sdp(const sdp_session& sdp, bool secure);
    // The last offer's audio is refused (refused_audio_profile) and it
    // names no plain RTP stream either: no answer could carry a word.
    bool audio_offer_unusable() const;
    // Notes the far end's 100rel, telephone-event and UPDATE support and
    // its User-Agent from a request or response of the dialog.
    void read_peer_capabilities(const sip_message& message);
    // Opens a relay socket pair on an even port of this port's range,
    // bound to `bind` (4 or 16 zero bytes), with this port's TOS; the log
    // line names `log_index`.  False when `rtp` is open already or no pair
    // could be bound in 10 tries.
    bool open_transparent_ports(int32_t log_index, const str& bind, udp_socket& rtp, udp_socket& rtcp) const;

    // Our SDP (sdp_body.cpp).  Server timer thread.
    // Rebuilds the audio m-lines of local_sdp from offered_codecs: crypto
    // line, payload types (the far end's where it gave one), packet time,
    // RTCP XR, direction and ICE.
    void build_audio_media();
    // The a=crypto line of local_sdp after a new srtp_tx_key.
    void refresh_crypto_line();
    // Sends local_sdp (or the relayed SDP) after a change: in the response
    // to a pending INVITE, else by UPDATE or re-INVITE; moves sdp_state.
    void offer_answer_update();
    // The call's codec from our answer, and payload_maps rebuilt from it.
    void choose_codec();
    // The peer's relayed SDP pointing at this port's sockets; empty
    // without peers.  Raises local_sdp's version.
    sdp_session relayed_sdp();
    void localise_relayed_sdp(sdp_session& sdp) const;
    // Labels local_sdp "offer" or "answer" from sdp_state.
    void set_sdp_role();

    // Codec preference and renegotiation (codec_preference.cpp).  Server
    // timer thread.
    // The preferred codecs from a list of codec tokens (empty: the
    // system's enabled codecs), at most `limit` of them, with the
    // telephone-events that go with them; the lock flag, the limit and
    // the DTMF mode are kept.
    void set_codecs(const str& list, bool lock, const str& dtmf_mode, int32_t limit);
    // offered_codecs for the next offer or answer: the preferred codecs
    // the far end takes (all of them when we offer), those the connected
    // call's far end takes too first, telephone-events last.
    void update_available_codecs();
    // The call and its one connected call are both answered.
    bool reinvite_possible() const;
    // Renegotiates the call's media from whichever of the two connected
    // ports can offer now.
    void send_reinvite();

    // Fax start and the switch to T.38 (call_port_fax_start.cpp).
    // start_fax starts the fax (T.38 or the audio receiver) or, while one
    // runs, only renames its file; offer_t38 makes the T.38 media the only
    // media of local_sdp; on_t38_offer answers a peer's T.38 offer (true:
    // the peer's T.38 address changed); on_t38_answer takes the address
    // from the answer to our own offer.
    void start_fax(const str& file_name, bool ced, bool t38_mode);
    void offer_t38();
    bool on_t38_offer(const sdp_session& sdp);
    void on_t38_answer(const sdp_session& sdp);
    // The T.38 destination moves to `destination`; the session restarts.
    void move_t38_dest(const ip_adr& destination);

    // Log lines of the port: to the global log, and to the port's domain log
    // when `domain` is above 0 and that log takes the level.
    bool log_wanted(log_category category, int level) const;
    void log_line(log_category category, int level, const str& text) const;

    // Run 1: media sockets and identity.
    bool zrtp_active = false;
    bool use_ipv4 = true;
    bool use_ipv6 = true;
    bool multicast = false;
    uint32_t rtp_port = 0;
    uint32_t port_range_begin = 0;
    uint32_t port_range_end = 0;
    udp_socket rtp_socket;
    udp_socket rtcp_socket;
    udp_socket rtp_socket6;
    udp_socket rtcp_socket6;
    str call_id;
    int32_t index = -1;
    bool session_audit_pending = false;

    // Run 2: dialog parties and request decoration.
    name_addr local_party;
    name_addr remote_party;
    str hdr_p_asserted_identity;
    str hdr_p_preferred_identity;
    str hdr_remote_party_id;
    str hdr_privacy;
    str hdr_p_charging_vector;
    str hdr_referred_by;
    str custom_headers;
    bool trying_sent = false;
    int32_t unanswered_requests = 0;
    uint32_t ring_limit = 0;
    timeout invite_timer;
    std::set<int32_t> relay_payload_types;
    // Vectors, not deques: an empty deque holds a block, and the table
    // keeps 1 024 ports.
    std::vector<held_relay_packet> relay_packets;  // oldest first
    bool peer_telephone_event = false;
    bool peer_100rel = false;
    bool peer_update = false;
    uint32_t rseq = 0;  // RSeq of the last reliable provisional response; 0: none yet
    str refer_sub;
    bool is_incoming = false;
    str trunk;

    // Run 3: the stored digest challenge and its answer.
    str auth_qop;
    int32_t auth_nc = 1;
    str auth_realm;
    str auth_nonce;
    str auth_user;
    str auth_password;
    str auth_opaque;
    str auth_header;

    // Run 4: routing and ICE.
    std::map<str, route_set_entry> route_set;  // by remote tag; "" for a dialog we start
    str outbound_proxy;
    str contact_text;
    bool proxy_fixed = false;
    ip_adr sip_source;
    uint32_t sip_transport = 0;
    std::set<str> prack_sent;
    bool provisional_received = false;
    str ice_ufrag_remote;
    str ice_pwd_remote;
    str ice_ufrag_local;
    str ice_pwd_local;
    bool is_webrtc = false;
    bool dtls_started = true;

    // Run 5: the dialog's transactions.
    held_message invite_sent;
    held_message request_sent;
    int32_t last_final_code = 0;
    uint32_t last_final_cseq = 0;
    held_message invite_received;
    held_message request_received;

    // Run 6: authorisation of the far end.
    bool caller_authorised = false;
    bool authorisation_requested = false;
    str inbound_realm;
    str_pair_list inbound_credentials;  // user (name), password (value)
    bool auth_cancel = false;
    bool auth_bye = false;
    bool auth_after_invite = false;
    bool follow_redirect = false;
    str allowed_addresses;
    std::vector<sip_message> held_invites;
    nonce_table inbound_nonces;  // the nonces of our challenges
    bool claimed = false;
    bool call_reported = false;
    std::vector<sip_message> queued_requests;
    bool proxy_mode = false;
    str remote_sdp_text;
    bool media_expected = true;
    uint64_t answer_time = 0;
    uint64_t start_time = 0;

    // Run 7: what the port plays and records.
    str play_file;
    std::vector<str> play_list;  // the files still to play, next first
    audio_source play_source;    // open while its name is set
    bool play_loop = false;
    bool play_report_end = false;
    bool play_option = false;
    bool play_failed = false;
    bool srtp_required = false;
    class moh_source moh_source;
    int32_t moh_gain = 0;
    int32_t moh_gain_step = 0;
    int32_t moh_gain_target = 0;
    str moh_file;
    std::map<str, media_recording> recordings;  // by recording name
    // What a call to a recording server sends with its INVITE.
    recording_metadata recording_meta;
    bool record_paused = false;
    int32_t record_read = 0;
    int32_t record_write = 0;
    std::vector<str> record_ring;  // record_ring_size chunks once the port records

    // Run 8: values the control half gives for the INVITE, and the call
    // state.
    str ringtone;
    str web_addresses;
    str user_agent;
    str hdr_diversion;
    uint32_t date_time = 0;
    str hdr_identity;
    std::vector<str> extra_invite_headers;
    str hdr_in_reply_to;
    str hdr_geolocation;
    str hdr_spam_score;
    int32_t call_state = 0;
    str call_state_reason;
    bool final_response_done = false;
    bool completed_elsewhere = false;
    bool early_media = false;
    bool invite_pending = false;
    str hdr_reason;
    str hangup_cause;
    bool hangup_started = false;
    std::array<sender_slot, 2> senders;
    bool detect_hangup_tone = false;

    // Run 9: RTP statistics and receive state.
    uint32_t rx_packets = 0;
    uint32_t tx_packets = 0;
    uint32_t rx_octets = 0;
    uint32_t tx_octets = 0;
    int32_t rx_ext_seq = 0x8000;
    int32_t rx_codec = -1;
    uint32_t missing_frames = 0;
    uint32_t suppressed_packets = 0;
    rtcp_xr_state quality;  // receive statistics and voice-quality metrics
    int32_t pcap_id = 0;
    std::vector<pcap_pending_packet> pcap_pending;
    bool media_seen = false;
    bool encoder_ready = false;
    bool marker_sent = false;
    int32_t srtp_auth_failures = 0;
    int32_t srtp_replays = 0;  // authentic SRTP packets dropped as replays
    int32_t srtcp_auth_failures = 0;
    struct tone_generator tone;           // in-band DTMF this port sends
    struct tone_generator rx_event_tone;  // received telephone events as audio
    int32_t rx_event_rendered = 0;
    uint32_t pt_mode = 0;
    std::vector<int32_t> preferred_codecs;
    bool strict_codec = false;
    uint32_t codec_limit = 256;
    str dtmf_mode_text;
    bool convert_dtmf = false;
    int32_t tx_event_duration = 0;
    int32_t tx_event_code = -1;
    uint32_t tx_event_timestamp = 0;
    bool remote_hold = false;
    int32_t keep_alive_count = 0;
    int32_t keep_alive_threshold = 0;
    bool report_dtmf = true;
    std::vector<int32_t> rfc4733_payload_types;
    struct dtmf_detector dtmf_detector;
    codec_state decoder;
    std::array<jitter_slot, jitter_slot_count> jitter_slots;
    std::array<int32_t, jitter_slot_count> jitter_history{};
    uint32_t jitter_count = 0;
    int32_t jitter_history_count = 0;
    uint32_t last_event_timestamp = 0;
    struct tone_detector tone_detector;

    // Run 10: connections, addresses and RTCP.
    std::set<int32_t> peers;
    int32_t codec_match_port = -1;
    str remote_ssrc;
    bool symmetric_rtp = true;
    ip_adr rtp_learned_adr;
    uint64_t rtp_learned_time = 0;  // last accepted datagram of the learnt source
    ip_adr rtp_dest;
    ip_adr local_rtp_adr;
    ip_adr rtcp_remote;
    ip_adr rtcp_dest;
    ip_adr local_rtcp_adr;
    int32_t foreign_packets = 0;
    uint64_t last_rx_time = 0;
    uint64_t last_media_time = 0;
    uint32_t conference_id = 0;
    bool conference_talk = false;
    bool conference_muted = false;
    ip_adr local_sip_adr;
    sip_uri contact_uri;
    bool rtcp_started = false;
    timeout rtcp_timer;
    str rtcp_cname;
    str rtcp_last_sr;
    struct rtcp_sr_state rtcp_sr_state;
    std::set<int32_t> listeners;

    // Run 11: SDP, codec and fax.
    sdp_session local_sdp;
    sdp_session remote_sdp;
    std::vector<int32_t> offered_codecs;
    uint32_t sdp_state = 0;
    payload_map payload_maps;
    bool inband_dtmf = false;
    bool fax_tone_detect = false;
    ip_adr sdp_media_adr;
    int32_t codec = -1;
    uint32_t tx_payload_size = 0;
    sdp_session relay_sdp;
    std::map<int32_t, relay_socket_pair> relay_sockets;  // by m-line index
    uint32_t sdp_relay = 0;
    bool t38_flag = false;
    fax_modem_session fax_modem;  // fax on audio; active while not idle
    t38_session t38;              // fax over T.38; active while its station identifier is set
    udp_socket t38_socket;
    udp_socket t38_socket6;
    ip_adr t38_dest;
    ip_adr local_t38_adr;

    // Run 12: SRTP and the RTP send state.
    str crypto_suite;
    str srtp_rx_key;  // master key and salt, 30 bytes; never logged
    str srtp_tx_key;
    int32_t crypto_tag = 1;
    str sdp_profile;
    // The profile of an offered audio stream that this port refuses: an
    // RTP/SAVP offer whose key it could not take (it came over a transport
    // that is not encrypted, or in no form spoken here).  An answer never
    // changes a stream's profile (RFC 3264, section 6), so the answer
    // keeps the profile and refuses the stream with port 0; empty when the
    // last offer's audio is taken.
    str refused_audio_profile;
    str refused_audio_reason;  // why, for the log and the caller's Warning
    srtp_context srtp_rx;
    srtp_context srtp_tx;
    str srtp_rx_key_prev;
    str srtp_tx_key_prev;
    str ssrc_prev;
    int32_t ptime = 0;
    str ptime_text;
    str tos;
    int32_t tx_seq = 0;
    int32_t srtcp_index = 0;
    int32_t tx_timestamp = 0;
    bool pt_started = false;
    uint64_t last_pt_time = 0;
    int32_t pt_seq_offset = 0;
    int32_t pt_ts_offset = 0;
    str ssrc;
    bool xr_loss_rle = true;
    bool xr_dup_rle = true;
    bool xr_rcpt_times = true;
    bool xr_rcvr_rtt = true;
    bool xr_stat_summary = true;
    bool xr_voip_metrics = true;
    bool rtcp_xr = true;
    str use_sdes;

    // Run 13: voice-quality report values, relayed events, encoder and
    // timers.
    uint64_t setup_start_time = 0;
    int32_t setup_delay_ms = -1;
    uint64_t bye_time = 0;
    int32_t disconnect_delay_ms = -1;
    str setup_result;
    str disconnect_reason;
    int32_t setup_fail_count = -1;
    bool sending = false;
    int32_t send_ms = 0;
    uint32_t relay_event_start = 0;
    int32_t tx_event = -1;
    int32_t relay_event_length = 0;
    str relay_event_key;
    // The RTP timestamp of the last telephone event that the far end ended
    // (its end packet), while `relay_event_ended` is set: later copies of
    // that event are not relayed again.
    uint32_t relay_event_ended_timestamp = 0;
    bool relay_event_ended = false;
    codec_state encoder;
    timeout rtp_timer;
    uint32_t rtp_timeout = 0;
    timeout abs_timer;
    str abs_reason;
    timeout challenge_timer;
    uint32_t domain = 0;
};
