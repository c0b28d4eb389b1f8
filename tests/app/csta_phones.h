// The CSTA tests with real calls: the server program with its web port,
// the baresip desk phones of phone_set.h (40, 41, 42 and IVR node 500 in
// "pbx.example"; b.example with its own 40) and a CSTA application in
// python3 (tests/app/csta_phones_client.py on tests/web/csta_peer.py)
// that logs in, monitors, sends requests and drives the phones through
// their consoles.  Everything is inline.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../loopback_ports.h"
#include "../run_command.h"
#include "crypto/digest.h"
#include "phone_set.h"

// Web passwords "web<name>"; the domain-level login "cti"/"cti-secret";
// IVR node 500 whose key "5" matches nothing and "57" ends the call; 40
// may watch 41, 42 and 500 (a permission group), 43 may watch nobody;
// b.example with an extension 40 of its own.
inline void csta_rows(int32_t domain, int32_t a40, int32_t a41) {
    add_desk_extensions(domain, {"42", "43"});
    add_ivr_node(domain);
    id_set watcher, watched;
    watcher.insert(a40);
    for (const char* name : {"41", "42", "500"}) watched.insert(find_account(domain, str(name)));
    const int32_t group = new_group(domain, str("cti"));
    add_group_permission(group, str("blf"));
    add_group_members(group, watcher);
    set_group_access(group, watched);
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    set_extension_cells(domain, "42", {{"web_pass", "web42"}});
    set_extension_cells(domain, "43", {{"web_pass", "web43"}});
    withhold_permission(domain, "43", "blf");
    withhold_permission(domain, "43", "pickup");
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("csta_username"), str("cti"), db_write::none);
    domains.set(domain, str("csta_password"), str("cti-secret"), db_write::notify);
    db_table& nodes = memory_table(table_id::ivrnodes);
    const int32_t node = find_account(domain, str("500"));
    nodes.set(memory_table(table_id::users).get(node, str("id")).to_int(), str("match"), str("!^57$!-!"),
              db_write::notify);
    create_domain({str("b.example")});
    const int32_t b = find_domain_exact(str("b.example"));
    set_extension_column(real_call_extension(b, "40", "secretb40"), "web_pass", "webb40");
}

class csta_phones : public phone_set {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0) << "no free local port for the web server";
    }
    void start_server(const std::string& name, int lane, void (*rows)(int32_t, int32_t, int32_t) = csta_rows,
                      const std::string& settings = "") {
        const std::string proof(md5_hex(str("admin-pw")).view());
        ASSERT_TRUE(server.start(name, real_call_server_port(lane), rows,
                                 "<ip_http_port>" + std::to_string(web_port) +
                                     "</ip_http_port><log_event_csta>8</log_event_csta><pw_user>admin</pw_user>"
                                     "<pw_pass>" +
                                     proof + "</pw_pass>" + settings))
            << case_file_text(server.dir + "/server.log");
    }
    // The CSTA application in the mode, with the consoles of the phones
    // 0 to 3 and the further arguments; its lines once it has ended.
    std::string client(const std::string& mode, const std::vector<std::string>& more = {}) const {
        std::string command = "timeout 240 python3 " CALVORN_SOURCE_DIR "/tests/app/csta_phones_client.py " +
                              std::to_string(web_port) + " " + mode;
        for (int n = 0; n < 4; ++n) command += " " + std::to_string(console_port(n));
        for (const std::string& m : more) command += " '" + m + "'";
        return run_command(command + " 2>&1");
    }
    // The value a line "name: value" of the client's output gives.
    static std::string value_of(const std::string& lines, const std::string& name) {
        const std::string out = "\n" + lines;
        const size_t at = out.find("\n" + name + ": ");
        if (at == std::string::npos) return std::string();
        const size_t start = at + name.size() + 3;
        return out.substr(start, out.find('\n', start) - start);
    }

    // Every line of a step, for a failure's message.
    void expect_steps(const std::string& out, std::initializer_list<const char*> steps) const {
        for (const char* step : steps)
            EXPECT_NE(("\n" + out).find(std::string("\n") + step + ": ok\n"), std::string::npos)
                << step << "\n"
                << out << "\nserver: " << server.call_lines();
    }

    int web_port = 0;
};
