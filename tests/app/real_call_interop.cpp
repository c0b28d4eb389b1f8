// Real calls through the server program.  The working directory holds a
// domain "pbx.example" with extensions 40 and 41 (passwords "secret40" and
// "secret41"; 41 without a mailbox); each case starts the server on a free
// SIP port of its own and kills it at the end.  Local ports (all below the
// ephemeral range) are probed before use, from a start that depends on the
// process and claimed for the process, so that runs of these tests side by
// side on one machine do not meet: the server's SIP port at 25000-27007,
// the phones' ports (SIP and media, for sipp and the harness alike) in
// blocks from 27000 up.
//
// First, two baresip phones driven by the shared harness real-call.sh:
// they register with digest, A calls B, B answers, tones flow both ways for
// the whole call, A hangs up and the BYE completes, and each phone encoded
// the codec it was given; over UDP and TCP with each of PCMU, PCMA and
// G.722, Opus, and two calls the server transcodes, three at a time, each
// on its own accounts (40 to 45) and local ports.  Two calls on a disk
// whose every sync waits a quarter of a second (a library preloaded into
// the server): the BYE still reaches the called phone at once.  Then one
// call whose media
// ports a third party sprays from 127.0.0.2, and one that is charged (41's
// phone known as a trunk by its address, the domain's rate plan pricing
// its calls to 40) until 40's credit runs out.  The harness is found in
// CALVORN_SHARED/tools, else in ../shared/tools beside the source tree;
// without it, or without baresip, those cases skip.
//
// Then sipp as the phones, for the endings: the caller cancels before the
// answer; the called phone is busy; 41 registered twice, the phone that did
// not answer is cancelled as completed elsewhere; the caller's longest call
// ends an answered call with BYE to both phones.  Each
// phone answers on its own port, registered there by a second sipp before
// the caller starts.  Then a phone behind NAT (registered from 127.0.0.2
// with a Contact naming 127.0.0.99) is rung at its source, over UDP and
// over the TCP connection it registered on.  And a provider's caller,
// known by a trunk's address, whose From user holds "../" and "/", calls
// an extension that records: the file stays in the extension's folder.
//
// Last, peers that misbehave, each from a loopback address of its own: an
// INVITE flood (sipp, a new port per INVITE) during a baresip call,
// password guessing fast from new ports and slowly from one port, and
// fresh clients that reuse the identifiers of the one before (python3).
//
// And a call from a provider: Kamailio as the provider's registrar and
// proxy, where a trunk of the server registers, forwards a caller's INVITE
// (sipp) to the trunk's Contact, and baresip answers at the extension the
// trunk's rule names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../inherited_cpus.h"
#include "../interfaces/email_test_util.h"
#include "../kamailio_registrar.h"
#include "../loopback_ports.h"
#include "../net/peer_wait.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "billing/cdr_times.h"
#include "billing/leg_quality.h"
#include "call_server.h"
#include "case_directory.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "program_process.h"
#include "quality_chart.h"
#include "real_call_harness.h"
#include "system/registry.h"

namespace {

using namespace std::chrono_literals;

std::string std_text(const str& text) { return std::string(text.view()); }

// The account pairs of the harness's calls that run at the same time:
// 40 calls 41, 42 calls 43, 44 calls 45 (password "secret" and the number).
constexpr int real_call_pairs = 3;

void real_call_more_pairs(int32_t domain, int32_t, int32_t) {
    for (int n = 42; n < 40 + 2 * real_call_pairs; ++n) {
        std::string name = std::to_string(n), password = "secret" + name;
        real_call_extension(domain, name.c_str(), password.c_str());
    }
}

// One call of the harness, run in the background: its whole output
// (progress and details on standard error) goes to a file of its own,
// whose last line is the verdict.
struct real_call_harness_run {
    std::string what;
    std::string log;
    peer_process process;
};

class real_call : public testing::Test {
protected:
    // Starts the server for the case with three account pairs and the
    // settings text; skips without the harness, baresip or python3.
    void start(int which, const std::string& settings_text = std::string(),
               void (*adjust)(int32_t, int32_t, int32_t) = real_call_more_pairs) {
        harness = real_call_harness();
        if (harness.empty()) GTEST_SKIP() << "real-call.sh not found (CALVORN_SHARED/tools or ../shared/tools)";
        if (run_command("command -v baresip").empty() || run_command("command -v python3").empty())
            GTEST_SKIP() << "baresip or python3 is not installed";
        ASSERT_TRUE(server.start(std::string("real_call_server_") + std::to_string(which), real_call_server_port(which),
                                 adjust, settings_text))
            << "the server did not start; see " << server.dir << "/server.log";
    }

    // Starts the harness in the background for the pair (0: 40 calls 41)
    // on the first free block of local ports from `next_base` on, which
    // then moves past that block.  Every call asks for the digest
    // challenge and lasts `seconds`.
    void start_call(real_call_harness_run& run, const std::vector<std::string>& options, int pair, int& next_base,
                    int seconds = 2) {
        // The harness uses 30 ports from its base; each run takes the next
        // free block, so no binding of an earlier run names a live phone.
        int port_base = free_port_block(next_base, 30, 40);
        ASSERT_NE(port_base, 0) << "no free local ports for the phones";
        next_base = port_base + 40;
        start_harness(run, options, std::to_string(40 + 2 * pair), std::to_string(41 + 2 * pair), port_base, seconds);
    }
    // Starts the harness in the background: `a` calls `b` for `seconds`,
    // on the block of local ports from `port_base` on (claimed by the
    // caller).
    void start_harness(real_call_harness_run& run, const std::vector<std::string>& options, const std::string& a,
                       const std::string& b, int port_base, int seconds) {
        std::vector<std::string> argv{
            "bash", harness, "-d", std::to_string(seconds), "--require-auth", "--port-base", std::to_string(port_base)};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const std::string& word : {std::string("127.0.0.1"), std::to_string(server.port),
                                        std::string("pbx.example"), a, "secret" + a, b, "secret" + b})
            argv.push_back(word);
        for (const std::string& word : options) run.what += word + " ";
        run.log = "harness_" + std::to_string(port_base) + ".log";
        ASSERT_TRUE(run.process.start(argv, run.log));
    }
    // Waits for the run to end (the harness bounds every path below 60 s)
    // and checks its verdict.
    void expect_pass(real_call_harness_run& run) {
        std::string out;
        ASSERT_NO_FATAL_FAILURE(out = ended(run));
        std::string verdict = verdict_of(out);
        if (getenv("SHOWHARNESS")) fprintf(stderr, "%s\n", out.c_str());
        EXPECT_EQ(verdict.rfind("PASS", 0), 0u)
            << run.what << ": " << verdict << "\n"
            << out.substr(out.size() > 6000 ? out.size() - 6000 : 0) << "\nserver: " << server.call_lines();
    }
    // Waits for the run to end; its whole output.
    std::string ended(real_call_harness_run& run) {
        for (int n = 0; n < 900 && run.process.running(); ++n) std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(run.process.running()) << run.what << ": the harness did not end";
        return case_file_text(run.log);
    }
    static std::string verdict_of(const std::string& out) {
        size_t end = out.find_last_not_of('\n');
        if (end == std::string::npos) return out;
        size_t start = out.rfind('\n', end);
        start = start == std::string::npos ? 0 : start + 1;
        return out.substr(start, end + 1 - start);
    }

    std::string harness;
    call_server server;
};

struct real_call_case {
    const char* transport;
    const char* codec;
    const char* codec_b;  // B's codec when the server transcodes, else nullptr
};

// Every transport with every G.711 and G.722 codec, Opus, and two calls
// that the server transcodes (A offers only its codec, B only its own).
const real_call_case real_call_cases[] = {
    {"udp", "PCMU", nullptr}, {"tcp", "PCMU", nullptr}, {"udp", "PCMA", nullptr},
    {"tcp", "PCMA", nullptr}, {"udp", "G722", nullptr}, {"tcp", "G722", nullptr},
    {"udp", "opus", nullptr}, {"udp", "PCMU", "G722"},  {"udp", "G722", "PCMA"},
};

// Two baresip phones call each other through the server and hear each
// other; the harness also fails a call whose phones did not encode the
// codec asked.  The calls run three at a time, each pair of accounts and
// block of local ports its own.
TEST_F(real_call, two_phones_call_each_other_and_hear_each_other) {
    ASSERT_NO_FATAL_FAILURE(start(0, "<codec_preference>0 8 9 18 opus</codec_preference>"));
    if (IsSkipped()) return;
    int next_base = phone_ports_start();
    constexpr size_t count = sizeof real_call_cases / sizeof real_call_cases[0];
    for (size_t first = 0; first < count; first += real_call_pairs) {
        std::list<real_call_harness_run> runs;
        for (size_t i = first; i < std::min(count, first + real_call_pairs); ++i) {
            const real_call_case& c = real_call_cases[i];
            std::vector<std::string> options{"--transport", c.transport, "--codec", c.codec};
            if (c.codec_b) options.insert(options.end(), {"--codec-b", c.codec_b});
            ASSERT_NO_FATAL_FAILURE(start_call(runs.emplace_back(), options, static_cast<int>(i - first), next_base));
        }
        for (real_call_harness_run& run : runs) expect_pass(run);
    }
}

// The moment (seconds from the harness's start) of a phone's event in the
// harness's progress lines ("real-call: [  2.05s] B CALL_CLOSED ..."); -1
// when the event is missing.
double harness_event_time(const std::string& out, const std::string& phone_event) {
    size_t at = out.find("s] " + phone_event);
    size_t open = at == std::string::npos ? std::string::npos : out.rfind('[', at);
    return open == std::string::npos ? -1 : std::atof(out.c_str() + open + 1);
}

// A disk whose every sync takes a quarter of a second (its journal kept
// busy by other writers): the call records a hang-up writes are synced
// after its BYE has gone on to the other phone, so the called phone hears
// the end of the call at once, not seconds later in silence, and the
// tones flow both ways for the whole call.
TEST_F(real_call, a_disk_slow_to_sync_holds_back_no_bye) {
    server.environment = {std::string("LD_PRELOAD=") + SLOW_SYNC_PRELOAD, "CALVORN_SYNC_DELAY_MS=250"};
    ASSERT_NO_FATAL_FAILURE(start(4));
    if (IsSkipped()) return;
    int next_base = phone_ports_start();
    for (int round = 0; round < 2; ++round) {  // the second call meets the first one's records
        real_call_harness_run run;
        ASSERT_NO_FATAL_FAILURE(start_call(run, {"--transport", "udp", "--codec", "PCMU"}, 0, next_base));
        std::string out;
        ASSERT_NO_FATAL_FAILURE(out = ended(run));
        EXPECT_EQ(verdict_of(out).rfind("PASS", 0), 0u) << out;
        double a_closed = harness_event_time(out, "A CALL_CLOSED"), b_closed = harness_event_time(out, "B CALL_CLOSED");
        ASSERT_GE(a_closed, 0) << out;
        ASSERT_GE(b_closed, 0) << out;
        EXPECT_LT(b_closed - a_closed, 0.8)
            << "call " << round + 1 << ": the BYE reached B " << b_closed - a_closed << " s after A's\n"
            << out;
    }
}

// A third party on another loopback address sprays both media ports of a
// running call with random datagrams and with RTP of the call's payload
// types (RTCP-shaped ones at the RTCP ports).  Its datagrams go nowhere:
// the call passes with clean tones both ways and the sprayer gets nothing
// back.  The spraying starts once the server has taken the first RTP of
// both phones (its log at MEDIA level 9), and ends with the call.
const char* const real_call_sprayer = R"PY(#!/usr/bin/env python3
# Sprays UDP ports of 127.0.0.1 from 127.0.0.2 until SIGTERM or the time
# limit: random bytes, RTP of payload types 0, 8, 9, 101 and others with
# random SSRCs, and RTCP sender reports at each port + 1.  Prints
# "sent N received M" at the end; M counts every datagram that came back,
# each shown before on a line of its own.
# Arguments: comma-separated RTP ports, time limit in seconds.
import os, random, signal, socket, struct, sys, time

