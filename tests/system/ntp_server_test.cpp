// The NTP server: the reply's bytes, the requests it ignores, the sockets it
// opens, and real clients: a python3 probe on an unprivileged port and
// ntpdig (which only speaks to port 123) in a network namespace of the
// test's own.
#include "system/ntp_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "../run_command.h"
#include "core/json.h"
#include "net/net_settings.h"
#include "system/control_loop.h"
#include "system/registry.h"

namespace {
std::string ntp_hex(const str& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        out += digits[s.at(i) >> 4];
        out += digits[s.at(i) & 15];
    }
    return out;
}

str ntp_request(int length, uint8_t first) {
    str r(static_cast<unsigned char>(0), length);
    str out;
    out += static_cast<char>(first);
    out += r.substr(1, length - 1);
    return out;
}

// A ntp_request of that length whose transmit time stamp (bytes 40-47) is
// 01..08 as far as it reaches.
str ntp_request_with_transmit(int length, uint8_t first) {
    str r = ntp_request(40, first);
    for (char c = 1; c <= 8; ++c) r += c;
    while (r.length() < length) r += static_cast<char>(0);
    return r.left(length);
}

void set_ntp_setting(int index, const char* value) { ctrl_write_setting(index, str(value)); }

// Reads what the command prints while the test serves the main loop's
// sockets: the command runs in the background; passes of the loop run until
// it ends (at most 3000 passes of up to 10 ms, for a loaded machine).
std::string serve_loop_while(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::string();
    int fd = fileno(p);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string out;
    for (int i = 0; i < 3000; ++i) {
        control_loop_pass(10);
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        if (n == 0) break;
    }
    pclose(p);
    return out;
}
}  // namespace

TEST(ntp_reply, time_stamps_count_from_1900_with_a_binary_fraction) {
    // 2024-01-01T12:00:00.500Z.
    uint64_t ms = 1704110400500u;
    str t = ntp_timestamp(ms);
    // 1704110400 + 2208988800 = 3913099200 = 0xE93D27C0; 500 ms = 0x7FFFFF6C.
    EXPECT_EQ(ntp_hex(t), "e93d27c07fffff6c");
    EXPECT_EQ(ntp_hex(ntp_timestamp(0)), "83aa7e8000000000");
    EXPECT_EQ(ntp_hex(ntp_timestamp(999)), "83aa7e80ffbe75a1");
}

TEST(ntp_reply, the_reply_layout) {
    uint64_t ms = 1704110400500u;
    str ref("\x7f\x00\x00\x01", 4);
    str reply = ntp_reply(ntp_request_with_transmit(48, 0x1B), ms, ref);
    ASSERT_EQ(reply.length(), 48);
    std::string h = ntp_hex(reply);
    EXPECT_EQ(h.substr(0, 8), "1c0200ee");          // v3 server, stratum 2, poll 0, precision -18
    EXPECT_EQ(h.substr(8, 16), std::string(16, '0'));  // root delay and dispersion
    EXPECT_EQ(h.substr(24, 8), "7f000001");          // reference identifier
    EXPECT_EQ(h.substr(32, 16), "e93d27c07fffff6c");  // reference time: now
    EXPECT_EQ(h.substr(48, 16), "0102030405060708");  // originate: the ntp_request's transmit time
    EXPECT_EQ(h.substr(64, 16), "e93d27c07fffff6c");  // receive
    EXPECT_EQ(h.substr(80, 16), "e93d27c07fffff6c");  // transmit
}

TEST(ntp_reply, requests_that_get_no_reply) {
    struct reply_case {
        int length;
        uint8_t first;
        bool answered;
        const char* what;
    };
    const reply_case cases[] = {
        {48, 0x1B, true, "v3 client"},       {48, 0x23, true, "v4 client"},
        {68, 0x23, true, "with a key id"},   {47, 0x1B, false, "47 bytes"},
        {0, 0x1B, false, "empty"},           {48, 0x1C, false, "mode 4 (server)"},
        {48, 0x1E, false, "mode 6 (control)"}, {48, 0x1F, false, "mode 7"},
    };
    for (const reply_case& c : cases) {
        str r = c.length == 0 ? str() : ntp_request_with_transmit(c.length, c.first);
        EXPECT_EQ(!ntp_reply(r, 1000, str("IPv6")).empty(), c.answered) << c.what;
    }
}

