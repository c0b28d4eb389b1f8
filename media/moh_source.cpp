// Music on hold: file loops and live RTP streams (moh_source.h).
#include "media/moh_source.h"

#include "core/clock.h"
#include "core/no_destroy.h"
#include "media/codecs/sample_io.h"
#include "media/rtp_loop_media.h"
#include "net/net_settings.h"

namespace {
// Constant initialisation makes the mutex usable before any dynamic initialiser runs, so code that
// runs early can already lock through the reference below.
constinit no_destroy<named_mutex> stream_ring_storage;
// Must equal the length of the stream's `ring` array, since it is the modulus of the slot numbers.
// It also has to divide 65536: the 16-bit counters wrap from 65535 (slot 1023) to 0 (slot 0), so
// the slots stay consecutive across the wrap.
constexpr int ring_samples = 1024;
constexpr uint64_t new_sender_quiet_ns = 100000000;
}  // namespace

uint64_t music_epoch_ns() {
    static const uint64_t epoch = clock_ns();
    return epoch;
}

named_mutex& stream_ring_mutex = stream_ring_storage.value;

// A std::map keeps references to its elements valid when others are added; `open_sockets` passes
// the stream itself to `watch_audio_stream`, so a container that moves its elements would not do
// here.
std::map<int32_t, rtp_audio_stream>& rtp_audio_streams() {
    static no_destroy<std::map<int32_t, rtp_audio_stream>> streams;
    return streams.value;
}

int32_t rtp_audio_stream_count() { return static_cast<int32_t>(rtp_audio_streams().size()); }

std::map<int32_t, int32_t>& moh_positions() {
    static no_destroy<std::map<int32_t, int32_t>> positions;
    return positions.value;
}

void audio_format_name(rtp_audio_stream& stream, const str& format) {
    if (format == "l16l")
        stream.codec = codec_l16l;
    else if (format == "pcmu")
        stream.codec = codec_pcmu;
    else if (format == "pcma")
        stream.codec = codec_pcma;
    else
        stream.codec = codec_l16b;
}

void rtp_audio_stream::open_sockets(int32_t port_number) {
    port = port_number;
    if (net_ipv6_enabled) socket6.open(port, str("::"));
    if (net_ipv4_enabled) socket.open(port, str());
    watch_audio_stream(*this);
}

void rtp_audio_stream::on_rtp(const str& datagram, const ip_adr& source) {
    (void)source;
    const uint8_t* b = byte_data(datagram);
    int length = datagram.length();
    if (length < 12 || (b[0] >> 6) != 2) return;
    // The fixed 12 bytes, then 4 for each contributing source. With a first byte of 0x92 (version
    // 2, extension bit, two sources) this gives 20; an extension whose length field is 1 adds 4 *
    // (1 + 1), so the payload starts at 28.
    int header = 12 + 4 * (b[0] & 0x0F);
    if (b[0] & 0x10) {
        if (header + 4 > length) return;
        header += 4 * (1 + (b[header + 2] << 8 | b[header + 3]));
    }
    if (header > length) return;
    str sender = datagram.substr(8, 4);
    uint64_t now = clock_ns();
    if (ssrc.empty()) {
        ssrc = sender;
    } else if (sender != ssrc) {
        // Only accepted packets move `last_packet`, so a rival's dropped packets do not prolong
        // the wait. If the current sender was last heard at 0 ms, another one is dropped at 60 ms
        // and takes over at 100 ms.
        if (now - last_packet < new_sender_quiet_ns) return;
        ssrc = sender;
    }
    last_packet = now;
    // Decoded before the mutex is taken, so readers wait only for the copy into the ring.
    str samples = decode_audio(decoder, codec, datagram.mid(header), true);
    const uint8_t* s = byte_data(samples);
    int n = samples.length() / 2;
    stream_ring_mutex.lock("on_rtp", 0);
    for (int i = 0; i < n; ++i) {
        // The counter is stored signed but used unsigned, which keeps the slot non-negative: after
        // 32767 it becomes -32768, read as 32768, slot 0.
        ring[static_cast<uint16_t>(write_index) % ring_samples] = load_sample(s, i);
        write_index = static_cast<int16_t>(static_cast<uint16_t>(write_index) + 1);
    }
    stream_ring_mutex.unlock("on_rtp", 0);
}

