// A fuzz target that writes files works in a directory of its own under
// /tmp, removed with everything in it at exit, so that a replay run twice or
// runs side by side never read each other's files.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string& fuzz_scratch_directory() {
    static std::string directory;
    return directory;
}

inline void remove_fuzz_scratch() {
    if (fuzz_scratch_directory().empty()) return;
    nftw(
        fuzz_scratch_directory().c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
}

// Makes /tmp/calvorn-fuzz-NAME-XXXXXX and enters it; true, for a static
// initialiser.
inline bool enter_fuzz_scratch(const char* name) {
    std::string pattern = std::string("/tmp/calvorn-fuzz-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) abort();
    fuzz_scratch_directory() = pattern;
    atexit(remove_fuzz_scratch);
    return true;
}
