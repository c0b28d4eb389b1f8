// A hotel PMS in python3 (pms_peer.py) on loopback for the PMS link's
// tests: it listens, takes the PBX's connection, builds and checks the
// frames itself and answers the test's commands over a control connection.
// The domain "hotel.test" with the rooms 101, 102 and 103 is made over REST
// by curl as the administrator, and the link is set up and torn down by
// posting "uhll_type", "uhll_dmm" and "uhll_adr" to the domain's settings.
// The test thread serves the main loop while it waits for the peer's
// answers; the timers run on the hand clock.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../web/served_peer.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "db/disk_table.h"
#include "interfaces/installs.h"
#include "interfaces/pms/pms_framing.h"
#include "interfaces/pms/pms_link.h"
#include "interfaces/pms/uhll_messages.h"
#include "pms_peer_control.h"
#include "provisioning/installs.h"
#include "rest/installs.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/installs.h"

inline std::string pms_hex(const std::string& text) {
    str t(text.data(), static_cast<int>(text.size()));
    return std::string(hex_encode(t, false).view());
}
inline std::string field(int id, const std::string& value) {
    return std::string(pms_field(id, str(value.data(), static_cast<int>(value.size()))).view());
}
// The bytes of the peer's hex texts (one frame; "timeout" stays as it is).
inline std::string pms_unhex(const std::string& text) {
    str bytes = hex_decode(str(text.data(), static_cast<int>(text.size())));
    return bytes.empty() && !text.empty() ? text : std::string(bytes.view());
}
// A message of the PMS with the DMM code ABC.
inline std::string message(int type, int transaction, const std::string& fields = "") {
    char head[32];
    snprintf(head, sizeof head, "%02dABC00%04d0001", type, transaction);
    return head + fields;
}
// The acknowledgement the PBX owes that message, in hex as the peer shows it.
inline std::string ack(int transaction) {
    char head[32];
    snprintf(head, sizeof head, "45ABC00%04d0001", transaction);
    return pms_hex(head);
}

class pms_peer_world : public testing::Test {
protected:
    // The peer's variant: "uhll" or "gcpabx".
    explicit pms_peer_world(const char* variant = "uhll") : mode(variant) {}

    void SetUp() override {
        if (system("command -v python3 >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 or curl is not installed (scripts/install-deps.sh)";
        use_hand_clock();
        init_tables();
        reset_registry_for_test();
        init_settings();
        ipfilter_reset_for_test();
        install_web();
        install_provisioning();
        install_rest();
        install_interfaces();
        ctrl_write_registry(setting_pw_user, str("admin"), false);
        ctrl_write_registry(setting_pw_pass, md5_hex(str("admin-pw")), false);
        web_port = open_web_listener();
        ASSERT_EQ(rest("POST", "/rest/system/domains", "[\"hotel.test\"]"), "\"ok\"");
        for (const char* room : {"101", "102", "103"})
            ASSERT_EQ(rest("POST", "/rest/domain/hotel.test/addacc",
                           "{\"type\":\"extensions\",\"account_ext\":\"" + std::string(room) + "\"}"),
                      "{}");
        domain = find_domain_exact(str("hotel.test"));
        for (int i = 0; i < 3; ++i) {
            room[i] = find_account(domain, str(std::to_string(101 + i).c_str()));
            ASSERT_NE(room[i], 0);
        }
        ASSERT_TRUE(pms.start(mode)) << "the python PMS did not start";
        pms_port = pms.port;
    }
    void TearDown() override {
        pms_links().clear();
        pms.stop();
        close_web_listeners();
    }

    // One command to the peer; its answer, while the main loop serves.
    std::string peer(const std::string& command) {
        return pms.ask(command, [] {
            control_loop_pass(5);
            run_due_timers(http_thread_queue);
        });
    }
    // Serves the main loop until the condition holds (at most 10 s).
    template <class F>
    bool serve_until(F done) {
        for (uint64_t end = real_ms() + 10000; real_ms() < end;) {
            if (done()) return true;
            control_loop_pass(5);
            run_due_timers(http_thread_queue);
        }
        return done();
    }
    std::string rest(const char* method, const std::string& path, const std::string& body = "") const {
        return serve_while("timeout 60 curl -s -u admin:admin-pw -H 'Content-Type: application/json' -X " +
                           std::string(method) + (body.empty() ? "" : " --data-binary '" + body + "'") +
                           " 'http://127.0.0.1:" + std::to_string(web_port) + path + "'");
    }
    std::string link_settings(const std::string& settings) const {
        return rest("POST", "/rest/domain/hotel.test/settings", settings);
    }
    // Links the domain to the peer and takes the connection.
    void link_up() {
        ASSERT_EQ(link_settings("{\"uhll_dmm\":\"ABC\",\"uhll_type\":\"" + std::string(mode) + "\"}"), "{}");
        ASSERT_EQ(link_settings("{\"uhll_adr\":\"127.0.0.1:" + std::to_string(pms_port) + "\"}"), "{}");
        ASSERT_EQ(peer("accept"), "accepted");
    }
    // The account's user settings as the administrator reads them.
    std::string user_settings(int index) const {
        return rest("GET", "/rest/domain/hotel.test/user_settings/" + std::to_string(101 + index));
    }
    std::string setting(int index, const char* column) const {
        return std::string(get_account_setting(room[index], str(column)).view());
    }
    std::string change_log(int index) const {
        std::string out;
        disk_table& log = disk_table_of(table_id::extlog);
        for (int32_t r : log.select(str("u"), str(room[index], 0)))
            out += std::string(log.get(r, str("m")).view()) + ";";
        return out;
    }
    int32_t add_message(int index) const {
        db_table& messages = memory_table(table_id::messages);
        int32_t row = messages.new_row(false);
        messages.set(row, str("user"), str(room[index], 0), db_write::none);
        return row;
    }
    std::string message_owner(int32_t row) const {
        return std::string(memory_table(table_id::messages).get(row, str("user")).view());
    }
    // The next frame the peer received, as text.
    std::string next_frame() { return pms_unhex(peer("frames 1")); }
    // Sends the PMS message and waits for its acknowledgement.
    void pms_says(int type, int transaction, const std::string& fields) {
        ASSERT_EQ(peer("msg " + pms_hex(message(type, transaction, fields))), "ok");
        ASSERT_EQ(peer("frames 1"), ack(transaction)) << type;
    }

    const char* mode;
    pms_peer_control pms;
    int web_port = 0, pms_port = 0;
    int32_t domain = 0;
    int32_t room[3] = {};
};

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
