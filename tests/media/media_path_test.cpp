// A call port's media path: port pools and socket allocation, the links
// between ports (peers, listeners, sender slots), the choice of the RTP
// destination, relay destinations that follow their source only once it
// has gone quiet, and the RTP
// loop's ICE connectivity checks, answered to a python3 ICE agent on
// loopback and checked against the RFC 5769 sample addresses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channel/rtp_thread.h"
#include "codec_test_support.h"
#include "core/encoding.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_sip_hooks.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/media_ports.h"
#include "media/rtp_loop_media.h"
#include "net/net_settings.h"
#include "net/stun.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/peer_process.h"
#include "tests/run_command.h"

namespace {

const char* const ice_agent_script = R"PY(#!/usr/bin/env python3
# An ICE agent's connectivity check against a media port, with the standard
# library only: sends a Binding request (USERNAME, ICE-CONTROLLED,
# MESSAGE-INTEGRITY under the port's local password, FINGERPRINT), checks
# the success response (transaction, XOR-MAPPED-ADDRESS of our own socket,
# MESSAGE-INTEGRITY, FINGERPRINT) and the triggered check that follows
# (USERNAME, USE-CANDIDATE, MESSAGE-INTEGRITY under our password,
# FINGERPRINT), both from the address the request went to.  As the
# controlling agent ("nominate") it sends ICE-CONTROLLING and
# USE-CANDIDATE instead, and the triggered check nominates nothing.  A
# controlled check of a pair that is not the port's path ("plain") gets a
# triggered check without USE-CANDIDATE; "twice" checks again from the same
# socket, and that check of the path is nominated as well.
# Prints OK or the first fault; exits 0 only for OK.  Arguments: port, the
# port's ufrag, the port's password, our ufrag, our password; optionally
# the port's address to check (127.0.0.1), "nominate", "plain" or
# "twice", and a port our socket must not have (an earlier check's).
import hashlib
import hmac
import os
import socket
import struct
import sys
import zlib

COOKIE = 0x2112A442


def attributes(message):
    out = []
    i = 20
    while i + 4 <= len(message):
        t, n = struct.unpack("!HH", message[i:i + 4])
        out.append((t, message[i + 4:i + 4 + n], i))
        i += 4 + n + (-n % 4)
    return out


def with_length(message, length):
    return message[:2] + struct.pack("!H", length) + message[4:]


def integrity_ok(message, key):
    for t, v, at in attributes(message):
        if t == 0x0008:
            covered = with_length(message[:at], at + 24 - 20)
            return hmac.compare_digest(hmac.new(key, covered, hashlib.sha1).digest(), v)
    return False


def fingerprint_ok(message):
    attrs = attributes(message)
    if not attrs or attrs[-1][0] != 0x8028:
        return False
    t, v, at = attrs[-1]
    covered = with_length(message[:at], at + 8 - 20)
    return struct.unpack("!I", v)[0] == (zlib.crc32(covered) ^ 0x5354554E) & 0xFFFFFFFF


def attr(t, v):
    return struct.pack("!HH", t, len(v)) + v + b"\0" * (-len(v) % 4)


def request(tid, username, key, nominate):
    body = attr(0x0006, username)
    body += attr(0x802A, b"\0" * 8) + attr(0x0025, b"") if nominate else attr(0x8029, b"\0" * 8)
    head = struct.pack("!HHI", 0x0001, len(body), COOKIE) + tid
    m = head + body
    m = with_length(m, len(body) + 24)
    m += attr(0x0008, hmac.new(key, m, hashlib.sha1).digest())
    m = with_length(m, len(m) - 20 + 8)
    crc = (zlib.crc32(m) ^ 0x5354554E) & 0xFFFFFFFF
    return m + attr(0x8028, struct.pack("!I", crc))


def exchange(s, target, their_ufrag, their_pwd, our_ufrag, our_pwd, nominate, nominated):
    v6 = s.family == socket.AF_INET6
    tid = os.urandom(12)
    s.sendto(request(tid, (their_ufrag + ":" + our_ufrag).encode(), their_pwd.encode(), nominate), target)
    answer, source = s.recvfrom(2048)
    if source[:2] != target:
        return "the answer came from %s:%d, not from the address checked" % source[:2]
    if struct.unpack("!H", answer[:2])[0] != 0x0101 or answer[8:20] != tid:
        return "not a success response to our request"
    if not fingerprint_ok(answer):
        return "answer FINGERPRINT"
    if not integrity_ok(answer, their_pwd.encode()):
        return "answer MESSAGE-INTEGRITY"
    mapped = [v for t, v, _ in attributes(answer) if t == 0x0020]
    if not mapped:
        return "no XOR-MAPPED-ADDRESS"
    family, xport = struct.unpack("!xBH", mapped[0][:4])
    mask = struct.pack("!I", COOKIE) + (tid if v6 else b"")
    address = bytes(a ^ b for a, b in zip(mapped[0][4:], mask))
    own = socket.inet_pton(s.family, s.getsockname()[0])
    if family != (2 if v6 else 1) or xport ^ 0x2112 != s.getsockname()[1] or address != own:
        return "XOR-MAPPED-ADDRESS is not our address"
    check, source = s.recvfrom(2048)
    if source[:2] != target:
        return "the triggered check came from %s:%d" % source[:2]
    if struct.unpack("!H", check[:2])[0] != 0x0001:
        return "no triggered check"
    names = dict((t, v) for t, v, _ in attributes(check))
    if names.get(0x0006) != (our_ufrag + ":" + their_ufrag).encode():
        return "triggered check USERNAME"
    if (0x0025 in names) != nominated:
        if nominate:
            return "USE-CANDIDATE in the triggered check of a controlled agent"
        return "triggered check without USE-CANDIDATE" if nominated else \
            "USE-CANDIDATE in the triggered check of a pair off the port's path"
    if not fingerprint_ok(check) or not integrity_ok(check, our_pwd.encode()):
        return "triggered check FINGERPRINT or MESSAGE-INTEGRITY"
    return "OK"


def main():
    port, their_ufrag, their_pwd, our_ufrag, our_pwd = sys.argv[1:6]
    target = (sys.argv[6] if len(sys.argv) > 6 else "127.0.0.1", int(port))
    mode = sys.argv[7] if len(sys.argv) > 7 else ""
    # Another source than that port's (the kernel may hand out a port just
    # given back).
    avoid = int(sys.argv[8]) if len(sys.argv) > 8 else 0
    nominate = mode == "nominate"
    v6 = ":" in target[0]
    for _ in range(20):
        s = socket.socket(socket.AF_INET6 if v6 else socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("::1" if v6 else "127.0.0.1", 0))
        if s.getsockname()[1] != avoid:
            break
        s.close()
    s.settimeout(5)
    for _ in range(2 if mode == "twice" else 1):
        result = exchange(s, target, their_ufrag, their_pwd, our_ufrag, our_pwd, nominate,
                          mode in ("", "twice"))
        if result != "OK":
            return result
    return "OK"


result = main()
print(result)
sys.exit(0 if result == "OK" else 1)
)PY";

