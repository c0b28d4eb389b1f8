// The commands of the WebSocket clients: the answers, the recipients of
// "chat" and "ringtones", what is dropped, and the slots that the presence,
// call-control and browser-call commands wait behind.
#include "web/browser_clients/websocket_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "captured_connection.h"
#include "core/json.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "web/browser_clients/websocket_clients.h"
#include "web/browser_clients/websocket_frames.h"
#include "web/http/web_sessions.h"

namespace {

// What each test connection was sent, by connection id (the tunnel id is
// 1000 + the connection id).
std::map<int32_t, std::string>& sent_by_connection() {
    static std::map<int32_t, std::string> m;
    return m;
}
void collect_by_connection(int32_t tunnel_id, const ip_adr&, const str& data) {
    sent_by_connection()[tunnel_id - 1000].append(data.view());
}

std::string text_frame(const std::string& text) {
    std::string f(1, static_cast<char>(0x81));
    if (text.size() <= 125) return f + static_cast<char>(text.size()) + text;
    return f + static_cast<char>(126) + static_cast<char>(text.size() >> 8) + static_cast<char>(text.size() & 0xff) +
           text;
}

std::vector<std::string> calls_to_slots;

class websocket_commands_test : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        alice = create_user(domain, 0, {str("201")}, str("extensions"), true, false).to_int();
        bob = create_user(domain, 0, {str("202")}, str("extensions"), true, false).to_int();
        sent_by_connection().clear();
        calls_to_slots.clear();
        auto record = [](http_request&, const str& action, const json_value&) {
            calls_to_slots.push_back(std::string(action.view()));
        };
        websocket_command_services& slots = websocket_command_services_to_install();
        slots.presence_command = record;
        slots.call_command = record;
        slots.browser_call_command = record;
    }
    void TearDown() override {
        connection_map().clear();
        session_map().clear();
        websocket_command_services_to_install() = websocket_command_services();
    }
    // A WebSocket connection of that id logged in as the account (a user's
    // session), or at that level without an account; account 0 at level 4
    // is a connection without a login.
    http_request& client(int32_t id, int32_t account, int32_t level = session_level_user) {
        http_request& c = captured_connection(id, listener_protocol::websocket);
        set_through_tunnel_sender(collect_by_connection);
        if (account == 0 && level == session_level_user) level = session_level_none;
        const str sid("s%d", format_arg_int(id));
        http_session& s = session_map()[sid];
        s.level = level;
        if (account != 0) s.properties[str("id")] = str(account, 0);
        if (level != session_level_none) s.properties[str("domain")] = str(domain, 0);
        c.set_session(sid);
        return c;
    }
    int32_t domain = 0, alice = 0, bob = 0;
};

}  // namespace

