// The server program in a working directory of its own, for the tests
// that place real calls through it, and the loopback ports they probe.
// Shared by the call tests of this folder, so everything is inline.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../baresip_config.h"
#include "../inherited_cpus.h"
#include "../loopback_ports.h"
#include "../net/peer_wait.h"
#include "../web/sipp_messages.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "case_directory.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "program_process.h"
#include "system/registry.h"

// How often the needle occurs in the text.
inline int text_count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The server's SIP port for the case of that number (0 the harness case,
// 1 to 5 and 7 the sipp cases, 6 the flood), probed from a start that depends on
// the process: every process has a lane of eight ports of its own, so two
// cases started side by side by ctest never probe the same free port.
inline int real_call_server_port(int which) {
    return free_port_block(25000 + static_cast<int>(getpid() % 250) * 8 + which, 1, 8);
}

inline bool real_call_port_open(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return open;
}

// An extension named `name` (and `alias` where given) with its SIP password.
inline int32_t real_call_extension(int32_t domain, const char* name, const char* password,
                                   const char* alias = nullptr) {
    std::vector<str> names{str(name)};
    if (alias) names.push_back(str(alias));
    int32_t account = create_user(domain, 0, names, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(password), db_write::notify);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    return account;
}

// An account of the kind with its row in the kind's table.
inline int32_t kind_account(int32_t domain, const char* name, const char* kind, int32_t& row) {
    int32_t account = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
    // The row is written even while empty: a start drops accounts whose
    // row is missing.
    row = table_by_name(str(kind)).new_row(true);
    table_by_name(str(kind)).write_row(row, true);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    return account;
}

// A trunk row of the domain with the cells given (values as text); its id.
inline int32_t add_trunk_row(int32_t domain, std::vector<std::pair<const char*, std::string>> cells) {
    db_table& trunks = memory_table(table_id::trunks);
    const int32_t row = trunks.new_row(false);
    cells.emplace_back("domain", std::to_string(domain));
    for (const auto& [name, value] : cells) trunks.set(row, str(name), str(value.c_str()), db_write::notify);
    return row;
}

// The domain's default dial plan: every number goes out over the trunk
// (preference 10) and, where that fails over, over `fallback` (20; none
// when 0).
inline void add_plan_over_trunk(int32_t domain, int32_t trunk, int32_t fallback = 0) {
    const int32_t plan = memory_table(table_id::dial_plan).new_row(false);
    memory_table(table_id::dial_plan).set(plan, str("name"), str("outside"), db_write::notify);
    memory_table(table_id::dial_plan).set(plan, str("domain"), str(domain, 0), db_write::notify);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    for (const auto& [over, preference] : {std::pair{trunk, "10"}, {fallback, "20"}}) {
        if (over == 0) continue;
        const int32_t rule = rules.new_row(false);
        for (const auto& [name, value] : {std::pair<const char*, str>{"id", str(plan, 0)},
                                          {"preference", str(preference)},
                                          {"trunk", str(over, 0)},
                                          {"pattern", str("*")}})
            rules.set(rule, str(name), value, db_write::notify);
    }
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(plan, 0), db_write::notify);
}

// A gateway trunk that knows its calls by the caller's port on 127.0.0.1
// and sends them to the extension.
inline void add_gateway_trunk(int32_t domain, const char* name, int caller_port, const char* extension) {
    add_trunk_row(domain, {{"name", name},
                           {"type", "gateway"},
                           {"aadr", "127.0.0.1:" + std::to_string(caller_port)},
                           {"dial_extension", extension}});
}

// Sets a column of the account's extension row.
inline void set_extension_column(int32_t account, const char* column, const std::string& value) {
    memory_table(table_id::extensions)
        .set(memory_table(table_id::users).get(account, str("id")).to_int(), str(column), str(value.c_str()),
             db_write::notify);
}

// The body of a sipp scenario: a phone of the extension `user` registering
// with digest the contact of its port (with the URI parameters, such as
// ";wrtc=true", and the User-Agent when they are given).
inline std::string sipp_register(const std::string& user, int contact_port, const std::string& user_agent = "",
                                 const std::string& contact_parameters = "") {
    std::string request = R"(
  <send><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:)" + user + R"(@pbx.example>;tag=reg[call_number]
To: <sip:)" + user + R"(@pbx.example>
Call-ID: [call_id]
CSeq: CSEQ REGISTER
Contact: <sip:)" + user + R"(@[local_ip]:)" +
                          std::to_string(contact_port) + contact_parameters + R"(>
