// Local ports for the peers a test starts on loopback (phones, sipp, mail
// and web peers): claimed through lock files shared by every test process on
// the machine, so two tests running side by side never pick the same port.
// Everything is inline.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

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

// True once a UDP socket of this network namespace is bound to the port, on
// any address: read from the kernel's table of sockets, never by binding
// the port, which would hold it for a moment and make the peer that binds
// it then fail.
inline bool udp_port_bound(int port) {
    for (const char* table : {"/proc/thread-self/net/udp", "/proc/thread-self/net/udp6"}) {
        FILE* f = fopen(table, "re");
        if (!f) continue;
        // "  sl  local_address ...", then "  12: 0100007F:7440 ...": the local port in hex.
        char line[512];
        bool found = false;
        unsigned local = 0;
        while (!found && fgets(line, sizeof line, f))
            found = sscanf(line, " %*u: %*[0-9A-Fa-f]:%x", &local) == 1 && local == static_cast<unsigned>(port);
        fclose(f);
        if (found) return true;
    }
    return false;
}

// The open lock files of the claims below, in the order they were made,
// and the lock of that list (a case's threads claim too).
inline std::vector<int>& loopback_claim_files() {
    static std::vector<int> files;
    return files;
}
inline std::mutex& loopback_claims_lock() {
    static std::mutex lock;
    return lock;
}

// Gives back every claim made after the first `kept` (the claims a case
// made, once it has ended, when a whole test program runs in one process).
inline void release_loopback_claims(size_t kept) {
    std::lock_guard<std::mutex> hold(loopback_claims_lock());
    std::vector<int>& files = loopback_claim_files();
    while (files.size() > kept) {
        close(files.back());
        files.pop_back();
    }
}

// Claims the ports from `first` on for this process until it exits (or the
// case that claimed them ends, release_loopback_claims): an advisory lock on
// one file per port, shared by every test process on the machine, taken
// while each port can be bound.  A port that is free now can be taken by
// another test before the phone or server it is meant for binds it; tests
// that claim their ports here never pick one another's.  The ports are
// tried by binding them only once the locks are held: that bind holds a
// port for a moment, and a peer another test started on a port it claimed
// would fail to bind it then.  False (and nothing kept) when another
// process holds one of them or something is bound to one.
inline bool claim_loopback_ports(int first, int count) {
    static const std::string folder = [] {
        std::string path = "/tmp/calvorn-test-ports";
        mkdir(path.c_str(), 01777);
        return path;
    }();
    std::vector<int> held;
    auto give_back = [&] {
        for (int h : held) close(h);
        return false;
    };
    for (int port = first; port < first + count; ++port) {
        std::string path = folder + "/" + std::to_string(port);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0) close(fd);
            return give_back();
        }
        held.push_back(fd);
    }
    if (!loopback_ports_free(first, count)) return give_back();
    // The descriptors stay open, and the locks with them.
    std::lock_guard<std::mutex> hold(loopback_claims_lock());
    loopback_claim_files().insert(loopback_claim_files().end(), held.begin(), held.end());
    return true;
}

// The first block of `count` free ports at `from`, `from + step`, ...
// (40 tries), then anywhere in the phones' range below the ephemeral ports,
// that no other test process has claimed; it stays claimed for this process.
// A port is not free while a closed connection of it waits in TIME_WAIT, so
// on a busy machine the 40 near `from` may all be taken.  0 when none.
inline int free_port_block(int from, int count, int step) {
    for (int first = from; first < from + 40 * step; first += step)
        if (claim_loopback_ports(first, count)) return first;
    for (int first = 27000; first + count <= 32768; first += step)
        if (claim_loopback_ports(first, count)) return first;
    return 0;
}

// Where a case starts looking for its phones' blocks of local ports: spread
// by process, below the system's ephemeral ports; the blocks are claimed
// (free_port_block), so cases side by side never share one.
inline int phone_ports_start() { return 27000 + static_cast<int>(getpid() % 100) * 40; }

// One port for a peer the test starts (a web, mail or SIP server, sipp, a
// phone), claimed like a phone's block: a port the kernel hands out and the
// test releases again can be taken by another test's server before the peer
// binds it.  The port above it is claimed too: baresip binds its SIP/TLS
// transport there.
inline int claimed_loopback_port() { return free_port_block(phone_ports_start(), 2, 2); }

// sipp binds its media ports, the -mp port (audio) and the one two above it
// (video), even for a scenario without audio, and from 6000 on unless told:
// two runs side by side (of two cases, or of two test commands on one
// machine) meet there, and the one that binds the second port last fails.
// A block of four from the phones' range, claimed for the case.
inline int sipp_media_block() { return free_port_block(phone_ports_start(), 4, 4); }
// sipp's option for a block claimed now (" -mp N"), for a run of its own.
inline std::string sipp_media_option() { return " -mp " + std::to_string(sipp_media_block()); }

// Claimed blocks for runs one after another (a probe each second): a run
// takes a block no other run holds now, and gives it back when it has
// ended, so that a case of many runs claims as many blocks as run at once,
// not one per run.  Owned by the case (its claims end with it).
class port_blocks {
public:
    port_blocks(int count, int step) : count_(count), step_(step) {}
    // A block of the runs', 0 when none is free to claim.
    int take() {
        std::lock_guard<std::mutex> hold(lock_);
        if (spare_.empty()) return free_port_block(phone_ports_start(), count_, step_);
        const int first = spare_.back();
        spare_.pop_back();
        return first;
    }
    void give(int first) {
        std::lock_guard<std::mutex> hold(lock_);
        if (first != 0) spare_.push_back(first);
    }

private:
    const int count_, step_;
    std::mutex lock_;
    std::vector<int> spare_;
};
