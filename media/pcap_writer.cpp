/*
 * Collects the packets of a capture in memory and hands them to the file queue in batches, as
 * finished capture file bytes. Packets are stored in `records` under a microsecond timestamp; when
 * their counted size reaches the threshold, or the file is closed, `flush` formats them and calls
 * `append_something`. `new_file` makes the first batch of a file start with the file header. The
 * functions at the end build a capture's file name from a checked base and an id.
 */
#include "media/pcap_writer.h"

#include <cstdio>

#include "core/clock.h"
#include "media/audio_file_queue.h"
#include "media/pcap_records.h"

namespace {
// Counted per buffered packet besides its payload.
constexpr uint32_t pcap_record_overhead = 50;
}  // namespace

void pcap_writer::open(uint32_t file_domain, const str& name) {
    // Opening the current file again changes nothing, so its capture goes on without a second
    // header.
    if (name == file_name) return;
    close();
    domain = file_domain;
    file_name = name;
    new_file = true;
}

void pcap_writer::close() {
    // Must come before the name is cleared, since `flush` does nothing without one.
    flush(true);
    base_wall_ms = 0;
    base_clock_ns = 0;
    file_name.clear();
    new_file = true;
}

// The wall clock is read once per file and later stamps add the distance in `time_ns`, so a clock
// change does not disturb the spacing. With a base of 1000 ms, a packet 2500600 ns later gets
// 1000000 + 2501 = 1002501. A packet from before the base gets a negative offset.
uint64_t pcap_writer::timestamp_us(uint64_t time_ns) {
    if (base_wall_ms == 0) {
        base_wall_ms = now_ms();
        base_clock_ns = time_ns;
    }
    int64_t offset_ns = static_cast<int64_t>(time_ns - base_clock_ns);
    return static_cast<uint64_t>(static_cast<int64_t>(base_wall_ms * 1000) + (offset_ns + 500) / 1000);
}

void pcap_writer::add_packet(const str& payload, const ip_adr& source, const ip_adr& destination, uint64_t time_ns) {
    uint64_t key = timestamp_us(time_ns);
    if (source.address.empty() || destination.address.empty()) return;
    while (records.count(key) != 0) key++;
    // Keys must be unique, so a packet whose microsecond is taken moves to the next free one: the
    // second packet at 500 is stored, and written, as 501.
    records.emplace(key, record{source, destination, payload});
    buffered += static_cast<uint32_t>(payload.length()) + pcap_record_overhead;
    if (buffered >= pcap_flush_threshold) flush(false);
}

void pcap_writer::add_sip(const str& payload, const ip_adr& source, const ip_adr& destination) {
    add_packet(payload, source, destination, clock_ns());
}

void pcap_writer::add_sent(const str& payload, const ip_adr& source, const ip_adr& destination) {
    add_packet(payload, source, destination, clock_ns());
}

void pcap_writer::flush(bool final) {
    // Without a file the records are kept, not dropped, and go into the file opened next.
    if (file_name.empty()) return;
    str output;
    // A file without packets gets no header, so nothing is written for it.
    if (new_file && !records.empty()) output = pcap_file_header();
    for (const auto& [time_us, r] : records) output += pcap_record(time_us, r.source, r.destination, r.payload);
    if (!output.empty()) {
        append_something(static_cast<int32_t>(domain), str(), file_name, output, 0, new_file, final, 0);
        new_file = false;
    }
    records.clear();
    buffered = 0;
}

std::map<int32_t, pcap_recording>& pcap_recordings = *new std::map<int32_t, pcap_recording>;

namespace {
bool pcap_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Accepts one or more parts separated by single slashes, so "a/b" passes while "/a", "a//b", "a/"
// and "a/../b" do not.
bool pcap_base_safe(const str& base) {
    std::string_view rest = base.view();
    if (rest.empty()) return false;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!pcap_name_char(c)) return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}
}  // namespace

str pcap_file_name(const str& base, int32_t id) {
    if (!pcap_base_safe(base)) return str();
    str folder = str(pcap_folder) + "/";
    // The system's %x prints whole bytes ("011170"); the file name wants
    // at least four digits and no more than needed ("11170").
    char digits[16];
    // The unsigned cast turns a negative id into eight digits, which still fit; 26 gives "001a".
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(id));
    str name = base + "-" + digits + ".pcap";
    // A base that already starts with the folder does not get it twice.
    return base.left(folder.length()) == folder ? name : folder + name;
}
