// Fuzz target for the jitter buffer, which takes what a peer chooses: the
// sequence numbers, payload types and payloads of its RTP packets (audio
// and RFC 4733 events).  Input: records of a 2-byte signed step of the
// extended sequence number, a codec byte (id modulo 16), a flags byte (bit
// 0: new stream) and a length byte, then that many payload bytes.  Beyond
// not crashing: at most four packets are held, at most four remembered,
// no two held packets share a sequence number, none of them is in the
// history, and one call plays out at most three packets' worth of audio.
#include <cstdint>
#include <cstdlib>

#include "media/call_port/call_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    static call_port* port = [] {
        register_codecs();
        auto* p = new call_port;
        p->rfc4733_payload_types = {101};
        return p;
    }();
    port->jitter_count = 0;
    port->jitter_history_count = 0;
    port->rx_event_rendered = 0;
    port->decoder.reset_all();
    int32_t sequence = 0x8000;
    for (size_t at = 0; at + 5 <= size;) {
        const uint8_t* r = data + at;
        sequence += static_cast<int16_t>(r[0] << 8 | r[1]);
        int32_t codec = r[2] % fixed_codec_end;
        bool new_stream = (r[3] & 1) != 0;
        size_t length = r[4];
        at += 5;
        if (at + length > size) length = size - at;
        str payload(data + at, static_cast<int>(length));
        at += length;
        str decoded;
        bool gap = false;
        port->run_through_jitter_buffer(sequence, codec, payload, new_stream, decoded, gap);
        if (port->jitter_count > 4 || port->jitter_history_count < 0 || port->jitter_history_count > 4) abort();
        if (decoded.length() > 3 * 8192) abort();
        for (uint32_t i = 0; i < port->jitter_count; i++) {
            for (uint32_t j = i + 1; j < port->jitter_count; j++)
                if (port->jitter_slots[i].extended_seq == port->jitter_slots[j].extended_seq) abort();
            for (int32_t h = 0; h < port->jitter_history_count; h++)
                if (port->jitter_history[static_cast<size_t>(h)] == port->jitter_slots[i].extended_seq) abort();
        }
    }
    return 0;
}
