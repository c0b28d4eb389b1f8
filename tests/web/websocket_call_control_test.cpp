// The call commands of a WebSocket client on the call tables: which call
// an "id" names, who may act on it, and what reaches the call ports (the
// real phones are in the server program's interop test).
#include "web/browser_clients/websocket_call_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../calls/call_dispatch_fixture.h"
#include "../log_capture.h"
#include "core/json.h"
#include "web/classic/call_clearing.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// The number 9 is also what SetUp writes as "ext" on the second leg of each call, so own_account
// owns a leg in both calls and other_account owns none.
constexpr int32_t own_account = 9, other_account = 8;

// Works on global state: the calls live in the memory tables, the client in the connection and
// session maps, and the commands sent out in the poster's capture. A test issues a command through
// client(), then reads posted() or the table rows to see what changed.
struct websocket_call_control_test : call_dispatch_fixture {
    // The base fixture comes first because make_call and set write into the tables. The capture is
    // in place before the calls are made, and the drain at the end discards whatever building them
    // posted, so a test sees only what its own command caused.
    void SetUp() override {
        call_dispatch_fixture::SetUp();
        // Only these two commands are captured, and posted() relies on that: it reads anything
        // that is not a notify as a mute.
        poster_capture::capture<srv_command::soap_send_notify_talk, srv_command::soap_call_mute>();
        // The client's leg is the second of each call.
        talk = make_call("attendant", 2);
        set(talk.legs[1], "ext", "9");
        room = make_call("conference", 2);
        set(room.legs[1], "ext", "9");
        poster_capture::drain();
    }
    // The connection and session maps are global, so entries left here would leak into the next
    // test.
    void TearDown() override {
        connection_map().clear();
        session_map().clear();
        call_dispatch_fixture::TearDown();
    }
    static void set(int32_t leg, const char* column, const char* value) {
        memory_table(table_id::legs).set(leg, str(column), str(value), db_write::none);
    }
    // A connection of the account in domain 1 with a session of the level.
    static http_request& client(int32_t account, int32_t level) {
        // The same entry is reused on each call, so a loop over cases changes the user by
        // overwriting the level and the account of connection 1 and session "s". References
        // returned earlier therefore see the new login as well.
        http_request& c = connection_map()[1];
        c.connection_id = 1;
        c.protocol = listener_protocol::websocket;
        http_session& s = session_map()[str("s")];
        s.level = level;
        s.properties[str("id")] = str(account, 0);
        s.properties[str("domain")] = str("1");
        c.set_session(str("s"));
        return c;
    }
    // "port event" of every notify or "port muted" of every mute posted.
    static std::vector<std::string> posted() {
        // Draining empties the capture, so a second call returns only what was posted in between.
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            out.push_back(c.at(msg_tag::port) + " " +
                          (c.command == static_cast<int>(srv_command::soap_send_notify_talk) ? c.at(msg_tag::event)
                                                                                             : c.at(msg_tag::mute)));
        return out;
    }
    test_call talk, room;
};

}  // namespace