Expires: 600
Max-Forwards: 70
)" + (user_agent.empty() ? std::string() : "User-Agent: " + user_agent + "\n") +
                          R"(AUTHContent-Length: 0

]]></send>
)";
    auto with = [&](const char* cseq, const char* auth) {
        std::string r = request;
        r.replace(r.find("CSEQ"), 4, cseq);
        r.replace(r.find("AUTH"), 4, auth);
        return r;
    };
    return with("1", "") + R"(  <recv response="401" auth="true"/>
)" + with("2", "[authentication]\n") +
           R"(  <recv response="200"/>
)";
}

// `seconds` of a sine tone of `hz` at `path` (8 kHz, 16-bit mono WAV),
// peaking at `peak`.
inline bool write_tone_wav(const std::string& path, int hz, int seconds = 30, int peak = 8000) {
    const std::string tone = "python3 -c \"import math, struct, wave; w = wave.open('" + path +
                             "', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); "
                             "w.writeframes(b''.join(struct.pack('<h', int(" + std::to_string(peak) +
                             " * math.sin(2 * math.pi * " +
                             std::to_string(hz) + " * n / 8000))) for n in range(" + std::to_string(8000 * seconds) + ")))\"";
    return system(tone.c_str()) == 0;
}

// A baresip phone in `dir` (the settings of write_baresip_config with the
// modules found here) sending a tone of `hz` from dir/tone.wav (`seconds`
// long; its end ends the phone's call).  False when the settings or the
// tone could not be made.
inline bool write_baresip_phone(const std::string& dir, int sip_port, int rtp_port, const std::string& account, int hz,
                                int seconds = 30) {
    return write_baresip_config(dir, sip_port, rtp_port, account, baresip_modules_dir()) &&
           write_tone_wav(dir + "/tone.wav", hz, seconds);
}

// The baresip account line of extension `user` of "pbx.example", or of
// `domain` (password "secret<user>") with the server at
// 127.0.0.1:`server_port` as its outbound proxy, PCMU only: registered, or
// only calling; answering "auto" or "manual" (which never answers unless
// told to).
inline std::string baresip_extension_account(const std::string& user, int server_port, bool registers,
                                             const char* answermode, const std::string& domain = "pbx.example") {
    return "<sip:" + user + "@" + domain + ">;auth_pass=secret" + user + ";outbound=\"sip:127.0.0.1:" +
           std::to_string(server_port) + "\";regint=" + (registers ? "600" : "0") +
           ";ptime=20;mwi=no;audio_codecs=PCMU;answermode=" + answermode;
}

