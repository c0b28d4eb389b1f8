// The tests' own claims of loopback ports: a test looking for free ports, or
// waiting for its peer to bind one, never holds a port a peer binds then.
#include "tests/loopback_ports.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int bound_socket(int family, int port) {
    int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s{};
    socklen_t size = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        a->sin6_addr = in6addr_loopback;
        size = sizeof *a;
    }
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&s), size) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// A peer (another process) starting on a claimed port again and again,
// while `watch` runs beside it: how often its bind failed.
template <class Watch>
int failed_binds_beside(int port, Watch watch) {
    const pid_t peer = fork();
    if (peer == 0) {
        int failed = 0;
        for (int i = 0; i < 20000; ++i) {
            const int fd = bound_socket(AF_INET, port);
            if (fd < 0)
                ++failed;
            else
                close(fd);
        }
        _exit(failed > 255 ? 255 : failed);
    }
    if (peer < 0) return -1;
    int status = 0;
    while (waitpid(peer, &status, WNOHANG) == 0) watch();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(loopback_ports, a_bound_port_is_seen_in_the_kernels_table_on_either_family) {
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(udp_port_bound(port));
    for (int family : {AF_INET, AF_INET6}) {
        const int fd = bound_socket(family, port);
        if (fd < 0 && family == AF_INET6) continue;  // no IPv6 on this loopback
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(udp_port_bound(port)) << family;
        close(fd);
        EXPECT_FALSE(udp_port_bound(port)) << family;
    }
}

TEST(loopback_ports, waiting_for_a_peer_never_holds_its_port) {
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    EXPECT_EQ(failed_binds_beside(port, [&] { udp_port_bound(port); }), 0);
}

TEST(loopback_ports, looking_for_free_ports_never_holds_a_port_another_test_claimed) {
    // The peer's port is claimed through its own lock file, as another
    // process would; the search starts there and must step over it.
    const int port = free_port_block(phone_ports_start(), 1, 1);
    ASSERT_NE(port, 0);
    const size_t kept = loopback_claim_files().size();
    int taken = 0;
    EXPECT_EQ(failed_binds_beside(port,
                                  [&] {
                                      if (free_port_block(port, 1, 1) == port) ++taken;
                                      release_loopback_claims(kept);
                                  }),
              0);
    EXPECT_EQ(taken, 0);
}

}  // namespace