ports = [int(p) for p in sys.argv[1].split(",")]
limit = time.monotonic() + float(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.2", 0))
s.setblocking(False)
stop = False


def on_term(*_):
    global stop
    stop = True


signal.signal(signal.SIGTERM, on_term)
rng = random.Random(int.from_bytes(os.urandom(8), "big"))
sent = received = seq = 0


def drain():
    global received
    while True:
        try:
            data, source = s.recvfrom(65536)
            received += 1
            print("got %d bytes from port %d: %s" % (len(data), source[1], data[:16].hex()), flush=True)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            pass


while not stop and time.monotonic() < limit:
    for port in ports:
        kind = rng.randrange(3)
        if kind == 0:
            data = os.urandom(rng.randrange(1, 400))
        else:
            seq += 1
            pt = rng.choice([0, 8, 9, 101, rng.randrange(128)])
            data = struct.pack("!BBHII", 0x80, (0x80 if rng.randrange(10) == 0 else 0) | pt, seq & 0xFFFF,
                               seq * 160 & 0xFFFFFFFF, rng.getrandbits(32)) + os.urandom(160)
        s.sendto(data, ("127.0.0.1", port))
        sr = struct.pack("!BBHI", 0x80, 200, 6, rng.getrandbits(32)) + os.urandom(20)
        s.sendto(sr if kind else os.urandom(rng.randrange(1, 100)), ("127.0.0.1", port + 1))
        sent += 2
    drain()
    time.sleep(0.002)
drain()
print("sent %d received %d" % (sent, received), flush=True)
)PY";

TEST_F(real_call, a_sprayed_call_keeps_its_media) {
    ASSERT_NO_FATAL_FAILURE(start(5, "<log_event_media>9</log_event_media>"));
    if (IsSkipped()) return;
    int next_base = phone_ports_start();
    real_call_harness_run call;
    ASSERT_NO_FATAL_FAILURE(start_call(call, {"--codec", "PCMU"}, 0, next_base, 15));
    // The server has taken both phones' first RTP: both sources are learnt.
    // The call lasts long enough for the spray to meet it even when the
    // server's log reaches its file late on a loaded machine.
    for (int n = 0; n < 900 && server.log_count("Received first RTP packet") < 2 && call.process.running(); ++n)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(server.log_count_within("Received first RTP packet", 10, 2), 2)
        << "harness: " << case_file_text(call.log) << "\nserver: " << server.call_lines();
    std::string log = case_file_text(server.dir + "/server.log"), ports;
    for (size_t at = log.find("Allocated ports "); at != std::string::npos; at = log.find("Allocated ports ", at + 1))
        ports += (ports.empty() ? "" : ",") + std::to_string(std::atoi(log.c_str() + at + 16));
    ASSERT_EQ(std::count(ports.begin(), ports.end(), ','), 1) << "the call's two media ports: " << ports;
    std::ofstream("sprayer.py") << real_call_sprayer;
    peer_process sprayer;
    ASSERT_TRUE(sprayer.start({"python3", "sprayer.py", ports, "40"}, "sprayer.log"));
    expect_pass(call);
    sprayer.terminate();
    for (int n = 0; n < 100 && sprayer.running(); ++n) std::this_thread::sleep_for(100ms);
    std::string counts = case_file_text("sprayer.log");
    int sent = 0, received = -1;
    size_t last = counts.rfind("sent ");
    ASSERT_NE(last, std::string::npos) << counts;
    ASSERT_EQ(sscanf(counts.c_str() + last, "sent %d received %d", &sent, &received), 2) << counts;
    EXPECT_GE(sent, 1000) << "the sprayer hardly sprayed";
    EXPECT_EQ(received, 0) << "the sprayer got datagrams back: " << counts << server.lines_with("Port ");
    EXPECT_GT(server.log_count("Ignoring media from 127.0.0.2"), 0)
        << "the spray never reached the call's ports " << ports << ": " << counts << server.lines_with("Port ");
}

// 41 records the calls it receives: 40 calls it and talks 5 s; the
// recording is a WAV file under the default name template
// (recordings/<domain>/<account>/<date>-<time>-i-<caller>.wav) that sox
// reads with about the call's length of audio.  Over HTTPS (curl, the
// settings' administrator) the domain's recordings list it, and it plays
// whole and from byte 0 in ranges, each playback entering its access list.
TEST_F(real_call, an_extension_that_records_its_calls_leaves_a_wav_file) {
    const int https_port = claimed_loopback_port();
    ASSERT_NE(https_port, 0) << "no free local port for the web server";
    const std::string proof(md5_hex(str("admin-pw")).view());
    ASSERT_NO_FATAL_FAILURE(start(7, "<ip_https_port>" + std::to_string(https_port) + "</ip_https_port><pw_user>admin</pw_user><pw_pass>" + proof + "</pw_pass>", [](int32_t, int32_t, int32_t a41) {
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(a41, str("id")).to_int(), str("rec_extension"), str("true"),
                 db_write::notify);
    }));
    if (IsSkipped()) return;
    int next_base = phone_ports_start();
    real_call_harness_run call;
    ASSERT_NO_FATAL_FAILURE(start_call(call, {"--codec", "PCMU"}, 0, next_base, 5));
    expect_pass(call);
    for (int n = 0; n < 200 && server.log_count("Remove leg ") < 2; ++n) std::this_thread::sleep_for(100ms);
    std::string folder = server.dir + "/recordings/pbx.example/41";
    std::string name, seconds;
    // The media file thread closes the file after the leg ends.
    for (int n = 0; n < 100; ++n) {
        name = run_command("ls '" + folder + "' 2>/dev/null");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        seconds = name.empty() ? "" : run_command("soxi -D '" + folder + "/" + name + "' 2>/dev/null");
        if (std::atof(seconds.c_str()) >= 4.5) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(name.size(), std::string("20240314-140509-i-40.wav").size()) << "recordings: " << name << "\n"
                                                                           << server.call_lines();
    for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) EXPECT_TRUE(std::isdigit(name[i])) << name;
    EXPECT_EQ(name.substr(8, 1) + name.substr(15), "--i-40.wav") << name;
    EXPECT_EQ(server.log_count_within("is being recorded at recordings/pbx.example/41/" + name, 10, 1), 1) << server.call_lines();

    const std::string port = std::to_string(https_port);
    const auto rest = [&](const std::string& options, const std::string& path) {
        return run_command("timeout 60 curl -s -u admin:admin-pw --cacert " + server.dir +
                           "/root_ca.pem --resolve localhost:" + port + ":127.0.0.1 " + options + " 'https://localhost:" +
                           port + path + "'");
    };
    // The file is as long as 41's leg talked, from its answer to its end as
    // the server stamped them on 41's history row.
    const std::string history = rest("", "/rest/user/41@pbx.example/history?page=1&size=1");
    const json_value rows = json_value(str(history.c_str())).get_array(str("data"));
    ASSERT_EQ(rows.items().size(), 1u) << history;
    const double talked = std::atof(std::string(rows.items()[0].get_string(str("end")).view()).c_str()) -
                          std::atof(std::string(rows.items()[0].get_string(str("connect")).view()).c_str());
    EXPECT_GT(talked, 0) << history;
    EXPECT_NEAR(std::atof(seconds.c_str()), talked, 0.5) << "soxi -D: " << seconds << ", " << history;
    std::string listed;
    for (int n = 0; n < 50 && listed.find("\"file\":") == std::string::npos; ++n) {
        listed = rest("", "/rest/domain/pbx.example/recs?page=1&size=5");
        if (listed.find("\"file\":") == std::string::npos) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(listed.find("\"agent\":\"41\""), std::string::npos) << listed;
    const std::string id = listed.substr(listed.find("\"file\":") + 7, listed.find(",") - listed.find("\"file\":") - 7);
    const std::string whole = rest("-o " + server.dir + "/played.wav -w '%{http_code}'", "/rest/domain/pbx.example/recs?id=" + id);
    EXPECT_EQ(whole, "200");
    EXPECT_EQ(run_command("soxi -r " + server.dir + "/played.wav"), "8000\n");
    const std::string ranged = rest("-r 0- -o /dev/null -w '%{http_code}'", "/rest/domain/pbx.example/recs?id=" + id);
    EXPECT_TRUE(ranged == "206" || ranged == "200") << ranged << " (206 for a linear recording)";
    const std::string after = rest("", "/rest/domain/pbx.example/recs?page=1&size=5");
    EXPECT_EQ(text_count(after, "\\\"time\\\":"), 2) << after;
    EXPECT_NE(after.find("\\\"device\\\":\\\"curl/"), std::string::npos) << after;
}

// The ring tone of the called extension's "melody" reaches its phone: the
// default ring tones give "melody1" a baresip entry "<http://{domain}/melody1>",
// which rings 41's phone with that Alert-Info, the domain filled in; 43's
// "internal" tone names no header for baresip (its last entry, for every
// phone not named before, is empty), so its INVITE carries no such header,
// the call still passes and nothing is logged.  Read from B's SIP trace.  The
// calls last 5 s: the harness judges the called phone's last seconds of
// audio up to the BYE it receives, and on a busy machine the server's BYE
// reaches it up to a second after the caller's, which would leave a 2 s
// call short of its tone.
TEST_F(real_call, the_called_extensions_melody_rings_its_phone_with_the_vendor_header) {
    ASSERT_NO_FATAL_FAILURE(start(3, "", [](int32_t domain, int32_t, int32_t a41) {
        real_call_more_pairs(domain, 0, 0);
        db_table& users = memory_table(table_id::users);
        db_table& extensions = memory_table(table_id::extensions);
        extensions.set(users.get(a41, str("id")).to_int(), str("melody"), str("melody1"), db_write::notify);
        int32_t a43 = find_account(domain, str("43"));
        extensions.set(users.get(a43, str("id")).to_int(), str("melody"), str("internal"), db_write::notify);
    }));
    if (IsSkipped()) return;
    int next_base = phone_ports_start();
    std::string keep = server.dir + "_phones";
    real_call_harness_run melody, plain;
    ASSERT_NO_FATAL_FAILURE(start_call(melody, {"--codec", "PCMU", "--keep", keep + "_41"}, 0, next_base, 5));
    ASSERT_NO_FATAL_FAILURE(start_call(plain, {"--codec", "PCMU", "--keep", keep + "_43"}, 1, next_base, 5));
    expect_pass(melody);
    expect_pass(plain);
    std::string b41 = case_file_text(keep + "_41/b/baresip.log");
    std::string b43 = case_file_text(keep + "_43/b/baresip.log");
    ASSERT_NE(b41.find("INVITE sip:"), std::string::npos) << "no INVITE in B's trace";
    EXPECT_NE(b41.find("Alert-Info: <http://pbx.example/melody1>"), std::string::npos) << b41.substr(0, 6000);
    ASSERT_NE(b43.find("INVITE sip:"), std::string::npos) << "no INVITE in B's trace";
    EXPECT_EQ(b43.find("Alert-Info"), std::string::npos) << b43.substr(0, 6000);
    EXPECT_EQ(b43.find("Call-Info"), std::string::npos);
    EXPECT_EQ(b43.find("Answer-Mode"), std::string::npos);
    // A phone that no entry of a shipped tone names rings with its own tone:
    // nothing to report.
    EXPECT_EQ(server.log_count("Could not find ringtone"), 0) << server.lines_with("ringtone");
}

// The records of a real call's two legs.  The domain's targets are a CDR
// file by the default pattern, a trunk-only file and a TCP line to a socat
// listener; after 40 called 41 and they talked 5 s (or 41 never answered),
// the server is stopped and its tables read here: one "cdre" row per
// leg whose times agree with the harness's timeline, the CSV file read
// back by Python's csv module, one TCP line per leg, "lastcall" of both
// extensions, no trunk file.  A web service (python3's http.server) is the
// domain's "webcdr:", "json:" and "soap:" target: it receives the call's
// CDR document and a JSON and a SOAP document per leg (xmllint reads the
// SOAP ones); the call's CDR carries the domain's CDR credentials as Basic
// authorization for the answered call, none without them.  The server
// starts with a statistics file of two hours before that holds four
// minutes of MOS 4.2; the system's call-quality chart, fetched over HTTP
// while the server runs, shows that slot and one count per started minute
// of each leg with a MOS, scaled against those four.  A MongoDB
// wire-protocol peer (tests/interfaces/mongodb_peer.py) is the domain's
// "mongodb:" target: it receives one OP_MSG insert command into "pbx.cdr"
// holding the call's record, which the server counts as acknowledged.
int cdr_listener_port = 0;
std::string cdr_service_port;
std::string cdr_mongodb_port;
bool cdr_service_credentials = false;
uint64_t statistics_written = 0;
constexpr int restored_column = 200, restored_row = 8, restored_count = 4;

void cdr_targets_of_the_domain(int32_t domain, int32_t a40, int32_t a41) {
    real_call_more_pairs(domain, a40, a41);
    std::string web = "127.0.0.1:" + cdr_service_port;
    db_table& domains = memory_table(table_id::domains);
    domains.set(
        domain, str("cdr_adr"),
        str(("file: filet:trunks.csv cdr:127.0.0.1:" + std::to_string(cdr_listener_port) + " webcdr:" + web +
             "/call json:" + web + "/leg soap://" + web + "/soap mongodb:127.0.0.1:" + cdr_mongodb_port + "/pbx/cdr")
                .c_str()),
        db_write::notify);
    if (cdr_service_credentials) {
        domains.set(domain, str("cdr_user"), str("cdr-user"), db_write::notify);
        domains.set(domain, str("cdr_pass"), str("cdr-pass"), db_write::notify);
    }
    statistics_written = static_cast<uint64_t>(time(nullptr)) - 7200 - 180;
    write_statistics_file(".", statistics_written,
                          "{\"" + std::to_string(restored_column) + "\":[" + std::to_string(restored_row) + "," +
                              std::to_string(restored_count) + "]}");
}

