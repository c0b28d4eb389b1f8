// The writer of one capture file: buffers the packets of the call ports
// that capture into it and hands them, as classic libpcap records, to the
// media file thread in blocks of about 16 KB.
//
// Times: the first packet of a file gets the wall-clock time at which it
// is buffered; every later packet is placed relative to it by the
// scheduler clock, so SIP messages held from before the capture started
// keep their spacing and a long capture never wraps.  Records never share
// a microsecond: a packet whose time is taken moves on by 1 µs, so equal
// times keep their order of arrival.
//
// The file is created (with its file header) by the first block written
// and finished (reported to the control half) by the last one; a writer
// that never buffered a packet writes nothing at all.  Destroying a writer
// writes nothing: close it first.
//
// Threads: server half under srv_run_mutex (SIP capture on the server
// timer thread, media on the RTP thread).  The file is written only by the
// media file thread, which receives complete blocks in order.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/str.h"
#include "net/ip_adr.h"

// Buffered bytes (payload plus 50 per packet) that make a block.
constexpr uint32_t pcap_flush_threshold = 16385;

class pcap_writer {
public:
    // Starts a new file for the domain, finishing the previous one; the
    // same name again changes nothing.
    void open(uint32_t file_domain, const str& name);
    // Writes what is buffered as the file's last block and forgets the
    // file and its time base.
    void close();
    // Buffers a packet captured at scheduler-clock time `time_ns`.  A
    // packet without source or destination address is dropped (the time
    // base is still fixed by it).
    void add_packet(const str& payload, const ip_adr& source, const ip_adr& destination, uint64_t time_ns);
    // The same, timed now (a SIP message, a packet just sent).
    void add_sip(const str& payload, const ip_adr& source, const ip_adr& destination);
    void add_sent(const str& payload, const ip_adr& source, const ip_adr& destination);
    // Hands the buffered records to the file thread; `final` finishes the
    // file.  Nothing without a file, and nothing is written when no record
    // is buffered.
    void flush(bool final);
    // Microseconds since 1970 of scheduler-clock time `time_ns`; the first
    // call fixes the time base.
    uint64_t timestamp_us(uint64_t time_ns);

    const str& name() const { return file_name; }
    uint32_t buffered_bytes() const { return buffered; }

private:
    struct record {
        ip_adr source;
        ip_adr destination;
        str payload;
    };

    uint64_t base_wall_ms = 0;
    uint64_t base_clock_ns = 0;
    uint32_t domain = 0;
    str file_name;
    bool new_file = true;
    std::map<uint64_t, record> records;
    uint32_t buffered = 0;
};

// One capture id's file and the ports writing into it.
struct pcap_recording {
    std::set<int32_t> ports;
    pcap_writer writer;
};

// The open captures by id.  A recording exists from the first port that
// starts its id until the last one leaves.
extern std::map<int32_t, pcap_recording>& pcap_recordings;

// Captures are written under this folder of the working directory.
constexpr const char* pcap_folder = "pcap";

// The capture file for a base name from the control half and an id:
// "%s-%04x.pcap", placed under the capture folder (a base that names it
// already is kept as it is).  Empty when the base is empty or holds
// anything but letters, digits, '.', '_' and '-' in non-empty components
// separated by '/', or a component "." or "..".
str pcap_file_name(const str& base, int32_t id);
