// Small helpers for tests that compare against a peer program (python3, jq,
// base64): files in the test's temporary working directory and a command's
// standard output.
#pragma once

#include <cstdio>
#include <string>

#include "core/str.h"
#include "tests/core/str_test_util.h"
#include "tests/run_command.h"

inline void write_peer_file(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
