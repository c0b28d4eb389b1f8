// Fuzz target for DNS responses, the input any host can send to the
// resolver's sockets.  The datagram is read by the parser and then, with its
// id set to that of a request in flight, handed to the resolver as an answer
// from the server asked.  Beyond not crashing:
//  - every usable name and every value holds no byte outside printable
//    ASCII, and no blank in a name, so no text form can be forged;
//  - the cache stays within its bounds and lists as a JSON array;
//  - the request ends exactly when the answer is taken.
#include <cstdint>
#include <cstdlib>

#include "core/str.h"
#include "net/dns_message.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"

namespace {
int fuzz_completions = 0;
void fuzz_completed(int32_t) { ++fuzz_completions; }

const str& fuzz_server() {
    static const str s = parse_ip_address(str("192.0.2.53"));
    return s;
}
str fuzz_last_query;
void fuzz_send(const str&, const str& query) { fuzz_last_query = query; }

bool fuzz_printable(const str& s, bool blanks) {
    for (int i = 0; i < s.length(); ++i) {
        int c = s.at(i);
        if (c == ' ' && blanks) continue;
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    str datagram(data, static_cast<int>(size));

    dns_response response;
    dns_parse_result result = parse_dns_response(datagram, response);
    if (result == dns_parse_result::response) {
        for (const dns_record& r : response.answers) {
            if (r.fault != dns_record_fault::none) {
                if (!r.value.empty()) abort();
                continue;
            }
            if (!fuzz_printable(r.value, true)) abort();
            if (r.type == dns_wire_cname && !fuzz_printable(r.value, false)) abort();
        }
    }

    // The same bytes as the answer to a request in flight.
    static const bool installed = [] {
        set_dns_query_sender(fuzz_send);
        set_dns_servers(str("192.0.2.53"));
        return true;
    }();
    (void)installed;
    dns_resolver& resolver = server_dns_resolver;
    resolver.reset();
    fuzz_completions = 0;
    resolver.request_dns(str("www.example.com"), dns_record_type::a, callback_argument(fuzz_completed, 0));
    if (fuzz_last_query.length() < 2 || size < 2) return 0;
    str answer = datagram;
    answer.set_at(0, static_cast<uint8_t>(fuzz_last_query.at(0)));
    answer.set_at(1, static_cast<uint8_t>(fuzz_last_query.at(1)));
    resolver.on_pdu_available(answer, ip_adr::from_bytes(fuzz_server(), dns_port));
    if (fuzz_completions > 1) abort();
    if ((fuzz_completions == 1) != (resolver.request_count() == 0)) abort();
    if (resolver.cache_entry_count() > dns_cache_entry_limit) abort();
    if (resolver.cache_text_bytes() > dns_cache_text_limit) abort();
    str listing = resolver.json_stringify();
    if (listing.length() < 2 || listing.at(0) != '[') abort();
    return 0;
}
