// What the server program keeps across its stops and starts, and what it
// says about them, with real peers: baresip desk phones of 201 and 202
// (driven by their consoles), curl as a Yealink phone fetching its file
// and over verified HTTPS for REST, the test's own sockets for a burst of
// connections and a REGISTER repeated as a phone repeats it.
//
//  - A stop by SIGINT (Ctrl-C) and by SIGTERM (a service manager) is logged
//    with its signal, leaves "reboot.txt" naming it, and the next start
//    logs it, and where to open it; the phones' bindings come back at once
//    (REST lists them, calls reach both phones right after the start) and
//    the pairing window of a bound phone stays open; a browser phone's
//    binding does not come back, and a call to it goes on at once.
//  - A first start in a new directory logs nothing at level 0, in a
//    network of its own with no multicast route, and says that it is a
//    first start and where to open it, with the administrator's password
//    file; and started bare, as a
//    service manager starts it, the program copies the audio it ships: a
//    held call hears the music at the held phone.
//  - A burst of new connections while the server is held waits in the
//    listening queue whole; a REGISTER repeated at 20 s and 30 s gets the
//    challenge it got first, with the same nonce, and the answer names
//    calvorn and its version.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "rest_over_https.h"
#include "system/process.h"

namespace {

using namespace std::chrono_literals;

const char* const ss_mac = "001565A1B2C3";
const char* const ss_yealink = "Yealink SIP-T46S 66.85.0.5 00:15:65:a1:b2:c3";

void ss_desk_phones(int32_t domain, int32_t, int32_t) { add_desk_extensions(domain, {"201", "202"}); }
// The desk phones, and 203 of a browser (its web password "web-203"),
// whose mailbox takes the calls that reach no phone.
void ss_desk_and_browser_phones(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202"});
    set_extension_column(real_call_extension(domain, "203", "secret203"), "web_pass", "web-203");
}

// The lines of the text that a level-0 message begins ("[0] ").
std::string ss_level0_lines(const std::string& log) {
    std::string out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        if (log.compare(at, 4, "[0] ") == 0) out += log.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

class stops_and_starts : public rest_over_https {
protected:
    // The status of a Yealink's fetch of its file over HTTPS, without
    // credentials.
    std::string phone_fetch() const {
        return run_command(curl("phone") + "-A '" + ss_yealink + "' -o /dev/null -w '%{http_code}' " +
                           url(std::string("/") + ss_mac + ".cfg"));
    }
    // Stops the server with the signal (named `name`) and starts it again:
    // the stop is logged and written to "reboot.txt", and the new start
    // logs it.
    void stop_and_start(int signal, const std::string& name) {
        const int status = server.stop_with(signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended by the signal, status " << status;
        const std::string log = case_file_text(server.dir + "/server.log");
        for (const char* line : {"Stopping on ", "Stopped on "})
            EXPECT_NE(log.find(line + name), std::string::npos)
                << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        EXPECT_NE(case_file_text(server.dir + "/reboot.txt").find("{\"reason\":\"" + name + "\","), std::string::npos)
            << case_file_text(server.dir + "/reboot.txt");
        ASSERT_TRUE(server.restart() && wait_for_listener(server.pid, server.dir, https_port))
            << case_file_text(server.dir + "/server.log");
        // A later start says where to open it, but names no password file.
        const auto this_start = [&] {
            const std::string now = case_file_text(server.dir + "/server.log");
            return now.substr(std::min(now.size(), now.rfind("Starting up version")));
        };
        for (int n = 0; n < 100 && this_start().find("Ready: ") == std::string::npos; ++n)
            std::this_thread::sleep_for(100ms);
        const std::string started = this_start();
        const size_t ready = started.find(": Ready: open https://localhost:" + std::to_string(https_port) + "/");
        ASSERT_NE(ready, std::string::npos) << started.substr(0, 6000);
        const std::string line = started.substr(ready, started.find('\n', ready) - ready);
        EXPECT_EQ(line.find("password"), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 13), " in a browser") << line;
    }
    // After a start: its log names the stop before it, the domain lists
    // both phones' bindings, and the pairing window is open.
    void kept_after(const std::string& name) {
        EXPECT_EQ(server.log_count_within("The previous run ended: " + name, 10), 1)
            << case_file_text(server.dir + "/server.log").substr(0, 4000);
        ASSERT_EQ(log_in_super("super").size(), 22u);
        const std::string bindings = registrations();
        EXPECT_NE(bindings.find("\"201\""), std::string::npos) << bindings;
        EXPECT_NE(bindings.find("\"202\""), std::string::npos) << bindings;
        EXPECT_EQ(phone_fetch(), "200") << "the pairing window stayed open";
    }
    // The phone of `from` (its console) calls `to`, which answers: true
    // once both have the call; then `from` hangs up.
    bool call(phone_console& from, const char* from_extension, const char* to, int nth) {
        from.send(std::string("/dial sip:") + to + "@pbx.example\n");
        const auto established = [&](const char* extension) {
            for (int n = 0; n < 150 && phone_count(extension, "Call established") < nth; ++n)
                std::this_thread::sleep_for(100ms);
            return phone_count(extension, "Call established") >= nth;
        };
        const bool reached = established(to) && established(from_extension);
        from.send("/hangup\n");
        return reached;
    }
    std::string registrations() const { return as("super", "GET", "/rest/domain/pbx.example/registrations"); }
};

}  // namespace

TEST_F(stops_and_starts, a_stop_by_signal_is_told_and_keeps_the_bindings_and_the_pairing_window) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("stops", ss_desk_phones));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    // Binding the MAC opens 201's pairing window: the phone's fetch without
    // credentials moves its end to five minutes from then.
    ASSERT_EQ(as("super", "POST", "/rest/system/prov_phones",
                 std::string(R"({"mac":")") + ss_mac + R"(","extension":"201","domain":"pbx.example"})"),
              "true");
    EXPECT_EQ(phone_fetch(), "200");
    peer_process p201, p202;
    ASSERT_NO_FATAL_FAILURE(start_phone(p201, 0, "201", "auto", 200, "", true));
    ASSERT_NO_FATAL_FAILURE(start_phone(p202, 1, "202", "auto", 200, "", true));
    phone_console console201(console_port(0)), console202(console_port(1));
    const std::string before = registrations();
    ASSERT_NE(before.find("\"201\""), std::string::npos) << before;
    ASSERT_NE(before.find("\"202\""), std::string::npos) << before;

    // Ctrl-C, then a call to each phone at once, before either refreshes
    // anything.
    ASSERT_NO_FATAL_FAILURE(stop_and_start(SIGINT, "SIGINT"));
    EXPECT_TRUE(call(console201, "201", "202", 1)) << phone_logs() << server.call_lines();
    EXPECT_TRUE(call(console202, "202", "201", 2)) << phone_logs() << server.call_lines();
    kept_after("SIGINT");
    // A service manager's stop.
    ASSERT_NO_FATAL_FAILURE(stop_and_start(SIGTERM, "SIGTERM"));
    kept_after("SIGTERM");
}