// The cases share one pair of calls and are told apart only by the account, the level and the
// command. An empty expected list means that neither a notify nor a mute may be posted.
TEST_F(websocket_call_control_test, commands_act_only_on_what_the_client_may_touch) {
    log_capture log(log_category::webserver, 9);
    struct command_case {
        const char* name;
        int32_t account;
        int32_t level;
        std::string command;  // "$c" the talk call's number, "$l" its primary leg's Call-ID, "$k" the client's
        std::vector<std::string> expected;  // "$o" the client's port in the talk call, "$p" its primary port
        const char* logged = "";
    };
    // In the "hold" rows a call number and the primary leg's Call-ID both lead to the client's own
    // port. "accept" by account 8 works at level 2 but posts nothing at level 3, so there the
    // session level decides, not the ownership of a leg. "mute" names no call at all and reaches
    // the conference leg, while the attendant leg gets nothing.
    const command_case cases[] = {
        {"hold by the call's number", own_account, 3, R"({"action":"hold-call","id":"$c"})", {"$o hold"}},
        {"hold by a leg's Call-ID", own_account, 3, R"({"action":"hold-call","id":"$l"})", {"$o hold"}},
        {"hold of another user's call", other_account, 3, R"({"action":"hold-call","id":"$c"})", {}},
        {"hold of an unknown call", own_account, 3, R"({"action":"hold-call","id":"x1"})", {}},
        {"accept by number: the first live leg after the primary",
         own_account,
         3,
         R"({"action":"accept-call","id":"$c"})",
         {"$o talk"}},
        {"accept by a domain administrator", other_account, 2, R"({"action":"accept-call","id":"$c"})", {"$o talk"}},
        {"accept by another user", other_account, 3, R"({"action":"accept-call","id":"$c"})", {}},
        {"mute: the conference legs only", own_account, 3, R"({"action":"mute","muted":true})", {"$m true"}},
        {"unmute", own_account, 3, R"({"action":"mute","muted":false})", {"$m false"}},
        {"recording with another word", own_account, 3, R"({"action":"rec-call","id":"$l","startstop":"toggle"})", {}},
        {"recording of another user's call",
         other_account,
         3,
         R"({"action":"rec-call","id":"$l","startstop":"on"})",
         {},
         "rec-call: Invalid user"},
        {"conference of another user's call", other_account, 3, R"({"action":"conference","id":"$k"})", {}},
        {"conference by a call number", own_account, 3, R"({"action":"conference","id":"$c"})", {}},
        {"clear by another user",
         other_account,
         3,
         R"({"action":"clear-call","id":"$c"})",
         {},
         "No permission to clear call from user"},
    };
    // Ports, Call-IDs and call numbers exist only once SetUp has run, so the table holds
    // two-character marks that are replaced here, in the commands and in the expected results
    // alike.
    auto fill = [&](std::string text) {
        // "$m" is the client's port in the conference call, the counterpart of "$o" in the
        // attendant call.
        const std::pair<const char*, std::string> values[] = {
            {"$c", std::to_string(talk.call)},
            {"$l", std::string(memory_table(table_id::legs).get(talk.legs[0], str("cid")).view())},
            {"$o", port_of(talk.legs[1])},
            {"$m", port_of(room.legs[1])},
            {"$k", std::string(memory_table(table_id::legs).get(talk.legs[1], str("cid")).view())},
        };
        // The search restarts at the beginning after each replacement, so a value must not contain
        // its own mark, or the loop would not end.
        for (const auto& [name, value] : values)
            for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) text.replace(at, 2, value);
        return text;
    };
    set_log_level(log_category::sip, str("2"));
    for (const command_case& k : cases) {
        SCOPED_TRACE(k.name);
        // Without this a refusal logged by an earlier case could satisfy the search for this one.
        clear_log();
        std::string text = fill(k.command);
        json_value message(str(text.data(), static_cast<int>(text.size())));
        websocket_call_command(client(k.account, k.level), message.get_string(str("action")), message);
        std::vector<std::string> expected;
        for (const std::string& e : k.expected) expected.push_back(fill(e));
        EXPECT_EQ(posted(), expected);
        // An empty text makes no demand on the log.
        if (*k.logged) {
            EXPECT_NE(log.text().find(k.logged), std::string::npos) << log.text();
        }
        // Checked after refused and accepted commands alike: the client's leg keeps its empty
        // state and still refers to the call. Later cases depend on this, as the calls are not
        // rebuilt between them.
        EXPECT_EQ(memory_table(table_id::legs).get(talk.legs[1], str("state")), str()) << "the call stays";
        EXPECT_EQ(memory_table(table_id::legs).get(talk.legs[1], str("ref")), str(talk.call, 0));
    }
}

TEST_F(websocket_call_control_test, blind_transfer_from_a_leg_needs_its_call_id) {
    // A number names no leg for "blind-transfer2": the call stays as it is.
    std::string text = R"({"action":"blind-transfer2","id":")" + std::to_string(talk.call) + R"(","to":"300"})";
    json_value message(str(text.data(), static_cast<int>(text.size())));
    websocket_call_command(client(own_account, 3), str("blind-transfer2"), message);
    // The primary leg is still the call's "leg" and the client's leg has no new state, so neither
    // side was transferred.
    EXPECT_EQ(memory_table(table_id::cobjs).get(talk.call, str("leg")), str(talk.legs[0], 0));
    EXPECT_EQ(memory_table(table_id::legs).get(talk.legs[1], str("state")), str());
}

