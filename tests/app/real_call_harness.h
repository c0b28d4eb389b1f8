// Where the shared harness real-call.sh is: in CALVORN_SHARED/tools, else
// in ../shared/tools beside the source tree; empty when it is in neither.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string real_call_harness() {
    const char* shared = getenv("CALVORN_SHARED");
    std::string path = shared && *shared ? std::string(shared) + "/tools/real-call.sh"
                                         : std::string(CALVORN_SOURCE_DIR) + "/../shared/tools/real-call.sh";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}