struct media_path : ::testing::Test {
    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        srv_run_mutex.lock("media_path_test", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        take_reports();
    }
    void TearDown() override {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        srv_run_mutex.unlock("media_path_test", 1);
    }
    // A port in use for a fresh dialog.
    call_port& new_port(const char* call_id) {
        int32_t i = allocate_call_port(str(call_id), str("tag"));
        EXPECT_GE(i, 0);
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        return p;
    }
    static call_port& port(int32_t i) { return call_ports[static_cast<size_t>(i)]; }
    static void with_ice_credentials(call_port& p) {
        p.ice_ufrag_local = str("srvU");
        p.ice_pwd_local = str("server-password-0123456789");
        p.ice_ufrag_remote = str("cliU");
        p.ice_pwd_remote = str("client-password-0123456789");
    }
    // The python3 ICE agent's check of the port (its further arguments
    // `extra`), served by the RTP loop's media side; what it printed.
    std::string agent_checks(call_port& p, const std::vector<std::string>& extra) {
        std::string script = scratch("ice_agent.py");
        file_of_bytes(script, ice_agent_script, strlen(ice_agent_script));
        std::string log_file = scratch("ice_agent.log");
        std::vector<std::string> argv = {"python3", script, std::to_string(p.rtp_port), "srvU",
                                         "server-password-0123456789", "cliU", "client-password-0123456789"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        peer_process agent;
        EXPECT_TRUE(agent.start(argv, log_file));
        event_set& set = rtp_event_set();
        // Bounded by the agent's own time-outs and, should it hang, 30 s of
        // passes (a loaded machine may take seconds to start python).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (agent.running() && std::chrono::steady_clock::now() < end) {
            srv_run_mutex.unlock("media_path_test", 2);
            int ready = set.wait(10);
            srv_run_mutex.lock("media_path_test", 3);
            if (ready > 0) serve_media_sockets(set, ready, clock_ns());
        }
        agent.stop();
        return read_file(log_file);
    }
};

ip_adr v4(const char* text, int32_t port) { return ip_adr::from_bytes(parse_ip_address(str(text)), port); }