// A first start in a new directory, every setting at its default, on a
// host without a multicast route, logs nothing at level 0 (SIP on 5060
// with the DHCP monitor on 67 joins SIP's multicast group).  Then, in a
// directory that holds no audio, 201 calls 202, which holds: 201 hears
// the music that came with the program.
TEST_F(stops_and_starts, a_bare_start_logs_no_alarm_and_plays_the_shipped_music_on_hold) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    // Every default port free, the loopback and one LAN address (of the
    // documentation range, on one end of a pair that leads nowhere), and
    // no route beyond it.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "a network namespace of the case's own (needs root)";
    ASSERT_EQ(system("ip link set lo up && ip link add lan0 type veth peer name lan1 && "
                     "ip addr add 192.0.2.7/24 dev lan0 && ip link set lan0 up && ip link set lan1 up"),
              0);
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    const std::string fresh = std::string(home) + "/fresh";
    ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
    std::ofstream(fresh + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
                                      << inherited_affinity_setting() << "</pbx-config>";
    pid_t first = start_program(CALVORN_BINARY, fresh);
    // Its default log level shows no listener: the web port answers, and
    // the line that says the server is ready comes once every port is open.
    bool listening = false;
    for (int n = 0; n < 1200 && !(listening = real_call_port_open(443)); ++n) std::this_thread::sleep_for(100ms);
    for (int n = 0; n < 300 && case_file_text(fresh + "/server.log").find("Ready: ") == std::string::npos; ++n)
        std::this_thread::sleep_for(100ms);
    const std::string fresh_log = case_file_text(fresh + "/server.log");
    if (first > 0) {
        kill(first, SIGTERM);
        waitpid(first, nullptr, 0);
    }
    ASSERT_TRUE(listening) << fresh_log.substr(0, 6000);
    EXPECT_NE(fresh_log.find("multicast group 224.0.1.75"), std::string::npos)
        << "the start tried SIP's multicast group\n"
        << fresh_log.substr(0, 6000);
    EXPECT_EQ(ss_level0_lines(fresh_log), "") << "nothing at level 0 in a fresh start";
    // It says it is a first start, not that a run before it ended, and
    // where to open it: the secure port on localhost and on the LAN
    // address, and the file with the administrator's password.
    EXPECT_NE(fresh_log.find(": This is the first start in this working directory\n"), std::string::npos)
        << fresh_log.substr(0, 6000);
    EXPECT_EQ(fresh_log.find("The previous run ended"), std::string::npos) << fresh_log.substr(0, 6000);
    EXPECT_NE(fresh_log.find(": Ready: open https://localhost:443/ or https://192.0.2.7:443/ in a browser; the "
                             "administrator's password is in " +
                             fresh + "/admin_password.txt\n"),
              std::string::npos)
        << fresh_log.substr(0, 6000);

    server.shipped_audio = true;
    ASSERT_TRUE(server.start("bare", real_call_server_port(0), ss_desk_phones))
        << case_file_text(server.dir + "/server.log");
    const std::string program = std::string(CALVORN_BINARY);
    const std::string build = program.substr(0, program.rfind("/app/"));
    char shipped[PATH_MAX];
    ASSERT_NE(realpath((build + "/prompts").c_str(), shipped), nullptr) << "the build made its prompts";
    EXPECT_EQ(server.log_count_within(std::string("Audio from ") + shipped + ": ", 10), 1)
        << case_file_text(server.dir + "/server.log").substr(0, 4000);
    EXPECT_GT(case_file_text(server.dir + "/audio_moh/moh.wav").size(), 1000u);

    peer_process desk, caller;
    // 202 sends a tone that the music does not hold.
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 60, "", true, 1750));
    phone_console console(console_port(0));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 60, "202"));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << server.call_lines();
    // 201 hears 202 before the hold, and the music for three seconds
    // after it: each half second of what 201 decoded after the last one
    // in which it heard 202's 1750 Hz is heard (1) or silent (0).
    tones_heard_once(phone_dir("201"), {1750}, holds_windows(1750, 2));
    console.send("/hold\n");
    EXPECT_TRUE(file_holds(phone_log("202"), "a=recvonly", 10)) << "the hold was answered" << phone_logs();
    std::string held;
    wait_seen([&] { return text_count(held = baresip_sounding_windows(phone_dir("201"), 1750), "1") >= 6; }, 30);
    console.send("/hangup\n");
    ASSERT_TRUE(call_ended(1)) << phone_logs() << server.call_lines();
    caller.stop();
    EXPECT_GE(text_count(held, "1"), 6) << "201 hears music while it is held: " << held;
}

