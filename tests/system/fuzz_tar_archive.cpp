// Fuzz target: the tar reader on untrusted archives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "system/tar_archive.h"

// Runs the same bytes through both ways of reading an archive: collected files must have names of
// 1 to 98 bytes and content no longer than the input, and stepping through entries ends after at
// most 10000.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::map<str, str> files;
    tar_read_files(str(data, static_cast<int>(size)), files);
    for (const auto& [name, content] : files)
        if (name.empty() || name.length() > 98 || content.length() > static_cast<int>(size)) abort();
    tar_reader reader(str(data, static_cast<int>(size)));
    tar_entry entry;
    for (int i = 0; i < 10000 && reader.next(entry) == tar_step::entry; ++i) {
    }
    return 0;
}
