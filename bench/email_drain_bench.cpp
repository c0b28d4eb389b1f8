// E-mails delivered per second after an outage: 200 e-mails, each with a
// 100 KB WAV attachment, are queued while the mail server is down; the
// server comes back and the SMTP client drains the queue ("emails" on disk,
// one connection per e-mail) as the main loop serves it.  The peer is
// Python's smtplib sending the same composed messages, one connection each,
// to the same server: aiosmtpd (tests/interfaces/aiosmtpd_sink.py), which
// writes every message it accepts to a file.  Rounds of ours and the peer's
// alternate in order; both are timed on the real clock (the server's work is
// part of each figure).  The counters give e-mails per second of each and
// the ratio (above 1: ours delivers more).
// The loop runs as in the server, locking on and ctrl_run_mutex held.
// Needs python3 and python3-aiosmtpd (scripts/install-deps.sh).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "bench/bench_compare.h"
#include "core/file.h"
#include "core/named_mutex.h"
#include "db/schema.h"
#include "interfaces/email/email_client.h"
#include "interfaces/email/email_composition.h"
#include "interfaces/email/smtp_commands.h"
#include "system/control_loop.h"
#include "system/registry.h"
#include "tests/net/peer_wait.h"
#include "tests/peer_process.h"
#include "tests/test_sources.h"

namespace {

constexpr int mail_count = 200;
constexpr int attachment_bytes = 100 * 1024;
constexpr int limit_s = 300;
const char* const python = "/usr/bin/python3";

// One connection per message, as the server's own client makes them; the
// messages are read before the clock starts.  Prints the seconds taken.
const char* const smtplib_sender = R"(
import glob, smtplib, sys, time
port = int(sys.argv[1])
messages = [open(name, 'rb').read() for name in sorted(glob.glob(sys.argv[2] + '/*.eml'))]
start = time.perf_counter()
for message in messages:
    with smtplib.SMTP('127.0.0.1', port) as server:
        server.sendmail('<a@example.com>', ['<b@example.com>'], message)
print(time.perf_counter() - start, len(messages))
)";

// A WAV file of 8 kHz 16-bit mono PCM (a 440 Hz tone), `bytes` long.
std::string wav_file(int bytes) {
    auto le = [](std::string& out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    uint32_t data = static_cast<uint32_t>(bytes - 44);
    std::string out = "RIFF";
    le(out, 36 + data, 4);
    out += "WAVEfmt ";
    le(out, 16, 4);
    le(out, 1, 2);     // PCM
    le(out, 1, 2);     // mono
    le(out, 8000, 4);  // samples per second
    le(out, 16000, 4);
    le(out, 2, 2);
    le(out, 16, 2);
    out += "data";
    le(out, data, 4);
    for (uint32_t i = 0; i < data / 2; ++i)
        le(out, static_cast<uint32_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * std::numbers::pi * 440 / 8000))), 2);
    return out;
}

str to_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

email_header_list mail_headers(int n) {
    return {{str("Content-Type"), str("text/html")}, {str("Subject"), str("Voicemail %d", format_arg_int(n))}};
}

struct sink_process {
    peer_process process;
    int port = 0;
    std::string dir;

    // Starts the server; a second start listens on the port of the first.
    bool start() {
        std::string port_file = dir + "/port";
        bool again = std::filesystem::exists(port_file);
        if (!process.start({python, test_source_file("interfaces/aiosmtpd_sink.py"), "plain", port_file, dir},
                           dir + "/sink.out"))
            return false;
        if (again) return wait_for_listening(port, process);
        std::string text = wait_for_file(port_file, process);
        port = text.empty() ? 0 : std::stoi(text);
        return port != 0;
    }
    void stop() { process.stop(); }
    // Removes the received messages between rounds.
    void clear() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".eml" || entry.path().extension() == ".json")
                std::filesystem::remove(entry);
    }
};

bool serve_until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (!done() && std::chrono::steady_clock::now() < end) control_loop_pass(1);
    return done();
}

