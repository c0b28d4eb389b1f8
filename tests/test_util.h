// Small helpers shared by the tests of every folder.
#pragma once

#include <cstdio>
#include <string>

// The whole file as bytes; empty when it cannot be opened.
inline std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}
