// The server program for the checks of its guards (logins, rights, request
// sizes, registrations and the automatic blacklisting), with curl and sipp
// as the peers on loopback.  The world of call_server ("pbx.example" with
// the extensions 40 and 41) gets web passwords for both ("web40",
// "web41"), the domain's administrator "da" (password "da-pw"), the system
// administrator "sys" ("sys-pw"), a second domain "b.example", and the web
// port besides SIP.  The ports are claimed from 24000-24999, from a start
// that depends on the process.  Every peer run is bounded in time.
// Shared by the guard checks of this folder, so everything is inline.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "call_server.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "load_probes.h"

// The MD5 proof of a password, as the REST login takes it.
inline std::string password_proof(const std::string& password) {
    return std::string(md5_hex(str(password.data(), static_cast<int>(password.size()))).view());
}

// The rows every guard check starts with (see the file's comment).
inline void add_guard_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    db_table& admins = memory_table(table_id::admins);
    for (const auto& [name, owner, password] : {std::tuple{"da", str(domain, 0), "da-pw"}, {"sys", str(), "sys-pw"}}) {
        int32_t row = admins.new_row(false);
        admins.set(row, str("name"), str(name), db_write::none);
        admins.set(row, str("domain"), owner, db_write::none);
        admins.set(row, str("password"), str(password), db_write::notify);
    }
    create_domain({str("b.example")});
}

