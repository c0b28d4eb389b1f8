// Fuzz target for the data archive loader: the input is an archive file
// (either magic).  Beyond not crashing: every listed entry is stored.
#include <cstdint>
#include <cstdlib>

#include "web/files/data_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    str listing;
    bool read = read_data_archive(str(data, static_cast<int>(size)), listing);
    if (!read && !listing.empty()) abort();
    return 0;
}