// While the server is held (its loop busy elsewhere), 400 new connections
// complete their handshakes in its listening queue and are served once it
// goes on; a REGISTER that the phone repeats because no answer reached
// it gets the same challenge at 20 s and at 30 s.
TEST_F(stops_and_starts, a_burst_of_connections_waits_whole_and_a_repeated_register_keeps_its_nonce) {
    const int http_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0);
    // The burst comes from one address, which is not to be counted for the
    // blacklist here.
    ASSERT_NO_FATAL_FAILURE(start_server(
        "burst", ss_desk_phones,
        "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port><blacklist_conthres>0</blacklist_conthres>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, http_port));
    const std::string queue = "ss -Hltn4 'sport = :" + std::to_string(http_port) + "' | awk '{print $2}'";
    ASSERT_EQ(kill(server.pid, SIGSTOP), 0);
    // From 200 addresses of the loopback, two each: a burst of many
    // phones or browsers, not one client's (which gets 16 waiting at most).
    constexpr int burst = 400;
    std::vector<int> sockets;
    for (int n = 0; n < burst; ++n) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f010000u + static_cast<uint32_t>(n / 2 + 1));
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(http_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        sockets.push_back(fd);
    }
    // The queue of the held listener: a connection whose SYN the kernel
    // dropped comes back only with its retransmission, and then finds the
    // queue as full.
    std::string waiting;
    for (int n = 0; n < 200 && (waiting = run_command(queue)) != std::to_string(burst) + "\n"; ++n)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(waiting, std::to_string(burst) + "\n") << "connections waiting for accept";
    ASSERT_EQ(kill(server.pid, SIGCONT), 0);
    // Every one of them is served once the loop goes on.
    const std::string get = "GET /welcome.htm HTTP/1.0\r\n\r\n";
    for (int fd : sockets) send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    std::vector<std::string> heads(sockets.size());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int answered = 0;
    while (answered < burst && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> waits;
        for (size_t i = 0; i < sockets.size(); ++i)
            if (heads[i].size() < 8) waits.push_back({sockets[i], POLLIN, 0});
        if (poll(waits.data(), waits.size(), 1000) <= 0) continue;
        for (const pollfd& p : waits) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const size_t i = static_cast<size_t>(std::find(sockets.begin(), sockets.end(), p.fd) - sockets.begin());
            char buf[64];
            const ssize_t got = recv(p.fd, buf, sizeof buf, 0);
            if (got <= 0) {
                heads[i] = "closed  ";
                continue;
            }
            heads[i].append(buf, static_cast<size_t>(got));
            if (heads[i].size() >= 8 && heads[i].rfind("HTTP/1.", 0) == 0) ++answered;
        }
    }
    EXPECT_EQ(answered, burst) << "connections answered; the first: " << heads.front()
                               << server.lines_with("onnection");
    for (int fd : sockets) close(fd);

    // A phone of 40 whose answers do not reach it repeats its REGISTER.
    const int phone_port = claimed_loopback_port();
    ASSERT_NE(phone_port, 0);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(static_cast<uint16_t>(phone_port));
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    sockaddr_in to = me;
    to.sin_port = htons(static_cast<uint16_t>(server.port));
    const std::string at = "127.0.0.1:" + std::to_string(phone_port);
    const std::string request = "REGISTER sip:pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP " + at +
                                ";branch=z9hG4bK-repeated-1;rport\r\nFrom: <sip:40@pbx.example>;tag=rep1\r\n"
                                "To: <sip:40@pbx.example>\r\nCall-ID: repeated-1@127.0.0.1\r\nCSeq: 1 REGISTER\r\n"
                                "Contact: <sip:40@" +
                                at + ">\r\nExpires: 600\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    // The nonce of the 401 that answers the request sent now (the whole
    // answer in `last`).
    std::string last;
    auto challenge = [&]() {
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        for (int n = 0; n < 20; ++n) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 500) != 1) continue;
            char buf[8192];
            const ssize_t got = recv(fd, buf, sizeof buf, 0);
            const std::string answer(buf, got > 0 ? static_cast<size_t>(got) : 0);
            if (answer.rfind("SIP/2.0 401 ", 0) != 0) continue;
            last = answer;
            const size_t nonce = answer.find("nonce=\"");
            if (nonce == std::string::npos) return answer;
            return answer.substr(nonce + 7, answer.find('"', nonce + 7) - nonce - 7);
        }
        return std::string("no 401");
    };
    const auto sent = std::chrono::steady_clock::now();
    const std::string nonce = challenge();
    ASSERT_EQ(nonce.size(), 32u) << nonce;
    // The answer names the product and its version.
    EXPECT_TRUE(std::regex_search(last, std::regex("\r\n(Server|User-Agent): calvorn/" +
                                                   std::regex_replace(std::string(product_version()),
                                                                      std::regex("\\."), "\\.") +
                                                   "\r\n")))
        << last;
    std::this_thread::sleep_until(sent + 20s);
    EXPECT_EQ(challenge(), nonce) << "the repeat at 20 s";
    std::this_thread::sleep_until(sent + 30s);
    EXPECT_EQ(challenge(), nonce) << "the repeat at 30 s";
    close(fd);
}