// The address the kernel has the socket bound to; empty when it is closed.
std::string bound_address(const udp_socket& s) {
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    ip_adr bound;
    if (!s.is_open() || getsockname(s.fd(), reinterpret_cast<sockaddr*>(&sa), &length) != 0 ||
        !ip_adr::from_sockaddr(sa, length, bound))
        return std::string();
    return std::string(ip_bytes_to_string(bound.address, false).view());
}

}  // namespace

// Ranges as configured become pools of even ports: an empty or inverted
// range falls back to 49152-57344, an odd begin is made even, the end is
// exclusive; one pool per range, handed out cyclically.
TEST_F(media_path, port_pools_cover_the_masked_range) {
    struct range_case {
        int32_t begin, end;
        std::set<int32_t> expected;  // empty: checked by bounds below
        const char* why;
    };
    const range_case cases[] = {
        {10001, 10011, {10000, 10002, 10004, 10006, 10008}, "odd begin masked, end exclusive"},
        {20000, 20006, {20000, 20002, 20004}, "even range"},
        {40000, 40000, {}, "begin not below end: the default range"},
    };
    for (const range_case& c : cases) {
        reset_port_pools();
        std::set<int32_t> seen;
        std::vector<int32_t> first_round;
        int rounds = c.expected.empty() ? 4096 : static_cast<int>(c.expected.size());
        for (int k = 0; k < rounds; ++k) {
            int32_t p = next_media_port(c.begin, c.end);
            first_round.push_back(p);
            seen.insert(p);
        }
        if (c.expected.empty()) {
            EXPECT_EQ(seen.size(), 4096u) << c.why;
            EXPECT_EQ(*seen.begin(), 49152) << c.why;
            EXPECT_EQ(*seen.rbegin(), 57342) << c.why;
            continue;
        }
        EXPECT_EQ(seen, c.expected) << c.why;
        // The second round repeats the first's order.
        for (int32_t p : first_round) EXPECT_EQ(next_media_port(c.begin, c.end), p) << c.why;
    }
}

// Two ranges keep separate pools; asking for one does not move the other.
TEST_F(media_path, each_range_has_its_own_pool) {
    reset_port_pools();
    int32_t a1 = next_media_port(30000, 30010);
    int32_t b1 = next_media_port(31000, 31010);
    int32_t a2 = next_media_port(30000, 30010);
    EXPECT_GE(a1, 30000);
    EXPECT_LT(a1, 30010);
    EXPECT_GE(b1, 31000);
    EXPECT_NE(a1, a2);
}

// A port binds RTP on an even port and RTCP on the next; a range whose
// only port is taken fails after ten tries with all sockets closed.
TEST_F(media_path, allocation_binds_a_pair_or_fails_after_ten_tries) {
    reset_port_pools();
    call_port& p = new_port("alloc-1");
    p.port_range_begin = 42100;
    p.port_range_end = 42140;
    log_capture log(log_category::media, 7);
    p.allocate_ports();
    ASSERT_NE(p.rtp_port, 0u);
    EXPECT_EQ(p.rtp_port % 2, 0u);
    EXPECT_EQ(p.rtp_socket.local_port(), static_cast<int32_t>(p.rtp_port));
    EXPECT_EQ(p.rtcp_socket.local_port(), static_cast<int32_t>(p.rtp_port) + 1);
    EXPECT_NE(log.text().find("Allocated ports"), std::string::npos);
    uint32_t kept = p.rtp_port;
    p.allocate_ports();  // already bound: nothing changes
    EXPECT_EQ(p.rtp_port, kept);

    call_port& q = new_port("alloc-2");
    q.port_range_begin = kept;  // the one port of this range is p's
    q.port_range_end = kept + 2;
    q.allocate_ports();
    EXPECT_EQ(q.rtp_port, 0u);
    EXPECT_FALSE(q.rtp_socket.is_open());
    EXPECT_FALSE(q.rtcp_socket6.is_open());
    EXPECT_NE(log.text().find("Could not allocate sockets!"), std::string::npos);
}

