// Music on hold of a call port: a WAV file that loops forever (its place
// synchronised across calls, from the start, or where the owner last
// stopped), or a live RTP stream that a device sends to a UDP port of the
// server and that every port playing it listens to.
//
// Streams: one per port, created on first use and kept for the life of the
// process; each keeps the last 1024 decoded samples in a ring, written by
// the RTP thread's receive and read by the ports' audio steps under
// `stream_ring_mutex`.  A second sender is taken only once the first has
// been quiet for 100 ms.
//
// Runs in the server half under srv_run_mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "core/named_mutex.h"
#include "core/str.h"
#include "media/audio_coding.h"
#include "media/codec_registry.h"
#include "media/audio_source.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

class rtp_audio_stream {
public:
    // Opens the IPv6 and IPv4 sockets on the port as the server half uses
    // the families.
    void open_sockets(int32_t port_number);
    bool sockets_open() const { return socket.is_open() || socket6.is_open(); }
    // One received datagram: RTP version 2 only; payload decoded into the
    // ring.
    void on_rtp(const str& datagram, const ip_adr& source);
    // `count` samples from the ring at read counter `r` (moved on); `resync`
    // puts the reader half a ring behind the writer first.
    str get_samples(int16_t& r, bool resync, int32_t count);

    udp_socket socket;
    udp_socket socket6;
    std::array<int16_t, 1024> ring{};
    int16_t write_index = 0;
    int32_t port = 0;
    int32_t codec = codec_l16b;
    str ssrc;
    uint64_t last_packet = 0;
    codec_state decoder;
};

// The stream's codec from the music source's format text: "l16l", "l16b",
// "pcmu", "pcma"; anything else big-endian linear.
void audio_format_name(rtp_audio_stream& stream, const str& format);

extern named_mutex& stream_ring_mutex;
// The process's streams by port.
std::map<int32_t, rtp_audio_stream>& rtp_audio_streams();
int32_t rtp_audio_stream_count();

// Last position played (ms) by owner (call port index); ports remove their
// key when they are cleared.
std::map<int32_t, int32_t>& moh_positions();

class moh_source {
public:
    // Starts the music: "rtp:<port>:<format>" listens to a stream, anything
    // else plays a file; `mode` is empty (synchronised), "begin" or "last".
    void open(int32_t owner_index, const str& text, const str& start_mode);
    void stop();

    uint32_t kind = 0;  // 0 file, 2 RTP stream
    str name;
    int16_t read_index = 0;
    audio_source source;
    str mode;
    int32_t port = 0;
    uint32_t owner = 0;
};

// The point synchronised music counts from, the same for every call: the
// first time it is asked for in this process.
uint64_t music_epoch_ns();

// The next n bytes of music; n zero bytes when there is nothing to play.
str read_play_samples(moh_source& moh, int32_t n);
