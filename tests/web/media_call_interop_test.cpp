// Calls between two baresip instances through two call ports, set up by the
// scripted control half (command 10 connects the ports), on the loopback of
// the test's own network namespace, with the media checked on the wire and
// in the files:
// - tshark reads the RTP of the whole call: each port sends 50 packets a
//   second with its own SSRC, the marker on its first packet, consecutive
//   sequence numbers and timestamps +160 (RFC 3550 5.1), and what one side
//   sends reaches the other with less than 1 % loss;
// - recordings of the caller's port in the four formats are WAV files that
//   soxi reads;
// - with PCMU on one side and PCMA on the other the transcoded tones keep
//   an SNR of at least 30 dB both ways;
// - a recording to a "sip:" destination calls a sipp UAS with the RFC 7865
//   metadata next to the SDP (RFC 7866), which xmllint reads as well-formed
//   in the recording namespace, the caller's display name ("&", "<")
//   escaped;
// - a called side that sends no media gets the media audit (an INFO in the
//   dialog) after timeout_connected seconds, and its 481 ends the call with
//   a BYE that gives the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "../run_command.h"
#include "baresip_peer.h"
#include "core/file.h"
#include "core/encoding.h"
#include "media/audio_coding.h"
#include "media/audio_file_queue.h"
#include "media/codec_registry.h"
#include "media/recorder_call.h"
#include "net/listening_ports.h"
#include "scripted_control.h"
#include "sipp_messages.h"

namespace {

// Tones of 1000 Hz (caller, a) and 440 Hz (called side, b) for 15 s; then,
// once a call is over, the SNR of the other side's tone in what each side
// decoded: per 100 ms block a least-squares fit of the tone (sine, cosine
// and offset), the residue counted as noise, a block without the tone (its
// amplitude under 1000) as -99 dB; the median over the blocks from the
// second second to the last half second.  Prints "<side> <dB>
// <seconds>" per side.
const char* const snr_script = R"(import glob, math, struct, sys, wave
def tone(path, hz):
    w = wave.open(path, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * hz * n / 8000))) for n in range(8000 * 15)))
def solve(m, v):
    n = len(v)
    for i in range(n):
        p = max(range(i, n), key=lambda r: abs(m[r][i])); m[i], m[p] = m[p], m[i]; v[i], v[p] = v[p], v[i]
        if abs(m[i][i]) < 1e-9: return None
        for r in range(i + 1, n):
            f = m[r][i] / m[i][i]
            for c in range(i, n): m[r][c] -= f * m[i][c]
            v[r] -= f * v[i]
    x = [0.0] * n
    for i in reversed(range(n)): x[i] = (v[i] - sum(m[i][c] * x[c] for c in range(i + 1, n))) / m[i][i]
    return x
def snr(block, hz):
    basis = [[math.sin(2 * math.pi * hz * k / 8000), math.cos(2 * math.pi * hz * k / 8000), 1.0] for k in range(len(block))]
    m = [[sum(b[i] * b[j] for b in basis) for j in range(3)] for i in range(3)]
    v = [sum(b[i] * s for b, s in zip(basis, block)) for i in range(3)]
    x = solve(m, v)
    if x is None: return -99.0
    fit = [x[0] * b[0] + x[1] * b[1] + x[2] for b in basis]
    signal = sum((f - x[2]) ** 2 for f in fit); noise = sum((s - f) ** 2 for s, f in zip(block, fit))
    if signal < len(block) * 1000 ** 2: return -99.0
    return 99.0 if noise == 0 else 10 * math.log10(signal / noise)
if sys.argv[1] == 'make':
    tone('a/tone.wav', 1000); tone('b/tone.wav', 440)
