// The fixture of the agent-group tests through the server program: group
// 700 with the desk extensions 201 to 205, 800, 900 and 40, its "acds" row
// made of the case's cells (and what the case's `case_rows` adds), and the
// phones, the server log and the waits of a case.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "phone_set.h"

// The cells of the group's "acds" row for the case, and what the case
// changes beyond (none when null).
inline std::vector<std::pair<std::string, std::string>> group_cells;
inline void (*case_rows)(int32_t domain, int32_t group) = nullptr;

inline void add_agent_group(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203", "204", "205", "800", "900", "40"});
    int32_t group = create_user(domain, 0, {str("700")}, str("acds"), true, false).to_int();
    db_table& acds = memory_table(table_id::acds);
    int32_t row = acds.new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    acds.set(row, str("ignore_login"), str("all"), db_write::notify);
    acds.set(row, str("delay"), str("60"), db_write::notify);
    for (const auto& [column, value] : group_cells)
        acds.set(row, str(column.c_str()), str(value.c_str()), db_write::notify);
    if (case_rows) case_rows(domain, group);
}

// The caller 40, answered by the group at once, hangs up after `talk_ms`.
inline std::string answered_caller(const char* talk_ms) {
    return ext_scenario(ext_invite + R"(
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + ext_ack(true) + "  <pause milliseconds=\"" + talk_ms + "\"/>\n" + ext_caller_bye("3"));
}

// Whether a stored row of the table in the server's directory carries the
// value in the column, waiting up to `seconds` for it (the server writes a
// finished call's records just after it logs the call's end).
inline bool stored_value(const std::string& dir, const char* table, const char* column, const std::string& value,
                         int seconds = 0) {
    for (int n = 0;; ++n) {
        for (const auto& row : stored_rows(dir, table))
            if (row.count(str(column)) != 0 && row.at(str(column)) == value.c_str()) return true;
        if (n >= seconds * 10) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Whether a stored record of a call's time in the group carries the result.
inline bool recorded_result(const std::string& dir, const char* result, int seconds = 0) {
    return stored_value(dir, "cdri", "r", result, seconds);
}

// The server's stored call objects of the group (of every group for 0), by
// id; the server keeps them as row files with "write_cobjs_to_fs".
inline std::map<int32_t, std::map<str, str>> stored_calls(const std::string& dir, int32_t group) {
    std::map<int32_t, std::map<str, str>> out;
    DIR* d = opendir((dir + "/cobjs").c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const int32_t id = std::atoi(e->d_name);
        if (id <= 0) continue;
        const std::string text = case_file_text(dir + "/cobjs/" + e->d_name);
        std::map<str, str> cells = parse_row_file(str(text.data(), static_cast<int>(text.size())));
        if (group == 0 || cells[str("iu")] == str(group, 0)) out[id] = cells;
    }
    closedir(d);
    return out;
}

// The account ids of the names, blank-separated, in the domain.
inline std::string account_ids(int32_t domain, std::initializer_list<const char*> names) {
    std::string out;
    for (const char* name : names) out += (out.empty() ? "" : " ") + std::to_string(find_account(domain, str(name)));
    return out;
}

class agent_group : public phone_set {
protected:
    void SetUp() override {
        case_rows = nullptr;
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    }
    void start_server(int lane, const std::string& settings = "") {
        ASSERT_TRUE(server.start("acd_" + std::to_string(lane), real_call_server_port(lane), add_agent_group, settings))
            << case_file_text(server.dir + "/server.log");
    }
    // The header block of the first request of the phone's trace that
    // starts with `request`.
    std::string request_of(const char* extension, const std::string& request) const {
        const std::string traced = case_file_text(phone_log(extension));
        size_t at = traced.find(request);
        return at == std::string::npos ? std::string() : traced.substr(at, 900);
    }
    // A sipp phone of the agent running the scenario text (as a called
    // side) on six ports claimed for it (SIP, then its registration, media
    // from the third), once it has registered its SIP port as the agent's
    // contact; its messages go to <server dir>/sipp<extension>/.
    void start_sipp_agent(peer_process& phone, const char* extension, const std::string& scenario) {
        const int port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(port, 0) << "no free local ports for the agent";
        const std::string dir = server.dir + "/sipp" + extension;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::ofstream(dir + "/uas.xml") << scenario;
        std::ofstream(dir + "/register.xml") << ext_scenario(sipp_register(extension, port));
        ASSERT_TRUE(phone.start({"sipp", "-sf", dir + "/uas.xml", "-m", "1", "-t", "u1", "-i", "127.0.0.1", "-p",
                                 std::to_string(port), "-mp", std::to_string(port + 2), "-nostdin", "-timeout", "60s",
                                 "-trace_err", "-error_file", dir + "/uas_errors.log", "-trace_msg", "-message_file",
                                 dir + "/uas_messages.log"},
                                dir + "/uas.out"));
        for (int n = 0; n < 100 && !udp_port_bound(port); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string registered = run_command(
            "sipp" + sipp_media_option() + " -sf " + dir + "/register.xml -m 1 -t u1 -au " + extension + " -ap secret" +
            extension + " -i 127.0.0.1 -p " + std::to_string(port + 1) + " 127.0.0.1:" + std::to_string(server.port) +
            " -nostdin -timeout 10s -recv_timeout 5000 >/dev/null 2>&1; echo $?");
        ASSERT_EQ(std::atoi(registered.c_str()), 0) << extension << " registered";
    }
    std::string sipp_agent_log(const char* extension) const {
        const std::string dir = server.dir + "/sipp" + extension;
        return "\nsipp " + std::string(extension) + ": " + case_file_text(dir + "/uas_errors.log").substr(0, 3000) +
               case_file_text(dir + "/uas_messages.log").substr(0, 8000);
    }
    int invites(const char* extension) const { return phone_count(extension, std::string("INVITE sip:") + extension); }
    std::string logs() const {
        return "\nserver: " + server.lines_with("ACD") + server.lines_with("stage") + server.call_lines();
    }
    // Waits until the server logged the line at least `times` times.
    bool logged(const std::string& line, int times, int seconds) const {
        for (int n = 0; n < seconds * 10 && server.log_count(line) < times; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return server.log_count(line) >= times;
    }
};
