// Fuzz target for the frames a WebSocket client sends.  The first byte
// chooses a permessage-deflate inflater (bit 0) and where to cut the rest
// into two reads; the same bytes are also fed in one read and byte by byte.
// Beyond not crashing: the bytes sent back (pongs, answers, close frames)
// and the end state do not depend on how the input was cut, and a
// connection left open holds no complete frame.  The size limit is lowered
// to 4096 bytes so that messages past it are reached.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/browser_clients/websocket_frames.h"
#include "web/http_request.h"

namespace {
std::string frames_sent;

void collect_frames(int32_t, const ip_adr&, const str& data) { frames_sent.append(data.view()); }

// Whether the input starts with a whole frame.
bool holds_frame(const str& in) {
    if (in.length() < 2) return false;
    int64_t length = in.at(1) & 0x7F;
    int header = 2;
    if (length == 126) {
        if (in.length() < 4) return false;
        length = (in.at(2) << 8) | in.at(3);
        header = 4;
    } else if (length == 127) {
        if (in.length() < 10) return false;
        length = 0;
        for (int i = 6; i < 10; ++i) length = (length << 8) | in.at(i);
        header = 10;
    }
    return in.length() >= header + length + ((in.at(1) & 0x80) ? 4 : 0);
}

std::pair<std::string, bool> run(const str& input, bool deflate, const std::vector<int>& cuts) {
    frames_sent.clear();
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.protocol = listener_protocol::websocket;
    c.socket.attach_tunnel(9, ip_adr(), ip_adr());
    if (deflate) {
        inflate_stream& inflater = c.deflate_state.emplace_back();
        inflate_init(inflater);
        inflate_start_raw(inflater);
    }
    int at = 0;
    for (int cut : cuts) {
        c.input += input.substr(at, cut - at);
        c.process_websocket_input();
        at = cut;
        if (!c.closed && holds_frame(c.input)) abort();
    }
    bool closed = c.closed;
    connection_map().clear();
    return {frames_sent, closed};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("websocket_input");
        init_settings();
        ctrl_write_setting(setting_max_tcp_length, str("4096"));
        set_through_tunnel_sender(collect_frames);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    str input(data + 1, static_cast<int>(size - 1));
    bool deflate = (data[0] & 1) != 0;
    int n = input.length();
    auto whole = run(input, deflate, {n});
    auto two = run(input, deflate, {data[0] * n / 256, n});
    std::vector<int> bytes;
    for (int i = 1; i <= n; ++i) bytes.push_back(i);
    auto single = run(input, deflate, bytes);
    if (whole != two || whole != single) abort();
    return 0;
}
