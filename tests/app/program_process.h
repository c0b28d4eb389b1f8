// The server program started by a test of the whole: in a working directory
// prepared by the test, in the foreground, its standard output and error in
// "server.log" there; ready once it logs that it listens on a port; and the
// free ports it is given.  Shared by the test files of this folder, so
// everything is inline.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "case_directory.h"

extern char** environ;

// Starts `binary --no-daemon --dir dir`; its pid, -1 when it did not start.
inline pid_t start_program(const std::string& binary, const std::string& dir) {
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
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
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

// True when each of the ports from `first` on can be bound on 127.0.0.1
// over UDP and TCP now.
inline bool loopback_ports_free(int first, int count) {
    for (int port = first; port < first + count; ++port) {
        for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
            int fd = socket(AF_INET, type, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (!ok) return false;
        }
    }
    return true;
}

// Claims the ports from `first` on for this process until it exits: an
// advisory lock on one file per port, shared by every test process on the
// machine.  A port that is free now can be taken by another test before the
// phone or server it is meant for binds it; tests that claim their ports
// here never pick one another's.  False (and nothing kept) when another
// process holds one of them.
inline bool claim_loopback_ports(int first, int count) {
    static const std::string folder = [] {
        std::string path = "/tmp/calvorn-test-ports";
        mkdir(path.c_str(), 01777);
        return path;
    }();
    std::vector<int> held;
    for (int port = first; port < first + count; ++port) {
        std::string path = folder + "/" + std::to_string(port);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0) close(fd);
            for (int h : held) close(h);
            return false;
        }
        held.push_back(fd);
    }
    return true;  // the descriptors stay open, and the locks with them
}

// The first block of `count` free ports at `from`, `from + step`, ...
// (40 tries) that no other test process has claimed; it stays claimed for
// this process.  0 when none.
inline int free_port_block(int from, int count, int step) {
    for (int first = from; first < from + 40 * step; first += step)
        if (claim_loopback_ports(first, count) && loopback_ports_free(first, count)) return first;
    return 0;
}