// A browser phone's binding lives on its WebSocket, which a restart ends:
// after a stop by SIGTERM (which stores every binding) the desk phones'
// bindings come back and a call to 202 reaches its phone, but 203's
// browser binding does not, and a call to 203 goes on at once to its
// mailbox instead of ringing a connection that is gone.
TEST_F(stops_and_starts, a_restart_keeps_no_browser_phone_and_its_calls_go_on_at_once) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    const int web_port = claimed_loopback_port();
    ASSERT_NE(web_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("browser_restart", ss_desk_and_browser_phones,
                                         "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    const std::string session = log_in("b", "203@pbx.example", "web-203");
    ASSERT_EQ(session.size(), 22u) << session;
    peer_process browser, p201, p202;
    ASSERT_TRUE(listen_on_websocket(browser, web_port, session, 60, server.dir + "/browser-frames.txt",
                                    {R"({"action":"sip-register"})"}))
        << case_file_text(server.dir + "/browser-frames.txt");
    ASSERT_NO_FATAL_FAILURE(start_phone(p201, 0, "201", "auto", 200, "", true));
    ASSERT_NO_FATAL_FAILURE(start_phone(p202, 1, "202", "auto", 200, "", true));
    phone_console console201(console_port(0));
    std::string before;
    for (int n = 0; n < 100 && (before = registrations()).find("\"203\"") == std::string::npos; ++n)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(before.find("\"203\""), std::string::npos) << "the browser phone registered:\n" << before;
    ASSERT_NE(before.find("\"202\""), std::string::npos) << before;

    ASSERT_NO_FATAL_FAILURE(stop_and_start(SIGTERM, "SIGTERM"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    const std::string after = registrations();
    EXPECT_NE(after.find("\"201\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"202\""), std::string::npos) << after;
    EXPECT_EQ(after.find("\"203\""), std::string::npos) << "the browser phone's binding came back:\n" << after;
    // The desk phone rings and answers; the browser's extension is taken by
    // its mailbox within a few seconds (its ring time is 20 s).
    EXPECT_TRUE(call(console201, "201", "202", 1)) << phone_logs() << server.call_lines();
    console201.send("/dial sip:203@pbx.example\n");
    bool answered = false;
    for (int n = 0; n < 50 && !(answered = phone_count("201", "Call established") >= 2); ++n)
        std::this_thread::sleep_for(100ms);
    console201.send("/hangup\n");
    EXPECT_TRUE(answered) << "the call to 203 was not taken by its mailbox within 5 s\n"
                          << phone_logs() << server.call_lines();
}
