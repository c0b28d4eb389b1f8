// The hotel PMS link against a PMS in python3 (pms_peer.py) on loopback,
// which listens, takes the PBX's connection and builds and checks the
// frames itself.  The domain "hotel.test" with the rooms 101, 102 and 103
// is made over REST by curl as the administrator, and the link is set up
// and torn down by posting "uhll_dmm" and "uhll_adr" to the domain's
// settings.  The test thread serves the main loop while it waits for the
// peer's answers; the timers run on the hand clock.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../test_sources.h"
#include "../web/served_peer.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "apps/extension/do_not_disturb.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "db/disk_table.h"
#include "interfaces/installs.h"
#include "interfaces/pms/pms_framing.h"
#include "interfaces/pms/pms_link.h"
#include "interfaces/pms/uhll_messages.h"
#include "rest/installs.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/installs.h"

namespace {

std::string hex(const std::string& text) {
    str t(text.data(), static_cast<int>(text.size()));
    return std::string(hex_encode(t, false).view());
}
std::string field(int id, const std::string& value) {
    return std::string(pms_field(id, str(value.data(), static_cast<int>(value.size()))).view());
}
// A message of the PMS with the DMM code ABC.
std::string message(int type, int transaction, const std::string& fields = "") {
    char head[32];
    snprintf(head, sizeof head, "%02dABC00%04d0001", type, transaction);
    return head + fields;
}
// The acknowledgement the PBX owes that message, in hex as the peer shows it.
std::string ack(int transaction) {
    char head[32];
    snprintf(head, sizeof head, "45ABC00%04d0001", transaction);
    return hex(head);
}

class pms_link_interop : public testing::Test {
protected:
    void SetUp() override {
        if (system("command -v python3 >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 or curl is not installed (scripts/install-deps.sh)";
        use_hand_clock();
        init_tables();
        reset_registry_for_test();
        init_settings();
        ipfilter_reset_for_test();
        install_web();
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
        pms_port = claimed_loopback_port();
        ASSERT_NE(pms_port, 0);
        ASSERT_TRUE(pms.start({"timeout", "300", "python3", test_source_file("interfaces/pms_peer.py"),
                               std::to_string(pms_port), std::to_string(pms_port + 1), "uhll"},
                              "pms_peer.log"));
        ASSERT_TRUE(connect_control());
    }
    void TearDown() override {
        pms_links().clear();
        if (control >= 0) {
            (void)!write(control, "quit\n", 5);
            close(control);
        }
        pms.stop();
        close_web_listeners();
    }

    bool connect_control() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(pms_port + 1));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 200; ++attempt) {
            control = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(control, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(control);
            control = -1;
            usleep(25000);
        }
        return false;
    }
    // One command to the peer; its answer, while the main loop serves (at
    // most 20 s).
    std::string peer(const std::string& command) {
        std::string line = command + "\n";
        if (write(control, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "write failed";
        std::string answer;
        for (uint64_t end = real_ms() + 20000; real_ms() < end;) {
            control_loop_pass(5);
            run_due_timers(http_thread_queue);
            char buffer[65536];
            ssize_t n = recv(control, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) answer.append(buffer, static_cast<size_t>(n));
            if (!answer.empty() && answer.back() == '\n') {
                answer.pop_back();
                return answer;
            }
            if (n == 0) break;
        }
        return "no answer: " + answer;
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
        ASSERT_EQ(link_settings("{\"uhll_dmm\":\"ABC\"}"), "{}");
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
    // Sends the PMS message and waits for its acknowledgement.
    void pms_says(int type, int transaction, const std::string& fields) {
        ASSERT_EQ(peer("msg " + hex(message(type, transaction, fields))), "ok");
        ASSERT_EQ(peer("frames 1"), ack(transaction)) << type;
    }

    peer_process pms;
    int control = -1;
    int web_port = 0, pms_port = 0;
    int32_t domain = 0;
    int32_t room[3] = {};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Setting the address connects, setting it again reconnects on the same
// link, the link sends a CR LF frame 30 s after its last send, a closed
// connection is opened again after 60 s or at the next send, and clearing
// the address closes it.
TEST_F(pms_link_interop, the_link_follows_the_address_and_recovers) {
    log_capture log(log_category::bill, 9);
    link_up();
    EXPECT_TRUE(
        has(log.text(), "PMS: Connecting to 127.0.0.1:" + std::to_string(pms_port) + " from domain hotel.test\n"));
    ASSERT_EQ(link_settings("{\"uhll_adr\":\"127.0.0.1:" + std::to_string(pms_port) + "\"}"), "{}");
    EXPECT_EQ(peer("accept"), "accepted");
    EXPECT_TRUE(has(log.text(), "PMS: Connection found at domain hotel.test. Reconnecting to 127.0.0.1:" +
                                    std::to_string(pms_port) + " from the same domain.\n"));
    EXPECT_EQ(pms_links().size(), 1u);

    // The refresh: a CR LF frame 30 s after the last send (here the
    // acknowledgement), again and again.
    pms_says(99, 1, "");
    advance_clock_s(29);
    EXPECT_EQ(peer("count"), "0");
    advance_clock_s(1);
    EXPECT_EQ(peer("frames 1"), "0d0a");
    advance_clock_s(30);
    EXPECT_EQ(peer("frames 1"), "0d0a");

    // The peer closes: reconnected after 60 s.
    ASSERT_EQ(peer("close"), "ok");
    ASSERT_TRUE(serve_until([&] { return has(log.text(), "PMS: Connection closed\n"); })) << log.text();
    pms_link* link = find_pms_link(domain);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->socket.is_open());
    advance_clock_s(59);
    run_due_timers(http_thread_queue);
    EXPECT_FALSE(link->socket.is_open());
    advance_clock_s(1);
    EXPECT_EQ(peer("accept"), "accepted");

    // Closed again: a send reconnects at once and goes out.
    ASSERT_EQ(peer("close"), "ok");
    ASSERT_TRUE(serve_until([&] { return !find_pms_link(domain)->socket.is_open(); }));
    pms_send(*find_pms_link(domain), str("17ABC0000019999"));
    EXPECT_EQ(peer("accept"), "accepted");
    EXPECT_EQ(peer("frames 1"), hex("17ABC0000019999"));

    ASSERT_EQ(link_settings("{\"uhll_adr\":\"\"}"), "{}");
    EXPECT_TRUE(pms_links().empty());
    EXPECT_EQ(peer("eof"), "closed");
    EXPECT_TRUE(has(log.text(), "PMS: Disconnecting uhll connection from domain hotel.test\n"));
    // The timers of the removed link do nothing.
    advance_clock_s(120);
    run_due_timers(http_thread_queue);
    EXPECT_TRUE(pms_links().empty());
}

// Every message but 45 and 46 is acknowledged once with its transaction
// and sequence numbers, however the frames arrive.
TEST_F(pms_link_interop, messages_are_acknowledged_as_their_frames_arrive) {
    log_capture log(log_category::bill, 9);
    link_up();
    auto frame = [](const std::string& text) {
        return std::string(pms_frame(str(text.data(), int(text.size())), true).view());
    };
    // Unknown type: acknowledged and logged.
    pms_says(99, 12, "");
    EXPECT_TRUE(has(log.text(), "PMS: Unknown message type 99\n"));
    EXPECT_TRUE(has(log.text(), "PMS: Receive Type=99 Transaction=12 Sequence=1\n"));
    // 45 and 46 get nothing: the next frame is 47's acknowledgement.
    ASSERT_EQ(peer("raw " + hex(frame(message(45, 13)) + frame(message(46, 14)))), "ok");
    pms_says(47, 15, field(1, "hello") + field(178, "ABC"));
    EXPECT_TRUE(has(log.text(), "PMS: Directed Message Text=hello, DMM=ABC\n"));
    // Two frames in one write, and noise before an STX.
    ASSERT_EQ(peer("raw " + hex("noise\x03" + frame(message(48, 16)) + frame(message(49, 17)))), "ok");
    EXPECT_EQ(peer("frames 2"), ack(16) + " " + ack(17));
    // One frame over two writes.
    std::string split = frame(message(64, 18, field(174, "101") + field(144, "1")));
    ASSERT_EQ(peer("raw " + hex(split.substr(0, 9))), "ok");
    ASSERT_EQ(peer("count"), "0");
    ASSERT_EQ(peer("raw " + hex(split.substr(9))), "ok");
    EXPECT_EQ(peer("frames 1"), ack(18));
    EXPECT_TRUE(has(log.text(), "PMS: station 101 is set to VIP status\n"));
    // 70 KiB without an ETX are dropped; the link goes on.
    ASSERT_EQ(peer("raw " + hex("\x02" + std::string(70 * 1024, 'A'))), "ok");
    ASSERT_TRUE(serve_until([&] { return has(log.text(), "PMS: Dropped "); })) << log.text().substr(0, 2000);
    ASSERT_TRUE(find_pms_link(domain)->input.length() <= pms_input_limit);
    pms_says(60, 19, field(174, "101") + field(183, "2"));
    EXPECT_TRUE(has(log.text(), "PMS: Access level Toll Restricted has been set on extension 101\n"));
    EXPECT_EQ(peer("count"), "0");
}

// Check-in, check-out, room move, DND, credit and language change the
// rooms' accounts; a station that names no account changes nothing.
TEST_F(pms_link_interop, guest_events_change_the_rooms) {
    log_capture log(log_category::bill, 9);
    link_up();
    const std::string check_in_101 = field(8, "John Paul Smith") + field(174, "101") + field(183, "2");
    pms_says(14, 1, check_in_101);
    std::string settings = user_settings(0);
    EXPECT_TRUE(has(settings, "\"first_name\":\"John Paul\"")) << settings;
    EXPECT_TRUE(has(settings, "\"display_name\":\"Smith\"")) << settings;
    EXPECT_EQ(setting(0, "mb_enable"), "true");
    EXPECT_EQ(setting(0, "checked_in"), "true");
    EXPECT_EQ(setting(0, "access_level"), "2");
    const std::string checked_in =
        "Setting name from UHLL;Enable mailbox from UHLL;Room check in from UHLL;Set access level;";
    EXPECT_EQ(change_log(0), checked_in);
    EXPECT_TRUE(has(log.text(), "PMS: checking in station 101 with name John Paul Smith, voice mail enabled\n"));
    // The same check-in again writes no name, mailbox or check-in.
    pms_says(14, 2, check_in_101);
    EXPECT_EQ(change_log(0), checked_in + "Set access level;");

    // Check-out: the messages go, the mailbox is off.
    int32_t old_message = add_message(0);
    pms_says(15, 3, field(174, "101") + field(175, "101"));
    EXPECT_FALSE(memory_table(table_id::messages).exists(old_message));
    EXPECT_EQ(setting(0, "mb_enable"), "false");
    EXPECT_EQ(setting(0, "checked_in"), "false");
    EXPECT_TRUE(has(change_log(0), "Reset extension settings from UHLL;"));
    EXPECT_TRUE(has(change_log(0), "Disable mailbox from UHLL;Room check out from UHLL;"));

    // Room move 101 -> 102 with 101's messages and access level.
    pms_says(14, 4, field(8, "Jane Doe") + field(174, "101") + field(183, "3"));
    int32_t kept[2] = {add_message(0), add_message(0)};
    int32_t other = add_message(2);
    pms_says(18, 5, field(8, "Jane Doe") + field(175, "101") + field(169, "102"));
    for (int32_t m : kept) EXPECT_EQ(message_owner(m), std::to_string(room[1]));
    EXPECT_EQ(message_owner(other), std::to_string(room[2]));
    EXPECT_EQ(setting(0, "checked_in"), "false");
    EXPECT_EQ(setting(1, "checked_in"), "true");
    EXPECT_EQ(setting(1, "display_name"), "Doe");
    EXPECT_EQ(setting(1, "access_level"), "3");
    EXPECT_TRUE(has(log.text(),
                    "PMS: room_move. Name=Jane Doe, account=, new station=, new room=102, old station=, "
                    "old room=101\n"));
    // A move to a room that names no account changes nothing.
    pms_says(18, 6, field(8, "Jane Doe") + field(175, "102") + field(169, "999"));
    for (int32_t m : kept) EXPECT_EQ(message_owner(m), std::to_string(room[1]));
    EXPECT_EQ(setting(1, "checked_in"), "true");

    // DND on with GenericStatus 1, off with 2.
    pms_says(19, 7, field(174, "103") + field(144, "1"));
    EXPECT_TRUE(extension_in_dnd(room[2], 0));
    EXPECT_TRUE(has(log.text(), "PMS: dnd true on station 103\n"));
    pms_says(19, 8, field(174, "103") + field(144, "2"));
    EXPECT_FALSE(extension_in_dnd(room[2], 0));
    EXPECT_TRUE(has(log.text(), "PMS: dnd false on station 103\n"));

    // Credit: an amount is stored, other text is not.
    pms_says(54, 9, field(174, "103") + field(89, "150.00") + field(177, "1"));
    EXPECT_EQ(std::string(memory_table(table_id::users).get(room[2], str("credit")).view()), "150.00");
    EXPECT_TRUE(has(log.text(), "PMS: station 103 has 150.00 as credit limit, inhibit = disallowed\n"));
    pms_says(54, 10, field(174, "103") + field(89, "abc"));
    EXPECT_EQ(std::string(memory_table(table_id::users).get(room[2], str("credit")).view()), "150.00");
    EXPECT_TRUE(has(change_log(2), "Set credit with UHLL;"));

    // Language: the PMS's Japanese gives English prompts.
    pms_says(63, 11, field(174, "103") + field(164, "4"));
    EXPECT_EQ(setting(2, "lang_audio"), "en");
    EXPECT_TRUE(has(log.text(), "PMS: station 103 is set to use language jp\n"));
    pms_says(63, 12, field(174, "103") + field(164, "2"));
    EXPECT_EQ(setting(2, "lang_audio"), "fr");

    // A station that names no account.
    std::string before = change_log(0) + change_log(1) + change_log(2);
    for (int type : {14, 15, 19, 54, 63})
        pms_says(type, 20 + type,
                 field(8, "Nobody") + field(174, "999") + field(144, "1") + field(89, "5") + field(164, "1"));
    EXPECT_EQ(change_log(0) + change_log(1) + change_log(2), before);
    EXPECT_TRUE(has(log.text(), "PMS: Station 999 names no account\n"));
}