// A port binds at the bind setting of the moment it binds, as the control
// half announces it: a concrete address of the family, else the any
// address, also once a concrete one was taken before (a cleared setting,
// 255.255.255.255, an address of the other family).  The control half
// reads the same rule for the SDP and the browser's candidates.
TEST_F(media_path, allocation_binds_at_the_bind_setting_of_the_moment) {
    reset_port_pools();
    const struct {
        const char* bind4;
        const char* bind6;
        const char* bound4;
        const char* bound6;
    } cases[] = {
        {"127.0.0.3", "::1", "127.0.0.3", "::1"},
        {"", "", "0.0.0.0", "::"},
        {"127.0.0.3", "", "127.0.0.3", "::"},
        {"255.255.255.255", "127.0.0.3", "0.0.0.0", "::"},
        {"::1", "", "0.0.0.0", "::"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bind4) + " / " + c.bind6);
        server_setting("port_bind4", c.bind4);
        server_setting("port_bind6", c.bind6);
        call_port& p = new_port(("bind-" + std::to_string(++n)).c_str());
        p.port_range_begin = 42500;
        p.port_range_end = 42600;
        p.allocate_ports();
        ASSERT_NE(p.rtp_port, 0u);
        EXPECT_EQ(bound_address(p.rtp_socket), c.bound4);
        EXPECT_EQ(bound_address(p.rtcp_socket), c.bound4);
        EXPECT_EQ(bound_address(p.rtp_socket6), c.bound6);
        erase_call_port(p.index);
    }
    server_setting("port_bind4", "");
    server_setting("port_bind6", "");
}

// A leg opens only the pair of the family its signalling or offer names;
// the other family's pair is added at the same port when a message leaves
// towards it or the media destination turns out to be of that family.
TEST_F(media_path, a_leg_opens_the_pairs_of_the_families_it_uses) {
    reset_port_pools();
    using families = call_port::media_families;
    call_port& p = new_port("family-1");
    p.port_range_begin = 42200;
    p.port_range_end = 42240;
    p.allocate_ports(families::ipv4);
    ASSERT_NE(p.rtp_port, 0u);
    EXPECT_TRUE(p.rtp_socket.is_open() && p.rtcp_socket.is_open());
    EXPECT_FALSE(p.rtp_socket6.is_open() || p.rtcp_socket6.is_open());
    // A message towards an IPv4 destination needs nothing more.
    int32_t domain = 0;
    int32_t rtp_port = 0;
    ASSERT_TRUE(port_for_call(p.index, str("family-1"), false, domain, rtp_port));
    EXPECT_EQ(rtp_port, static_cast<int32_t>(p.rtp_port));
    EXPECT_FALSE(p.rtp_socket6.is_open());
    // One towards an IPv6 destination adds the IPv6 pair at the same port.
    ASSERT_TRUE(port_for_call(p.index, str("family-1"), true, domain, rtp_port));
    EXPECT_EQ(p.rtp_socket6.local_port(), static_cast<int32_t>(p.rtp_port));
    EXPECT_EQ(p.rtcp_socket6.local_port(), static_cast<int32_t>(p.rtp_port) + 1);
    EXPECT_TRUE(p.rtp_socket6.watched() && p.rtcp_socket6.watched());  // the RTP loop reads them
    EXPECT_FALSE(port_for_call(p.index, str("another call"), true, domain, rtp_port));

    // An IPv6 offer: the IPv6 pair only; an IPv4 media destination learnt
    // later opens the IPv4 pair and sends there.
    call_port& q = new_port("family-2");
    q.allocate_ports(families::ipv6);
    ASSERT_NE(q.rtp_port, 0u);
    EXPECT_TRUE(q.rtp_socket6.is_open());
    EXPECT_FALSE(q.rtp_socket.is_open());
    q.sdp_media_adr = v4("192.0.2.1", 4000);
    ASSERT_TRUE(q.update_rtp_dest());
    EXPECT_EQ(q.rtp_socket.local_port(), static_cast<int32_t>(q.rtp_port));
    EXPECT_EQ(q.rtp_socket.destination(), v4("192.0.2.1", 4000));
    EXPECT_TRUE(q.use_ipv4 && !q.use_ipv6);

    // A family that is switched off is never opened; with the one asked
    // for switched off, the enabled one is taken.
    call_port& r = new_port("family-3");
    net_ipv6_enabled = false;
    r.allocate_ports(families::ipv6);
    EXPECT_TRUE(r.rtp_socket.is_open());
    EXPECT_FALSE(r.open_media_family(true));
    EXPECT_FALSE(r.rtp_socket6.is_open());
    net_ipv6_enabled = true;
    // Before allocation nothing opens.
    call_port& u = new_port("family-4");
    EXPECT_FALSE(u.open_media_family(false));
    EXPECT_FALSE(u.rtp_socket.is_open());
}

