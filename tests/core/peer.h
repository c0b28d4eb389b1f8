// Small helpers for tests that compare against a peer program (python3, jq,
// base64): files in the test's temporary working directory and a command's
// standard output.
#pragma once

#include <cstdio>
#include <string>

#include "core/str.h"

inline std::string to_std(const str& s) { return std::string(s.view()); }

inline void write_file(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The command's standard output; `status` receives its exit status.
inline std::string run_command(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}
