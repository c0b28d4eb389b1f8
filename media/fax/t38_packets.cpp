// T.38 IFP packets in UDPTL (see t38_packets.h).
#include "media/fax/t38_packets.h"

#include "core/format.h"
#include "core/log.h"

namespace {

// Builds T.38 packets in one output buffer and unpacks received ones. The send methods wrap their
// data as an IFP for build_udptl_packet, which numbers it and attaches copies of earlier packets.
// queue_hdlc_frames gives each octet a due time, and next_hdlc_packet, called once per 20 ms tick,
// releases them after a preamble. receive_udptl fills losses from the attached copies and hands
// packets in order to take_ifp, which passes their fields to the sink.
constexpr int32_t octet_time_us = 26666;   // one octet at 300 bit/s
constexpr int32_t frame_pause_us = 250000;  // between frames
constexpr int32_t tick_us = 20000;
constexpr int secondary_limit = 7;

// Bounded reads of a datagram.
int octet(const str& s, int at) {
    return s.at(at);
}

// Ten octets cut at 8 with length 5 yield two; a start at or past the end yields an empty text.
str slice(const str& s, int at, int length) {
    if (at >= s.length() || length <= 0) return str();
    return s.substr(at, length < s.length() - at ? length : s.length() - at);
}

str with_length(const str& ifp) {
    str p;
    p.append(static_cast<char>(ifp.length()));
    p += ifp;
    return p;
}

}  // namespace

void t38_packets::clear() {
    send_sequence_ = 0;
    receive_sequence_ = 0;
    sent_packets_.clear();
    output_.clear();
    redundancy_depth_ = 3;
    hdlc_queue_.clear();
    hdlc_clock_ = 0;
    preamble_ticks_ = 0;
    preamble_phase_ = false;
}

void t38_packets::send_t30_indicator(t38_indicator indicator) {
    str ifp;
    // Indicator value 3 becomes octet 0x06; values up to 31 stay below 0x40, where take_ifp
    // expects indicators.
    ifp.append(static_cast<char>(2 * static_cast<int>(indicator)));
    build_udptl_packet(with_length(ifp));
}

void t38_packets::send_hdlc_fields(const str& fields) {
    str ifp("\xC0\x01");
    ifp += fields.left(250);
    build_udptl_packet(with_length(ifp));
}

void t38_packets::send_t4_data(const str& data, uint8_t field) {
    str octets = data.left(max_t4_octets);
    // The length is sent minus one, which has no form for zero octets.
    if (octets.empty()) return;
    str ifp("\xC8\x01");
    ifp.append(static_cast<char>(field));
    ifp.append('\0');
    ifp.append(static_cast<char>(octets.length() - 1));
    ifp += octets;
    build_udptl_packet(with_length(ifp));
}

// At depth 3 the packet numbered 4 carries copies of 3, 2 and 1, newest first, the order
// receive_udptl expects. The packet is stored only after it is built, so it does not carry a copy
// of itself.
void t38_packets::build_udptl_packet(const str& packet) {
    while (sent_packets_.size() > redundancy_depth_) sent_packets_.erase(sent_packets_.begin());
    output_.clear();
    output_.append(static_cast<char>((send_sequence_ >> 8) & 0xFF));
    output_.append(static_cast<char>(send_sequence_ & 0xFF));
    output_ += packet;
    output_.append('\0');  // error recovery by secondary IFP packets
    output_.append(static_cast<char>(sent_packets_.size()));
    for (auto it = sent_packets_.rbegin(); it != sent_packets_.rend(); ++it) output_ += it->second;
    ++send_sequence_;
    sent_packets_[send_sequence_] = packet;
}

// Due times start at 0 again, so the queue should be empty by then. A 3-octet frame is due at 0,
// 26666 and 53332, its end marker at 79998 and the next frame at 329998.
void t38_packets::queue_hdlc_frames(const std::vector<str>& frames) {
    hdlc_clock_ = 0;
    preamble_ticks_ = 0;
    preamble_phase_ = true;
    int32_t t = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const str& frame = frames[i];
        for (int k = 0; k < frame.length(); ++k) {
            hdlc_queue_[t] = frame.substr(k, 1);
            t += octet_time_us;
        }
        str marker;
        // The leading zero makes the entry two octets long, which tells a marker from a data octet
        // of 0x20 or 0x40.
        marker.append('\0');
        marker.append(static_cast<char>(i + 1 < frames.size() ? 0x20 : 0x40));  // hdlc-fcs-OK, -sig-end
        hdlc_queue_[t] = marker;
        t += frame_pause_us;
    }
}