// Three ports connected as a mesh each hold one sender slot per other
// port; leaving the mesh frees the slot; an index outside the table
// changes nothing.
TEST_F(media_path, peers_and_sender_slots_stay_in_step) {
    call_port& a = new_port("mesh-a");
    call_port& b = new_port("mesh-b");
    call_port& c = new_port("mesh-c");
    std::vector<int32_t> all = {a.index, b.index, c.index};
    for (int32_t i : all) {
        std::set<int32_t> others;
        for (int32_t j : all)
            if (j != i) others.insert(j);
        port(i).set_rtp_dest(others);
    }
    for (int32_t i : all)
        for (int32_t j : all) {
            if (i == j) continue;
            EXPECT_TRUE(port(i).peers.count(j));
            EXPECT_GE(port(j).find_sender(i, sender_kind::peer), 0);
        }
    a.remove_rtp_dest(b.index);
    EXPECT_FALSE(a.peers.count(b.index));
    EXPECT_EQ(b.find_sender(a.index, sender_kind::peer), -1);
    EXPECT_GE(c.find_sender(a.index, sender_kind::peer), 0);

    log_capture log(log_category::general, 1);
    std::set<int32_t> bad = {b.index, 1024};
    a.set_rtp_dest(bad);
    EXPECT_NE(log.text().find("Attempt to send to port 1024 failed"), std::string::npos);
    EXPECT_EQ(a.peers, (std::set<int32_t>{c.index}));
    a.add_rtp_dest(-1);
    a.add_rtp_dest(c.index);  // repeated: ignored
    EXPECT_EQ(a.peers, (std::set<int32_t>{c.index}));
}

// A listener whose two slots are taken is recorded but gets no slot.
TEST_F(media_path, a_listener_without_a_free_slot_is_recorded_but_hears_nothing) {
    call_port& a = new_port("lis-a");
    call_port& b = new_port("lis-b");
    call_port& c = new_port("lis-c");
    call_port& l = new_port("lis-l");
    a.add_rtp_dest(l.index);
    b.add_rtp_dest(l.index);
    c.add_listener(l.index);
    EXPECT_TRUE(c.listeners.count(l.index));
    EXPECT_EQ(l.find_sender(c.index, sender_kind::listener), -1);
    b.remove_rtp_dest(l.index);
    c.remove_listener(l.index);
    c.add_listener(l.index);
    EXPECT_GE(l.find_sender(c.index, sender_kind::listener), 0);
    c.remove_listener(l.index);
    EXPECT_EQ(l.find_sender(c.index, sender_kind::listener), -1);
    EXPECT_TRUE(c.listeners.empty());
}

// The destination: the learned source wins with symmetric RTP, else the
// SDP address; unusable addresses (none, all-zero, port 0) change nothing;
// a new destination logs once and restarts the marker and encoder.
TEST_F(media_path, the_destination_follows_symmetric_rtp_and_usable_addresses) {
    struct dest_case {
        bool symmetric;
        ip_adr learned, sdp;
        bool result;
        ip_adr expected;
        const char* why;
    };
    const dest_case cases[] = {
        {true, v4("10.0.0.9", 7000), v4("192.0.2.1", 4000), true, v4("10.0.0.9", 7000), "NAT: learned wins"},
        {false, v4("10.0.0.9", 7000), v4("192.0.2.1", 4000), true, v4("192.0.2.1", 4000), "not symmetric: SDP"},
        {true, ip_adr(), v4("192.0.2.1", 4000), true, v4("192.0.2.1", 4000), "nothing learned: SDP"},
        {true, ip_adr(), v4("0.0.0.0", 4000), false, ip_adr(), "old hold convention: unchanged"},
        {true, ip_adr(), v4("192.0.2.1", 0), false, ip_adr(), "port 0: unchanged"},
    };
    for (const dest_case& c : cases) {
        call_port& p = new_port("dest");
        p.allocate_ports();
        p.symmetric_rtp = c.symmetric;
        p.rtp_learned_adr = c.learned;
        p.sdp_media_adr = c.sdp;
        p.encoder_ready = true;
        log_capture log(log_category::media, 6);
        EXPECT_EQ(p.update_rtp_dest(), c.result) << c.why;
        EXPECT_EQ(p.rtp_dest, c.expected) << c.why;
        if (c.result) {
            EXPECT_FALSE(p.encoder_ready) << c.why;
            EXPECT_TRUE(p.use_ipv4 && !p.use_ipv6) << c.why;
            EXPECT_FALSE(p.rtp_socket6.is_open()) << c.why;
            EXPECT_EQ(p.rtp_socket.destination(), c.expected) << c.why;
            EXPECT_NE(log.text().find("Sending RTP to " + std::string(c.expected.to_string().view())),
                      std::string::npos)
                << c.why;
            // The same address again: true, no second line.
            clear_log();
            EXPECT_TRUE(p.update_rtp_dest()) << c.why;
            EXPECT_EQ(log.text().find("Sending RTP"), std::string::npos) << c.why;
        }
        erase_call_port(p.index);
    }
}