TEST_F(websocket_call_control_test, clearing_a_terminated_leg_only_logs) {
    log_capture log(log_category::webserver, 3);
    set(talk.legs[0], "state", "terminated");
    // The Call-ID is copied into a string of its own because it is needed twice, in the command
    // and in the expected log line.
    const std::string cid(memory_table(table_id::legs).get(talk.legs[0], str("cid")).view());
    std::string text = R"({"action":"clear-call","id":")" + cid + "\"}";
    json_value message(str(text.data(), static_cast<int>(text.size())));
    // The session has account 0, which owns no leg, so it is level 1 that lets the request get as
    // far as the check of the leg's state.
    websocket_call_command(client(0, 1), str("clear-call"), message);
    EXPECT_NE(log.text().find("Leg " + cid + " was already terminated"), std::string::npos) << log.text();
    // The other leg keeps its empty state: clearing a leg that has already ended must not go on to
    // end the rest of the call.
    EXPECT_EQ(memory_table(table_id::legs).get(talk.legs[1], str("state")), str());
}

TEST_F(websocket_call_control_test, ownership_needs_the_domain_and_a_leg_of_the_account) {
    struct owner_case {
        int32_t call, account, domain;
        bool owns;
    };
    // The first row matches in every argument and each other row changes exactly one of them, so a
    // failure points at the check that is missing. The zero rows make sure that an absent account,
    // domain or call never counts as a match.
    const owner_case cases[] = {
        {talk.call, own_account, 1, true}, {talk.call, own_account, 2, false}, {talk.call, other_account, 1, false},
        {talk.call, 0, 1, false},          {talk.call, own_account, 0, false}, {0, own_account, 1, false},
    };
    for (const owner_case& k : cases)
        EXPECT_EQ(user_has_leg_in_call(k.call, k.account, k.domain), k.owns)
            << k.call << " " << k.account << " " << k.domain;
    EXPECT_TRUE(call_in_admin_domain(true, talk.call, 1));
    EXPECT_FALSE(call_in_admin_domain(false, talk.call, 1));
    EXPECT_FALSE(call_in_admin_domain(true, talk.call, 2));
    // Domain 0 is the telling value: if the domain of a missing call were read as 0, a plain
    // comparison would accept it.
    EXPECT_FALSE(call_in_admin_domain(true, 999, 0)) << "no call is in no domain";
}

namespace {

struct websocket_conference_test : websocket_call_control_test {
    void SetUp() override {
        websocket_call_control_test::SetUp();
        // A second call of the client, put on hold: the merge has to pick it up although the
        // command names only a leg of the talk call.
        held = make_call("attendant", 2);
        set(held.legs[1], "ext", "9");
        set(held.legs[1], "state", "holding");
        // Rows are added until number 20 exists, because set_user writes to accounts by their row
        // number.
        db_table& users = memory_table(table_id::users);
        while (!users.exists(room_account)) users.new_row(false);
        set_user(own_account, "extensions", "1");
        set_user(other_account, "extensions", "1");
        // The room is made of two rows: this one carries the type "open", and the "id" of account
        // 20 points to it.
        int32_t settings = memory_table(table_id::conferences).new_row(false);
        memory_table(table_id::conferences).set(settings, str("type"), str("open"), db_write::none);
        set_user(room_account, "conferences", std::to_string(settings).c_str());
        // The base SetUp drained before the held call was made, so the capture is emptied again.
        poster_capture::drain();
    }
    static void set_user(int32_t account, const char* type, const char* id) {
        db_table& users = memory_table(table_id::users);
        users.set(account, str("type"), str(type), db_write::none);
        users.set(account, str("domain"), str("1"), db_write::none);
        users.set(account, str("id"), str(id), db_write::none);
        db_table& aliases = memory_table(table_id::user_alias);
        // A nonzero result means the account already has an alias, and a second one is not added.
        if (aliases.find(str("user"), str(account, 0)) != 0) return;
        int32_t alias = aliases.new_row(false);
        aliases.set(alias, str("user"), str(account, 0), db_write::none);
        aliases.set(alias, str("domain"), str("1"), db_write::none);
        // Every account gets such a name, the extensions too: "room9" resolves to account 9, which
        // is no conference, while "room20" is the real room.
        aliases.set(alias, str("name"), str("room%d", format_arg_int(account)), db_write::none);
    }
    // Sends the command as account 9 whichever leg is named; with named_leg 0 the client's own leg
    // in the talk call is used. An empty room_name is sent as an empty "room".
    void conference(const std::string& room_name, int32_t named_leg = 0) {
        const std::string cid(
            memory_table(table_id::legs).get(named_leg != 0 ? named_leg : talk.legs[1], str("cid")).view());
        std::string text = R"({"action":"conference","id":")" + cid + R"(","room":")" + room_name + "\"}";
        json_value message(str(text.data(), static_cast<int>(text.size())));
        websocket_call_command(client(own_account, 3), str("conference"), message);
    }
    static str ref_of(int32_t leg) { return memory_table(table_id::legs).get(leg, str("ref")); }
    static constexpr int32_t room_account = 20;
    test_call held;
};

}  // namespace

