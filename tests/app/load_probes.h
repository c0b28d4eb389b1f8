// The probes of the tests under load: a check run once a second while the
// load lasts, and sipp's OPTIONS answered within a second.  Shared by the
// load tests of this folder, so everything is inline.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../run_command.h"
#include "../web/sipp_messages.h"

// Runs `probe` (which returns a failure's text, empty for none) once a
// second until `done`, at most `limit` times; the failures, each with its
// second.  A probe that takes longer than a second delays the next.
template <class F>
std::vector<std::string> every_second(const std::atomic<bool>& done, int limit, F probe) {
    std::vector<std::string> failures;
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; !done && n < limit; ++n) {
        const std::string failure = probe();
        if (!failure.empty()) failures.push_back(std::to_string(n) + " s: " + failure);
        next += std::chrono::seconds(1);
        std::this_thread::sleep_until(next);
    }
    return failures;
}

// The seconds of curl's "-w '%{http_code} %{time_total}'" text; a second
// where it gave no figure (killed, or cut short), never an exception: the
// probes run beside threads that an exception would leave unjoined.
inline double curl_seconds(const std::string& got) {
    return got.size() > 4 ? std::strtod(got.c_str() + 4, nullptr) : 1.0;
}

// A GET of the URL (with curl's `options`, a session's cookie) answered 200
// within a second: empty, else curl's status and time.  The time is curl's
// own, from its transfer's start (connecting included) to the answer's
// end; curl's process start, which a busy machine makes slow, is no part
// of the server's answer.  `slowest` keeps the longest time it measured.
inline std::string get_within_a_second(const std::string& options, const std::string& url, double* slowest = nullptr) {
    const std::string got =
        run_command("curl -s -o /dev/null --max-time 1 -w '%{http_code} %{time_total}' " + options + " " + url);
    const double took = curl_seconds(got);
    if (slowest) *slowest = std::max(*slowest, took);
    return got.substr(0, 4) == "200 " && took < 1.0 ? std::string() : "GET " + got + " s";
}

// An LDAP bind of extension 40 of "pbx.example" on the port, timed by
// timed_ldap_bind.py from ldapwhoami's connecting on: empty when it went
// through within a second (the server has no "Who am I?" operation, so
// "Not Supported" follows a bind that passed), else what ldapwhoami
// printed and its time.  `slowest` keeps the longest bind that went
// through.
inline std::string ldap_bind_within_a_second(int port, double* slowest = nullptr) {
    const std::string who = run_command(std::string(debian_python3) +
                                        " " CALVORN_SOURCE_DIR "/tests/app/timed_ldap_bind.py -x -H ldap://127.0.0.1:" +
                                        std::to_string(port) + " -D cn=40,dc=pbx.example -w secret40 2>&1");
    const size_t at = who.rfind("took ");
    const double took = at == std::string::npos ? 1.0 : std::strtod(who.c_str() + at + 5, nullptr);
    const bool bound = who.find("Not Supported") != std::string::npos;
    if (bound && slowest) *slowest = std::max(*slowest, took);
    return bound && took >= 0 && took < 1.0 ? std::string() : "bind: " + who;
}

// An OPTIONS of sipp over the transport to extension 40 of "pbx.example",
// answered within a second (a later answer fails it).
inline std::string options_ping_over(const char* transport) {
    return sipp_scenario("ping", std::string("  <send><![CDATA[\nOPTIONS sip:40@pbx.example SIP/2.0\n"
                                             "Via: SIP/2.0/") +
                                     transport +
                                     " [local_ip]:[local_port];branch=[branch];rport\n"
                                     "From: <sip:ping@pbx.example>;tag=[call_number]\nTo: <sip:40@pbx.example>\n"
                                     "Call-ID: [call_id]\nCSeq: 1 OPTIONS\nMax-Forwards: 70\nContent-Length: 0\n\n"
                                     "]]></send>\n  <recv response=\"200\" timeout=\"1000\"/>\n");
}