// A relay pair learns each socket's source from its first packet.  A
// second source is refused while the first keeps sending, also through
// gaps of 100 ms and more, and takes over only once the first has been
// silent for the quiet time; once RTP has been taken, RTCP is taken only
// from the same host.
TEST_F(media_path, relay_destinations_follow_a_source_only_after_the_quiet_time) {
    relay_socket_pair pair;
    ASSERT_TRUE(pair.rtp.open(0, str("127.0.0.1")));
    ASSERT_TRUE(pair.rtcp.open(0, str("127.0.0.1")));
    const uint64_t quiet = media_source_quiet_ns(120);
    EXPECT_EQ(quiet, 120000000000u);
    EXPECT_EQ(media_source_quiet_ns(0), 10000000000u) << "never below the floor of a call's media time-out";
    ip_adr first = v4("127.0.0.1", 5000), second = v4("127.0.0.1", 6000), elsewhere = v4("127.0.0.2", 5001);
    uint64_t t = 1000000000;
    EXPECT_TRUE(relay_follow_rtp_source(pair, 1, first, t, quiet));
    EXPECT_EQ(pair.rtp_dest, first);
    for (int k = 0; k < 10; ++k) {
        t += 150000000;  // 150 ms
        EXPECT_EQ(relay_follow_rtp_source(pair, 1, k % 2 ? first : second, t, quiet), k % 2 == 1) << k;
        EXPECT_EQ(pair.rtp_dest, first) << k;
    }
    EXPECT_FALSE(relay_follow_rtcp_source(pair, 1, elsewhere, t, quiet)) << "RTCP from another host";
    EXPECT_TRUE(relay_follow_rtcp_source(pair, 1, v4("127.0.0.1", 5001), t, quiet));
    EXPECT_EQ(pair.rtcp_dest, v4("127.0.0.1", 5001));
    t += quiet;
    EXPECT_FALSE(relay_follow_rtp_source(pair, 1, second, t, quiet)) << "silent exactly the quiet time";
    t += 1;
    EXPECT_TRUE(relay_follow_rtp_source(pair, 1, second, t, quiet));
    EXPECT_EQ(pair.rtp_dest, second);
    EXPECT_EQ(pair.rtp.destination(), second);
    // Seeding without force keeps a set destination; with force it moves.
    relay_set_rtp_dest(pair, 1, first, false);
    EXPECT_EQ(pair.rtp_dest, second);
    relay_set_rtp_dest(pair, 1, first, true);
    EXPECT_EQ(pair.rtp_dest, first);
}

// What a relay pair takes from its far end: on the video m-line (RTP) only
// RTP of the m-line's payload types with a header that fits, RTCP, STUN and
// DTLS; random bytes, other payload types, a broken header and RTP on the
// RTCP socket are dropped before they can name the pair's source.  The T.38
// m-line (UDPTL) is not looked into, nor is a line the SDP does not have.
TEST_F(media_path, relay_pairs_take_only_datagrams_of_their_m_line) {
    auto port = std::make_unique<call_port>();
    port->relay_sdp = sdp_session(
        str("v=0\r\no=- 1 1 IN IP4 192.0.2.7\r\ns=-\r\nc=IN IP4 192.0.2.7\r\nt=0 0\r\n"
            "m=video 5000 RTP/AVP 96 97\r\na=rtpmap:96 H264/90000\r\nm=image 6000 udptl t38\r\n"));
    ASSERT_EQ(port->relay_sdp.media.size(), 2u);
    struct relay_case {
        const char* what;
        int32_t line;
        bool is_rtp;
        str datagram;
        bool taken;
    } cases[] = {
        {"RTP of payload type 96", 0, true, hex_decode(str("80600001000000000000000100")), true},
        {"RTP of payload type 97 with the marker", 0, true, hex_decode(str("80e10001000000000000000100")), true},
        {"RTP of payload type 0", 0, true, hex_decode(str("80000001000000000000000100")), false},
        {"RTP whose CSRC list runs past the end", 0, true, hex_decode(str("8f600001000000000000000100")), false},
        {"RTP whose padding claims more than it holds", 0, true, hex_decode(str("a06000010000000000000001ff")), false},
        {"version 1", 0, true, hex_decode(str("40600001000000000000000100")), false},
        {"random bytes", 0, true, str("EVIL datagram"), false},
        {"a multiplexed receiver report", 0, true, hex_decode(str("80c9000100000001")), true},
        {"a sender report", 0, false, hex_decode(str("80c80006000000010000000000000000000000000000000000000000")),
         true},
        {"RTP on the RTCP socket", 0, false, hex_decode(str("80600001000000000000000100")), false},
        {"a truncated report", 0, false, hex_decode(str("80c900")), false},
        {"STUN", 0, true, hex_decode(str("000100002112a442000000000000000000000000")), true},
        {"a DTLS record", 0, true, hex_decode(str("16fefd000000000000000000000000")), true},
        {"UDPTL on the T.38 line", 1, true, hex_decode(str("0001ff")), true},
        {"a line the SDP does not have", 5, true, str("anything"), true},
    };
    for (const relay_case& c : cases)
        EXPECT_EQ(relay_datagram_plausible(*port, c.line, c.datagram, c.is_rtp), c.taken) << c.what;
}