TEST_F(websocket_conference_test, the_clients_calls_meet_in_the_open_room) {
    struct room_case {
        const char* name;
        std::string room;
        bool merged;
    };
    // The first and third rows are refused for different reasons: "room9" is the alias of an
    // extension, "nobody" is no alias at all.
    const room_case cases[] = {
        {"a name that is no room", "room9", false},
        {"the domain's open room", "", true},
        {"an unknown name", "nobody", false},
        {"the room by name", "room20", true},
    };
    // The log folds a line that repeats the last one it stored: only the
    // first refusal shows.
    bool refusal_logged = false;
    for (const room_case& k : cases) {
        SCOPED_TRACE(k.name);
        // A merge changes both calls, so every case starts from rebuilt ones. The test framework
        // has already run SetUp once and runs TearDown at the end, which is why the order here is
        // TearDown first.
        TearDown();
        SetUp();
        log_capture log(log_category::app, 5);
        conference(k.room);
        http_request& c = connection_map()[1];
        db_table& cobjs = memory_table(table_id::cobjs);
        // The client's own leg always leaves the call it named.
        int32_t own_call = ref_of(talk.legs[1]).to_int();
        // This holds for the refused cases as well: the leg is moved into a call of its own, as
        // its primary leg, whether or not a room is found.
        ASSERT_NE(own_call, talk.call);
        EXPECT_EQ(cobjs.get(own_call, str("leg")), str(talk.legs[1], 0));
        if (!k.merged) {
            if (!refusal_logged) {
                EXPECT_NE(log.text().find("App conference: No suitable conference room found"), std::string::npos)
                    << log.text();
            }
            refusal_logged = true;
            // After a refusal the client watches no call and the held call is still an ordinary
            // one.
            EXPECT_TRUE(c.conference_calls.empty());
            EXPECT_EQ(cobjs.get(held.call, str("type")), str("attendant"));
            continue;
        }
        // Every far party is now the primary leg of a call of the room, and
        // the client's held leg is released; its own call joins unwatched.
        for (const test_call& t : {talk, held}) {
            EXPECT_EQ(cobjs.get(t.call, str("type")), str("conference"));
            EXPECT_EQ(cobjs.get(t.call, str("iu")), str(room_account, 0));
            EXPECT_EQ(cobjs.get(t.call, str("leg")), str(t.legs[0], 0));
            // conference_calls decides which clients are told of joins and departures, so each
            // merged far party has to be in it.
            EXPECT_EQ(c.conference_calls.count(t.call), 1u);
            EXPECT_EQ(cobjs.get(t.call, str("i4")), str("-9"));
        }
        EXPECT_NE(memory_table(table_id::legs).get(held.legs[1], str("state")), str("holding"));
        EXPECT_EQ(cobjs.get(own_call, str("type")), str("conference"));
        EXPECT_EQ(cobjs.get(own_call, str("i4")), str("-9"));
        EXPECT_EQ(c.conference_calls.count(own_call), 0u);
    }
}

TEST_F(websocket_conference_test, the_far_partys_leg_merges_nothing) {
    // The far party is another extension of the domain: its calls stay.
    set(talk.legs[0], "ext", "8");
    set(held.legs[1], "ext", "8");
    // The message still comes from account 9, which owns the other leg of the same call. A leg in
    // the call is thus not enough: the Call-ID must be that of the client's own leg, and here not
    // even that leg is moved out.
    conference("", talk.legs[0]);
    EXPECT_EQ(ref_of(talk.legs[0]), str(talk.call, 0));
    EXPECT_EQ(ref_of(talk.legs[1]), str(talk.call, 0));
    EXPECT_EQ(memory_table(table_id::cobjs).get(held.call, str("type")), str("attendant"));
    EXPECT_TRUE(connection_map()[1].conference_calls.empty());
}
