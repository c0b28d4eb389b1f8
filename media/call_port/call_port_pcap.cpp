// A call port's packet capture: the ports started with one capture id
// share one file; SIP messages exchanged before the capture starts wait in
// the port's pcap_pending list and go in first, with their own times.
//
// Server half under srv_run_mutex: SIP capture on the server timer thread,
// media capture on the RTP thread.
#include "channel/profiling.h"
#include "core/clock.h"
#include "core/log.h"
#include "media/call_port/call_port.h"
#include "media/pcap_writer.h"

namespace {
// SIP messages held while no capture runs: the first ones of a dialog are
// the ones worth keeping (the INVITE and its answers); a long call that
// never captures holds no more than this.
constexpr size_t pcap_pending_max_count = 64;
constexpr int pcap_pending_max_bytes = 256 * 1024;

bool pcap_pending_has_room(const std::vector<pcap_pending_packet>& pending, const str& packet) {
    if (pending.size() >= pcap_pending_max_count) return false;
    int bytes = packet.length();
    for (const pcap_pending_packet& p : pending) bytes += p.text.length();
    return bytes <= pcap_pending_max_bytes;
}

void pcap_write_pending(std::vector<pcap_pending_packet>& pending, pcap_writer& writer) {
    for (const pcap_pending_packet& p : pending) writer.add_packet(p.text, p.source, p.destination, p.time);
    pending.clear();
}

pcap_writer* pcap_writer_of(int32_t id) {
    auto it = pcap_recordings.find(id);
    return it == pcap_recordings.end() ? nullptr : &it->second.writer;
}
}  // namespace

void call_port::pcap_start(int32_t id, const str& base) {
    if (pcap_id == id) return;
    if (capturing()) pcap_close();
    if (id <= 0) return;
    str file_name = pcap_file_name(base, id);
    if (file_name.empty()) {
        if (log_wanted(log_category::sip, 2))
            log_line(log_category::sip, 2,
                     str("Port %d: Capture name %s refused", format_arg_int(index), format_arg_str(base)));
        return;
    }
    pcap_id = id;
    pcap_recording& recording = pcap_recordings[id];
    if (recording.ports.empty()) {
        if (log_wanted(log_category::sip, 8))
            log_line(log_category::sip, 8, str("Port %d: Start PCAP for %d", format_arg_int(index), format_arg_int(id)));
        recording.writer.open(domain, file_name);
    } else if (log_wanted(log_category::sip, 8)) {
        log_line(log_category::sip, 8, str("Port %d: Join PCAP for %d", format_arg_int(index), format_arg_int(id)));
    }
    recording.ports.insert(index);
    pcap_write_pending(pcap_pending, recording.writer);
}

void call_port::pcap_close() {
    auto it = pcap_recordings.find(pcap_id);
    if (capturing() && it != pcap_recordings.end()) {
        pcap_recording& recording = it->second;
        recording.ports.erase(index);
        if (recording.ports.empty()) {
            pcap_write_pending(pcap_pending, recording.writer);
            recording.writer.close();
            pcap_recordings.erase(it);
            if (!pcap_recordings.empty())
                log_message(log_category::sip, 8, "%d open PCAP recordings",
                            format_arg_int(static_cast<int32_t>(pcap_recordings.size())));
        }
    }
    pcap_id = 0;
    pcap_pending.clear();
}

void call_port::pcap_add_sip(const str& packet, const ip_adr& source, const ip_adr& destination) {
    pcap_writer* writer = capturing() ? pcap_writer_of(pcap_id) : nullptr;
    if (writer == nullptr) {
        if (pcap_pending_has_room(pcap_pending, packet))
            pcap_pending.push_back(pcap_pending_packet{packet, source, destination, clock_ns()});
    } else {
        writer->add_sip(packet, source, destination);
    }
}

void call_port::pcap_add_rtp(const str& datagram, const ip_adr& source, const ip_adr& destination, uint64_t time) {
    static const int32_t counter = register_profile_counter("call_port::pcap_add_rtp");
    profile_scope scope(counter);
    if (pcap_writer* writer = capturing() ? pcap_writer_of(pcap_id) : nullptr)
        writer->add_packet(datagram, source, destination, time);
}

void call_port::pcap_add_rtp(const str& datagram, const ip_adr& source, const ip_adr& destination) {
    static const int32_t counter = register_profile_counter("call_port::pcap_add_rtp(sent)");
    profile_scope scope(counter);
    if (pcap_writer* writer = capturing() ? pcap_writer_of(pcap_id) : nullptr)
        writer->add_sent(datagram, source, destination);
}
