// The fixture of the agent-group tests through the server program: group
// 700 with the desk extensions 201 to 205, 800, 900 and 40, its "acds" row
// made of the case's cells (and what the case's `case_rows` adds), and the
// phones, the server log and the waits of a case.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Whether a stored record of a call's time in the group carries the result.
inline bool recorded_result(const std::string& dir, const char* result) {
    for (const auto& row : stored_rows(dir, "cdri"))
        if (row.count(str("r")) != 0 && row.at(str("r")) == result) return true;
    return false;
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
