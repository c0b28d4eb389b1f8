// Fuzz target for the MariaDB client's reading of a server's bytes: a
// client with two queued queries is fed the input in two reads (cut at the
// first byte's value), first as a greeting and its answers, then, once
// logged in, as query answers.  Beyond not crashing: no query is answered
// twice, and a failed client takes no more packets.
#include <cstdint>
#include <cstdlib>

#include "interfaces/management/mariadb_client.h"

namespace {

int answered = 0;

void count(void*, int32_t, int32_t, const std::vector<mariadb_column>&, const std::vector<mariadb_row>&) { ++answered; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    str all(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    int cut = all.empty() ? 0 : data[0] % (all.length() + 1);
    for (mariadb_state start : {mariadb_state::greeting, mariadb_state::ready}) {
        answered = 0;
        mariadb_client c;
        c.state = start;
        c.capabilities = 0x10A2A0D;
        c.query(nullptr, str("SELECT 1"), 1, count);
        c.query(nullptr, str("SELECT 2"), 2, count);
        c.poll(all.left(cut));
        c.poll(all.mid(cut));
        if (answered > 2 || answered + static_cast<int>(c.queue.size()) != 2) abort();
        if (c.failure != 0) {
            int before = answered;
            c.poll(all);
            if (answered != before) abort();
        }
    }
    return 0;
}
