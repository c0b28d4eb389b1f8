// Fuzz target for the input of a web connection: protocol recognition and
// the cutting of HTTP requests.  The first byte says where to cut the rest
// into two reads; the same bytes are also fed in one read and byte by byte.
// Beyond not crashing: every request handed to the dispatcher is one whole
// message at the front of what was left, the input keeps no complete
// request, and the requests and the bytes sent back (100 Continue, the
// refusals) do not depend on how the bytes were cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/message_framing.h"
#include "system/registry.h"
#include "web/dispatch/connection_input.h"
#include "web/http/request_dispatch.h"
#include "web/http_request.h"
#include "tests/fuzz_scratch.h"

namespace {
std::string sent_bytes;
std::vector<std::string> requests;

void collect(int32_t, const ip_adr&, const str& data) { sent_bytes.append(data.view()); }
void record(http_request&, const str& request) {
    if (!(message_complete(request, 1) == request)) abort();
    requests.push_back(std::string(request.view()));
}

// The requests and replies of the reads.
std::pair<std::vector<std::string>, std::string> run(const str& input, const std::vector<int>& cuts) {
    sent_bytes.clear();
    requests.clear();
    http_request& c = connection_map()[1];
    c.connection_id = 1;
    c.socket.attach_tunnel(9, ip_adr(), ip_adr());
    int at = 0;
    for (int cut : cuts) {
        on_input(c, input.substr(at, cut - at), 0);
        at = cut;
        if (c.protocol == listener_protocol::http && c.status == 200 && !c.closed &&
            !message_complete(c.input, 1).empty() && c.input.length() < http_head_limit)
            abort();  // a complete request left behind
    }
    connection_map().clear();
    return {requests, sent_bytes};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("http_input");
        init_settings();
        set_through_tunnel_sender(collect);
        request_dispatch_test_handler = record;
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    str input(data + 1, static_cast<int>(size - 1));
    int n = input.length();
    auto whole = run(input, {n});
    auto two = run(input, {data[0] * n / 256, n});
    std::vector<int> bytes;
    for (int i = 1; i <= n; ++i) bytes.push_back(i);
    auto single = run(input, bytes);
    if (whole != two || whole != single) abort();
    return 0;
}
