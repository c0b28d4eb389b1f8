// The packet layer of a T.38 fax session: IFP packets (the few shapes this
// system writes, in the aligned PER encoding of T.38 version 0) carried in
// UDPTL with redundancy, the pacing of T.30 frames octet by octet at the
// V.21 rate, and the reading of received UDPTL packets.
//
// Sending: each 20 ms tick the session asks for at most one IFP packet;
// `output` then holds the UDPTL packet with the three IFP packets sent
// before it, newest first.  Receiving: IFP packets are taken in sequence
// order from the primary and secondary packets of each datagram, so up to
// three lost datagrams in a row are restored from the next one; the data
// fields go to the session through `t38_packet_sink`.
//
// Hazards: everything read from a datagram stays inside it (an octet past
// the end reads as 0, a slice past the end is cut or empty).  A datagram
// whose oldest carried packet lies past the expected number (a longer loss,
// or a peer that does not start at 0) is logged as a gap and reception goes
// on from there.  Work per datagram is linear in its size.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// What the session does with received data fields.
class t38_packet_sink {
public:
    virtual ~t38_packet_sink() = default;
    // HDLC octets of a V.21 frame; `frame_end` when the field ends the frame.
    virtual void receive_hdlc(const str& octets, bool frame_end) = 0;
    // T.4 image data, and the last image data of a page.
    virtual void receive_t4_bits(const str& octets) = 0;
    virtual void receive_t4_end(const str& octets) = 0;
};

// T.30 indicators the session sends.
enum class t38_indicator : uint8_t { no_signal = 0, ced = 2, v21_preamble = 3, v29_9600_training = 7 };

class t38_packets {
public:
    static constexpr int max_t4_octets = 24;

    // Sequence numbers, redundancy and the HDLC queue start over; the
    // packets kept for redundancy and the output are emptied too, so that a
    // new session never repeats the last one's packets.
    void clear();
    void set_log_context(int32_t port, int32_t domain) {
        port_ = port;
        domain_ = domain;
    }

    void send_t30_indicator(t38_indicator indicator);
    // The IFP packet C0 01 followed by the field octets.
    void send_hdlc_fields(const str& fields);
    // Image data (1 to 24 octets; more are cut) with field octet 0xE0
    // (t4-non-ecm-data) or 0xF0 (t4-non-ecm-sig-end).
    void send_t4_data(const str& data, uint8_t field);
    // `packet`: an IFP packet with its length octet in front.
    void build_udptl_packet(const str& packet);

    // Frames: address, control, FCF and FIF octets without FCS.
    void queue_hdlc_frames(const std::vector<str>& frames);
    void queue_hdlc_frame(const str& frame) { queue_hdlc_frames({frame}); }
    // One 20 ms pacing step; true when the queue was found empty.
    bool next_hdlc_packet();

    // Nothing to send on this tick.
    void clear_output() { output_.clear(); }

    // One received UDP payload; false when it looks like an RTP packet.
    bool receive_udptl(const str& payload, t38_packet_sink& sink);

    // The UDPTL packet of the current tick; empty when nothing is to be sent.
    const str& output() const { return output_; }
    uint16_t receive_sequence() const { return receive_sequence_; }
    uint32_t send_sequence() const { return send_sequence_; }

private:
    void take_ifp(const str& ifp, t38_packet_sink& sink);

    uint32_t send_sequence_ = 0;
    uint16_t receive_sequence_ = 0;
    std::map<uint32_t, str> sent_packets_;
    str output_;
    uint32_t redundancy_depth_ = 3;
    std::map<int32_t, str> hdlc_queue_;
    int32_t hdlc_clock_ = 0;
    int32_t preamble_ticks_ = 0;
    bool preamble_phase_ = false;
    int32_t port_ = 0;
    int32_t domain_ = 0;
};