// The requests the web service recorded (service/N.json), by path.
std::map<std::string, std::vector<json_value>> cdr_service_requests(int count) {
    std::map<std::string, std::vector<json_value>> by_path;
    for (int n = 1; n <= count; ++n) {
        json_value r(str(case_file_text("service/" + std::to_string(n) + ".json").c_str()));
        by_path[std_text(r.get_string(str("path")))].push_back(r);
    }
    return by_path;
}

std::string request_header(const json_value& request, const char* name) {
    for (const json_value& h : request.get_array(str("headers")).items())
        if (h.items().at(0).string_ref().equals_nocase(name)) return std_text(h.items().at(1).string_ref());
    return "(none)";
}

struct cdr_call_case {
    const char* name;
    bool answered;
};

class real_call_records : public real_call, public testing::WithParamInterface<cdr_call_case> {};

// The harness's timeline in wall-clock seconds: result.json holds its
// steps' times from the driver's start, events.jsonl the phones' events at
// the times the driver read them, and result.json was written at "t_end".
struct harness_timeline {
    explicit harness_timeline(const std::string& keep)
        : result(str(case_file_text(keep + "/result.json").c_str())) {
        struct stat st {};
        if (stat((keep + "/result.json").c_str(), &st) != 0) return;
        const double written =
            static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        origin = written - step("t_end");
        std::ifstream in(keep + "/events.jsonl");
        for (std::string line; std::getline(in, line);) events.emplace_back(str(line.c_str()));
    }
    // The wall-clock time of a step of the driver ("t_dial"); 0 when the
    // driver did not reach it.
    double at(const char* member) const { return step(member) > 0 ? origin + step(member) : 0; }
    // When the driver read the first event of the phone ("A", "B") whose
    // type begins with `type`, at or after the step `after`; `otherwise`
    // when there was none.
    double first(const char* ua, const std::string& type, const char* after, double otherwise) const {
        for (const json_value& e : events) {
            const double t = e.members().count(str("t")) ? e.members().at(str("t")).number() : 0;
            if (t >= step(after) && std_text(e.get_string(str("ua"))) == ua &&
                std_text(e.get_string(str("type"))).rfind(type, 0) == 0)
                return origin + t;
        }
        return otherwise;
    }
    std::string text() const { return std_text(json_value::print(result)); }

    json_value result;
    std::vector<json_value> events;
    double origin = 0;

private:
    double step(const char* member) const {
        auto found = result.members().find(str(member));
        return found == result.members().end() ? 0 : found->second.number();
    }
};

// Whether the server's time lies between two moments of the call (the
// first before it, the second after it), give or take `slack`.
testing::AssertionResult within(double value, double low, double high, double slack) {
    if (value >= low - slack && value <= high + slack) return testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%.3f is not within %.3f - %.3f (%.3f s long) give or take %.1f s", value, low,
                  high, high - low, slack);
    return testing::AssertionFailure() << text;
}

double seconds_of(const str& time) { return std::atof(time.c_str()); }

TEST_P(real_call_records, every_ended_leg_leaves_its_rows_lines_and_stamps) {
    const cdr_call_case& c = GetParam();
    cdr_listener_port = free_port_block(phone_ports_start() + 2000, 1, 1);
    ASSERT_NE(cdr_listener_port, 0);
    peer_process listener;
    ASSERT_TRUE(listener.start(
        {"socat", "-u", "TCP-LISTEN:" + std::to_string(cdr_listener_port) + ",bind=127.0.0.1,reuseaddr,fork",
         "OPEN:cdr_lines.txt,creat,append"},
        "socat.log"));
    for (int n = 0; n < 100 && !real_call_port_open(cdr_listener_port); ++n) std::this_thread::sleep_for(100ms);
    peer_process service;
    mkdir("service", 0755);
    ASSERT_TRUE(
        service.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/action_url_server.py",
                       "service/port", "service"},
                      "service/out.txt"));
    cdr_service_port = wait_for_file("service/port", service);
    ASSERT_FALSE(cdr_service_port.empty()) << case_file_text("service/out.txt");
    cdr_service_credentials = c.answered;
    peer_process mongodb;
    mkdir("mongo", 0755);
    ASSERT_TRUE(mongodb.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/mongodb_peer.py",
                               "mongo/port", "mongo", "ok"},
                              "mongo/out.txt"));
    cdr_mongodb_port = wait_for_file("mongo/port", mongodb);
    ASSERT_FALSE(cdr_mongodb_port.empty()) << case_file_text("mongo/out.txt");
    const int http_port = free_port_block(phone_ports_start() + 2050, 1, 1);
    ASSERT_NE(http_port, 0);
    ASSERT_NO_FATAL_FAILURE(
        start(1, "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port>", cdr_targets_of_the_domain));
    if (IsSkipped()) return;
    int next_base = phone_ports_start();
    real_call_harness_run call;
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    std::string keep = std::string(here) + "/harness_keep";
    std::vector<std::string> options{"--keep", keep, "--codec", "PCMU"};
    if (!c.answered) options.insert(options.end(), {"--b-answer", "never", "--answer-timeout", "3"});
    ASSERT_NO_FATAL_FAILURE(start_call(call, options, 0, next_base, 5));
    if (c.answered) {
        expect_pass(call);
    } else {
        for (int n = 0; n < 900 && call.process.running(); ++n) std::this_thread::sleep_for(100ms);
        ASSERT_FALSE(call.process.running());
    }
    for (int n = 0; n < 200 && server.log_count("Remove leg ") < 2; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(server.log_count_within("Remove leg ", 10, 2), 2) << server.call_lines();
    std::string lines;
    for (int n = 0; n < 100; ++n) {
        lines = case_file_text("cdr_lines.txt");
        if (std::count(lines.begin(), lines.end(), '\n') >= 2) break;
        std::this_thread::sleep_for(100ms);
    }
    // The legs' records are written before their lines are sent: a stamp of
    // the writing lies before the lines were seen here.
    const double lines_seen = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    uint64_t chart_before = 0, chart_after = 0;
    const std::string chart_file = server.dir + "/quality.png";
    EXPECT_EQ(fetch_system_quality_chart(server.dir, http_port, chart_file, chart_before, chart_after),
              "200 image/png");
    // One call document and two documents per leg.
    for (int n = 0; n < 100 && !std::filesystem::exists("service/5.json"); ++n) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(std::filesystem::exists("service/5.json")) << server.lines_with("CDR");
    std::map<std::string, std::vector<json_value>> posted = cdr_service_requests(5);
    for (int n = 0; n < 100 && server.log_count("MongoDB: Inserted ID 1") == 0; ++n) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.log_count_within("MongoDB: Inserted ID 1", 10, 1), 1) << server.lines_with("MongoDB");
    server.stop();

    // The MongoDB peer's one message: the insert command of the call's record.
    ASSERT_TRUE(std::filesystem::exists("mongo/1.json")) << case_file_text("mongo/out.txt");
    EXPECT_FALSE(std::filesystem::exists("mongo/2.json"));
    json_value inserted(str(case_file_text("mongo/1.json").c_str()));
    EXPECT_EQ(inserted.get_int(str("opcode")), 2013);
    const json_value& command = inserted.get_object(str("body"));
    EXPECT_EQ(std_text(command.get_string(str("insert"))), "cdr");
    EXPECT_EQ(std_text(command.get_string(str("$db"))), "pbx");
    const json_value::item_list& mongodb_records = command.get_array(str("documents")).items();
    ASSERT_EQ(mongodb_records.size(), 1u);
    EXPECT_EQ(mongodb_records[0].get_array(str("extensionlegs")).items().size(), 2u);

    // The harness's timeline, each of the server's times between the
    // moments of the call that bound it: the call began after the dial and
    // before 41 had the INVITE, was answered before 40 had the answer, and
    // ended after 40 hung up (or gave up) and before 41 had the BYE (or the
    // CANCEL).
    const harness_timeline timeline(keep);
    const double dialled = timeline.at("t_dial");
    ASSERT_GT(dialled, 0) << timeline.text();
    const double invited = timeline.first("B", "CALL_", "t_dial", timeline.at("t_end"));
    const double answered = c.answered ? timeline.at("t_answered") : 0;
    const double hung_up = timeline.at(c.answered ? "t_hangup" : "t_cancel");
    const char* const end_step = c.answered ? "t_hangup" : "t_cancel";
    const double closed = timeline.first("B", "CALL_CLOSED", end_step, timeline.at("t_end"));

    // The web service's documents.
    ASSERT_EQ(posted["/call"].size(), 1u);
    ASSERT_EQ(posted["/leg"].size(), 2u);
    ASSERT_EQ(posted["/soap"].size(), 2u);
    std::string basic = c.answered ? "Basic " + std_text(base64_encode(str("cdr-user:cdr-pass"), -1)) : "(none)";
    // The credentials go with the call's CDR only.
    for (const auto& [path, requests] : posted)
        for (const json_value& r : requests)
            EXPECT_EQ(request_header(r, "Authorization"), path == "/call" ? basic : "(none)") << path;
    std::string call_doc = std_text(posted["/call"][0].get_string(str("body")));
    write_peer_file(std::string("call.json"), call_doc);
    int py_status = -1;
    std::string leg_extensions = run_command(
        std::string(debian_python3) +
            " -c 'import json; d = json.load(open(\"call.json\")); print(sorted(l[\"extension\"] for l in "
            "d[\"extensionlegs\"]), type(d[\"states\"]).__name__, len(d[\"system\"]), int(d[\"system\"], 16) >= 0)'",
        &py_status);
    EXPECT_EQ(py_status, 0) << call_doc;
    EXPECT_EQ(leg_extensions, "['40', '41'] list 32 True\n") << call_doc;
    json_value call_cdr(str(call_doc.c_str()));
    EXPECT_EQ(std_text(mongodb_records[0].get_string(str("callid"))), std_text(call_cdr.get_string(str("callid"))));
    EXPECT_TRUE(within(seconds_of(call_cdr.get_string(str("start"))), dialled, invited, 1.0)) << call_doc;
    EXPECT_TRUE(within(seconds_of(call_cdr.get_string(str("end"))), hung_up, closed, 1.0)) << call_doc;
    if (c.answered)
        EXPECT_TRUE(within(seconds_of(call_cdr.get_string(str("connect"))), dialled, answered, 1.0)) << call_doc;
    else
        EXPECT_EQ(std_text(call_cdr.get_string(str("connect"))), "") << call_doc;
    for (const json_value& leg : posted["/leg"]) {
        json_value document(leg.get_string(str("body")));
        EXPECT_EQ(std_text(document.get_string(str("action"))), "call-data-record");
        EXPECT_EQ(document.get_string(str("System")), call_cdr.get_string(str("system")));
    }
    for (const json_value& soap : posted["/soap"]) {
        EXPECT_EQ(request_header(soap, "SOAPAction"), "Trunk-CDR");
        write_peer_file(std::string("leg.xml"), std_text(soap.get_string(str("body"))));
        int xml_status = -1;
        std::string out = run_command("xmllint --noout leg.xml 2>&1", &xml_status);
        EXPECT_EQ(xml_status, 0) << out;
    }

    // The server's rows, read from its directory.
    ASSERT_EQ(chdir(server.dir.c_str()), 0);
    init_tables();
    disk_table& cdre = disk_table_of(table_id::cdre);
    int32_t domain = find_domain_exact(str("pbx.example"));
    int32_t a40 = find_account(domain, str("40")), a41 = find_account(domain, str("41"));
    int row40 = cdre.find(str("u"), str(a40, 0)), row41 = cdre.find(str("u"), str(a41, 0));
    ASSERT_GT(row40, 0);
    ASSERT_GT(row41, 0);
    EXPECT_EQ(cdre.count(str("u"), str(a40, 0)) + cdre.count(str("u"), str(a41, 0)), 2);
    EXPECT_EQ(std_text(cdre.get(row40, str("ct"))), "d");
    // The extension that never answered is in the call's missed list, so
    // its leg is missed; an answered one is received.
    EXPECT_EQ(std_text(cdre.get(row41, str("ct"))), c.answered ? "r" : "m");
    for (int row : {row40, row41}) {
        SCOPED_TRACE(row == row40 ? "40" : "41");
        EXPECT_TRUE(within(seconds_of(cdre.get(row, str("s"))), dialled, invited, 1.0));
        EXPECT_TRUE(within(seconds_of(cdre.get(row, str("e"))), hung_up, closed, 1.0));
        EXPECT_EQ(std_text(cdre.get(row, str("d"))), std::to_string(domain));
        EXPECT_EQ(
            std_text(cdre.get(row, str("sd"))),
            std_text(cdr_compact_time(static_cast<uint32_t>(seconds_of(cdre.get(row, str("s")))), str()).left(8)));
        if (c.answered) {
            EXPECT_TRUE(within(seconds_of(cdre.get(row, str("c"))), dialled, answered, 1.0));
            EXPECT_TRUE(within(seconds_of(cdre.get(row, str("e"))) - seconds_of(cdre.get(row, str("c"))),
                               hung_up - answered, closed - dialled, 1.0));
        } else {
            EXPECT_TRUE(cdre.get(row, str("c")).empty());
            EXPECT_TRUE(cdre.get(row, str("idle")).empty());
        }
    }
    EXPECT_EQ(cdre.get(row40, str("cid")), cdre.get(row41, str("cid")));
    db_table& extensions = memory_table(table_id::extensions);
    // Each leg stamps its extension as its record is written: after the
    // hang-up, before the record's lines came.
    for (int32_t account : {a40, a41})
        EXPECT_TRUE(within(
            seconds_of(extensions.get(memory_table(table_id::users).get(account, str("id")).to_int(), str("lastcall"))),
            hung_up, lines_seen, 1.0));
    str call_id = cdre.get(row40, str("cid"));
    str date = cdr_compact_time(static_cast<uint32_t>(seconds_of(cdre.get(row40, str("e")))), str()).left(8);
    // The restored slot and each leg with a MOS: one count per minute that
    // begins between its start and the writing of its records, in the
    // six-minute slot of that minute.
    quality_counts counts{{{restored_bucket_time(statistics_written, restored_column), restored_row}, restored_count}};
    std::string moses;
    for (int row : {row40, row41}) {
        const int32_t mos = leg_quality_estimate(cdre.get(row, str("vq")));
        moses += std::to_string(mos) + " ";
        if (mos < 10 || mos > 50) continue;
        const uint64_t start = cdre.get(row, str("s")).to_int(), end = cdre.get(row, str("e")).to_int();
        for (uint64_t t = start; t < end; t += 60) ++counts[{t / 360 * 360, 50 - mos}];
    }
    const std::string pixels = quality_chart_pixels(chart_file);
    EXPECT_TRUE(quality_chart_shows(pixels, counts, chart_before, chart_after))
        << "MOS " << moses << "\n"
        << pixels << "expected\n"
        << expected_quality_chart(counts, chart_before);
    ASSERT_EQ(chdir(here), 0);

    // The CSV file: the header and one record per leg.
    std::string file = server.dir + "/cdr/pbx.example/" + std_text(date) + ".csv";
    std::string csv = run_command(
        "python3 -c 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
        "newline=\"\")))))' " +
        file);
    json_value records(str(csv.c_str()));
    ASSERT_EQ(records.items().size(), 3u) << csv << case_file_text(file);
    EXPECT_EQ(std_text(json_value::print(records.items()[0])),
              R"(["domain","primary_cid","call_id","from","to","dir","type","start","connect","end","trunk",)"
              R"("local","remote","recloc","cmc","ipadr","cqdr","ivr_ext","ivr_user"])");
    std::string dirs;
    for (size_t i = 1; i < 3; ++i) {
        const auto& fields = records.items()[i].items();
        ASSERT_EQ(fields.size(), 19u);
        EXPECT_EQ(std_text(fields[0].string_ref()), "pbx.example");
        EXPECT_EQ(fields[1].string_ref(), call_id);
        EXPECT_FALSE(fields[2].string_ref().empty());
        dirs += std_text(fields[5].string_ref());
        EXPECT_EQ(fields[7].string_ref().length(), 14);
        EXPECT_EQ(fields[8].string_ref().length(), c.answered ? 14 : 0);
        EXPECT_EQ(fields[9].string_ref().left(8), date);
    }
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, "IO");
    EXPECT_FALSE(run_command("ls '" + server.dir + "/trunks.csv' 2>/dev/null").size() > 0) << "no trunk leg";

    // One "$w$5g$10c$5d" line per leg: 14 digits, 5 + 10 characters and
    // the duration in 5.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    for (size_t at = 0, n = 0; n < 2; ++n) {
        size_t end = lines.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << lines;
        std::string line = lines.substr(at, end - at);
        EXPECT_EQ(line.size(), 34u) << line;
        int duration = std::atoi(line.substr(29).c_str());
        if (c.answered)
            EXPECT_TRUE(within(duration, hung_up - answered, closed - dialled, 1.5)) << line;
        else
            EXPECT_EQ(line.substr(29), "    0") << line;
        at = end + 2;
    }
}