// Waits (`seconds` at most) until the file holds the text.
inline bool file_holds(const std::string& path, const std::string& text, int seconds) {
    for (int n = 0; n < seconds * 10 && case_file_text(path).find(text) == std::string::npos; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return case_file_text(path).find(text) != std::string::npos;
}

// Which of the tones 1000 Hz and 440 Hz dominates (ten times the power of
// the other) what the phone in `dir` decoded in its last recording, past
// its first half second, and for how many seconds: "<Hz> <seconds>", with
// 0 Hz for neither.
// Python's power of one tone in 8 kHz samples (Goertzel), for the scripts
// below.
inline const char* const tone_power_py =
    "import glob, math, struct, wave\n"
    "def power(samples, hz):\n"
    "    k = 2 * math.cos(2 * math.pi * hz / 8000); a = b = 0.0\n"
    "    for s in samples: a, b = s + k * a - b, a\n"
    "    return a * a + b * b - k * a * b\n";

// The first line that the Python script prints (run from dir/name).
inline std::string python_line(const std::string& dir, const char* name, const std::string& script) {
    std::ofstream(dir + "/" + name) << script;
    FILE* p = popen(("python3 '" + dir + "/" + name + "'").c_str(), "r");
    if (!p) return std::string();
    std::string out;
    char buf[4096];
    if (fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Which of 1000 and 440 Hz dominates the phone's newest recording (after its
// first half second) and its length: "1000 3.5".  With `from_tone`, from the
// first half second that tone dominates on: what the call carried once the
// other side's audio came, without the ring before it that a busy machine
// makes longer.
inline std::string baresip_heard(const std::string& dir, int from_tone = 0) {
    const std::string other = from_tone == 1000 ? "440" : "1000", tone = std::to_string(from_tone);
    const std::string script =
        std::string(tone_power_py) + "files = sorted(glob.glob('" + dir + "/rec/*-dec.wav'))\n"
        "if not files: print(0, 0); raise SystemExit\n"
        "w = wave.open(files[-1]); n = w.getnframes()\n"
        "s = struct.unpack('<%dh' % n, w.readframes(n))[4000:]\n" +
        (from_tone == 0 ? std::string()
                        : "def toned(at):\n"
                          "    p = power(s[at:at + 4000], " + tone + ")\n"
                          "    return p > 1e9 and p > 10 * power(s[at:at + 4000], " + other + ")\n"
                          "s = s[next((at for at in range(0, len(s) - 3999, 4000) if toned(at)), 0):]\n") +
        "hi, lo = power(s, 1000), power(s, 440)\n"
        "print(1000 if hi > 10 * lo else 440 if lo > 10 * hi else 0, round(n / 8000.0, 1))\n";
    return python_line(dir, "heard.py", script);
}

// Which of the tones dominates each half second of what the phone in
// `dir` decoded (its recordings one after the other): a tone with ten
// times the power of each other one, in a window that is not near
// silence; 0 for none.  A recording is read as far as written, so that a
// call still going is read too (its header counts its samples only once
// the phone ends it).
inline std::vector<int> baresip_tones_heard(const std::string& dir, const std::vector<int>& tones) {
    std::string list;
    for (int hz : tones) list += (list.empty() ? "" : ", ") + std::to_string(hz);
    const std::string script =
        std::string(tone_power_py) + "tones = [" + list + "]\nout = []\n"
        "for f in sorted(glob.glob('" + dir + "/rec/*-dec.wav')):\n"
        "    d = open(f, 'rb').read(); at = d.find(b'data'); b = d[at + 8:] if at >= 0 else b''\n"
        "    n = len(b) // 2; s = struct.unpack('<%dh' % n, b[:2 * n])\n"
        "    for at in range(0, n - 3999, 4000):\n"
        "        p = [power(s[at:at + 4000], hz) for hz in tones]\n"
        "        best = max(range(len(tones)), key=lambda i: p[i])\n"
        "        alone = p[best] > 1e10 and all(p[best] > 10 * q for i, q in enumerate(p) if i != best)\n"
        "        out.append(tones[best] if alone else 0)\n"
        "print(' '.join(map(str, out)))\n";
    std::vector<int> heard;
    const std::string line = python_line(dir, "tones.py", script);
    for (size_t at = 0; at < line.size();) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        heard.push_back(std::atoi(line.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return heard;
}

// Each half second of what the phone in `dir` decoded in its newest
// recording, read as far as written: '1' where it sounds (not near
// silence), '0' where it is quiet.  With `after_hz`, only the windows after
// the last one that held that tone.
inline std::string baresip_sounding_windows(const std::string& dir, int after_hz = 0) {
    const std::string script =
        std::string(tone_power_py) + "files = sorted(glob.glob('" + dir +
        "/rec/*-dec.wav'))\n"
        "d = open(files[-1], 'rb').read() if files else b''\n"
        "at = d.find(b'data'); b = d[at + 8:] if at >= 0 else b''\n"
        "n = len(b) // 2; s = struct.unpack('<%dh' % n, b[:2 * n])\n"
        "win = [s[at:at + 4000] for at in range(0, n - 3999, 4000)]\n"
        "hz = " +
        std::to_string(after_hz) +
        "\n"
        "tone = [i for i, x in enumerate(win) if hz and power(x, hz) > 1e10]\n"
        "after = win[tone[-1] + 1:] if tone else [] if hz else win\n"
        "print('w' + ''.join('1' if sum(v * v for v in x) > 4000 * 300 * 300 else '0' for x in after))\n";
    const std::string line = python_line(dir, "sounding.py", script);
    return line.empty() ? line : line.substr(1);
}

// What the phone in `dir` decoded (baresip_tones_heard), read again until
// `enough` holds for it, `seconds` at most; the last reading.  A case ends
// a talk once the audio it counts has come, never after a fixed window
// that a busy machine may fill late.
template <class Enough>
std::vector<int> tones_heard_once(const std::string& dir, const std::vector<int>& tones, Enough enough,
                                  int seconds = 30) {
    std::vector<int> heard = baresip_tones_heard(dir, tones);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!enough(heard) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        heard = baresip_tones_heard(dir, tones);
    }
    return heard;
}

// A provider's caller (the body of a sipp scenario): an INVITE for the
// trunk's `account` at the provider from `from_user` with `to_user` in To
// and an offer of the media lines `media`, the answer, `talk` (the
// elements of the call), then its BYE along the route the provider
// recorded.  `uri_parameters` (";line=...") end the Request-URI.
inline std::string provider_call_scenario(const std::string& account, const std::string& to_user,
                                          const std::string& from_user, const std::string& media,
                                          const std::string& talk, const std::string& uri_parameters = "") {
    const std::string from = "From: <sip:" + from_user + "@provider.example>;tag=[call_number]\n";
    const std::string in_dialog = "[routes]\n" + from + "[last_To:]\nCall-ID: [call_id]\n";
    return "\n" +
           send_request({.method = "INVITE",
                         .ids = from + "To: <sip:" + to_user + "@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\n",
                         .uri = "sip:" + account + "@[remote_ip]:[remote_port]" + uri_parameters,
                         .headers = sipp_contact("caller"),
                         .body = sipp_sdp("- 1 1", media)}) +
           R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + send_request({.method = "ACK", .ids = in_dialog}) +
           talk + send_request({.method = "BYE", .cseq = 2, .ids = in_dialog, .send_attributes = " retrans=\"500\""}) +
           "  <recv response=\"200\"/>\n";
}

// The provider's caller +15550100 with a PCMU offer and a call of
// `talk_ms`.
inline std::string provider_caller_scenario(const std::string& account, const std::string& to_user, int talk_ms,
                                            const std::string& uri_parameters = "") {
    return provider_call_scenario(account, to_user, "+15550100", sipp_pcmu_audio,
                                  "  <pause milliseconds=\"" + std::to_string(talk_ms) + "\"/>\n", uri_parameters);
}

// The server program in a working directory of its own.
class call_server {
public:
    ~call_server() { stop(); }

    // Prepares the directory and starts the server on the SIP port (UDP and
    // TCP; every other listener off unless `settings_elements` opens it);
    // `adjust` changes the rows first (in the server's directory),
    // `settings_elements` (elements of the settings file) the defaults.  False when
    // it does not listen within two minutes (the first start makes the
    // default certificates).
    bool start(const std::string& name, int sip_port, void (*adjust)(int32_t domain, int32_t a40, int32_t a41),
               const std::string& settings_elements = "") {
        port = sip_port;
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home)) return false;
        dir = std::string(home) + "/" + name;
        if (system(("rm -rf '" + dir + "'").c_str()) != 0 || mkdir(dir.c_str(), 0755) != 0 || chdir(dir.c_str()) != 0)
            return false;
        {
            std::ofstream settings("pbx.xml");
            settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
                     << closed_port_settings(settings_elements);
            settings << "<ip_sip_udp_port>" << port << "</ip_sip_udp_port><ip_sip_tcp_port>" << port
                     << "</ip_sip_tcp_port><ip_dhcp_monitor>0</ip_dhcp_monitor><log_event_app>8</"
                        "log_event_app><log_event_general>8</log_event_general>"
                     << inherited_affinity_setting() << settings_elements << "</pbx-config>";
        }
        settings_file_name = str("pbx.xml");
        reset_registry_for_test();
        install_wiring();
        db_row_file_hooks_to_install() = row_file_services();
        init_settings();
        init_tables();
        create_domain({str(domain_name.c_str())});
        int32_t domain = find_domain_exact(str(domain_name.c_str()));
        int32_t a40 = real_call_extension(domain, "40", "secret40");
        int32_t a41 = real_call_extension(domain, "41", "secret41");
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(a41, str("id")).to_int(), str("mb_enable"), str("false"),
                 db_write::notify);
        if (adjust) adjust(domain, a40, a41);
        pid = start_program(program(), dir, environment);
        if (chdir(home) != 0) return false;
        // Ready once this server logs its own SIP listener; refused when it
        // could not bind the port.
        if (!wait_for_listener(pid, dir, port)) return false;
        return real_call_port_open(port);
    }
    // Stops the server and starts it again in its directory, reading the
    // rows as they are there now (`adjust` changes them first); false as
    // for a first start.
    bool restart(void (*adjust)() = nullptr) {
        stop();
        char home[PATH_MAX];
        if (!getcwd(home, sizeof home) || chdir(dir.c_str()) != 0) return false;
        if (adjust) adjust();
        if (chdir(home) != 0) return false;
        pid = start_program(program(), dir, environment);
        return wait_for_listener(pid, dir, port) && real_call_port_open(port);
    }
    // Waits (five seconds at most) until a trunk's discovery has named its
    // addresses, with the TRUNK log at level 8.
    bool trunk_discovered() const {
        const std::string line = "is associated with the following addresses";
        for (int n = 0; n < 100 && log_count(line) == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return log_count(line) == 1;
    }
    // The lines of the server's log about calls (a failure shows them).
    std::string call_lines() const {
        std::string log = case_file_text(dir + "/server.log"), out;
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at);
            if (line.find(": Call ") != std::string::npos || line.find("Remove leg") != std::string::npos ||
                line.find("Hangup") != std::string::npos)
                out += line + "\n";
            at = end + 1;
        }
        return out.substr(out.size() > 8000 ? out.size() - 8000 : 0);
    }
    // The last lines of the server's log that hold the text.
    std::string lines_with(const std::string& text) const {
        std::string log = case_file_text(dir + "/server.log"), out;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            size_t start = log.rfind('\n', at), end = log.find('\n', at);
            start = start == std::string::npos ? 0 : start + 1;
            out += log.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
            at = end == std::string::npos ? log.size() : end;
        }
        return out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    }
    // How often the server's log (its standard error) holds the text.
    int log_count(const std::string& text) const { return text_count(case_file_text(dir + "/server.log"), text); }
    // How often the log holds the text once it holds it `at_least` times,
    // waiting up to `seconds` for that: the log is written by a thread of
    // its own and may trail what a peer has already seen.
    int log_count_within(const std::string& text, int seconds, int at_least = 1) const {
        for (int n = 0; n < seconds * 10 && log_count(text) < at_least; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return log_count(text);
    }
    // How often the server logged a line that holds the text, where the log
    // folds a line's repeats into "Last message repeated N times" (N the
    // times in all).
    int times_logged(const std::string& text) const {
        const std::string log = case_file_text(dir + "/server.log");
        const std::string folded = "Last message repeated ";
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            const size_t next = log.find('\n', at);
            const size_t repeat = next == std::string::npos ? next : log.find(folded, next);
            const bool follows = repeat != std::string::npos && log.find('\n', next + 1) > repeat;
            n += follows ? std::atoi(log.c_str() + repeat + folded.size()) : 1;
        }
        return n;
    }
    // Kills the server.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    // Stops the server with the signal, as a service manager or Ctrl-C
    // does, and waits for its end (a minute at most, then a kill): its wait
    // status, -1 when it had to be killed or was not running.
    int stop_with(int signal) {
        if (pid <= 0) return -1;
        kill(pid, signal);
        int status = 0;
        for (int n = 0; n < 600; ++n) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop();
        return -1;
    }

    int port = 0;
    std::string dir;
    pid_t pid = -1;
    // The domain the next start creates, with extensions 40 and 41.
    std::string domain_name = "pbx.example";
    // What the program's environment has besides the test's ("NAME=value").
    std::vector<std::string> environment;
    // The next starts run the program as it is built, which copies the
    // audio shipped beside it into the directory; otherwise as a build
    // without audio (program_without_audio).
    bool shipped_audio = false;

private:
    std::string program() const { return shipped_audio ? CALVORN_BINARY : program_without_audio(CALVORN_BINARY, dir); }
};