// Returns true only when nothing is left to send. After queueing, the 11th call builds the
// indicator and the 63rd releases the first octet.
bool t38_packets::next_hdlc_packet() {
    if (preamble_phase_) {
        // The V.21 preamble indicator 200 ms after queueing, then about a
        // second of flags before the first octet.
        if (preamble_ticks_ == 10) {
            send_t30_indicator(t38_indicator::v21_preamble);
            preamble_ticks_ = 11;
        } else if (preamble_ticks_ == 11) {
            output_.clear();
            preamble_ticks_ = 12;
        } else if (preamble_ticks_ == 61) {
            preamble_phase_ = false;
            preamble_ticks_ = 0;
        } else {
            ++preamble_ticks_;
        }
        return false;
    }
    if (hdlc_queue_.empty()) {
        output_.clear();
        return true;
    }
    // At most one entry leaves per tick. In a long frame the tick at 100000 finds the next octet
    // due at 106664 and sends nothing new.
    hdlc_clock_ += tick_us;
    auto first = hdlc_queue_.begin();
    // Nothing due: the output keeps the previous packet, sent again.
    if (first->first > hdlc_clock_) return false;
    str entry = first->second;
    hdlc_queue_.erase(first);
    if (entry.length() == 1) {
        // 0x80 marks field type 0 with data, and the two zero octets mean a length of one.
        str fields("\x80");
        fields.append('\0');
        fields.append('\0');
        fields += entry;
        send_hdlc_fields(fields);
    } else {
        send_hdlc_fields(entry.mid(1));
    }
    return false;
}

// False is returned only for what looks like RTP. Sequence numbers from 0x8000 up can show the
// same top bits, so the test stops once the expected number passes 0x7EFF.
bool t38_packets::receive_udptl(const str& payload, t38_packet_sink& sink) {
    // RTP version 2 arriving on the T.38 port early in a session.
    if (receive_sequence_ <= 0x7EFF && payload.length() >= 13 && (octet(payload, 0) & 0xC0) == 0x80) return false;
    uint16_t sequence = static_cast<uint16_t>((octet(payload, 0) << 8) | octet(payload, 1));
    if (sequence > receive_sequence_)
        log_domain_message(log_category::media, 7, domain_,
                           "Port %d: Received packet with wrong sequence number (%d != %d)", format_arg_int(port_),
                           format_arg_int(sequence), format_arg_int(receive_sequence_));
    int length = octet(payload, 2);
    str primary = slice(payload, 3, length);
    int count = octet(payload, 4 + length);
    if (count > secondary_limit) return true;
    str secondary[secondary_limit];
    int at = 5 + length;
    for (int i = 0; i < count; ++i) {
        int n = octet(payload, at);
        secondary[i] = slice(payload, at + 1, n);
        at += 1 + n;
    }
    // A loss longer than the redundancy: go on from the oldest packet here.
    uint16_t oldest = static_cast<uint16_t>(sequence - count);
    // Counted modulo 65536: expecting 5, packet 9 with 3 copies reaches back to 6, so this is 1
    // and packet 5 is lost. From 0x8000 up the oldest copy lies behind the expected number.
    uint16_t ahead = static_cast<uint16_t>(oldest - receive_sequence_);
    if (ahead != 0 && ahead < 0x8000) {
        log_domain_message(log_category::media, 5, domain_, "Port %d: T.38 packets %d to %d lost",
                           format_arg_int(port_), format_arg_int(receive_sequence_),
                           format_arg_int(static_cast<uint16_t>(oldest - 1)));
        receive_sequence_ = oldest;
    }
    // Runs from the oldest copy to the primary at i = -1. Expecting 8, packet 9 with 3 copies
    // skips 6 and 7, then takes 8 and 9; a repeated datagram matches nothing.
    for (int i = count - 1; i >= -1; --i) {
        uint16_t number = static_cast<uint16_t>(sequence - 1 - i);
        if (number != receive_sequence_) continue;
        ++receive_sequence_;
        take_ifp(i < 0 ? primary : secondary[i], sink);
    }
    return true;
}

void t38_packets::take_ifp(const str& ifp, t38_packet_sink& sink) {
    int type = octet(ifp, 0);
    if (type < 0x40) return;  // an indicator
    if (type < 0xC0) {
        log_domain_message(log_category::media, 6, domain_, "Port %d: Received ITP type %d", format_arg_int(port_),
                           format_arg_int(type));
        return;
    }
    int fields = octet(ifp, 1);
    int at = 2;
    // Ends at the declared count or the end of the data, whichever comes first.
    for (int f = 0; f < fields && at < ifp.length(); ++f) {
        int field_type = (octet(ifp, at) >> 4) & 7;
        int length = octet(ifp, at + 2) + 1;
        str data = slice(ifp, at + 3, length);
        at += 3 + length;
        switch (field_type) {
            case 0:
                sink.receive_hdlc(data, false);
                break;
            case 1:  // hdlc-sig-end
            case 2:  // hdlc-fcs-OK
            case 3:  // hdlc-fcs-BAD
            case 4:  // hdlc-fcs-OK-sig-end
            case 5:  // hdlc-fcs-BAD-sig-end
                // Good and bad marks alike reach the sink as the end of a frame; the sender's FCS
                // verdict is not passed on.
                sink.receive_hdlc(data, true);
                break;
            case 6:
                sink.receive_t4_bits(data);
                break;
            default:  // 7: t4-non-ecm-sig-end
                sink.receive_t4_end(data);
                break;
        }
    }
}