class guard_server : public testing::Test {
protected:
    // Starts the server with the guard rows; `adjust` (may be null) changes
    // the rows further, `settings` are elements of the settings file.
    bool start(void (*adjust)(int32_t domain, int32_t a40, int32_t a41), const std::string& settings = "") {
        int base = free_port_block(24000 + static_cast<int>(getpid() % 330) * 3, 2, 3);
        if (base == 0) return false;
        http_port = base + 1;
        guard_adjust = adjust;
        bool started = server.start(
            "guarded", base,
            [](int32_t domain, int32_t a40, int32_t a41) {
                add_guard_rows(domain, a40, a41);
                if (guard_adjust) guard_adjust(domain, a40, a41);
            },
            "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port>" + settings);
        for (int n = 0; started && n < 100 && !real_call_port_open(http_port); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return started && real_call_port_open(http_port);
    }

    // curl on the web port with the options and the path: the body, and the
    // status ("000" when nothing came within ten seconds) in `status`.
    std::string rest(const std::string& options, const std::string& path, std::string* status = nullptr) const {
        std::string out = run_command("curl -s --max-time 10 -w '\\n%{http_code}' " + options +
                                      " 'http://127.0.0.1:" + std::to_string(http_port) + path + "'");
        size_t cut = out.rfind('\n');
        if (status) *status = cut == std::string::npos ? out : out.substr(cut + 1);
        return cut == std::string::npos ? std::string() : out.substr(0, cut);
    }
    // A JSON POST (or the method in `method`) with the session's cookie
    // (none when empty).
    std::string post(const std::string& session, const std::string& path, const std::string& json,
                     std::string* status = nullptr, const std::string& method = "POST") const {
        std::ofstream(server.dir + "/body.json") << json;
        return rest("-X " + method + " -H 'Content-Type: application/json' --data-binary @" + server.dir +
                        "/body.json" + (session.empty() ? std::string() : " -b session=" + session),
                    path, status);
    }
    std::string get(const std::string& session, const std::string& path, std::string* status = nullptr) const {
        return rest("-b session=" + session, path, status);
    }
    // The answer of the REST login with the name and password: the session
    // id's JSON string, or "\"\"".
    std::string login_answer(const std::string& name, const std::string& password, std::string* status = nullptr) {
        return post("", "/rest/system/session",
                    "{\"name\":\"auth\",\"value\":\"" + name + " " + password_proof(password) + "\"}", status);
    }
    // The session id of a login that must succeed.
    std::string login(const std::string& name, const std::string& password) {
        std::string answer = login_answer(name, password);
        EXPECT_EQ(answer.size(), 22u) << name << ": " << answer;
        return answer.size() == 22 ? answer.substr(1, 20) : std::string();
    }

    // The command line of sipp running the scenario text as `name` against
    // the SIP port (UDP unless the options say otherwise; `target`, when
    // given, is the port of 127.0.0.1 it sends to instead) for `seconds` at
    // most.  Its errors, messages and statistics go to
    // <server dir>/<name>_*.  Its own SIP port is `local` and its media
    // ports the block `media`; unless the options name them, each is
    // claimed for this run (for runs side by side: sipp given no port
    // takes the first of 5060 on that it can bind, which a sipp of another
    // run may bind at the same moment).
    std::string sipp_command(const std::string& name, const std::string& scenario, const std::string& options,
                             int seconds, int target = 0, int media = 0, int local = 0) const {
        const std::string at = server.dir + "/" + name;
        std::ofstream(at + ".xml") << scenario;
        if (media == 0 && !names_media(options)) media = sipp_media_block();
        if (local == 0 && !names_local_port(options)) local = free_port_block(phone_ports_start(), 1, 1);
        return "timeout " + std::to_string(seconds) + " sipp -sf " + at + ".xml -i 127.0.0.1 " + options +
               (media == 0 ? std::string() : " -mp " + std::to_string(media)) +
               (local == 0 ? std::string() : " -p " + std::to_string(local)) +
               " 127.0.0.1:" + std::to_string(target == 0 ? server.port : target) +
               " -nostdin -trace_err -error_file " + at + "_errors.log -trace_msg -message_file " + at +
               "_messages.log -trace_stat -stf " + at + "_stat.csv >/dev/null 2>&1";
    }
    // Runs that sipp; its exit status.  Its media ports and its SIP port
    // are blocks of the case's runs one after another (a probe each second
    // claims no new ones).
    int sipp(const std::string& name, const std::string& scenario, const std::string& options, int seconds,
             int target = 0) const {
        const int media = names_media(options) ? 0 : sipp_runs.take();
        const int local = names_local_port(options) ? 0 : sipp_ports.take();
        int status = -1;
        run_command(sipp_command(name, scenario, options, seconds, target, media, local), &status);
        sipp_runs.give(media);
        sipp_ports.give(local);
        return status;
    }
    static bool names_media(const std::string& options) { return options.find("-mp ") != std::string::npos; }
    static bool names_local_port(const std::string& options) {
        return (" " + options).find(" -p ") != std::string::npos;
    }
    // Whether the sipp run `name` got as far as sending its first request:
    // its message log holds a message it sent.  A run that could not bind
    // its ports or reach the server ends before that, with a status that
    // says nothing of the server's answers.
    bool sipp_sent(const std::string& name) const {
        return case_file_text(server.dir + "/" + name + "_messages.log").find("message sent") != std::string::npos;
    }
    // An OPTIONS over TCP answered within a second: empty, else the
    // failure with what sipp saw.  sipp times the answer itself, from its
    // request on; its own start, which a busy machine makes slow, is no
    // part of the server's answer.
    std::string options_over_tcp_failure() const {
        if (sipp("tcp_ping", options_ping_over("TCP"), "-t t1 -m 1 -recv_timeout 1000", 5) == 0) return std::string();
        return "OPTIONS over TCP unanswered within 1 s of its sending" + sipp_log("tcp_ping").substr(0, 2000);
    }
    // The calls of a sipp run that succeeded, from its statistics file.
    int successful_calls(const std::string& name) const {
        std::string stats = case_file_text(server.dir + "/" + name + "_stat.csv");
        size_t last = stats.rfind('\n', stats.size() > 1 ? stats.size() - 2 : 0);
        std::string line = stats.substr(last == std::string::npos ? 0 : last + 1);
        // SuccessfulCall(C) is the sixteenth field.
        size_t at = 0;
        for (int field = 1; field < 16 && at != std::string::npos; ++field) at = line.find(';', at + 1);
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 1);
    }
    std::string sipp_log(const std::string& name) const {
        return "\n" + name + ": " + case_file_text(server.dir + "/" + name + "_errors.log").substr(0, 3000) +
               case_file_text(server.dir + "/" + name + "_messages.log").substr(0, 6000);
    }
    // The end of the server's log, for a failure's message.
    std::string logs() const {
        std::string log = case_file_text(server.dir + "/server.log");
        return "\nserver log: " + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }

    call_server server;
    mutable port_blocks sipp_runs{4, 4}, sipp_ports{1, 1};
    int http_port = 0;
    static inline void (*guard_adjust)(int32_t, int32_t, int32_t) = nullptr;
};