// RFC 5769 sections 2.2 and 2.3: the XOR-MAPPED-ADDRESS values of the
// sample responses.
TEST(media_ice, xor_mapped_addresses_match_rfc_5769) {
    str tid = hex_decode(str("b7e7a701bc34d686fa87dfae"));
    ip_adr a4 = v4("192.0.2.1", 32853);
    EXPECT_EQ(hex_encode(xor_mapped_address_value(a4, tid, false), false), str("0001a147e112a643"));
    ip_adr a6 = ip_adr::from_bytes(parse_ip_address(str("2001:db8:1234:5678:11:2233:4455:6677")), 32853);
    EXPECT_EQ(hex_encode(xor_mapped_address_value(a6, tid, true), false),
              str("0002a1470113a9faa5d3f179bc25f4b5bed2b9d9"));
}

// Checks that fail the cookie, the fingerprint or the integrity test are
// logged and go on as media, unanswered; a Binding success response starts
// DTLS once (message 25 "dtlsstart") and is not media.
TEST_F(media_path, failed_checks_are_media_and_the_first_success_starts_dtls) {
    call_port& p = new_port("ice-checks");
    p.allocate_ports();
    p.ice_pwd_local = str("localpassword0123456789");
    p.ice_pwd_remote = str("remotepassword012345678");
    p.dtls_started = false;
    udp_socket far;
    ASSERT_TRUE(far.open(0, str("127.0.0.1")));
    ip_adr source = v4("127.0.0.1", far.local_port());

    struct check_case {
        const char* key;
        bool fingerprint;
        bool cookie;
        const char* logged;
    };
    const check_case cases[] = {
        {"wrongpassword", true, true, "STUN binding integrity check failed"},
        {"localpassword0123456789", false, true, "STUN binding fingerprint failed"},
        {"localpassword0123456789", true, false, "STUN binding has wrong cookie"},
        {"", true, true, "STUN binding integrity check failed"},
    };
    for (const check_case& c : cases) {
        stun_message m(stun_binding_request, str(), true);
        m.slots[stun_slot::username] = str("a:b");
        m.set_integrity_key(str(c.key));
        if (c.fingerprint) m.request_fingerprint();
        str bytes = m.serialise();
        if (!c.cookie) bytes.set_at(4, 0);
        log_capture log(log_category::media, 9);
        EXPECT_EQ(check_ice_datagram(p, p.rtp_socket, bytes, source, 0), media_datagram_use::media) << c.logged;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.logged;
        str got;
        ip_adr from;
        EXPECT_FALSE(far.receive(got, from)) << c.logged << ": answered";
    }

    stun_message ok(stun_binding_success, str(), true);
    ok.set_integrity_key(p.ice_pwd_remote);
    ok.request_fingerprint();
    str success = ok.serialise();
    EXPECT_EQ(check_ice_datagram(p, p.rtp_socket, success, source, 0), media_datagram_use::dtls_start);
    EXPECT_TRUE(p.dtls_started);
    auto reports = take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 25);
    EXPECT_NE(reports[0].second.find("dtlsstart"), std::string::npos);
    EXPECT_EQ(check_ice_datagram(p, p.rtp_socket, success, source, 0), media_datagram_use::media);
    EXPECT_TRUE(take_reports().empty());
    // Proxy mode and media bytes are never looked at as STUN.
    p.proxy_mode = true;
    EXPECT_EQ(check_ice_datagram(p, p.rtp_socket, success, source, 0), media_datagram_use::media);
}

