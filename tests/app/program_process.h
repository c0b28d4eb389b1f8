// The server program started by a test of the whole: in a working directory
// prepared by the test, in the foreground, its standard output and error in
// "server.log" there; ready once it logs that it listens on a port.  The
// free ports it is given come from tests/loopback_ports.h.  Shared by the
// test files of this folder, so everything is inline.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "case_directory.h"

extern char** environ;

// The program as a build without its audio runs it (a build folder made
// where espeak-ng and sox are missing has no prompts/): a hard link of
// `binary` in a folder beside `dir` ("DIR-program/"), beside which the
// program finds no shipped audio to copy in (system/shipped_audio.h), so
// that the calls of a case play only the audio the case puts in place.
// The binary itself when no link can be made (another file system).
inline std::string program_without_audio(const std::string& binary, const std::string& dir) {
    const std::string folder = dir + "-program", linked = folder + "/calvorn";
    mkdir(folder.c_str(), 0755);
    unlink(linked.c_str());
    return link(binary.c_str(), linked.c_str()) == 0 ? linked : binary;
}

// Starts `binary --no-daemon --dir dir`, with the environment of the test
// and `more_environment` ("NAME=value" each); its pid, -1 when it did not
// start.
inline pid_t start_program(const std::string& binary, const std::string& dir,
                           const std::vector<std::string>& more_environment = {}) {
    std::vector<std::string> args{binary, "--no-daemon", "--dir", dir};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = dir + "/server.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    for (const std::string& e : more_environment) environment.push_back(const_cast<char*>(e.c_str()));
    environment.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits (two minutes at most: a first start makes the default
// certificates) until the program logs that it opened the TCP port (a
// connect alone could reach another process on the port): true; false
// when it could not bind the port or ended (then `pid` becomes -1).
inline bool wait_for_listener(pid_t& pid, const std::string& dir, int port) {
    std::string listening = "TCP(IPv4): Opening socket on 0.0.0.0:" + std::to_string(port);
    std::string refused = "Could not bind socket to port " + std::to_string(port);
    for (int i = 0; i < 1200; ++i) {
        std::string log = case_file_text(dir + "/server.log");
        if (log.find(refused) != std::string::npos) return false;
        if (log.find(listening) != std::string::npos) return true;
        int status;
        if (pid <= 0 || waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