else:
    for side, hz in (('a', 440), ('b', 1000)):
        files = glob.glob(side + '/rec/*-dec.wav')
        if not files: print(side, -99, 0); continue
        w = wave.open(files[0]); n = w.getnframes()
        samples = struct.unpack('<%dh' % n, w.readframes(n))
        values = sorted(snr(samples[at:at + 800], hz) for at in range(8000, n - 4000 - 800, 800))
        print(side, round(values[len(values) // 2], 1) if values else -99, round(n / 8000.0, 1))
)";

// A live capture of every UDP datagram on the namespace's loopback into
// cap.pcap, and the RTP found in it afterwards.
struct rtp_capture {
    pid_t pid = 0;
    FILE* pipe = nullptr;
    bool start() {
        pipe = popen("sh -c 'echo $$; exec tshark -i lo -f udp -w cap.pcap 2>&1'", "r");
        if (!pipe) return false;
        char line[256];
        if (!fgets(line, sizeof line, pipe)) return false;
        pid = atoi(line);
        // dumpcap says so once it captures.
        for (int i = 0; i < 200 && fgets(line, sizeof line, pipe); ++i)
            if (std::string(line).find("Capturing on") != std::string::npos) return true;
        return false;
    }
    void stop() {
        if (pid > 0) kill(pid, SIGINT);
        pid = 0;
        if (pipe) pclose(pipe);
        pipe = nullptr;
    }
    ~rtp_capture() { stop(); }
};

// One RTP packet as tshark dissected it.
struct wire_packet {
    double time = 0;
    int source = 0, destination = 0;
    std::string ssrc;
    uint32_t seq = 0, timestamp = 0;
    bool marker = false;
    int payload_type = -1;
};

std::vector<wire_packet> read_rtp(const std::string& file) {
    int status = -1;
    std::string fields = serve_while("HOME=. tshark -n -r " + file +
                                         " -o rtp.heuristic_rtp:TRUE -Y rtp -T fields -e frame.time_epoch "
                                         "-e udp.srcport -e udp.dstport -e rtp.ssrc -e rtp.seq -e rtp.timestamp "
                                         "-e rtp.marker -e rtp.p_type 2>/dev/null",
                                     &status);
    std::vector<wire_packet> out;
    std::istringstream lines(fields);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        wire_packet p;
        std::string marker;
        f >> p.time >> p.source >> p.destination >> p.ssrc >> p.seq >> p.timestamp >> marker >> p.payload_type;
        if (!f) continue;
        p.marker = marker == "1" || marker == "True";
        out.push_back(p);
    }
    return out;
}

// The RMS level of the PCMU audio of every RTP packet in the file that went
// to `port`.
double pcmu_level_to(const std::string& file, int port) {
    int status = -1;
    std::string payloads = serve_while("HOME=. tshark -n -r " + file + " -o rtp.heuristic_rtp:TRUE -Y 'rtp && udp.dstport==" +
                                           std::to_string(port) + "' -T fields -e rtp.payload 2>/dev/null",
                                       &status);
    std::istringstream lines(payloads);
    std::string line;
    codec_state decoder;
    double sum = 0;
    long samples = 0;
    while (std::getline(lines, line)) {
        std::string hex;
        for (char c : line)
            if (c != ':') hex += c;
        str audio = decode_audio(decoder, codec_pcmu, hex_decode(str(hex.c_str())), true);
        for (int i = 0; i + 1 < audio.length(); i += 2, ++samples) {
            int v = static_cast<int16_t>(static_cast<uint8_t>(audio.at(i)) | static_cast<uint8_t>(audio.at(i + 1)) << 8);
            sum += static_cast<double>(v) * v;
        }
    }
    return samples == 0 ? 0 : std::sqrt(sum / static_cast<double>(samples));
}

std::string ssrc_text(const str& ssrc) {
    char text[16];
    uint32_t v = 0;
    for (int i = 0; i < ssrc.length(); ++i) v = v << 8 | static_cast<unsigned char>(ssrc.at(i));
    snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// What a case does once the second leg has answered (the ports are
// connected by then), once; and the SSRCs of both ports noted then.
struct on_connect {
    scripted_control* control = nullptr;
    void (*action)(int caller, int callee) = nullptr;
    bool done = false;
    std::string caller_ssrc, callee_ssrc;
    int caller_rtp = 0, callee_rtp = 0;
};
on_connect connect_step;

void serve_call_and_connect_step() {
    serve_call_media_and_timers();
    on_connect& s = connect_step;
    if (s.done || !s.control || s.control->last_callee_status != 200 || s.control->callee_port < 0) return;
    s.done = true;
    srv_run_mutex.lock("media_call_interop", 1);
    call_port& caller = call_ports[static_cast<size_t>(s.control->caller_port)];
    call_port& callee = call_ports[static_cast<size_t>(s.control->callee_port)];
    s.caller_ssrc = ssrc_text(caller.ssrc);
    s.callee_ssrc = ssrc_text(callee.ssrc);
    s.caller_rtp = caller.rtp_port;
    s.callee_rtp = callee.rtp_port;
    srv_run_mutex.unlock("media_call_interop", 1);
    if (s.action) s.action(s.control->caller_port, s.control->callee_port);
    pbxsrv_flush();
}

void post_recording(int port, const char* tag, const char* format, const std::string& destination,
                    const char* seconds) {
    pbxsrv_post(msg_item(75, msg_item(msg_tag::port, scripted_control::port_text(port)) +
                                 msg_item(msg_tag::record_name, str(tag)) +
                                 msg_item(msg_tag::record_format, str(format)) +
                                 msg_item(msg_tag::path, str(destination.c_str())) +
                                 msg_item(msg_tag::duration, str(seconds))));
}

struct media_call : ::testing::Test {
    media_serving_priority priority;
    std::string modules;
    int a_port = 0, b_port = 0;
    scripted_control control;
    std::unique_ptr<log_capture> media_log;

    // The namespace, the server's SIP socket and both baresip settings; the
    // caller speaks `a_codec`, the called side `b_codec`.
    void start(const char* a_codec, const char* b_codec) {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        if (system("command -v baresip >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "baresip or python3 is not installed";
        modules = baresip_modules_dir();
        if (modules.empty()) GTEST_SKIP() << "baresip's modules are not installed";
        media_log = std::make_unique<log_capture>(log_category::media, 5);
        ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
        a_port = claimed_loopback_port();
        b_port = claimed_loopback_port();
        ASSERT_TRUE(write_baresip_config(
            "a", a_port, free_port_block(phone_ports_start(), 10, 10),
            "\"Ann & <Co>\" <sip:100@127.0.0.1>;regint=0;audio_codecs=" + std::string(a_codec) + ";ptime=20;mwi=no;answermode=manual",
            modules));
        ASSERT_TRUE(write_baresip_config(
            "b", b_port, free_port_block(phone_ports_start(), 10, 10),
            "<sip:200@127.0.0.1>;regint=0;audio_codecs=" + std::string(b_codec) + ";ptime=20;mwi=no;answermode=auto",
            modules));
        write_text("snr.py", snr_script);
        ASSERT_EQ(system("python3 snr.py make"), 0);
        connect_step = on_connect();
        connect_step.control = &control;
        control.start("sip:200@127.0.0.1:" + std::to_string(b_port));
    }
    void TearDown() override {
        connect_step = on_connect();
        serve_also = nullptr;
    }

    // The call: b answers and quits after `b_seconds`, a dials and hangs up
    // after `a_seconds`; then both ports must be free and the file requests
    // of the recordings written.
    void call(int a_seconds, int b_seconds) {
        serve_also = serve_call_and_connect_step;
        FILE* called = popen(("baresip -f b -t " + std::to_string(b_seconds) + " >b.log 2>&1; echo $?").c_str(), "r");
        ASSERT_NE(called, nullptr);
        serve_until_udp_bound(b_port);
        int status = -1;
        serve_while("baresip -f a -e '/dial sip:200@127.0.0.1:" +
                        std::to_string(sip_udp_sockets()[0].local_port()) + "' -t " + std::to_string(a_seconds) +
                        " >a.log 2>&1; echo $?",
                    &status);
        serve_until_done(called);
        for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                      scripted_control::port_free(control.callee_port) && audio_requests_queued() == 0);
             ++i)
            serve_pass();
        serve_also = nullptr;
        EXPECT_EQ(control.last_callee_status, 200) << logs();
        EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << logs();
        EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << logs();
    }

    std::string logs() const {
        return "\n" + (media_log ? media_log->text() : std::string()) +
               "caller: " + std::string(read_file(str("a.log"), true).view()) +
               "\ncalled side: " + std::string(read_file(str("b.log"), true).view());
    }
};

// Packets in the window [from, to] of the call that go from `source` to
// `destination` (0 for any).
std::vector<wire_packet> stream(const std::vector<wire_packet>& all, int source, int destination,
                                const std::string& ssrc = std::string()) {
    std::vector<wire_packet> out;
    for (const wire_packet& p : all)
        if ((source == 0 || p.source == source) && (destination == 0 || p.destination == destination) &&
            (ssrc.empty() || p.ssrc == ssrc))
            out.push_back(p);
    return out;
}

int count_between(const std::vector<wire_packet>& packets, double from, double to) {
    int n = 0;
    for (const wire_packet& p : packets) n += p.time >= from && p.time <= to;
    return n;
}

// Recording both ways of the caller's port for the whole call.
void record_caller_in_four_formats(int caller, int) {
    for (auto [tag, format] : {std::pair{"mu", ""}, std::pair{"lin", "linear"}, std::pair{"st", "linear2"},
                               std::pair{"gsm", "gsm"}})
        post_recording(caller, tag, format, std::string("recordings/call-") + tag + ".wav", "0");
}

// PCMU both sides for ten seconds.
TEST_F(media_call, pcmu_streams_are_paced_and_relayed_both_ways_and_recorded) {
    ASSERT_NO_FATAL_FAILURE(start("PCMU", "PCMU"));
    if (IsSkipped()) return;
    if (system("command -v tshark >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark or soxi is not installed";
    ASSERT_EQ(system("mkdir -p recordings"), 0);
    rtp_capture capture;
    ASSERT_TRUE(capture.start());
    connect_step.action = record_caller_in_four_formats;
    ASSERT_NO_FATAL_FAILURE(call(11, 12));
    capture.stop();
    std::vector<wire_packet> rtp = read_rtp("cap.pcap");
    const on_connect& s = connect_step;
    ASSERT_TRUE(s.done) << logs();
    // The four streams: what each baresip sends to its port, and what each
    // port sends to its baresip.
    std::vector<wire_packet> from_a = stream(rtp, 0, s.caller_rtp), from_b = stream(rtp, 0, s.callee_rtp);
    std::vector<wire_packet> to_a = stream(rtp, s.caller_rtp, 0, s.caller_ssrc);
    std::vector<wire_packet> to_b = stream(rtp, s.callee_rtp, 0, s.callee_ssrc);
    for (const auto* packets : {&from_a, &from_b, &to_a, &to_b}) ASSERT_GE(packets->size(), 400u) << rtp.size() << logs();

    // The stretch where all four streams run.
    double from = std::max({from_a.front().time, from_b.front().time, to_a.front().time, to_b.front().time}) + 0.5;
    double to = std::min({from_a.back().time, from_b.back().time, to_a.back().time, to_b.back().time}) - 0.5;
    ASSERT_GE(to - from, 8.0) << "the call ran media for " << to - from << " s";

    // Each port's own stream: one SSRC, PCMU, the marker on the first
    // packet, consecutive sequence numbers, timestamps +160.  A second
    // marker may come with the start of the relayed talkspurt of the other
    // side (pass-through keeps the marker of the packet it relays), and at
    // the end, once the other side's port is released, the port that is
    // left starts a talkspurt of its own silence; so outside the stretch
    // only.
    for (const auto* packets : {&to_a, &to_b}) {
        const std::vector<wire_packet>& p = *packets;
        EXPECT_TRUE(p.front().marker);
        std::string breaks;
        for (size_t k = 1; k < p.size(); ++k)
            if ((p[k].marker && p[k].time > from && p[k].time < to) || p[k].payload_type != 0 ||
                p[k].seq != ((p[k - 1].seq + 1) & 0xFFFF) ||
                p[k].timestamp != p[k - 1].timestamp + 160)
                breaks += " packet " + std::to_string(k) + ": seq " + std::to_string(p[k - 1].seq) + "->" +
                          std::to_string(p[k].seq) + " ts " + std::to_string(p[k - 1].timestamp) + "->" +
                          std::to_string(p[k].timestamp) + " marker " + std::to_string(p[k].marker) + " pt " +
                          std::to_string(p[k].payload_type) + " after " +
                          std::to_string(static_cast<int>((p[k].time - p[k - 1].time) * 1000)) + " ms;";
        EXPECT_EQ(breaks, "") << p.size() << " packets to " << (packets == &to_a ? "a" : "b");
    }
    // Over the stretch: 50 packets a second each way, and a port passes on
    // at least 99 % of what the other side sent.
    for (const auto* packets : {&from_a, &from_b, &to_a, &to_b}) {
        double rate = count_between(*packets, from, to) / (to - from);
        EXPECT_NEAR(rate, 50.0, 1.0);
    }
    // (the two packets at the window's edges aside).
    EXPECT_GE(count_between(to_b, from, to), 0.99 * count_between(from_a, from, to) - 2);
    EXPECT_GE(count_between(to_a, from, to), 0.99 * count_between(from_b, from, to) - 2);
    // tshark's own stream statistics find no packet lost.
    int status = -1;
    std::string streams = serve_while("HOME=. tshark -n -r cap.pcap -o rtp.heuristic_rtp:TRUE -q -z rtp,streams 2>&1", &status);
    std::istringstream lines(streams);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        size_t paren = line.find("%)");
        bool pcmu = line.find("g711U") != std::string::npos || line.find("G.711 PCMU") != std::string::npos;
        if (!pcmu || paren == std::string::npos) continue;
        ++rows;
        size_t open = line.rfind('(', paren);
        EXPECT_LT(std::atof(line.substr(open + 1, paren - open - 1).c_str()), 1.0) << line;
    }
    EXPECT_GE(rows, 4) << streams;

    // The recordings: WAV files that soxi reads, 8000 samples a second, two
    // channels for "linear2", most of the call long.
    for (auto [tag, channels] : {std::pair{"mu", 1}, std::pair{"lin", 1}, std::pair{"st", 2}, std::pair{"gsm", 1}}) {
        std::string file = std::string("recordings/call-") + tag + ".wav";
        std::string info = serve_while("soxi -r " + file + " && soxi -c " + file + " && soxi -D " + file, &status);
        EXPECT_EQ(status, 0) << file << ": " << info;
        std::istringstream f(info);
        int rate = 0, read_channels = 0;
        double seconds = 0;
        f >> rate >> read_channels >> seconds;
        EXPECT_EQ(rate, 8000) << file;
        EXPECT_EQ(read_channels, channels) << file;
        EXPECT_GE(seconds, 8.0) << file;
    }
}

// The answer of a sipp UAS: the Contact names `user`, the session's
// origin `origin_user`, with the media lines `media` at sipp's own address.
std::string media_call_answer(const std::string& user, const std::string& origin_user, const std::string& media) {
    return send_response({.status = "200 OK",
                          .to_tag = "[pid]SIPpTag01",
                          .headers = sipp_contact(user, ";transport=[transport]"),
                          .sdp = sipp_sdp(origin_user + " 1 1", media)});
}

// The recorder: a sipp UAS that wants the multipart INVITE with both
// parties of the call in the metadata, answers, and receives the BYE that
// ends the recording after its maximum duration.
std::string recorder_scenario() {
    return sipp_scenario("recorder", R"(  <recv request="INVITE" crlf="true">
    <action>
      <ereg regexp="multipart/mixed" search_in="hdr" header="Content-Type:" check_it="true" assign_to="m1"/>
      <ereg regexp="Content-Type: application/rs-metadata\+xml" search_in="msg" check_it="true" assign_to="m2"/>
      <ereg regexp="urn:ietf:params:xml:ns:recording:1" search_in="msg" check_it="true" assign_to="m3"/>
      <ereg regexp="nameID aor=.sip:100@127.0.0.1" search_in="msg" check_it="true" assign_to="m4"/>
      <ereg regexp="nameID aor=.sip:200@127.0.0.1" search_in="msg" check_it="true" assign_to="m5"/>
      <ereg regexp="m=audio [1-9]" search_in="msg" check_it="true" assign_to="m6"/>
    </action>
  </recv>
)" + media_call_answer("recorder", "rec", "m=audio 26040 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=recvonly\n") +
                                         "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\" timeout=\"10000\"/>\n" +
                                         sipp_ok() + "  <Reference variables=\"m1,m2,m3,m4,m5,m6\"/>\n");
}

// The metadata part of the INVITE in the recorder's message trace: well-formed XML in
// the recording namespace, the caller's display name escaped in the text
// and read back whole.
void expect_recording_metadata(const std::string& invite) {
    const std::string type = "Content-Type: application/rs-metadata+xml";
    size_t part = invite.find(type);
    ASSERT_NE(part, std::string::npos) << invite;
    size_t start = invite.find("<?xml", part);
    size_t end = invite.find("</recording>", part);
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << invite;
    const std::string document = invite.substr(start, end + 12 - start);
    write_text("metadata.xml", document);
    EXPECT_NE(document.find("<name>Ann &amp; &lt;Co&gt;</name>"), std::string::npos) << document;
    EXPECT_EQ(run_command("xmllint --noout metadata.xml 2>&1; echo $?"), "0\n") << document;
    EXPECT_EQ(run_command("xmllint --xpath 'namespace-uri(/*)' metadata.xml"),
              "urn:ietf:params:xml:ns:recording:1\n");
    EXPECT_EQ(run_command("xmllint --xpath 'string((//*[local-name()=\"name\"])[1])' metadata.xml"), "Ann & <Co>\n");
    EXPECT_EQ(run_command("xmllint --xpath 'count(//*[local-name()=\"participant\"])' metadata.xml"), "2\n");
}

int recorder_port = 0;
void record_caller_to_sipp(int caller, int) {
    post_recording(caller, "rs", "", "sip:recorder@127.0.0.1:" + std::to_string(recorder_port), "3");
}

// PCMU on the caller's side, PCMA on the called side: both tones arrive
// transcoded with an SNR of 30 dB or more; meanwhile the caller's port is
// recorded by a SIP recording server.
TEST_F(media_call, pcmu_to_pcma_transcodes_cleanly_and_a_sip_recorder_is_called) {
    ASSERT_NO_FATAL_FAILURE(start("PCMU", "PCMA"));
    if (IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    recorder_port = claimed_loopback_port();
    write_text("recorder.xml", recorder_scenario());
    std::remove("recorder_invite.log");
    FILE* recorder = popen(sipp("-sf recorder.xml -i 127.0.0.1 -p " + std::to_string(recorder_port) +
                                    " -m 1 -trace_msg -message_file recorder_invite.log",
                                12000, "recorder_errors.log")
                               .c_str(),
                           "r");
    ASSERT_NE(recorder, nullptr);
    serve_until_udp_bound(recorder_port);
    recorder_call_services_to_install().new_call_id = [] { return str("recorder-1@pbx"); };
    connect_step.action = record_caller_to_sipp;
    rtp_capture capture;
    ASSERT_TRUE(capture.start());
    ASSERT_NO_FATAL_FAILURE(call(6, 7));
    capture.stop();
    int status = -1;
    std::string result = serve_until_done(recorder, &status);
    recorder_call_services_to_install().new_call_id = nullptr;
    EXPECT_EQ(result, "0\n") << read_file(str("recorder_errors.log"), true).view() << logs();
    expect_recording_metadata(std::string(read_file(str("recorder_invite.log"), true).view()));
    // The recorder receives the call's audio at the address of its answer:
    // the tones of both sides, not silence.
    EXPECT_GE(stream(read_rtp("cap.pcap"), 0, 26040).size(), 50u);
    EXPECT_GE(pcmu_level_to("cap.pcap", 26040), 2000.0);
    std::string snr = serve_while("python3 snr.py check", &status);
    std::istringstream f(snr);
    std::map<std::string, double> db;
    std::string side;
    double value = 0, seconds = 0;
    while (f >> side >> value >> seconds) db[side] = value;
    RecordProperty("snr", snr);
    EXPECT_GE(db["a"], 30.0) << snr << logs();
    EXPECT_GE(db["b"], 30.0) << snr << logs();
}

// The called side sends no RTP: after the audit INFO, which it answers 481
// (the dialog is gone), the BYE must carry the media time-out reason.
std::string silent_scenario() {
    return sipp_scenario(
        "silent called side",
        "  <recv request=\"INVITE\" crlf=\"true\"/>\n" +
            media_call_answer("silent", "silent", "m=audio 26060 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n") +
            "  <recv request=\"ACK\"/>\n  <recv request=\"INFO\" timeout=\"14000\"/>\n" +
            send_response({.status = "481 Call/Transaction Does Not Exist"}) + R"(  <recv request="BYE" timeout="3000">
    <action>
      <ereg regexp="Preemption;cause=3;text=.Media Timeout." search_in="hdr" header="Reason:" check_it="true" assign_to="r"/>
    </action>
  </recv>
)" + sipp_ok() + "  <Reference variables=\"r\"/>\n");
}

// baresip calls a called side that answers and then stays silent.
TEST_F(media_call, silence_is_audited_and_a_gone_dialog_ends_the_call_with_the_reason) {
    ASSERT_NO_FATAL_FAILURE(start("PCMU", "PCMU"));
    if (IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    // The shortest media time-out there is.
    ctrl_write_registry(setting_timeout_connected, str("10"), false);
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting_timeout_connected)) + msg_item(159, str("10"))));
    int silent_port = claimed_loopback_port();
    control.target = "sip:silent@127.0.0.1:" + std::to_string(silent_port);
    write_text("silent.xml", silent_scenario());
    FILE* silent = popen(sipp("-sf silent.xml -i 127.0.0.1 -p " + std::to_string(silent_port) + " -m 1", 15000,
                              "silent_errors.log")
                             .c_str(),
                         "r");
    ASSERT_NE(silent, nullptr);
    serve_until_udp_bound(silent_port);
    serve_also = serve_call_and_connect_step;
    int status = -1;
    serve_while("baresip -f a -e '/dial sip:200@127.0.0.1:" + std::to_string(sip_udp_sockets()[0].local_port()) +
                    "' -t 12 >a.log 2>&1; echo $?",
                &status);
    std::string result = serve_until_done(silent, &status);
    for (int i = 0; i < 1000 && !(scripted_control::port_free(control.caller_port) &&
                                  scripted_control::port_free(control.callee_port));
         ++i)
        serve_pass();
    serve_also = nullptr;
    EXPECT_EQ(result, "0\n") << read_file(str("silent_errors.log"), true).view() << logs();
    EXPECT_TRUE(scripted_control::port_free(control.caller_port)) << logs();
    EXPECT_TRUE(scripted_control::port_free(control.callee_port)) << logs();
}

}  // namespace
