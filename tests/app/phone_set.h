// Desk phones (baresip) of the extensions of "pbx.example" around a server
// of the case, for the call tests of this folder: up to four phones on one
// block of loopback ports claimed for the case, each with its SIP trace in
// the server's directory and, where asked, a console the test types into;
// sipp peers beside them; and what the tests read back: the phones' logs,
// the tones they decoded, the server's end of a call.  Everything is
// inline.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../baresip_console.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "accounts/group_rows.h"
#include "call_server.h"
#include "core/id_set.h"

// Extensions of the domain named as given, each with the password
// "secret<name>" and no mailbox (an unanswered call only rings).
inline void add_desk_extensions(int32_t domain, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const std::string secret = std::string("secret") + name;
        set_extension_column(real_call_extension(domain, name, secret.c_str()), "mb_enable", "false");
    }
}

// Park orbit `name` of the domain, its "reminder" as given.
inline void add_park_orbit(int32_t domain, const char* name, const char* reminder) {
    int32_t orbit = create_user(domain, 0, {str(name)}, str("orbits"), true, false).to_int();
    int32_t row = memory_table(table_id::orbits).new_row(false);
    memory_table(table_id::users).set(orbit, str("id"), str(row, 0), db_write::notify);
    memory_table(table_id::orbits).set(row, str("reminder"), str(reminder), db_write::notify);
}

// IVR node 500, whose prompt (repeated while nobody keys) is a 600 Hz tone.
inline void add_ivr_node(int32_t domain) {
    int32_t node = create_user(domain, 0, {str("500")}, str("ivrnodes"), true, false).to_int();
    int32_t row = memory_table(table_id::ivrnodes).new_row(false);
    memory_table(table_id::users).set(node, str("id"), str(row, 0), db_write::notify);
    mkdir("recordings", 0755);
    const std::string prompt = "recordings/ivr" + std::to_string(node) + ".wav";
    write_tone_wav(prompt, 600);
    memory_table(table_id::ivrnodes).set(row, str("wavfile"), str(prompt.c_str()), db_write::notify);
}

// Cells of the extension's row.
inline void set_extension_cells(int32_t domain, const char* extension,
                                std::initializer_list<std::pair<const char*, std::string>> cells) {
    const int32_t account = find_account(domain, str(extension));
    for (const auto& [name, value] : cells) set_extension_column(account, name, value);
}

// A group holding the permission whose only member is the extension and
// whose scope reaches nobody: the extension loses that permission.
inline void withhold_permission(int32_t domain, const char* extension, const char* permission) {
    id_set member;
    member.insert(find_account(domain, str(extension)));
    int32_t group = new_group(domain, str("withheld"));
    add_group_permission(group, str(permission));
    add_group_members(group, member);
}

// When a file first held a text: `before` the last look that did not find
// it, `at` the first that did (the text came between them).
struct seen_at {
    std::chrono::steady_clock::time_point before, at;
    bool found = false;
};
template <class Holds>
seen_at wait_seen(Holds holds, int seconds) {
    seen_at seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!seen.found && std::chrono::steady_clock::now() < end) {
        seen.before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen.found = holds();
        seen.at = std::chrono::steady_clock::now();
    }
    return seen;
}
inline seen_at wait_seen(const std::string& path, const std::string& text, int seconds) {
    return wait_seen([&] { return case_file_text(path).find(text) != std::string::npos; }, seconds);
}

// Whether the windows of `heard` hold, in this order, a run of at least
// `windows` of each tone (anything may come between the runs).
inline bool runs_in_order(const std::vector<int>& heard, const std::vector<int>& tones, int windows) {
    size_t next = 0;
    int run = 0;
    for (int hz : heard) {
        if (next == tones.size()) break;
        run = hz == tones[next] ? run + 1 : 0;
        if (run == windows) {
            ++next;
            run = 0;
        }
    }
    return next == tones.size();
}

inline std::string tones_text(const std::vector<int>& heard) {
    std::string out;
    for (int hz : heard) out += std::to_string(hz) + " ";
    return out;
}

// How many windows from `from` on hold the tone.
inline int windows_of(const std::vector<int>& heard, size_t from, int hz) {
    int n = 0;
    for (size_t i = from; i < heard.size(); ++i) n += heard[i] == hz;
    return n;
}

// A condition for tones_heard_once: at least `windows` windows hold the
// tone.
inline auto holds_windows(int hz, int windows) {
    return [hz, windows](const std::vector<int>& heard) { return windows_of(heard, 0, hz) >= windows; };
}

