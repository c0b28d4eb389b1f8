// Fuzz target for the MongoDB client's reading of a server's bytes: the
// input is fed in two reads (cut at the first byte's value) to a client
// with three queued messages.  Beyond not crashing: the counters never
// exceed what was queued, and the input never keeps a whole message.
#include <cstdint>
#include <cstdlib>

#include "core/bson_writer.h"
#include "interfaces/management/mongodb_client.h"
#include "interfaces/management/mongodb_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    str all(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    int cut = all.empty() ? 0 : data[0] % (all.length() + 1);
    mongodb_client c;
    for (int i = 0; i < 3; ++i) c.insert(str("pbx.$cmd"), bson_document(str()));
    c.poll(all.left(cut));
    c.poll(all.mid(cut));
    if (c.sent > 3 || c.queue.size() > 3) abort();
    int32_t length = mongodb_int32(c.input, 0);
    if (c.input.length() >= mongodb_header_size && length >= mongodb_header_size && c.input.length() >= length) abort();
    read_mongodb_reply(all);
    return 0;
}
