// Running a peer program from a test (openssl, python3, jq, tshark, ...):
// a shell command's standard output and how it ended.  The command runs in
// the test's temporary working directory; its standard error goes where the
// test's goes unless the command redirects it.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "case_step.h"

// The command's standard output.  `status` receives its exit code, or -1
// when the shell could not be started or the command ended by a signal.
inline std::string run_command(const std::string& command, int* status = nullptr) {
    thread_step("waiting for the command: ", command);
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
    if (status) *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The interpreter that scripts/install-deps.sh installs the peer modules
// for (aiosmtpd, websockets, Pillow; a python3 earlier on PATH may lack them).
inline const char* const debian_python3 = "/usr/bin/python3";
