// A cell phone behind a trunk, for the groups whose members are reached on
// their cell phones: a sipp peer that the trunk "cellular" sends every
// outside number to, and that answers and listens to the connect prompt
// (a tone of a second, so that a repeated prompt is seen as such) before
// it keys.
#pragma once

#include <sys/stat.h>

#include <string>

#include "../web/sipp_messages.h"
#include "call_server.h"

// The trunk "cellular" to the cell phone's sipp on `port` as the domain's
// dial plan for every number, and the connect prompt in the working
// directory.  On loopback every phone shares the trunk's address, so the
// trunk owns only requests from that port.
inline void add_cellular_trunk(int32_t domain, int port) {
    mkdir("audio_en", 0755);
    write_tone_wav("audio_en/aa_connect_call.wav", 700, 1);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    add_plan_over_trunk(
        domain,
        add_trunk_row(domain,
                      {{"name", "cellular"}, {"type", "gateway"}, {"outbound_proxy", address}, {"aadr", address}}));
}

// The cell phone: it rings, answers and sends the capture (its audio while
// it listens to the prompt, then its key), then runs `ending` (whole
// elements; by default it hangs up ten seconds later).  The prompt starts
// only once the cell phone's media is seen, as it would from a carrier.
inline std::string cell_phone(const std::string& capture,
                              const std::string& ending = "  <pause milliseconds=\"10000\"/>\n" +
                                                          sipp_called_side_bye()) {
    return sipp_scenario(
        "cell", "  <recv request=\"INVITE\"/>\n" + send_response({.status = "180 Ringing", .to_tag = "cell"}) +
                    "  <pause milliseconds=\"500\"/>\n" +
                    sipp_answered_with(send_response({.status = "200 OK",
                                                      .to_tag = "cell",
                                                      .headers = sipp_contact("cell"),
                                                      .sdp = sipp_sdp("- 2 2", sipp_pcmu_and_keys)}),
                                       sipp_ack_noting_ids) +
                    "  <nop><action><exec play_pcap_audio=\"" +
                    capture + "\"/></action></nop>\n" + ending);
}
