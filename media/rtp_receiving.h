// What the receive path of a call port hands to the forwarding of received
// RTP to its connected ports (call_port_receiving.cpp,
// call_port_forwarding.cpp).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "media/call_port/call_port.h"

struct received_rtp {
    const str* datagram = nullptr;  // as received; borrowed while the packet is forwarded
    int header_length = 12;
    str payload;  // decrypted when the port receives SRTP
    int32_t payload_type = 0;
    int32_t codec = -1;
    int32_t ext_seq = 0;
    uint32_t timestamp = 0;
    int marker = 0;  // 0x80 or 0
    bool new_stream = false;
    bool relay = false;
    uint64_t receive_time = 0;
};

// Delivers an accepted packet to the port's peers in ascending order:
// relay packets re-protected unchanged, re-stamped to peers in RTP
// pass-through mode, cut into 10 ms frames (or queued as a telephone
// event) for the others.
void forward_received_rtp(call_port& from, const received_rtp& packet);