TEST(ntp_server, default_settings_open_no_socket) {
    net_ipv4_enabled = net_ipv6_enabled = true;
    // The local addresses of the UDP sockets this process holds (earlier
    // cases of it may hold some).
    auto own_udp_sockets = [] {
        std::string pid = "pid=" + std::to_string(getpid()) + ",";
        std::istringstream lines(run_command("ss -ulnpH 2>/dev/null"));
        std::set<std::string> local;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(pid) == std::string::npos) continue;
            std::istringstream fields(line);
            std::string state, received, sent, address;
            fields >> state >> received >> sent >> address;
            local.insert(address);
        }
        return local;
    };
    std::set<std::string> before = own_udp_sockets();
    ntp_open_sockets();
    EXPECT_LT(ntp_socket4().fd(), 0);
    EXPECT_LT(ntp_socket6().fd(), 0);
    // Nor does the process hold a UDP socket more.
    EXPECT_EQ(own_udp_sockets(), before);
}

TEST(ntp_server, a_python_client_on_an_unprivileged_port_gets_the_reply) {
    net_ipv4_enabled = true;
    net_ipv6_enabled = false;
    // A free port: bind, read back, close.
    udp_socket probe;
    ASSERT_TRUE(probe.open(0, str(static_cast<unsigned char>(0), 4)));
    int32_t port = probe.local_port();
    probe.close();
    set_ntp_setting(setting_ip_ntp_port, std::to_string(port).c_str());
    ntp_open_sockets();
    ASSERT_GE(ntp_socket4().fd(), 0);
    EXPECT_LT(ntp_socket6().fd(), 0);

    std::string script =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.settimeout(2)\n"
        "p=int(sys.argv[1])\n"
        "s.sendto(b'\\x1b'+b'\\0'*46,('127.0.0.1',p))\n"     // 47 bytes: no reply
        "s.sendto(b'\\x1c'+b'\\0'*47,('127.0.0.1',p))\n"     // mode 4: no reply
        "s.sendto(b'\\x1b'+b'\\0'*39+b'ABCDEFGH',('127.0.0.1',p))\n"
        "d,a=s.recvfrom(100)\n"
        "print(len(d),d[:4].hex(),d[12:16].hex(),d[24:32])\n"
        "try:\n"
        "  s.recvfrom(100); print('extra')\n"
        "except socket.timeout: print('done')\n";
    FILE* f = fopen("probe.py", "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string out = serve_loop_while("python3 probe.py " + std::to_string(port));
    EXPECT_EQ(out, "48 1c0200ee 7f000001 b'ABCDEFGH'\ndone\n");
}

TEST(ntp_server, ntpdig_in_a_namespace_reports_stratum_2_and_no_offset) {
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace here (unshare: needs root)";
    if (system("ip link set lo up") != 0) GTEST_SKIP() << "cannot bring up loopback in the namespace";
    net_ipv4_enabled = true;
    net_ipv6_enabled = false;
    set_ntp_setting(setting_ip_ntp_port, "123");
    ntp_open_sockets();
    ASSERT_GE(ntp_socket4().fd(), 0);
    std::string out = serve_loop_while("ntpdig -j -t 2 127.0.0.1 2>&1");
    json_value result{str(out.c_str())};
    ASSERT_EQ(result.type(), json_type::object) << out;
    EXPECT_EQ(result.get_int(str("stratum")), 2) << out;
    ASSERT_TRUE(result.has_number(str("offset"))) << out;
    const json_value& offset = result.members().find(str("offset"))->second;
    EXPECT_LT(offset.number(), 0.5) << out;
    EXPECT_GT(offset.number(), -0.5) << out;
}
