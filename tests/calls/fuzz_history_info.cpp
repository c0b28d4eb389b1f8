// Fuzz target for the History-Info entries of an incoming INVITE: the first
// line of the input is the stored form of the received entries, the second
// the Request-URI; the entry for the Request-URI is added and the list
// stored again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "calls/history_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 14)) return 0;
    const void* nl = memchr(data, '\n', size);
    size_t n = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) : size;
    str received(data, static_cast<int>(n));
    size_t rest = n < size ? n + 1 : n;
    str request_uri(data + rest, static_cast<int>(size - rest));
    std::vector<str> list;
    history_split(received, list);
    size_t before = list.size();
    history_add_request_uri(list, sip_uri(request_uri));
    if (list.size() < before || list.size() > before + 1) __builtin_trap();
    if (list.size() == before + 1 && list.back().contains_char(' ') && !request_uri.contains_char(' ')) __builtin_trap();
    (void)history_join(list);
    return 0;
}
