// What the cases that walk a road of the README or the docs with the
// server program share: the build folder whose program scripts/serve.sh is
// to run, and the unshare command that gives a shell a network namespace
// of its own.
#pragma once

#include <cstdlib>
#include <string>

// The build folder of the server program (serve.sh runs BUILD/app/calvorn).
inline std::string serve_build_dir() {
    const std::string binary = CALVORN_BINARY;
    return binary.substr(0, binary.rfind("/app/"));
}

// The unshare command under which `probe` runs in a network namespace of
// its own: as root, else in a user namespace too; empty where the host
// allows neither.
inline std::string namespace_command(const std::string& probe) {
    for (const char* command : {"unshare --net", "unshare --user --map-root-user --net"})
        if (system((std::string(command) + " " + probe + " >/dev/null 2>&1").c_str()) == 0) return command;
    return "";
}