// The system's call-quality history across a restart of the program: a
// statistics file written an hour before the start brings its slot back
// (four minutes of MOS 4.2, 10 columns before the newest at its writing);
// one written two days before, or any with "write_stats" "false", brings
// nothing back.  Read as a user reads it, from the chart over HTTP.
struct quality_restart_case {
    const char* name;
    uint64_t age;
    const char* settings;
    bool restored;
};

class quality_history_restart : public testing::TestWithParam<quality_restart_case> {};

uint64_t restart_statistics_age = 0;
void statistics_file_of_age(int32_t, int32_t, int32_t) {
    statistics_written = static_cast<uint64_t>(time(nullptr)) - restart_statistics_age;
    write_statistics_file(".", statistics_written, "{\"229\":[8,4],\"x\":[0,1]}");
}

TEST_P(quality_history_restart, system_history_after_a_restart) {
    const quality_restart_case& c = GetParam();
    restart_statistics_age = c.age;
    const int http_port = free_port_block(phone_ports_start() + 2050, 1, 1);
    ASSERT_NE(http_port, 0);
    call_server server;
    ASSERT_TRUE(server.start("quality_restart", real_call_server_port(2), statistics_file_of_age,
                             "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port>" + c.settings))
        << "the server did not start; see " << server.dir << "/server.log";
    uint64_t before = 0, after = 0;
    const std::string chart = server.dir + "/quality.png";
    ASSERT_EQ(fetch_system_quality_chart(server.dir, http_port, chart, before, after), "200 image/png");
    quality_counts counts;
    if (c.restored) {
        counts[{restored_bucket_time(statistics_written, 229), 8}] = 4;
        // A member name without digits is column 0: a day before the
        // writing, outside the chart by now.
        counts[{restored_bucket_time(statistics_written, 0), 0}] = 1;
    }
    const std::string pixels = quality_chart_pixels(chart);
    EXPECT_TRUE(quality_chart_shows(pixels, counts, before, after)) << pixels;
    EXPECT_EQ(pixels != "240 41 LA\n", c.restored) << pixels;
}

