// Fuzz target for a call port taking a far end's SDP: the first byte
// chooses the transport (bit 0: TLS), whether the port is connected to a
// second one (bit 1: relaying), the offer/answer state (bits 2-3) and
// search_audio (bit 4); the rest is the SDP text.  The port then builds
// and chooses from its answer as it would.  Beyond not crashing: the far
// end's codec list holds each codec once, the media port is a port
// number, the packet time is one the send path takes, and the key is
// either none or 30 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "sip/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    static const bool ready = [] {
        register_codecs();
        create_call_ports();
        return true;
    }();
    (void)ready;
    uint8_t mode = data[0];
    sdp_session sdp(str(data + 1, static_cast<int>(size - 1)));
    srv_run_mutex.lock("fuzz_port_sdp", 1);
    int32_t a = allocate_call_port(str("fuzz-a"), str("t"));
    int32_t b = allocate_call_port(str("fuzz-b"), str("t"));
    call_port& p = call_ports[static_cast<size_t>(a)];
    call_port& q = call_ports[static_cast<size_t>(b)];
    p.prepare_dialog(str("fuzz-a"));
    q.prepare_dialog(str("fuzz-b"));
    if (mode & 2) {
        p.peers.insert(b);
        q.peers.insert(a);
    }
    p.sdp_state = (mode >> 2) & 3;
    soap_setting(msg_item(85, "search_audio") + msg_item(159, mode & 16 ? "true" : "false"));
    p.process_sdp(sdp, mode & 1);
    const std::vector<int32_t>& codecs = p.payload_maps.codecs;
    for (size_t i = 0; i < codecs.size(); ++i)
        if (std::count(codecs.begin(), codecs.end(), codecs[i]) != 1) abort();
    if (p.sdp_media_adr.port < 0 || p.sdp_media_adr.port > 65535) abort();
    if (!p.ptime_text.empty() && (p.ptime < 10 || p.ptime > 200 || p.ptime % 10 != 0)) abort();
    if (!p.srtp_rx_key.empty() && p.srtp_rx_key.length() != 30) abort();
    p.offered_codecs = codecs;
    p.build_audio_media();
    p.choose_codec();
    (void)q.relayed_sdp().print(true);
    (void)p.local_sdp.print(true);
    erase_call_port(a);
    erase_call_port(b);
    // What the dialog kept lives until the slot's next dialog; fresh slots
    // free it now, so that every input frees what it allocated and
    // libFuzzer does not scan the table of 1024 ports for leaks after
    // each one.
    for (int32_t i : {a, b}) {
        call_port* slot = &call_ports[static_cast<size_t>(i)];
        std::destroy_at(slot);
        std::construct_at(slot);
    }
    srv_run_mutex.unlock("fuzz_port_sdp", 1);
    // The ports' reports to the control half go nowhere here; left queued
    // they would pile up from input to input.
    while (http_thread_queue.size() > 0) http_thread_queue.next();
    return 0;
}
