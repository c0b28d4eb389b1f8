// The event set and the UDP sockets that join it: only members with input
// are reported, under their current token, again until read; a socket
// leaves the set when it closes, and a socket handed to another object
// takes its membership along.
#include "net/event_set.h"

#include <gtest/gtest.h>

#include <set>

#include "net/udp_socket.h"

namespace {

ip_adr loopback(int32_t port) { return ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), port); }

struct event_set_fixture : ::testing::Test {
    event_set set;
    udp_socket a, b, far;
    void SetUp() override {
        ASSERT_TRUE(a.open(0, str("127.0.0.1")));
        ASSERT_TRUE(b.open(0, str("127.0.0.1")));
        ASSERT_TRUE(far.open(0, str("127.0.0.1")));
    }
    void send_to(const udp_socket& to) {
        far.set_destination(loopback(to.local_port()));
        far.send(str("x"));
    }
    // The tokens reported by one wait (bounded, as the datagram may take a
    // moment on loopback).
    std::multiset<uint64_t> ready_tokens() {
        std::multiset<uint64_t> tokens;
        int n = set.wait(1000);
        for (int i = 0; i < n; ++i) tokens.insert(set.token(i));
        return tokens;
    }
};

}  // namespace

TEST_F(event_set_fixture, only_members_with_input_are_reported_until_read) {
    a.watch(set, 1);
    b.watch(set, 2);
    EXPECT_EQ(set.size(), 2);
    send_to(b);
    EXPECT_EQ(ready_tokens(), (std::multiset<uint64_t>{2}));
    // Level-triggered: the unread datagram is reported again.
    EXPECT_EQ(ready_tokens(), (std::multiset<uint64_t>{2}));
    str data;
    ip_adr source;
    char buffer[64];
    ASSERT_TRUE(b.receive_into(data, source, buffer, sizeof buffer));
    EXPECT_EQ(set.wait(0), 0);
}

TEST_F(event_set_fixture, a_second_watch_changes_the_token_not_the_count) {
    a.watch(set, 1);
    a.watch(set, 7);
    EXPECT_EQ(set.size(), 1);
    send_to(a);
    EXPECT_EQ(ready_tokens(), (std::multiset<uint64_t>{7}));
}

TEST_F(event_set_fixture, closing_or_unwatching_leaves_the_set) {
    a.watch(set, 1);
    b.watch(set, 2);
    a.close();
    EXPECT_FALSE(a.watched());
    EXPECT_EQ(set.size(), 1);
    b.unwatch();
    b.unwatch();  // a second time changes nothing
    EXPECT_TRUE(set.empty());
    send_to(b);
    EXPECT_EQ(set.wait(0), 0);
    // A closed socket does not join.
    a.watch(set, 3);
    EXPECT_TRUE(set.empty());
}

TEST_F(event_set_fixture, a_transferred_socket_keeps_its_membership) {
    a.watch(set, 1);
    udp_socket taken;
    taken.transfer(a);
    EXPECT_TRUE(taken.watched());
    EXPECT_FALSE(a.watched());
    EXPECT_EQ(set.size(), 1);
    send_to(taken);
    EXPECT_EQ(ready_tokens(), (std::multiset<uint64_t>{1}));
    taken.close();
    EXPECT_TRUE(set.empty());
}
