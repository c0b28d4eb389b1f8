// The poll set: slots and the descriptor index across passes, and what
// counts as readable and writable.
#include "net/poll_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
struct socket_pair {
    socket_pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~socket_pair() {
        if (fd[0] >= 0) close(fd[0]);
        if (fd[1] >= 0) close(fd[1]);
    }
    int fd[2] = {-1, -1};
};
}  // namespace

TEST(poll_set, readable_and_writable) {
    socket_pair p;
    poll_set set;
    EXPECT_TRUE(set.empty());
    set.add(p.fd[0], true, true);
    set.add(p.fd[1], true, false);
    EXPECT_FALSE(set.empty());
    ASSERT_EQ(write(p.fd[1], "x", 1), 1);
    EXPECT_EQ(set.wait(1000), 1);
    EXPECT_TRUE(set.readable(p.fd[0]));
    EXPECT_TRUE(set.writable(p.fd[0]));
    EXPECT_FALSE(set.readable(p.fd[1]));
    EXPECT_FALSE(set.writable(p.fd[1]));  // no write interest

    // After clear every earlier descriptor answers false, before any wait.
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.readable(p.fd[0]));
    EXPECT_FALSE(set.writable(p.fd[0]));
}

TEST(poll_set, no_interest_and_negative_descriptors) {
    socket_pair p;
    poll_set set;
    set.add(-1, true, true);
    EXPECT_TRUE(set.empty());
    ASSERT_EQ(write(p.fd[1], "x", 1), 1);
    set.add(p.fd[0], false, false);  // takes a slot, asks for nothing
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(set.wait(0), 0);
    EXPECT_FALSE(set.readable(p.fd[0]));
    EXPECT_FALSE(set.writable(p.fd[0]));
}

TEST(poll_set, far_descriptor_and_repeats) {
    socket_pair p;
    // A descriptor number far above the others grows the index.
    int far = fcntl(p.fd[0], F_DUPFD, 5000);
    ASSERT_GE(far, 5000);
    poll_set set;
    set.add(p.fd[1], true, false);
    set.add(far, true, false);
    ASSERT_EQ(write(p.fd[1], "x", 1), 1);
    EXPECT_EQ(set.wait(1000), 1);
    EXPECT_TRUE(set.readable(far));
    EXPECT_FALSE(set.readable(far + 100000));  // beyond the index
    EXPECT_FALSE(set.readable(-5));

    // The same descriptor twice: the later slot answers.
    set.clear();
    set.add(far, true, false);
    set.add(far, false, false);
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(set.wait(0), 1);
    EXPECT_FALSE(set.readable(far));
    close(far);
}

TEST(poll_set, empty_set_sleeps) {
    poll_set set;
    EXPECT_EQ(set.wait(0), 0);
    EXPECT_EQ(set.wait(5), 0);
}

TEST(poll_set, hang_up_and_closed_descriptors_are_readable) {
    // A hang-up without data, and a descriptor that was closed under the
    // set, are handed to their owners as readable so that the owner meets
    // the end or the error instead of the loop spinning on them.
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    close(fd[1]);
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    close(closed[0]);
    close(closed[1]);
    poll_set set;
    set.add(fd[0], true, false);
    set.add(closed[0], true, false);
    EXPECT_EQ(set.wait(1000), 2);
    EXPECT_TRUE(set.readable(fd[0]));
    EXPECT_FALSE(set.writable(fd[0]));
    EXPECT_TRUE(set.readable(closed[0]));
    close(fd[0]);
}

TEST(poll_set, storage_is_kept_across_passes) {
    socket_pair p;
    poll_set set;
    for (int pass = 0; pass < 3; ++pass) {
        set.clear();
        for (int i = 0; i < 100; ++i) set.add(p.fd[0], true, false);
        EXPECT_EQ(set.size(), 100);
        EXPECT_EQ(set.wait(0), 0);
    }
}