// Queues the mails while the server is down, brings it back and starts the
// retry as the client's timer would; the seconds until every mail was
// accepted, or a negative figure.
double drain_after_outage(sink_process& sink, const str& server, const std::vector<email_attachment>& attachments) {
    sink.stop();
    for (int n = 1; n <= mail_count; ++n)
        if (!send_email(0, str("<a@example.com>"), str("<b@example.com>"), str("<p>A new message.</p>"),
                        mail_headers(n), attachments))
            return -1;
    // The first attempt fails: nothing listens.  The refused connection
    // waits for the client's timer, whose time-out ends the attempt.
    auto failed = [&] {
        const email_client& c = email_clients().at(server);
        return c.state == email_state::idle || (c.state == email_state::connect && c.socket.fd() < 0);
    };
    if (!serve_until(failed)) return -1;
    if (email_clients().at(server).state != email_state::idle) email_client::retry_sending(server);
    if (!sink.start()) return -1;
    int32_t before = emails_sent();
    auto start = std::chrono::steady_clock::now();
    email_client::retry_sending(server);
    if (!serve_until([&] { return emails_sent() - before == mail_count; })) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs smtplib over the composed messages; its seconds, or a negative figure.
double smtplib_send(const sink_process& sink, const std::string& messages) {
    std::string command = std::string(python) + " smtplib_sender.py " + std::to_string(sink.port) + " " + messages;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double seconds = -1;
    int sent = 0;
    if (fscanf(p, "%lf %d", &seconds, &sent) != 2) seconds = -1;
    if (pclose(p) != 0 || sent != mail_count) return -1;
    return seconds;
}

void bm_email_drain_after_outage(benchmark::State& state) {
    std::string home = std::filesystem::current_path();
    char pattern[] = "/tmp/calvorn-email-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) {
        state.SkipWithError("scratch directory");
        return;
    }
    install_wiring();
    settings_file_name = str("pbx.xml");
    init_settings();
    init_tables();
    ctrl_write_setting(setting_email_global, str("false"));
    ctrl_write_setting(setting_smtp_starttls, str("false"));
    std::vector<email_attachment> attachments = {
        {to_str(wav_file(attachment_bytes)), str("message.wav"), str("audio/x-wav")}};

    // The peer's messages: the same composition, written out once.
    std::filesystem::create_directories("messages");
    for (int n = 1; n <= mail_count; ++n) {
        email_header_list headers = mail_headers(n);
        headers.push_back({str("From"), str("<a@example.com>")});
        headers.push_back({str("To"), str("<b@example.com>")});
        email_message m = compose_email(0, str("<p>A new message.</p>"), headers, attachments);
        char name[32];
        snprintf(name, sizeof name, "messages/%03d.eml", n);
        write_file(smtp_message_text(m, static_cast<uint32_t>(time(nullptr))), str(name));
    }
    write_file(str(smtplib_sender), str("smtplib_sender.py"));

    sink_process sink;
    sink.dir = std::string(pattern) + "/sink";
    std::filesystem::create_directories(sink.dir);
    if (!sink.start()) {
        state.SkipWithError("aiosmtpd did not start");
        if (chdir(home.c_str()) != 0) state.SkipWithError("working directory");
        return;
    }
    str server("127.0.0.1:%d", format_arg_int(sink.port));
    ctrl_write_setting(setting_email_smtp, server);

    ctrl_run_mutex.lock("bm_email_drain_after_outage", 1);
    double ours = 0, theirs = 0;
    int rounds = 0;
    for (auto _ : state) {
        // The order alternates so that neither side always meets a server
        // the other has just warmed.
        double o = 0, t = 0;
        if (rounds % 2 == 0) o = drain_after_outage(sink, server, attachments);
        sink.clear();
        if (o >= 0) t = smtplib_send(sink, std::string(pattern) + "/messages");
        sink.clear();
        if (rounds % 2 == 1 && t > 0) o = drain_after_outage(sink, server, attachments);
        sink.clear();
        if (o <= 0 || t <= 0) {
            state.SkipWithError(o <= 0 ? "the queue was not drained" : "smtplib did not send every message");
            break;
        }
        ours += o;
        theirs += t;
        ++rounds;
    }
    ctrl_run_mutex.unlock("bm_email_drain_after_outage", 2);
    sink.stop();
    if (chdir(home.c_str()) != 0) state.SkipWithError("working directory");
    std::filesystem::remove_all(pattern);
    if (rounds == 0) return;
    double ours_per_s = mail_count * rounds / ours, theirs_per_s = mail_count * rounds / theirs;
    state.counters["ours_per_s"] = ours_per_s;
    state.counters["smtplib_per_s"] = theirs_per_s;
    state.counters["ratio"] = ours_per_s / theirs_per_s;
    bench::record("E-mails (100 KB WAV) delivered per second after an outage", rounds, 1e9 / ours_per_s, "smtplib",
                  1e9 / theirs_per_s, nullptr, 0);
}
BENCHMARK(bm_email_drain_after_outage)->Apply(bench::live_lock)->Iterations(4)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