class phone_set : public testing::Test {
protected:
    // A baresip phone of the extension with a SIP trace, in the server's
    // directory, quitting after `seconds`: the n-th phone of the case (of
    // `phones_at_most`), on twelve ports of the case's block (SIP, the one
    // after it that baresip takes too, then ten for RTP) and, with
    // `console`, on one of the block's last ports for its console
    // (console_port).
    // A phone that dials `dial` at once sends 1000 Hz and does not register;
    // any other registers (waited for) and sends 440 Hz; `hz` other than 0
    // names the tone instead.  The tone lasts `tone_seconds`, and its end
    // ends the phone's call.
    void start_phone(peer_process& phone, int n, const char* extension, const char* answermode, int seconds,
                     const std::string& dial = "", bool console = false, int hz = 0, int tone_seconds = 30) {
        ASSERT_LT(n, phones_at_most);
        ASSERT_NO_FATAL_FAILURE(claim_phone_block());
        const std::string at = phone_dir(extension);
        const bool calls = !dial.empty();
        std::string account = baresip_extension_account(extension, server.port, !calls, answermode, phone_domain);
        ASSERT_TRUE(
            write_baresip_phone(at, phone_block + 12 * n, phone_block + 12 * n + 2,
                                account + (outbound_client ? ";sipnat=outbound" : ""),
                                hz != 0 ? hz
                                : calls ? 1000
                                        : 440,
                                tone_seconds));
        if (console) std::ofstream(at + "/config", std::ios::app) << baresip_console_config(console_port(n));
        if (outbound_client) {
            // The uuid module, loaded before the account, gives the instance id.
            const std::string config = case_file_text(at + "/config");
            std::ofstream(at + "/config") << "module_tmp uuid.so\n" << config;
        }
        // A phone of the extension that ran before left its log: the wait
        // below must not read it.
        std::remove((at + ".log").c_str());
        std::vector<std::string> argv = baresip_command(at, {"-s", "-t", std::to_string(seconds)});
        if (calls) argv.insert(argv.end(), {"-e", "/dial sip:" + dial + "@" + phone_domain});
        ASSERT_TRUE(phone.start(argv, at + ".log"));
        if (calls) return;
        ASSERT_TRUE(file_holds(at + ".log", "} 200 ", 10))
            << "baresip registered as " << extension << ": " << case_file_text(at + ".log");
    }
    int console_port(int n) const { return phone_block + 12 * phones_at_most + n; }
    // The phones' block of ports (twelve a phone and one a console),
    // claimed for the case at the first phone.
    void claim_phone_block() {
        if (phone_block == 0) phone_block = free_port_block(phone_ports_start(), 13 * phones_at_most, 40);
        ASSERT_NE(phone_block, 0) << "no free local ports for the phones";
    }
    static constexpr int phones_at_most = 5;
    // A sipp of the account `user` (password "secret<user>", the digest
    // naming the URI `auth_uri`) running the scenario text in the
    // background as `name`, on six ports claimed for it (SIP at the first,
    // media from the third) unless `port` names its SIP port; `options`
    // go to its command line.  Its errors and messages go to
    // <server dir>/<name>_*.log.
    FILE* start_sipp(const std::string& name, const std::string& user, const std::string& auth_uri,
                     const std::string& scenario, const std::string& options = "", int port = 0) {
        const std::string command = sipp_command(name, user, auth_uri, scenario, options, port);
        return command.empty() ? nullptr : popen(command.c_str(), "r");
    }
    // The shell command of that sipp (its scenario file written), printing
    // its exit status; empty when no ports are free.
    std::string sipp_command(const std::string& name, const std::string& user, const std::string& auth_uri,
                             const std::string& scenario, const std::string& options = "", int port = 0) {
        if (port == 0) port = free_port_block(phone_ports_start(), 6, 6);
        if (port == 0) return std::string();
        const std::string at = server.dir + "/" + name;
        std::ofstream(at + ".xml") << scenario;
        return "sipp -sf " + at + ".xml -s " + user + " -au " + user + " -ap secret" + user + " -auth_uri " + auth_uri +
               " -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(port) + " -mp " + std::to_string(port + 2) + " " +
               options + " 127.0.0.1:" + std::to_string(server.port) +
               " -aa -nostdin -timeout 60s -recv_timeout 40000 -trace_err " + "-error_file " + at +
               "_errors.log -trace_msg -message_file " + at + "_messages.log >/dev/null 2>&1; echo $?";
    }
    // The exit status of that sipp once it has ended; -1 for one that
    // never started.
    static int sipp_finished(FILE* p) {
        if (p == nullptr) return -1;
        std::string r;
        char buf[64];
        while (fgets(buf, sizeof buf, p)) r += buf;
        pclose(p);
        return std::atoi(r.c_str());
    }
    std::string sipp_log(const std::string& name) const {
        return "\n" + name + ": " + case_file_text(server.dir + "/" + name + "_errors.log").substr(0, 3000) +
               case_file_text(server.dir + "/" + name + "_messages.log").substr(0, 8000);
    }
    std::string phone_dir(const char* extension) const { return server.dir + "/phone_" + extension; }
    std::string phone_log(const char* extension) const { return phone_dir(extension) + ".log"; }
    std::string phone_logs() const {
        std::string out;
        for (const char* e : {"201", "202", "203", "204"})
            out += std::string("\nphone ") + e + ": " + case_file_text(phone_log(e)).substr(0, 8000);
        return out;
    }
    // How often the phone's log holds the text.
    int phone_count(const char* extension, const std::string& text) const {
        return text_count(case_file_text(phone_log(extension)), text);
    }
    // The newest call records of "pbx.example" (the JSON list of its REST
    // resource over HTTP on `web_port`, curl with the Basic credentials
    // "name:password"), once there is one (30 s at most).
    std::string await_domain_records(int web_port, const std::string& credentials) const {
        std::string records;
        for (int n = 0; n < 150 && records.find("\"call_id\"") == std::string::npos; ++n) {
            if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            records =
                run_command("timeout 30 curl -s -u " + credentials + " 'http://127.0.0.1:" + std::to_string(web_port) +
                            "/rest/domain/pbx.example/cdrs?page=1&size=5'");
        }
        return records;
    }
    // Waits (30 s at most) until the server has ended the call of that
    // number.
    bool call_ended(int nth) const {
        const std::string ended = "Call " + std::to_string(nth) + ": Last leg disconnected";
        for (int n = 0; n < 300 && server.log_count(ended) == 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return server.log_count(ended) == 1;
    }

    int phone_block = 0;
    // The next phones register as RFC 5626 outbound clients, with the
    // +sip.instance of their own UUID.
    bool outbound_client = false;
    // The domain of the next phones' accounts and of what they dial.
    std::string phone_domain = "pbx.example";
    call_server server;
};