INSTANTIATE_TEST_SUITE_P(statistics, quality_history_restart,
                         testing::Values(quality_restart_case{"an_hour_old", 3600, "", true},
                                         quality_restart_case{"two_days_old", 2 * 86400, "", false},
                                         quality_restart_case{"written_while_off", 3600,
                                                              "<write_stats>false</write_stats>", false}),
                         [](const testing::TestParamInfo<quality_restart_case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(cdr, real_call_records,
                         testing::Values(cdr_call_case{"answered", true}, cdr_call_case{"never_answered", false}),
                         [](const testing::TestParamInfo<cdr_call_case>& info) { return info.param.name; });

// The rows of the charged call: 40's credit 0.40; the domain's billing
// plan prices inbound calls at 0.10 per 2 s (currency EUR); a trunk knows
// the calling phone by its address and port, so its calls are inbound
// trunk calls for the extension its rule names, 40.
int charged_caller_port = 0;
int32_t charged_account = 0;

void charged_call_rows(int32_t domain, int32_t a40, int32_t) {
    charged_account = a40;
    db_table& plans = memory_table(table_id::billcfg);
    const int32_t plan = plans.new_row(false);
    plans.set(plan, str("rates"), str("Inbound,*,0.10,2,,i\n"), db_write::notify);
    plans.set(plan, str("data"), str("{\"currency\":\"EUR\"}"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("bill_plan"), str(plan, 0), db_write::notify);
    memory_table(table_id::users).set(a40, str("credit"), str("0.40"), db_write::notify);
    add_gateway_trunk(domain, "carrier", charged_caller_port, "40");
}

// A charged call between two baresip phones: 41's phone calls in as the
// trunk and 40's answers.  Every charging tick debits 40's credit by the
// price and sends 40's phone an INFO with the call's cost as advice of
// charge, which Python's XML parser reads from baresip's SIP trace; once
// the credit no longer covers the next interval the server ends the call
// with 402 "Payment Required", and 40's credit cell reads what the ticks
// left.
TEST_F(real_call, a_charged_call_debits_the_credit_and_ends_when_it_runs_out) {
    charged_caller_port = free_port_block(phone_ports_start(), 30, 40);
    ASSERT_NE(charged_caller_port, 0) << "no free local ports for the phones";
    ASSERT_NO_FATAL_FAILURE(
        start(0, "<log_event_billing>8</log_event_billing><log_event_trunk>8</log_event_trunk>", charged_call_rows));
    if (IsSkipped()) return;
    ASSERT_TRUE(server.trunk_discovered()) << server.lines_with("runk");
    const std::string keep = server.dir + "/phones";
    real_call_harness_run call;
    ASSERT_NO_FATAL_FAILURE(
        start_harness(call, {"--codec", "PCMU", "--keep", keep}, "41", "40", charged_caller_port, 15));
    std::string out;
    ASSERT_NO_FATAL_FAILURE(out = ended(call));
    const std::string lines = server.lines_with("harge") + server.lines_with("isconnect") + server.call_lines();
    EXPECT_NE(verdict_of(out).find("call dropped after"), std::string::npos) << out << lines;
    // The tick at the arrival counts the first interval without taking
    // money; the answer takes it, and so does every tick after it until
    // the credit (0.40) is gone.
    std::string costs;
    for (const char* cost : {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6"})
        costs += std::to_string(server.log_count(std::string("Set cost to ") + cost + "\n"));
    EXPECT_EQ(costs, "111110") << lines;
    // The 402 ends both answered legs with a BYE from the server.
    EXPECT_EQ(server.log_count_within("Disconnect call because account does not have enough money left", 10, 1), 1) << lines;
    for (const char* phone : {"a", "b"})
        EXPECT_EQ(text_count(case_file_text(keep + "/" + phone + "/baresip.log"), "\nBYE sip:"), 1) << phone;
    EXPECT_EQ(run_command("python3 " + std::string(CALVORN_SOURCE_DIR) + "/tests/app/aoc_trace.py " + keep +
                          "/b/baresip.log"),
              "EUR 0.2\nEUR 0.3\nEUR 0.4\nEUR 0.5\n")
        << lines;
    // The server writes the row when the call has ended.
    auto credit_cell = [&] {
        const std::string text =
            case_file_text(server.dir + "/" + std::string(row_file_path(str("users"), charged_account).view()));
        return std::string(parse_row_file(str(text.data(), static_cast<int>(text.size())))[str("credit")].view());
    };
    std::string credit = credit_cell();
    for (int n = 0; n < 100 && credit != "0"; ++n) {
        std::this_thread::sleep_for(100ms);
        credit = credit_cell();
    }
    EXPECT_EQ(credit, "0") << lines;
}

// The caller 40 whose call ends busy: 486 to its INVITE, and its ACK.
std::string ext_caller_gets_busy() {
    return std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="486"/>
)" + ext_ack(false);
}

// The caller 40 cancels its call once it rings, and gets 200 and 487.
std::string ext_caller_cancels() {
    return std::string(ext_invite) + R"(
  <recv response="183"/>)" + ext_cancel_answered;
}

class extension_call : public testing::Test {
protected:
    // Claims the case's block of sipp ports: SIP at +0 to +3 (two phones,
    // the registering sipp, the caller), media from +4 in fours (phone 0,
    // phone 1, unused, the caller).
    void SetUp() override {
        sipp_ports = free_port_block(phone_ports_start(), 20, 40);
        ASSERT_NE(sipp_ports, 0) << "no free block of local ports";
    }
    int sipp_port(int n) const { return sipp_ports + n; }
    int sipp_media_port(int n) const { return sipp_ports + 4 + n * 4; }

    // Starts the server with the rows that `adjust` changes and the
    // settings text, on a port of the case's own.
    void start(int sip_port, void (*adjust)(int32_t, int32_t, int32_t) = nullptr,
               const std::string& settings_text = std::string()) {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        ASSERT_TRUE(server.start(std::string("server_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 sip_port, adjust, settings_text))
            << case_file_text(server.dir + "/server.log");
    }

    // One sipp phone of the callee per scenario, each registered before the
    // caller 40 starts; then every sipp must have got what it checks.
    // `nth` counts the calls of the case (each with as many phones).
    // `dialled` is the number the caller dials, when not the callee's.
    void run_call(const std::vector<std::string>& phones, const std::string& caller, const std::string& callee = "41",
                  int nth = 1, const std::string& dialled = "") {
        const std::string& number = dialled.empty() ? callee : dialled;
        std::string target = " 127.0.0.1:" + std::to_string(server.port);
        std::vector<FILE*> running;
        for (size_t i = 0; i < phones.size(); ++i) {
            // The phone answers on its port; a second sipp registers it.
            int phone_port = sipp_port(static_cast<int>(i));
            std::string file = "phone" + std::to_string(i) + ".xml";
            std::ofstream(file) << ext_to(ext_scenario(phones[i]), callee);
            FILE* p = popen(("sipp -sf " + file + " -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(phone_port) +
                             " -mp " + std::to_string(sipp_media_port(static_cast<int>(i))) +
                             " -nostdin -timeout 60s -recv_timeout 8000 -trace_err -error_file phone" +
                             std::to_string(i) + "_errors.log >/dev/null 2>&1; echo $?")
                                .c_str(),
                            "r");
            ASSERT_NE(p, nullptr);
            running.push_back(p);
            for (int n = 0; n < 100 && !udp_port_bound(phone_port); ++n) std::this_thread::sleep_for(50ms);
            std::ofstream("register.xml") << ext_scenario(sipp_register(callee, phone_port));
            std::string registered =
                run_command("sipp" + sipp_media_option() + " -sf register.xml -m 1 -t u1 -au " + callee +
                            " -ap secret" + callee + " -i 127.0.0.1 -p " + std::to_string(sipp_port(2)) + target +
                            " -nostdin -timeout 10s -recv_timeout 5000 -trace_err -error_file register_errors.log"
                            " >/dev/null 2>&1; echo $?");
            ASSERT_EQ(std::atoi(registered.c_str()), 0)
                << "phone " << i << " registered: " << file_text("register_errors.log");
        }
        std::ofstream("caller.xml") << ext_to(ext_scenario(caller), number);
        std::string out = run_command(
            "sipp -sf caller.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri " + number + "@pbx.example -i 127.0.0.1 -p " +
            std::to_string(sipp_port(3)) + " -mp " + std::to_string(sipp_media_port(3)) + target +
            " -nostdin -timeout 60s -recv_timeout 8000 -trace_err -error_file caller_errors.log >/dev/null "
            "2>&1; echo $?");
        std::vector<std::string> results;
        for (FILE* p : running) {
            std::string r;
            char buf[256];
            while (fgets(buf, sizeof buf, p)) r += buf;
            pclose(p);
            results.push_back(r);
        }
        std::string server_log = case_file_text(server.dir + "/server.log");
        std::string logs = "\nserver: " + server_log.substr(server_log.size() > 20000 ? server_log.size() - 20000 : 0) +
                           "\ncaller: " + file_text("caller_errors.log");
        for (size_t i = 0; i < running.size(); ++i)
            logs += "\nphone " + std::to_string(i) + ": " + file_text("phone" + std::to_string(i) + "_errors.log");
        EXPECT_EQ(std::atoi(out.c_str()), 0) << "caller sipp" << logs;
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(std::atoi(results[i].c_str()), 0) << "phone " << i << " sipp" << logs;
        // No row is left: every leg is removed and the call object with
        // the last one (the server logs both; a call whose legs do not
        // report is destroyed after 10 s).
        std::string ended = "Call " + std::to_string(nth) + ": Last leg disconnected";
        for (int n = 0; n < 120 && server.log_count(ended) == 0; ++n) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.log_count_within(ended, 10, 1), 1) << logs;
        EXPECT_EQ(server.log_count("Remove leg "), nth * (static_cast<int>(phones.size()) + 1)) << logs;
        // No user script is installed: the call's events and its record
        // find no handler, which is no script error.
        EXPECT_EQ(server.log_count("Script error"), 0) << logs;
    }
    static std::string file_text(const std::string& name) { return case_file_text(name).substr(0, 3000); }

    call_server server;
    int sipp_ports = 0;
};

}  // namespace

// CANCEL before the answer: the caller's CANCEL gets 200 and its INVITE
// 487, and the phone, ringing or not yet, is cancelled.
TEST_F(extension_call, caller_cancels_before_the_answer) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(1)));
    if (IsSkipped()) return;
    run_call({ext_ringing + ext_cancelled("")}, ext_caller_cancels());
    // The phone has not rung yet: the caller's CANCEL is answered all the
    // same, and the phone is cancelled.
    run_call({ext_invited + ext_cancelled("")}, ext_cancel_after("2000"), "41", 2);
}

// Two calls that the caller cancels while the phone rings: first to 42,
// whose "email_missed" is "false", then to 41, whose is empty; both have
// an e-mail address.  Only 41's missed-call notice arrives, from the
// template "email_missed.htm" with its title as subject, naming the caller
// by its display name (40's, which holds markup), escaped.  Each call sends the new-call action URL
// of the called extension (41 has one, 42 none) and then the domain's,
// with the call's variables.
TEST_F(extension_call, an_unanswered_call_mails_the_missed_call_notice_and_sends_the_new_call_urls) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out") << case_file_text("web/out.txt");
    auto adjust = [](int32_t domain, int32_t a40, int32_t a41) {
        int32_t a42 = real_call_extension(domain, "42", "secret42");
        // The caller's name, which the server presents for its extension.
        set_extension_column(a40, "display_name", R"(<b>"x"</b>)");
        set_extension_column(a41, "email_address", "Ann <ann@example.com>");
        set_extension_column(a42, "email_address", "bob@example.com");
        set_extension_column(a42, "email_missed", "false");
        std::string service = "http://127.0.0.1:" + notice_peers::web_port;
        memory_table(table_id::users)
            .set(
                a41, str("acturl_newcall"),
                str((R"({"url":")" + service +
                     R"(/extension?from={from-ani-raw}","encoding":"json","body":"{\"id\":\"{id}\",\"callid\":\"{callid}\",\"domain\":\"{domain}\",\"extension\":\"{extension}\",\"to\":\"{to-ani-raw}\",\"display\":\"{from-display}\",\"trunk\":\"{trunk}\"}"})")
                        .c_str()),
                db_write::notify);
        memory_table(table_id::domains)
            .set(domain, str("acturl_newcall"),
                 str((R"({"url":")" + service + R"(/domain?extension={extension}&target={target}","method":"get"})")
                         .c_str()),
                 db_write::notify);
    };
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), adjust,
                                  "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                      "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    if (IsSkipped()) return;
    run_call({ext_ringing + ext_cancelled("")}, ext_caller_cancels(), "42", 1);
    run_call({ext_ringing + ext_cancelled("")}, ext_caller_cancels(), "41", 2);

    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << server.call_lines();
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_EQ(std_text(headers.get_string(str("To"))), "Ann<ann@example.com>") << "42's notice went out";
    EXPECT_EQ(std_text(headers.get_string(str("Subject"))), "Missed call from &#60;b&#62;\"x\"&#60;/b&#62; (40)");
    EXPECT_NE(body.find("<b>&#60;b&#62;\"x\"&#60;/b&#62; (40)</b>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<b>\"x\"</b>"), std::string::npos) << body;

    // 42's call: the domain's block only; 41's: its own, then the domain's.
    ASSERT_TRUE(notice_peers::arrived("web/3.json")) << server.lines_with("Action URL") << server.call_lines();
    const char* const paths[][2] = {
        {"/domain?extension=40&target=", "42"}, {"/extension?from=40", ""}, {"/domain?extension=40&target=", "41"}};
    for (int n = 1; n <= 3; ++n) {
        std::string path(notice_peers::request(n).get_string(str("path")).view());
        std::string start = paths[n - 1][0], target = paths[n - 1][1];
        EXPECT_EQ(path.substr(0, start.size()), start) << "request " << n;
        EXPECT_EQ(path.substr(path.size() - std::min(path.size(), target.size())), target) << "request " << n;
    }
    json_value request = notice_peers::request(2);
    EXPECT_EQ(std_text(request.get_string(str("method"))), "POST");
    json_value variables(request.get_string(str("body")));
    EXPECT_EQ(std_text(variables.get_string(str("extension"))), "41");
    EXPECT_EQ(std_text(variables.get_string(str("domain"))), "pbx.example");
    EXPECT_EQ(std_text(variables.get_string(str("to"))), "41");
    EXPECT_EQ(std_text(variables.get_string(str("display"))), "<b>\"x\"</b>");
    EXPECT_EQ(std_text(variables.get_string(str("trunk"))), "");
    EXPECT_FALSE(variables.get_string(str("callid")).empty());
    EXPECT_GT(variables.get_string(str("id")).to_int(), 0);
}

// The phone answers 486: the busy ending (no mailbox, no forwarding, no
// camp-on in this domain) ends the call 486.
// 40 dials the domain's emergency number 911: before the call is routed
// (it finds no trunk and is refused) each address of the domain's
// "e911_emails", two separated by ';', gets the notification e-mail, and the
// server logs one line per address.
TEST_F(extension_call, an_emergency_call_mails_each_emergency_address_of_the_domain) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out") << case_file_text("web/out.txt");
    ASSERT_NO_FATAL_FAILURE(start(
        real_call_server_port(5),
        [](int32_t domain, int32_t, int32_t) {
            db_table& domains = memory_table(table_id::domains);
            domains.set(domain, str("e911"), str("911"), db_write::notify);
            domains.set(domain, str("e911_emails"), str("Front Desk <desk@example.com>; security@example.com"),
                        db_write::notify);
        },
        "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
            "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from><log_event_email>9</log_event_email>"));
    if (IsSkipped()) return;
    run_call({}, std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="403" optional="true" next="1"/>
  <recv response="503" optional="true" next="1"/>
  <recv response="404"/>
  <label id="1"/>
)" + ext_ack(false),
             "41", 1, "911");
    ASSERT_TRUE(notice_peers::arrived("mail/2.json")) << server.lines_with("mail") << server.call_lines();
    std::set<std::string> to;
    for (int n = 1; n <= 2; ++n) {
        std::string body;
        json_value headers = notice_peers::message(n, body);
        to.insert(std_text(headers.get_string(str("To"))));
        EXPECT_EQ(std_text(headers.get_string(str("Subject"))), "40 is calling 911");
        EXPECT_EQ(body.find("Account 40 ("), 0u) << body;
        EXPECT_NE(body.find("is calling the emergency number 911 at "), std::string::npos) << body;
    }
    EXPECT_EQ(to, (std::set<std::string>{"FrontDesk<desk@example.com>", "<security@example.com>"}));
    EXPECT_EQ(server.log_count_within("Sending domain notification email to", 10, 2), 2) << server.lines_with("mail");
    EXPECT_FALSE(notice_peers::arrived("mail/3.json"));
}

TEST_F(extension_call, a_busy_phone_ends_the_call_busy) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(2), [](int32_t domain, int32_t, int32_t) {
        memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::notify);
    }));
    if (IsSkipped()) return;
    run_call({ext_invited + ext_busy}, ext_caller_gets_busy());
}

// 41 on two phones: the first answers, the second is cancelled with the
// reason that the call was completed elsewhere; the caller hangs up.
TEST_F(extension_call, the_phone_that_did_not_answer_is_cancelled_as_completed_elsewhere) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(3)));
    if (IsSkipped()) return;
    std::string answering = ext_ringing + R"(  <pause milliseconds="400"/>
)" + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
    std::string other = ext_ringing + ext_cancelled(R"(<action>
    <ereg regexp="SIP;cause=200;text=\"Call completed elsewhere\"" search_in="hdr" header="Reason:" check_it="true" assign_to="r"/>
  </action>)") + "  <Reference variables=\"r\"/>\n";
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + ext_caller_bye("3");
    run_call({answering, other}, caller);
}

// The caller's longest call is 3 s: both phones get a BYE after the answer.
TEST_F(extension_call, the_callers_longest_call_ends_both_legs) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(4), [](int32_t, int32_t a40, int32_t) {
        memory_table(table_id::users).set(a40, str("max_call_duration"), str("3"), db_write::notify);
    }));
    if (IsSkipped()) return;
    std::string phone = ext_ringing + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(
  <recv request="BYE"/>
)" + ext_ok;
    auto start = std::chrono::steady_clock::now();
    run_call({phone}, caller);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "not before the limit";
}