// A python3 ICE agent checks the port through the RTP loop's media side:
// the success response carries its own address XOR-MAPPED, a valid
// MESSAGE-INTEGRITY and FINGERPRINT, and the triggered check that follows
// is signed with the agent's password.  The port learns the agent's
// address as its destination.
TEST_F(media_path, a_python_ice_agent_gets_answered_on_the_media_port) {
    if (system("python3 -c 'import hmac, zlib' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    call_port& p = new_port("ice-agent");
    p.port_range_begin = 42200;
    p.port_range_end = 42300;
    p.allocate_ports();
    ASSERT_NE(p.rtp_port, 0u);
    p.symmetric_rtp = true;
    with_ice_credentials(p);
    EXPECT_EQ(agent_checks(p, {}), "OK\n");
    EXPECT_EQ(p.rtp_dest.address, parse_ip_address(str("127.0.0.1")));
    EXPECT_NE(p.rtp_dest.port, 0);
}

// A browser port's media: both families stay open whatever the signalling
// took, and each check is answered from the address it was sent to (the
// loopback net gives the host 127.0.0.5 and 127.0.0.9 besides 127.0.0.1,
// where the kernel would answer from).  The first check names where the
// media goes and the address it leaves from; a nominating check of
// another path moves both; later plain checks, of the first path or of
// the other family, are answered there but move nothing.  A controlled
// agent is nominated only the port's path: a check from elsewhere gets a
// triggered check without USE-CANDIDATE.
TEST_F(media_path, a_browser_port_answers_each_check_from_the_address_it_reached) {
    if (system("python3 -c 'import hmac, zlib' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    call_port& p = new_port("browser-ice");
    p.port_range_begin = 42300;
    p.port_range_end = 42400;
    p.is_webrtc = true;
    with_ice_credentials(p);
    int32_t domain = 0;
    int32_t rtp_port = 0;
    ASSERT_TRUE(port_for_call(p.index, str("browser-ice"), false, domain, rtp_port));
    ASSERT_NE(p.rtp_port, 0u);
    EXPECT_TRUE(p.rtp_socket.is_open() && p.rtp_socket6.is_open());
    // The SDP's address is only the browser's default candidate.
    p.sdp_media_adr = v4("192.0.2.1", 4000);
    EXPECT_FALSE(p.update_rtp_dest());
    EXPECT_TRUE(p.rtp_socket.destination().is_empty());

    EXPECT_EQ(agent_checks(p, {"127.0.0.9", "twice"}), "OK\n");
    const ip_adr first = p.rtp_dest;
    EXPECT_EQ(first.address, parse_ip_address(str("127.0.0.1")));
    EXPECT_EQ(p.rtp_socket.destination(), first);
    EXPECT_EQ(p.rtp_socket.source(), parse_ip_address(str("127.0.0.9")));
    EXPECT_EQ(p.local_rtp_adr, v4("127.0.0.9", static_cast<int32_t>(p.rtp_port)));
    EXPECT_TRUE(p.rtp_socket6.is_open() && p.use_ipv4 && p.use_ipv6) << "the other family stays for a later check";
    // Another source, and another local address: not the path.
    EXPECT_EQ(agent_checks(p, {"127.0.0.9", "plain", std::to_string(first.port)}), "OK\n");
    EXPECT_EQ(agent_checks(p, {"127.0.0.5", "plain", std::to_string(first.port)}), "OK\n");
    EXPECT_EQ(p.rtp_socket.destination(), first);
    EXPECT_EQ(p.rtp_socket.source(), parse_ip_address(str("127.0.0.9")));

    EXPECT_EQ(agent_checks(p, {"127.0.0.5", "nominate", std::to_string(first.port)}), "OK\n");
    const ip_adr nominated = p.rtp_dest;
    EXPECT_FALSE(nominated == first);
    EXPECT_EQ(p.rtp_socket.destination(), nominated);
    EXPECT_EQ(p.rtp_socket.source(), parse_ip_address(str("127.0.0.5")));

    EXPECT_EQ(agent_checks(p, {"127.0.0.9", "plain"}), "OK\n");
    if (p.rtp_socket6.is_open()) {
        EXPECT_EQ(agent_checks(p, {"::1", "plain"}), "OK\n") << "the other family answers too";
    }
    EXPECT_EQ(p.rtp_dest, nominated);
    EXPECT_EQ(p.rtp_socket.destination(), nominated);
    EXPECT_EQ(p.rtp_socket.source(), parse_ip_address(str("127.0.0.5")));
    // RTCP takes the RTP path (a browser multiplexes them), from there too.
    udp_socket far;
    ASSERT_TRUE(far.open(0, parse_ip_address(str("127.0.0.1"))));
    p.learn_rtp_source(v4("127.0.0.1", far.local_port()));
    p.send_rtcp_packet(str("\x81\xc9\x00\x01\x01\x02\x03\x04", 8));
    pollfd ready{far.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    str report;
    ip_adr from;
    ASSERT_TRUE(far.receive(report, from));
    EXPECT_GE(report.length(), 8);  // with its SRTCP index and tag when the port has keys
    EXPECT_EQ(from, v4("127.0.0.5", static_cast<int32_t>(p.rtp_port)));
    // An ICE restart forgets the path; the next check names it again.
    p.reset_media_path();
    EXPECT_TRUE(p.rtp_socket.destination().is_empty());
    EXPECT_TRUE(p.rtp_socket.source().empty());
}