// The log names the connection by its id, whatever its size.
TEST_F(websocket_commands_test, wskeepalive_is_answered_on_the_same_connection) {
    log_capture log(log_category::webserver, 9);
    http_request& c = client(1, alice);
    client(2, alice);
    process_websocket_command(c, str(R"({"action":"wskeepalive"})"));
    EXPECT_EQ(sent_by_connection()[1], text_frame(R"({"wskeepalive":"true"})"));
    EXPECT_EQ(sent_by_connection()[2], "");
    process_websocket_command(client(300, alice), str(R"({"action":"wskeepalive"})"));
    EXPECT_NE(log.text().find("Received websocket 300"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Send websocket 300"), std::string::npos) << log.text();
}

// Both of the recipient's connections, the sender's own name in "dest"
// whatever "src" says; a "dest" that names no account reaches nobody, not
// the anonymous clients.
TEST_F(websocket_commands_test, chat_reaches_every_connection_of_the_recipient) {
    http_request& a1 = client(1, alice);
    client(2, alice);
    client(3, bob);
    client(4, bob);
    client(5, 0);
    process_websocket_command(a1, str(R"({"action":"chat","src":"999-the-boss","dest":"202","message":"hi"})"));
    std::string expected = text_frame(R"({"action":"chat","dest":"201","message":"hi"})");
    EXPECT_EQ(sent_by_connection()[3], expected);
    EXPECT_EQ(sent_by_connection()[4], expected);
    EXPECT_EQ(sent_by_connection()[1] + sent_by_connection()[2] + sent_by_connection()[5], "");
    process_websocket_command(a1, str(R"({"action":"chat","src":"201","dest":"299","message":"hi"})"));
    EXPECT_EQ(sent_by_connection()[5], "");
    // Without an account the command is not taken at all.
    http_request& anonymous = client(6, 0);
    process_websocket_command(anonymous, str(R"({"action":"chat","src":"x","dest":"202","message":"hi"})"));
    EXPECT_EQ(sent_by_connection()[3], expected);
}

TEST_F(websocket_commands_test, ringtones_go_to_every_connection_of_the_account) {
    http_request& a1 = client(1, alice);
    client(2, alice);
    client(3, bob);
    process_websocket_command(a1, str(R"({"action":"ringtones"})"));
    EXPECT_EQ(sent_by_connection()[1], text_frame(R"({"ringtones":[]})"));
    EXPECT_EQ(sent_by_connection()[2], text_frame(R"({"ringtones":[]})"));
    EXPECT_EQ(sent_by_connection()[3], "");
}

// An extension handed to a new user loses the browsers and apps of the old
// one; other accounts' connections stay.
TEST_F(websocket_commands_test, closing_an_account_s_websockets_leaves_the_others) {
    client(1, alice);
    client(2, alice);
    client(3, bob);
    client(4, 0);
    close_account_websockets(alice);
    EXPECT_EQ(connection_map().count(1) + connection_map().count(2), 0u);
    EXPECT_EQ(connection_map().count(3) + connection_map().count(4), 2u);
    close_account_websockets(0);
    EXPECT_EQ(connection_map().count(4), 1u) << "no account, no closing";
}

TEST_F(websocket_commands_test, remove_token_without_registration_changes_nothing) {
    db_table& tokens = memory_table(table_id::fcmregs);
    int row = tokens.new_row(false);
    tokens.set(row, str("token"), str(""), db_write::none);
    int other = tokens.new_row(false);
    tokens.set(other, str("token"), str("abc"), db_write::none);
    process_websocket_command(client(1, alice), str(R"({"action":"remove-token"})"));
    EXPECT_TRUE(tokens.exists(row));
    EXPECT_TRUE(tokens.exists(other));
    websocket_command_services_to_install().registration_call_id = [](int32_t) { return str("abc"); };
    process_websocket_command(client(2, alice), str(R"({"action":"remove-token"})"));
    EXPECT_TRUE(tokens.exists(row));
    EXPECT_FALSE(tokens.exists(other));
}

TEST_F(websocket_commands_test, unknown_null_and_unauthorised_messages_do_nothing) {
    log_capture log(log_category::webserver, 5);
    http_request& anonymous = client(1, 0);
    struct {
        const char* text;
        bool unknown_logged;
    } cases[] = {
        {R"({"action":"dance"})", true},
        {"no json", true},
        {R"({"action":"x","data":null})", false},
        {R"({"action":"get-users"})", false},
        {R"({"action":"sip-register"})", false},
        {R"({"action":"video","src":"201","dest":"202","room":"r"})", false},
    };
    for (auto& t : cases) {
        clear_log();
        process_websocket_command(anonymous, str(t.text));
        EXPECT_EQ(log.text().find("Received unknown action") != std::string::npos, t.unknown_logged) << t.text;
    }
    EXPECT_TRUE(calls_to_slots.empty());
    EXPECT_EQ(sent_by_connection()[1], "");
    EXPECT_TRUE(find_connection(1) != nullptr);
}

// The commands of the other owners reach their slots, in the table's order
// of names ("att-transfer2" shares the handler of "att-transfer"); the
// system's calls only a system administrator's connection.
TEST_F(websocket_commands_test, commands_of_other_owners_reach_their_slots) {
    http_request& c = client(1, alice);
    for (const char* action : {"blf", "make-call", "att-transfer2", "clear-call", "sdp-packet", "web-info", "mute",
                               "system-calls"})
        process_websocket_command(c, str("{\"action\":\"%s\"}", format_arg_str(str(action))));
    EXPECT_EQ(calls_to_slots, (std::vector<std::string>{"blf", "make-call", "att-transfer2", "clear-call", "sdp-packet",
                                                        "web-info", "mute"}));
    calls_to_slots.clear();
    process_websocket_command(client(2, 0, session_level_system_admin), str(R"({"action":"system-calls"})"));
    EXPECT_EQ(calls_to_slots, (std::vector<std::string>{"system-calls"}));
}

// The command table walked as each tier of connection: every command that
// another owner's slot serves reaches it from its own tier and every tier
// above, and never from below; a command that needs the connection's own
// account never from an administrator's connection without one.  The
// system's calls are a system administrator's, the user commands a
// logged-in caller's.
TEST_F(websocket_commands_test, every_command_serves_its_tier_and_none_below) {
    struct connection_kind {
        int32_t level;
        int32_t account;
    };
    const connection_kind kinds[] = {{session_level_super_admin, 0},
                                     {session_level_system_admin, 0},
                                     {session_level_domain_admin, 0},
                                     {session_level_user, alice},
                                     {session_level_none, 0}};
    const std::vector<websocket_command_policy> policies = websocket_command_policies();
    int slot_commands = 0;
    int32_t id = 10;
    for (const websocket_command_policy& policy : policies) {
        for (const connection_kind& kind : kinds) {
            http_request& c = client(++id, kind.account, kind.level);
            calls_to_slots.clear();
            process_websocket_command(c, str("{\"action\":\"%s\"}", format_arg_str(str(policy.action))));
            const bool admitted =
                tier_reaches(tier_of_level(kind.level), policy.tier) && (!policy.own_account || kind.account != 0);
            if (calls_to_slots.empty() && admitted) continue;  // served here, not in a slot (or nothing to do)
            EXPECT_EQ(calls_to_slots, admitted ? std::vector<std::string>{policy.action} : std::vector<std::string>{})
                << policy.action << " at level " << kind.level;
            slot_commands += admitted;
        }
    }
    EXPECT_GE(slot_commands, 90);
    EXPECT_EQ(policies.size(), 43u);
    const struct {
        const char* action;
        access_tier tier;
    } marked[] = {{"system-calls", access_tier::system_admin},
                  {"get-users", access_tier::user},
                  {"chat", access_tier::user},
                  {"web-info", access_tier::anyone}};
    for (const auto& m : marked) {
        const auto found = std::find_if(policies.begin(), policies.end(), [&](const websocket_command_policy& p) {
            return std::string(p.action) == m.action;
        });
        ASSERT_NE(found, policies.end()) << m.action;
        EXPECT_EQ(found->tier, m.tier) << m.action;
    }
}

TEST_F(websocket_commands_test, conference_events_reach_the_clients_that_merged_the_call) {
    client(1, alice).conference_calls[5] = 1;
    client(2, alice);
    client(3, bob).conference_calls[6] = 3;
    send_conference_joined(5, str("\"A\" <sip:201@d.example>"), str("<sip:room@d.example>"), str("true"));
    send_conference_left(5, str("a"), str("b"));
    send_conference_left(5, str("a"), str("b"));
    EXPECT_EQ(sent_by_connection()[1],
              text_frame(R"({"action":"conf-add-id","id":"5","from":"\"A\" <sip:201@d.example>",)"
                         R"("to":"<sip:room@d.example>","inbound":"true"})") +
                  text_frame(R"({"action":"conf-remove-id","id":"5","from":"a","to":"b"})"))
        << "the call leaves the watched set with its departure";
    EXPECT_TRUE(connection_map()[1].conference_calls.empty());
    EXPECT_EQ(sent_by_connection()[2], "");
    EXPECT_EQ(sent_by_connection()[3], "");
    EXPECT_EQ(connection_map()[3].conference_calls.size(), 1u);
}