// The auto attendant 70 of the key cases (set before the server starts):
// menu key 1 leads to 41, extensions ring without their name announced,
// the domain's mailbox prefix is `aa_mb_prefix`, the attendant's action
// `aa_action` (for 41 with the PIN 4711, to the desk 40); 41's mailbox is
// on.
const char* aa_mb_prefix = "";
const char* aa_action = "";
// Dial-by-name after the digit 0, with 40 named Gall and 41 Hall.
bool aa_by_name = false;
void auto_attendant_rows(int32_t domain, int32_t, int32_t a41) {
    int32_t aa = create_user(domain, 0, {str("70")}, str("attendants"), true, false).to_int();
    db_table& attendants = memory_table(table_id::attendants);
    int32_t row = attendants.new_row(false);
    memory_table(table_id::users).set(aa, str("id"), str(row, 0), db_write::notify);
    attendants.set(row, str("input_1"), str("1"), db_write::notify);
    attendants.set(row, str("code_1"), str("41"), db_write::notify);
    attendants.set(row, str("welcome_loop"), str("1"), db_write::notify);
    attendants.set(row, str("verify"), str("false"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("mb_prefix"), str(aa_mb_prefix), db_write::notify);
    attendants.set(row, str("action"), str(aa_action), db_write::notify);
    attendants.set(row, str("parameter"), str("40"), db_write::notify);
    set_extension_column(a41, "mb_enable", "");
    set_extension_column(a41, "mb_pin", "4711");
    if (!aa_by_name) return;
    attendants.set(row, str("name_trigger"), str("0"), db_write::notify);
    set_extension_column(find_account(domain, str("40")), "first_name", "Gall");
    set_extension_column(a41, "first_name", "Hall");
}

// The caller 40 dials the auto attendant and, once answered, keys the
// codes as RFC 4733 events; when the keys redirect the call, the server
// tells the caller its new party by an INFO.  The caller hangs up
// `hang_up_ms` later: by then the phone its keys reached has answered on a
// busy machine too (it took 3 s on two loaded processors), and that phone
// waits 30 s for the BYE.
std::string auto_attendant_caller(const std::vector<int>& codes, bool redirected, int hang_up_ms = 10000) {
    write_rtp_pcap("keys.pcap", rtp_dtmf_events(codes));
    return std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) +
           R"(
  <nop><action><exec play_pcap_audio="keys.pcap"/></action></nop>
)" +
           (redirected ? std::string(R"(  <recv request="INFO"/>
)") + ext_ok
                       : std::string()) +
           "  <pause milliseconds=\"" + std::to_string(hang_up_ms) + "\"/>\n" + ext_caller_bye("3");
}

const std::string rc_answering_phone = std::string(ext_ringing) + ext_answer + R"(
  <recv request="BYE" timeout="30000"/>
)" + ext_ok;

// Menu key 1 leads to 41 at its first key, before any extension beginning
// with 1 is considered: 41's phone rings and answers.
TEST_F(extension_call, a_menu_key_of_the_auto_attendant_redirects_the_caller) {
    aa_by_name = false;
    aa_action = "";
    aa_mb_prefix = "";
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), auto_attendant_rows));
    if (IsSkipped()) return;
    run_call({rc_answering_phone}, auto_attendant_caller({1}, true), "41", 1, "70");
    EXPECT_EQ(server.log_count_within("Received DTMF 1, call type attendant", 10, 1), 1) << server.call_lines();
}

// The digits 4 1 name the extension 41: its phone rings and answers.
TEST_F(extension_call, digits_keyed_into_the_auto_attendant_ring_the_extension) {
    aa_by_name = false;
    aa_action = "";
    aa_mb_prefix = "";
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), auto_attendant_rows));
    if (IsSkipped()) return;
    run_call({rc_answering_phone}, auto_attendant_caller({4, 1}, false), "41", 1, "70");
    EXPECT_EQ(server.log_count_within("Received DTMF 4, call type attendant", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within("Received DTMF 1, call type attendant", 10, 1), 1) << server.call_lines();
}

// Dial-by-name: 0 starts it, 4 finds Gall and Hall (both 4255), which are
// offered; 2 takes the second, Hall (41), whose phone rings and answers.
TEST_F(extension_call, dial_by_name_in_the_auto_attendant_rings_the_chosen_extension) {
    aa_mb_prefix = "";
    aa_action = "";
    aa_by_name = true;
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), auto_attendant_rows));
    if (IsSkipped()) return;
    run_call({rc_answering_phone}, auto_attendant_caller({0, 4, 2}, false), "41", 1, "70");
    EXPECT_EQ(server.log_count_within("Received DTMF 2, call type attendant", 10, 1), 1) << server.call_lines();
}

// With the mailbox prefix 8, the digits 8 4 1 reach 41's mailbox, which
// takes the next key (the caller hangs up 3 s later, before the mailbox
// gives up waiting for the rest of the PIN).
TEST_F(extension_call, the_mailbox_prefix_in_the_auto_attendant_reaches_the_mailbox) {
    aa_by_name = false;
    aa_action = "";
    aa_mb_prefix = "8";
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), auto_attendant_rows));
    if (IsSkipped()) return;
    run_call({}, auto_attendant_caller({8, 4, 1, 5}, false, 3000), "41", 1, "70");
    EXPECT_EQ(server.log_count_within("Received DTMF 5, call type mailbox", 10, 1), 1) << server.call_lines();
}

// The domain's recording code keyed by the caller during a call (the keys
// less than two seconds apart) starts the ad-hoc recording of its leg.
TEST_F(extension_call, the_recording_code_keyed_in_a_call_starts_a_recording) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), [](int32_t domain, int32_t, int32_t) {
        memory_table(table_id::domains).set(domain, str("record_start"), str("*93"), db_write::notify);
    }));
    if (IsSkipped()) return;
    write_rtp_pcap("keys.pcap", rtp_dtmf_events({10, 9, 3}));
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(
  <nop><action><exec play_pcap_audio="keys.pcap"/></action></nop>
  <pause milliseconds="3000"/>
)" + ext_caller_bye("3");
    run_call({rc_answering_phone}, caller);
    EXPECT_EQ(server.log_count_within("Call 1: DTMF call record start", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within("Call 1: Leg 1 is being recorded at recordings/", 10, 1), 1) << server.lines_with("ecord");
}

// Hot desking behind the PIN of the chosen extension: three wrong PINs of
// 41 end the action, and the call ends.
TEST_F(extension_call, three_wrong_pins_in_the_auto_attendant_end_the_call) {
    aa_by_name = false;
    aa_mb_prefix = "";
    aa_action = "hotdesk";
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), auto_attendant_rows));
    if (IsSkipped()) return;
    // The extension, then a wrong PIN; twice more a wrong PIN, each after
    // the two seconds of the "wrong PIN" prompt, whose keys do not count.
    write_rtp_pcap("first.pcap", rtp_dtmf_events({4, 1, 1, 2, 3, 4, 5}));
    write_rtp_pcap("pin.pcap", rtp_dtmf_events({1, 2, 3, 4, 5}));
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(
  <nop><action><exec play_pcap_audio="first.pcap"/></action></nop>
  <pause milliseconds="6000"/>
  <nop><action><exec play_pcap_audio="pin.pcap"/></action></nop>
  <pause milliseconds="5000"/>
  <nop><action><exec play_pcap_audio="pin.pcap"/></action></nop>
  <recv request="BYE" timeout="15000"/>
)" + ext_ok;
    run_call({}, caller, "41", 1, "70");
    EXPECT_EQ(server.log_count_within("Too many wrong PINs for 41", 10, 1), 1) << server.call_lines();
}