str rtp_audio_stream::get_samples(int16_t& r, bool resync, int32_t count) {
    if (count <= 0) return str();
    return filled_str(count * 2, [&](uint8_t* out) {
        stream_ring_mutex.lock("get_samples", 0);
        auto w = static_cast<uint16_t>(write_index);
        auto at = static_cast<uint16_t>(r);
        // Centres the block on half a ring behind the writer. With w = 1000 and count = 80 the
        // reader starts at 448, 552 behind, and ends at 528, 472 behind, leaving room for jitter
        // both ways.
        if (resync) at = static_cast<uint16_t>(w - 512 - count / 2);
        for (int32_t i = 0; i < count; ++i) {
            store_sample(out, i, ring[at % ring_samples]);
            ++at;
            // Checked after each sample, so `r` is handed back 1 to 1024 behind the writer. A
            // reader that fell further back jumps to the oldest sample kept; one that caught up
            // stays on the newest and repeats it until the writer moves on.
            auto behind = static_cast<int16_t>(static_cast<uint16_t>(w - at));
            if (behind > ring_samples)
                at = static_cast<uint16_t>(w - ring_samples);
            else if (behind <= 0)
                at = static_cast<uint16_t>(w - 1);
        }
        r = static_cast<int16_t>(at);
        stream_ring_mutex.unlock("get_samples", 0);
    });
}

void moh_source::open(int32_t owner_index, const str& text, const str& start_mode) {
    owner = static_cast<uint32_t>(owner_index);
    name = text;
    mode = start_mode;
    if (text.field(0, ':') == "rtp") {
        kind = 2;
        port = text.field(1, ':').to_int();
        // `kind` is already 2 here but no stream is created for a port out of range.
        if (port < 1 || port > 65535) return;
        rtp_audio_stream& stream = rtp_audio_streams()[port];
        if (!stream.sockets_open()) {
            stream.open_sockets(port);
            read_index = stream.write_index;
        }
        audio_format_name(stream, text.field(2, ':'));
        return;
    }
    kind = 0;
    open_audio_source(source, text, true);
}

// A live stream is left alone: its sockets and ring are shared by the ports that listen to it.
void moh_source::stop() {
    name.clear();
    source.close();
}

str read_play_samples(moh_source& moh, int32_t n) {
    str silence(static_cast<unsigned char>(0), n);
    if (moh.kind == 2) {
        auto at = rtp_audio_streams().find(moh.port);
        if (at == rtp_audio_streams().end()) return silence;
        str out = at->second.get_samples(moh.read_index, moh.mode.empty(), n / 2);
        moh.mode = "false";
        return out;
    }
    audio_source& s = moh.source;
    // `mode` works once: it holds the requested start until that has been applied, then "false"
    // lets later reads simply continue. While the file is not loaded the mode is kept, because the
    // start cannot be worked out yet.
    if (moh.mode != "false") {
        if (!s.loaded || s.name.empty()) return s.read(n);
        // The read that loaded the file played its first 10 ms; the start
        // is measured from the beginning of the file all the same.
        if (moh.mode.empty()) {
            int32_t lengths = s.length_ms() / 10;
            // Guards the modulo below against files shorter than 10 ms.
            if (lengths == 0) return silence;
            auto t = static_cast<int64_t>((clock_ns() - music_epoch_ns()) / 10000000);
            s.rewind();
            // The place in the loop, in steps of 10 ms. A file of 2500 ms has 250 steps; at t =
            // 1234 the step is 234, so each call that starts then seeks to 2340 ms.
            s.seek_ms(static_cast<int32_t>(t % lengths) * 10);
        } else if (moh.mode == "begin") {
            s.rewind();
        } else if (moh.mode == "last") {
            s.rewind();
            auto at = moh_positions().find(static_cast<int32_t>(moh.owner));
            if (at != moh_positions().end()) s.seek_ms(at->second);
        }
        moh.mode = "false";
    }
    str out = s.read(n);
    if (out.length() == n) {
        moh_positions()[static_cast<int32_t>(moh.owner)] = s.position_ms();
        return out;
    }
    // The file ended within this block: the short remainder is dropped and a whole block is read
    // from the start. A file that cannot fill even one block gives silence.
    s.rewind();
    moh_positions()[static_cast<int32_t>(moh.owner)] = 0;
    out = s.read(n);
    return out.length() == n ? out : silence;
}
