// Fuzz target for the HTTP response reader and the header-list parser, which
// read what any server the client talks to sends.  Beyond not crashing:
// every read either takes bytes off the input or leaves it as it was, the
// body stays within its bound, and the input is fed again in two pieces
// split where the data says, as a connection would deliver it.
#include <cstdint>
#include <cstdlib>

#include "net/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    str bytes(data, static_cast<int>(size));
    static const char* const methods[] = {"GET", "HEAD"};
    for (const char* method : methods) {
        for (bool closed : {false, true}) {
            str input = bytes, head, body;
            for (int round = 0; round < 64 && !input.empty(); ++round) {
                int before = input.length();
                http_read r = read_http_response(input, str(method), closed, head, body);
                if (body.length() > http_body_limit) abort();
                if (r != http_read::complete) break;
                if (input.length() > before) abort();
                http_header_list headers(head);
                (void)headers.get(str("connection"));
                (void)headers.print();
            }
        }
    }
    // Two pieces: the first byte tells where to cut.
    if (size > 1) {
        int cut = 1 + data[0] % static_cast<int>(size - 1);
        str input(bytes.left(cut)), head, body;
        (void)read_http_response(input, str("GET"), false, head, body);
        input += bytes.mid(cut);
        (void)read_http_response(input, str("GET"), false, head, body);
    }
    return 0;
}