// The caller's INFO "Record: <value>" with the CSeq given; the 200 must
// carry the value back.
std::string ext_record_info(const char* cseq, const char* value) {
    return std::string(R"(
  <send><![CDATA[
INFO [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:40@pbx.example>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: )") + cseq +
           R"( INFO
Record: )" +
           value + R"(
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200">
    <action>
      <ereg regexp=")" +
           value + R"(" search_in="hdr" header="Record:" check_it="true" assign_to="r)" + cseq + R"("/>
    </action>
  </recv>
  <Reference variables="r)" +
           cseq + R"("/>
)";
}

// 41 records its calls: the caller's INFO "Record: off" mutes the automatic
// recording on every leg of the call instead of ending it, and "Record: on"
// unmutes it; each INFO gets its 200 with the "Record" header back.
TEST_F(extension_call, record_info_mutes_and_unmutes_the_automatic_recording) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(7), [](int32_t, int32_t, int32_t a41) {
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(a41, str("id")).to_int(), str("rec_extension"), str("true"),
                 db_write::notify);
    }));
    if (IsSkipped()) return;
    std::string phone = ext_ringing + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
    std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + ext_record_info("3", "off") +
                         ext_record_info("4", "on") + ext_caller_bye("5");
    run_call({phone}, caller);
    // One automatic recording (41's leg), muted on both legs and unmuted;
    // the "on" started no recording of its own.
    EXPECT_EQ(server.log_count_within("is being recorded at recordings/pbx.example/41/", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within(" mute recording", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within(" un-mute recording", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within("is being recorded at", 10, 1), 1) << server.call_lines();
}

// The port the trunk caller of a case sends from: run_call's caller port
// for the server port.
int trunk_caller_port = 0;

// A provider's caller whose From user holds "../" and "/" reaches 41
// through a trunk that knows the caller by its address and port; 41
// records its calls.  The recording lands in 41's own folder, the caller's
// text made harmless in its name, and nowhere else.
TEST_F(extension_call, a_trunk_callers_path_characters_stay_inside_the_recording_folder) {
    const int port = real_call_server_port(2);
    ASSERT_NE(port, 0) << "no free port for the server";
    trunk_caller_port = sipp_port(3);
    ASSERT_NO_FATAL_FAILURE(start(
        port,
        [](int32_t domain, int32_t, int32_t a41) {
            set_extension_column(a41, "rec_extension", "true");
            add_gateway_trunk(domain, "provider", trunk_caller_port, "41");
        },
        "<log_event_trunk>8</log_event_trunk>"));
    if (IsSkipped()) return;
    ASSERT_TRUE(server.trunk_discovered()) << server.lines_with("runk");
    std::string phone = ext_ringing + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
    std::string caller = ext_invite_request("2", "") + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(  <pause milliseconds="1000"/>
)" + ext_caller_bye("3");
    const std::string from = "<sip:40@pbx.example>", evil = "<sip:../../../tmp/x/y@provider.example>";
    for (size_t at = caller.find(from); at != std::string::npos; at = caller.find(from, at + evil.size()))
        caller.replace(at, from.size(), evil);
    run_call({phone}, caller);
    EXPECT_EQ(server.log_count_within("Identify trunk (IP address/port and domain match) provider", 10, 1), 1)
        << server.lines_with("runk");
    // Every sound file under recordings/, once the media file thread closed it.
    std::string files;
    for (int n = 0; n < 100; ++n) {
        files = run_command("cd '" + server.dir + "' && find recordings -type f -name '*.wav' 2>/dev/null");
        if (!files.empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    const std::string folder = "recordings/pbx.example/41/";
    ASSERT_EQ(files.rfind(folder, 0), 0u) << files << server.call_lines();
    const std::string name = files.substr(folder.size(), files.find('\n') - folder.size());
    EXPECT_EQ(files, folder + name + "\n") << "one file, in 41's folder";
    // Each "." and "/" of the caller's "../../../tmp/x/y" became "_".
    EXPECT_EQ(name.substr(name.find("-i-") + 3), "_________tmp_x_y.wav") << name;
    EXPECT_EQ(server.log_count_within("is being recorded at " + folder + name, 10, 1), 1) << server.call_lines();
    EXPECT_EQ(run_command("find '" + server.dir + "' -path '*/x/y*'"), "") << "nothing where the From pointed";
}

namespace {

// A flood of INVITEs: the caller's first INVITE, sent from a new socket for
// each call (sipp's "un" transport), waiting for no answer: an answered
// INVITE aborts its call with a line in the error file.
std::string flood_scenario() {
    std::string invite = ext_invite;
    return ext_scenario(invite.substr(0, invite.find("]]></send>") + 10) + "\n  <pause milliseconds=\"300\"/>\n");
}

// The INVITEs of the flood that sipp saw answered, leaving out those sent
// from a port the server had already answered: ringing a caller trusts its
// address with that port for the call's longest duration, and sipp's
// sockets may come back on a port of an earlier call.
int answered_from_new_ports(const std::string& errors) {
    std::set<std::string> answered_ports;
    int count = 0;
    const std::string abort = "Aborting call on unexpected message", via = "Via: SIP/2.0/UDP 127.0.0.14:";
    for (size_t at = errors.find(abort); at != std::string::npos; at = errors.find(abort, at + 1)) {
        size_t v = errors.find(via, at);
        std::string port = v == std::string::npos ? "" : errors.substr(v + via.size(), 5);
        port = port.substr(0, port.find_first_not_of("0123456789"));
        if (answered_ports.insert(port).second) ++count;
    }
    return count;
}

}  // namespace

// One address floods INVITEs at 80 a second, a new source port for each,
// while two phones on 127.0.0.1 register and call: the flood's address is
// counted as one peer and blacklisted by its fifth INVITE (32 of the 160
// units each), which is answered no more than any later one from a port
// of its own, and the call passes with both tones.
TEST_F(real_call, an_invite_flood_from_one_address_is_blacklisted_while_a_call_goes_on) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    ASSERT_NO_FATAL_FAILURE(start(6));
    if (IsSkipped()) return;
    std::ofstream("flood.xml") << flood_scenario();
    FILE* flood = popen(
        ("sipp" + sipp_media_option() + " -p " + std::to_string(claimed_loopback_port()) +
         " -sf flood.xml -t un -max_socket 1000 -r 80 -m 400 -i 127.0.0.14 127.0.0.1:" + std::to_string(server.port) +
         " -nostdin -timeout 30s -trace_err -error_file flood_errors.log >/dev/null 2>&1; echo $?")
            .c_str(),
        "r");
    ASSERT_NE(flood, nullptr);
    int next_base = phone_ports_start();
    real_call_harness_run call;
    ASSERT_NO_FATAL_FAILURE(start_call(call, {"--codec", "PCMU"}, 0, next_base));
    char buf[256];
    while (fgets(buf, sizeof buf, flood)) {
    }
    pclose(flood);
    expect_pass(call);
    EXPECT_GE(server.log_count("The IP address 127.0.0.14 has been blacklisted"), 1);
    // sipp sees only the answers that come within its pause (a busy machine
    // answers later), so their count is a bound, not a figure.
    std::string errors = case_file_text("flood_errors.log");
    int answered = answered_from_new_ports(errors);
    EXPECT_LE(answered, 4) << "answered after its blacklisting:\n" << errors.substr(0, 3000);
}

namespace {

// A guesser or a phone over UDP, in python3 with digest MD5 of its own:
//   peer.py PORT SOURCE fresh N   N tries, each from a new socket: REGISTER,
//                                 then the wrong password for its nonce;
//   peer.py PORT SOURCE slow N    one socket, one nonce, N wrong answers,
//                                 each 200 ms after the answer to the last
//                                 (a guesser's pace, 5 tries a second);
//   peer.py PORT SOURCE phone 1   40 with its password, one registration;
//   peer.py PORT SOURCE reuse N   N clients in turn, each on a new socket,
//                                 sending the same first REGISTER (Call-ID,
//                                 From tag, CSeq) with a branch of its own.
// Each request waits 1 s for its answer (the phone's, which must come, 10
// s); the first request without one ends the run, whose output is
// "answered A unanswered U last STATUS": after the first silence three more
// requests check that the silence lasts.
const char* const peer_script = R"PY(
import hashlib, random, socket, sys, time
port, source, mode, tries = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
md5 = lambda t: hashlib.md5(t.encode()).hexdigest()
answered, unanswered, last = 0, 0, ""
def open_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    s.settimeout(1.0)
    return s
def register(s, call_id, cseq, nonce=None, password=None, tag=None):
    global answered, unanswered, last
    local = s.getsockname()[1]
    auth = ""
    if nonce:
        ha1 = md5("40:pbx.example:" + password)
        response = md5(ha1 + ":" + nonce + ":" + md5("REGISTER:sip:pbx.example"))
        auth = ('Authorization: Digest username="40",realm="pbx.example",nonce="%s",uri="sip:pbx.example",'
                'response="%s",algorithm=MD5\r\n' % (nonce, response))
    text = ("REGISTER sip:pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK%x;rport\r\n"
            "From: <sip:40@pbx.example>;tag=%s\r\nTo: <sip:40@pbx.example>\r\nCall-ID: %s\r\n"
            "CSeq: %d REGISTER\r\nContact: <sip:40@%s:%d>\r\nExpires: 300\r\n%sMax-Forwards: 70\r\n"
            "Content-Length: 0\r\n\r\n" % (source, local, random.getrandbits(64), tag or call_id, call_id, cseq,
                                          source, local, auth))
    s.sendto(text.encode(), ("127.0.0.1", port))
    try:
        while True:
            data = s.recv(65535).decode(errors="replace")
            if " 100 " not in data.split("\r\n")[0]:
                break
    except socket.timeout:
        unanswered += 1
        return None
    answered += 1
    last = data.split("\r\n")[0].split(" ")[1]
    for line in data.split("\r\n"):
        if line.lower().startswith("www-authenticate:") and 'nonce="' in line:
            return line.split('nonce="')[1].split('"')[0]
    return ""
def try_once(s, password):
    call_id = "%x" % random.getrandbits(64)
    nonce = register(s, call_id, 1)
    return nonce is not None and register(s, call_id, 2, nonce, password) is not None
if mode == "phone":
    s = open_socket()
    s.settimeout(10.0)
    try_once(s, "secret40")
elif mode == "reuse":
    for i in range(tries):
        s = open_socket()
        register(s, "reused-call-id", 1, tag="reused-tag")
        s.close()
elif mode == "fresh":
    for i in range(tries):
        s = open_socket()
        ok = try_once(s, "guess%d" % i)
        s.close()
        if not ok:
            break
    for i in range(3):
        s = open_socket()
        try_once(s, "late")
        s.close()
elif mode == "slow":
    s = open_socket()
    call_id = "%x" % random.getrandbits(64)
    nonce = register(s, call_id, 1)
    for i in range(tries if nonce else 0):
        time.sleep(0.2)
        if register(s, call_id, 2 + i, nonce, "guess%d" % i) is None:
            break
    for i in range(3):
        register(s, call_id, 1000 + i, nonce, "late")
print("answered %d unanswered %d last %s" % (answered, unanswered, last))
)PY";

class udp_peers : public testing::Test {
protected:
    void start(const std::string& settings_elements) {
        if (run_command("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
        std::ofstream("peer.py") << peer_script;
        ASSERT_TRUE(server.start(std::string("server_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                                 real_call_server_port(1), nullptr, settings_elements))
            << case_file_text(server.dir + "/server.log");
    }
    // The output line of one run of the script.
    std::string peer(const char* source, const char* mode, int tries) {
        std::string out = run_command("python3 peer.py " + std::to_string(server.port) + " " + source + " " + mode +
                                      " " + std::to_string(tries) + " 2>&1");
        return out.substr(0, out.find('\n'));
    }
    // The phone registers from 127.0.0.1 with the right password.
    void expect_phone_registers(const char* when) {
        EXPECT_EQ(peer("127.0.0.1", "phone", 1), "answered 2 unanswered 0 last 200") << when;
    }
    static int number_after(const std::string& line, const std::string& word) {
        size_t at = line.find(word + " ");
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + word.size() + 1);
    }

    call_server server;
};

}  // namespace

// A new source port for every try, as fast as the answers come: the
// challenges count nothing, and the tenth wrong password within a second
// (blacklist_attempts, 16 units each) blacklists the address before its
// answer leaves, so ten tries (twenty REGISTERs) are answered and nothing
// after them; the phone on another address keeps registering.
TEST_F(udp_peers, password_guessing_with_a_new_port_for_every_try_is_stopped_at_the_threshold) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    expect_phone_registers("before");
    std::string line = peer("127.0.0.15", "fresh", 100);
    EXPECT_EQ(number_after(line, "answered"), 20) << line;
    EXPECT_EQ(number_after(line, "unanswered"), 4) << "the blacklist answers nothing: " << line;
    EXPECT_GE(server.log_count("The IP address 127.0.0.15 has been blacklisted"), 1);
    expect_phone_registers("after");
}

// Guessing too slowly for the short period, with the default settings:
// one port, one nonce, five wrong passwords a second, so that no second
// holds the ten tries of blacklist_attempts.  The hundredth failed digest
// within 10 minutes (the long window's defaults) blacklists the address.
TEST_F(udp_peers, slow_password_guessing_is_stopped_by_the_long_window) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    expect_phone_registers("before");
    std::string line = peer("127.0.0.16", "slow", 300);
    EXPECT_EQ(number_after(line, "answered"), 101) << "the challenge and 100 wrong answers: " << line;
    EXPECT_EQ(number_after(line, "unanswered"), 4) << line;
    EXPECT_GE(server.log_count("The IP address 127.0.0.16 has been blacklisted"), 1);
    EXPECT_GE(server.log_count("unsuccessful authentication attempts within 10 minutes"), 1);
    expect_phone_registers("after");
}

// Fresh clients one after the other, each on a new port, that send the
// same first REGISTER (the same Call-ID, From tag and CSeq, a branch of
// their own): each is a transaction of its own and gets its answer on its
// own port, not a copy of the first client's sent to the first client.
TEST_F(udp_peers, every_fresh_client_gets_an_answer_to_its_first_register) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    EXPECT_EQ(peer("127.0.0.1", "reuse", 5), "answered 5 unanswered 0 last 401");
}

namespace {

// A phone of 41 behind NAT: its requests leave from 127.0.0.2 but name the
// address it believes is its own, 127.0.0.99 (where nothing listens), in
// Via and Contact.  It registers with digest and logs "registered"; the
// INVITE it then gets arrives outside the registration's dialog and is
// served by its out-of-call scenario, which logs where it arrived and
// rings; then the phone answers busy, takes the ACK and ends.
std::string nat_phone_register(const char* transport) {
    std::string contact =
        std::string("<sip:41@127.0.0.99:[local_port]") + (std::string(transport) == "tcp" ? ";transport=tcp>" : ">");
    auto with = [&](const char* cseq, const char* auth) {
        return std::string(R"(
  <send><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] 127.0.0.99:[local_port];branch=[branch];rport
From: <sip:41@pbx.example>;tag=reg[call_number]
To: <sip:41@pbx.example>
Call-ID: [call_id]
CSeq: )") + cseq +
               R"( REGISTER
Contact: )" + contact +
               R"(
Expires: 600
Max-Forwards: 70
)" + auth + R"(Content-Length: 0

]]></send>
)";
    };
    return with("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" + with("2", "[authentication]\n") +
           R"(  <recv response="200"/>
  <nop><action><log message="registered"/></action></nop>
  <pause milliseconds="30000"/>
)";
}

const std::string nat_phone_rung = R"(
  <recv request="INVITE"/>
  <nop><action><log message="rung at [local_ip]:[local_port] over [transport]"/></action></nop>
)" + ext_ringing_at("127.0.0.99");

}  // namespace

// A phone behind NAT (its Contact names an address other than its source)
// is rung at the source of its registration: over UDP at 127.0.0.2 and its
// port, over TCP on the connection it registered on.  The caller gets the
// phone's busy answer.
TEST_F(extension_call, a_phone_behind_nat_is_rung_at_its_source) {
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(5), [](int32_t domain, int32_t, int32_t) {
        memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::notify);
    }));
    if (IsSkipped()) return;
    const std::string target = " 127.0.0.1:" + std::to_string(server.port);
    int call = 0;
    // TCP first: its binding goes with its connection when the phone ends,
    // so that the second call rings the UDP phone alone.
    for (const char* transport : {"tcp", "udp"}) {
        SCOPED_TRACE(transport);
        ++call;
        int phone_port = sipp_port(call - 1);
        if (call == 2) {
            for (int n = 0; n < 100 && server.log_count("closed connection, removing it") == 0; ++n)
                std::this_thread::sleep_for(50ms);
            ASSERT_EQ(server.log_count_within("closed connection, removing it", 10, 1), 1) << "the TCP phone's binding is gone";
        }
        std::string log_file = std::string("nat_phone_") + transport + ".log";
        std::remove(log_file.c_str());
        std::ofstream("nat_phone.xml") << ext_scenario(nat_phone_register(transport));
        std::ofstream("nat_phone_ooc.xml")
            << ext_scenario(nat_phone_rung + ext_busy + "  <nop><action><exec int_cmd=\"stop_now\"/></action></nop>\n");
        FILE* phone = popen(
            ("sipp" + sipp_media_option() + " -sf nat_phone.xml -oocsf nat_phone_ooc.xml -m 1 -t " +
             std::string(transport == std::string("udp") ? "u1" : "t1") + " -au 41 -ap secret41 -i 127.0.0.2 -p " +
             std::to_string(phone_port) + target + " -nostdin -timeout 60s -recv_timeout 8000 -trace_logs -log_file " +
             log_file + " -trace_err -error_file nat_phone_errors.log >/dev/null 2>&1; echo $?")
                .c_str(),
            "r");
        ASSERT_NE(phone, nullptr);
        for (int n = 0; n < 200 && file_text(log_file).find("registered") == std::string::npos; ++n)
            std::this_thread::sleep_for(50ms);
        ASSERT_NE(file_text(log_file).find("registered"), std::string::npos)
            << "the phone registered: " << file_text("nat_phone_errors.log");

        std::ofstream("caller.xml") << ext_scenario(ext_caller_gets_busy());
        std::string out =
            run_command("sipp -sf caller.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri 41@pbx.example -i 127.0.0.1 -p " +
                        std::to_string(sipp_port(3)) + " -mp " + std::to_string(sipp_media_port(3)) + target +
                        " -nostdin -timeout 20s -recv_timeout 8000 -trace_err -error_file caller_errors.log >/dev/null "
                        "2>&1; echo $?");
        std::string phone_out;
        char buf[256];
        while (fgets(buf, sizeof buf, phone)) phone_out += buf;
        pclose(phone);
        std::string server_log = case_file_text(server.dir + "/server.log");
        std::string logs = "\nserver: " + server_log.substr(server_log.size() > 20000 ? server_log.size() - 20000 : 0) +
                           "\ncaller: " + file_text("caller_errors.log") + "\nphone: " + file_text(log_file) +
                           file_text("nat_phone_errors.log");
        EXPECT_EQ(std::atoi(out.c_str()), 0) << "the caller got the phone's busy answer" << logs;
        EXPECT_NE(file_text(log_file).find(std::string("rung at 127.0.0.2:") + std::to_string(phone_port) + " over "),
                  std::string::npos)
            << logs;
        std::string ended = "Call " + std::to_string(call) + ": Last leg disconnected";
        for (int n = 0; n < 120 && server.log_count(ended) == 0; ++n) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.log_count_within(ended, 10, 1), 1) << logs;
    }
}

// A call from a provider: the server's trunk registers at Kamailio (the
// provider's registrar and proxy, on db_text) with digest, and Kamailio
// forwards an INVITE for the trunk's account to the Contact the trunk
// registered, line parameter and all.  The server knows the trunk by that
// line, its destination rule sends the call to extension 40, and baresip,
// registered as 40, answers: the 200 reaches the provider's caller (sipp)
// through Kamailio, and the caller's BYE ends the call through Kamailio.
namespace {

// The provider's own module and route: REGISTERs are challenged and saved,
// INVITEs go to the registered Contact with Kamailio on the route.
const std::string provider_route = kamailio_provider_route(R"(
    if (!lookup("location")) {
        sl_send_reply("404", "Not Found");
        exit;
    }
    record_route();
    xlog("L_ERR", "INVITE forwarded to $ru\n");
    t_relay();
    exit;
)");

// The provider's port, for the trunk row that the server's rows get.
int provider_port = 0;

void add_provider_trunk(int32_t domain, int32_t, int32_t) {
    add_trunk_row(domain, {{"name", "provider"},
                           {"type", "register"},
                           {"reg_account", "acct"},
                           {"reg_registrar", "127.0.0.1:" + std::to_string(provider_port)},
                           {"reg_pass", "pw"},
                           {"dial_extension", "40"}});
}

}  // namespace

TEST(provider_call, an_invite_forwarded_to_the_trunks_contact_rings_the_extension_and_baresip_answers) {
    if (run_command("command -v kamailio").empty() || run_command("command -v sipp").empty() ||
        run_command("command -v baresip").empty() || run_command("command -v python3").empty())
        GTEST_SKIP() << "kamailio, sipp, baresip or python3 is not installed";
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip's modules are not installed";
    // Kamailio, baresip's SIP port, the caller and its media, baresip's RTP.
    const int base = free_port_block(phone_ports_start(), 20, 40);
    ASSERT_NE(base, 0) << "no free local ports for the peers";
    provider_port = base;
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    const std::string dir = std::string(home) + "/provider_call";
    const std::vector<std::string> provider = write_kamailio_provider(dir, provider_port, {"acct:pw"}, provider_route);
    ASSERT_FALSE(provider.empty());
    peer_process kamailio;
    ASSERT_TRUE(kamailio.start(provider, dir + "/kamailio.log"));
    for (int n = 0; n < 200 && !udp_port_bound(provider_port); ++n) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(udp_port_bound(provider_port)) << case_file_text(dir + "/kamailio.log");

    call_server server;
    ASSERT_TRUE(server.start("provider_call_server", real_call_server_port(6), add_provider_trunk,
                             "<log_event_trunk>8</log_event_trunk>"))
        << case_file_text(server.dir + "/server.log");
    auto kamailio_log = [&] { return case_file_text(dir + "/kamailio.log"); };
    for (int n = 0; n < 200 && kamailio_log().find("REGISTER saved") == std::string::npos; ++n)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(kamailio_log().find("REGISTER saved"), std::string::npos)
        << "the trunk registered at the provider: " << kamailio_log() << server.lines_with("runk");
    EXPECT_NE(kamailio_log().find(";line="), std::string::npos) << "the trunk's Contact names its line";

    // baresip as 40, its audio a 440 Hz tone.
    ASSERT_TRUE(write_baresip_phone(
        dir + "/phone", base + 1, base + 10,
        "<sip:40@pbx.example>;auth_pass=secret40;outbound=\"sip:127.0.0.1:" + std::to_string(server.port) +
            "\";regint=600;ptime=20;mwi=no;audio_codecs=PCMU;answermode=auto",
        440));
    peer_process phone;
    ASSERT_TRUE(phone.start(baresip_command(dir + "/phone", {"-t", "30"}), dir + "/phone.log"));
    auto phone_log = [&] { return case_file_text(dir + "/phone.log"); };
    for (int n = 0; n < 200 && phone_log().find("} 200 ") == std::string::npos; ++n) std::this_thread::sleep_for(50ms);
    ASSERT_NE(phone_log().find("} 200 "), std::string::npos) << "baresip registered as 40: " << phone_log();

    std::ofstream(dir + "/caller.xml")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"provider caller\">"
        << provider_caller_scenario("acct", "acct", 500) << "</scenario>\n";
    std::string out =
        run_command("sipp -sf " + dir + "/caller.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(base + 2) + " -mp " +
                    std::to_string(base + 4) + " 127.0.0.1:" + std::to_string(provider_port) +
                    " -nostdin -timeout 30s -recv_timeout 10000 " + "-trace_err -error_file " + dir +
                    "/caller_errors.log >/dev/null 2>&1; echo $?");
    std::string logs = "\nprovider: " + kamailio_log() + "\nphone: " + phone_log() +
                       "\ncaller: " + case_file_text(dir + "/caller_errors.log") + "\nserver: " + server.call_lines();
    EXPECT_EQ(std::atoi(out.c_str()), 0) << "the caller got baresip's answer and ended the call" << logs;
    EXPECT_NE(kamailio_log().find("INVITE forwarded to sip:acct@127.0.0.1:" + std::to_string(server.port) +
                                  ";transport=udp;line="),
              std::string::npos)
        << logs;
    EXPECT_NE(kamailio_log().find("BYE relayed in the dialog"), std::string::npos) << logs;
    EXPECT_EQ(server.log_count_within("Identify trunk (line match) provider", 10, 1), 1) << server.lines_with("runk");
    for (int n = 0; n < 120 && server.log_count("Call 1: Last leg disconnected") == 0; ++n)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.log_count_within("Call 1: Last leg disconnected", 10, 1), 1) << logs;
}

// 3 s of a 440 Hz tone in µ-law packets of 20 ms, as the caller's audio.
bool write_tone_pcap(const char* name) {
    if (system("sox -n -r 8000 -c 1 -e u-law -t raw tone.ul synth 3 sine 440 vol 0.5") != 0) return false;
    std::string audio(read_file(str("tone.ul"), true).view());
    std::vector<rtp_pcap_packet> packets;
    uint16_t seq = 100;
    uint32_t ts = 8000;
    for (size_t at = 0; at + 160 <= audio.size(); at += 160, ts += 160)
        packets.push_back(
            {static_cast<uint32_t>(at / 160 * 20000), rtp_packet(at == 0, 0, seq++, ts, audio.substr(at, 160))});
    write_rtp_pcap(name, packets);
    return !packets.empty();
}

// 41 has no phone and its mailbox on: the caller's INVITE is answered 200
// by the box, which plays the greeting, "leave a message" and the beep;
// the caller sends 3 s of 440 Hz and hangs up.  One "vmail" message of 3 s
// is stored, its WAV readable by soxi and holding the tone.
TEST_F(extension_call, a_caller_leaves_voicemail_for_an_extension_without_phones) {
    if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    ASSERT_TRUE(write_tone_pcap("tone.pcap"));
    ASSERT_NO_FATAL_FAILURE(start(real_call_server_port(3), [](int32_t, int32_t, int32_t a41) {
        set_extension_column(a41, "mb_enable", "");
        set_extension_column(a41, "personal", "1");
        set_extension_column(a41, "personal_greetings", "1");
        write_deposit_prompts(a41);
    }));
    if (IsSkipped()) return;
    const std::string pcap = std::filesystem::absolute("tone.pcap").string();
    std::string caller = std::string(ext_invite) + R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + R"(  <pause milliseconds="2500"/>
  <nop><action><exec play_pcap_audio=")" +
                         pcap + R"("/></action></nop>
  <pause milliseconds="3100"/>
)" + ext_caller_bye("3");
    run_call({}, caller);
    EXPECT_EQ(server.log_count("too short"), 0) << server.call_lines();
    // The row is written when the recording ends; the file when the media
    // file thread closes it.
    std::vector<std::map<str, str>> rows;
    for (int n = 0; n < 100; ++n) {
        rows = stored_messages(server.dir);
        if (rows.size() == 1 && rows[0][str("type")] == "vmail") break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(rows.size(), 1u) << server.call_lines() << server.lines_with("ecord") << server.lines_with("Play");
    EXPECT_EQ(std_text(rows[0][str("type")]), "vmail");
    EXPECT_EQ(std_text(rows[0][str("duration")]), "3");
    const std::string wav = server.dir + "/" + std_text(rows[0][str("filename")]);
    std::string seconds;
    for (int n = 0; n < 100; ++n) {
        seconds = run_command("soxi -D " + wav + " 2>/dev/null");
        if (std::atof(seconds.c_str()) > 2.5) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(std::atof(seconds.c_str()), 2.5) << seconds << server.call_lines();
    // The strongest frequency of the recording is the caller's tone.
    std::string stat = run_command("sox " + wav + " -n stat -freq 2>&1 | tail -1; sox " + wav + " -n stat 2>&1");
    std::string rough = run_command("sox " + wav + " -n stat 2>&1 | grep 'Rough' | awk '{print $3}'");
    EXPECT_NEAR(std::atof(rough.c_str()), 440, 40) << stat;
}

// The caller 40 (with the default "ahrec" permission) turns an ad-hoc
// recording on during its call to 41 and off again 2 s later: a new
// message of type "rec" of 40 holds the GSM recording, which soxi reads.
// With "send_recording" "true" the finished recording is mailed to 40
// (aiosmtpd on loopback), otherwise the server logs that it does not.
TEST_F(extension_call, an_ad_hoc_recording_goes_into_a_new_message) {
    if (run_command("command -v soxi").empty()) GTEST_SKIP() << "sox is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    for (const char* send : {"false", "true"}) {
        SCOPED_TRACE(send);
        const bool mailed = std::string(send) == "true";
        ASSERT_NO_FATAL_FAILURE(start(
            real_call_server_port(4),
            [](int32_t, int32_t a40, int32_t) {
                set_extension_column(a40, "email_address", "rec40@example.com");
                set_extension_column(a40, "email_vmail", "attach");
            },
            "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"
                "<send_recording>" +
                send + "</send_recording>"));
        if (IsSkipped()) return;
        std::string phone = ext_ringing + ext_answer + R"(
  <recv request="BYE"/>
)" + ext_ok;
        std::string caller = std::string(ext_invite) + R"(
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + ext_record_info("3", "on") +
                             R"(  <pause milliseconds="2000"/>
)" + ext_record_info("4", "off") +
                             ext_caller_bye("5");
        run_call({phone}, caller);
        std::vector<std::map<str, str>> rows = stored_messages(server.dir);
        ASSERT_EQ(rows.size(), 1u) << server.call_lines() << server.lines_with("ecord");
        EXPECT_EQ(std_text(rows[0][str("type")]), "rec");
        const std::string file = std_text(rows[0][str("filename")]);
        const std::string wav = server.dir + "/" + file;
        std::string encoding;
        for (int n = 0; n < 100; ++n) {
            encoding = run_command("soxi -e " + wav + " 2>/dev/null");
            if (encoding.find("GSM") != std::string::npos) break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(encoding.find("GSM"), std::string::npos) << encoding << server.lines_with("ecord");
        EXPECT_EQ(server.log_count_within("recording off", 10, 1), 1) << server.lines_with("ecord");
        if (mailed) {
            ASSERT_TRUE(notice_peers::arrived("mail/1.json"))
                << server.lines_with("mail") << server.lines_with("ecord");
            std::string body;
            json_value headers = notice_peers::message(1, body);
            EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("rec40@example.com"), std::string::npos)
                << case_file_text("mail/1.json");
        } else {
            EXPECT_EQ(
                server.log_count_within(
                    "Not sending email with recorded file " + file + " because send_recording setting is false", 10),
                1)
                << server.lines_with("ecord");
            EXPECT_FALSE(notice_peers::arrived("mail/1.json")) << "no mail without send_recording";
        }
        server.stop();
    }
}
