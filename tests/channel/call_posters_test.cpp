// The control side's posters of call control: item order and presence as
// the server half's handlers read them, the leg row that answering and
// progress update, capture names shared by a call's legs, and the caller-ID
// event for a device reached over a WebSocket registration.
#include "channel/call_posters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/record_posters.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "../hand_clock.h"
#include "poster_capture.h"
#include "system/registry.h"

namespace {
using tags = std::vector<int>;

// Each test seeds rows in the in-memory tables, calls a poster, and then drains poster_capture to
// compare the commands, their tags in order and single item values. Legs point at their call
// through ref. Some posters also write to the rows, so a test may read a cell after the call as
// well. Both tables and services are process-wide, which is why SetUp rebuilds them before each
// test.
struct call_posters : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        call_poster_services_to_install() = call_poster_services{};
        poster_capture::install();
        states.clear();
        events.clear();
    }
    // Drops the lambdas a test installed, so that a later test starts with no service answering.
    void TearDown() override { call_poster_services_to_install() = call_poster_services{}; }

    // A row of that id (rows are made in id order).
    static void row(table_id t, int id) {
        // Adds rows until the id exists: on an empty table, id 4 creates rows up to 4, and an id
        // already there changes nothing.
        db_table& table = memory_table(t);
        while (!table.exists(id)) table.new_row(false);
    }
    // Makes one leg and the call row it belongs to. The call row must exist because a capture name
    // is stored in it.
    static void leg(int id, const char* port, const char* cid, int call) {
        db_table& legs = memory_table(table_id::legs);
        row(table_id::legs, id);
        row(table_id::cobjs, call);
        // The column named id holds the port index as text, not the row number; leg(1, "5", ...)
        // is row 1 with port "5". Posters are given the port, so tests keep the two different to
        // show which one is used.
        legs.set(id, str("id"), str(port), db_write::none);
        legs.set(id, str("cid"), str(cid), db_write::none);
        legs.set(id, str("ref"), str(call, 0), db_write::none);
    }
    static std::string cell(table_id t, int row, const char* column) {
        return text_of(memory_table(t).get(row, str(column)));
    }
    static inline std::vector<std::string> states;
    // Static, so the service lambdas can append to it without capturing the fixture. It therefore
    // outlives each test and has to be cleared in SetUp.
    static inline std::vector<std::string> events;
};

// Unset optional fields must leave no item at all, since an extra one would shift what a handler
// reading in order sees. Items 28 and 29 are the exception: they are sent even at their defaults,
// false and 0.
TEST_F(call_posters, start_dialog_with_nothing_optional_carries_only_the_fixed_items) {
    dialog_start d;
    d.domain = 3;
    d.call_id = str("abc@pbx");
    d.targets = str("<sip:41@10.0.0.2>");
    d.from = str("<sip:40@pbx>;tag=1");
    d.to = str("<sip:41@pbx>");
    post_start_dialog(d);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].command, 78);
    // These eight tags appear in the same relative order in the full list of the next test; the
    // optional ones are only inserted between them.
    EXPECT_EQ(c[0].tags(), (tags{19, 43, 150, 57, 144, 92, 28, 29}));
    EXPECT_EQ(c[0].at(28), "false");
    EXPECT_EQ(c[0].at(29), "0");
}

TEST_F(call_posters, start_dialog_with_everything_keeps_the_handlers_order) {
    dialog_start d;
    d.call_id = str("c");
    d.trunk = str("7");
    d.callee_registration = str("reg-1");
    d.other_port = str("12");
    d.secure_media = true;
    // Each credential becomes its own adjacent pair of items 153 and 95, so two entries give 153,
    // 95, 153, 95 and every user stays next to its password.
    d.credentials = {{str("u1"), str("p1")}, {str("u2"), str("p2")}};
    d.targets = str("t");
    d.connection = str("udp:1");
    d.from = str("f");
    d.to = str("to");
    d.outbound_proxy = str("sip:proxy");
    d.preferred_identity = str("ppi");
    d.asserted_identity = str("pai");
    d.remote_party_id = str("rpid");
    d.privacy = str("id");
    d.charging_vector = str("icid");
    d.referred_by = str("rb");
    d.geolocation = str("geo");
    d.spam_score = str("5");
    d.ringtone = str("intercom");
    d.ringtone_parameter = str("");
    d.diversion = str("div");
    // A list is sent as one item per entry, so the two lines show up as tag 62 twice in a row.
    d.history_info = {str("h1"), str("h2")};
    d.follow_redirect = true;
    d.no_in_reply_to = true;
    d.codecs = str("0 8");
    d.codec_lock = true;
    d.codec_limit = 2;
    d.dtmf_mode = str("rfc2833");
    d.header_lines = str("X-A: 1\nX-B: 2");
    d.identity_time = 1700000000;
    d.identity = str("sig");
    post_start_dialog(d);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 1u);
    // Compares the whole sequence, not a set: moving, dropping or doubling a single item fails
    // here.
    EXPECT_EQ(c[0].tags(), (tags{19, 43, 146, 115, 90, 127, 153, 95, 153, 95, 150, 132, 57, 144, 92, 102, 93, 122,
                                 103, 97, 112, 164, 169, 5, 63, 42, 62, 62, 0, 39, 27, 28, 29, 47, 155, 167, 65}));
    EXPECT_EQ(c[0].at(127), "true");
    EXPECT_EQ(c[0].at(167), "1700000000");
    EXPECT_EQ(c[0].at(63), "") << "the ring tone's parameter goes with its name, even empty";
}

TEST_F(call_posters, held_invites_refused_carry_only_the_reference_and_false) {
    // Makes the limit depend on the domain, so that item 48 proves which domain was asked for:
    // domain 4 gives 4 * 100 = "400".
    call_poster_services_to_install().max_call_duration = [](int32_t domain) { return domain * 100; };
    // Both calls pass the same full arguments and differ only in the two flags, so what is missing
    // from the first command was left out because of the flags.
    post_release_held_invites(false, false, 4, str("9"), str("10.0.0.0/8"), str("pbx"), {{str("u"), str("p")}});
    post_release_held_invites(true, true, 4, str("9"), str("10.0.0.0/8"), str("pbx"), {{str("u"), str("p")}});
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].items, (std::vector<std::pair<int, std::string>>{{19, "9"}, {55, "false"}}));
    // A tag's meaning depends on its command: 146 carries a flag here, while a trunk report uses
    // it for the trunk's row id.
    EXPECT_EQ(c[1].tags(), (tags{19, 55, 148, 106, 153, 95, 146, 43, 48}));
    EXPECT_EQ(c[1].at(146), "true");
    EXPECT_EQ(c[1].at(48), "400");
}

TEST_F(call_posters, port_commands_in_order) {
    post_connect_calls(str("a"), str("b"));
    // The empty middle argument produces no item, leaving just 19 and 139 for the two that are
    // set.
    post_set_listener(str("1"), str(""), str("3"));
    // The empty texts vanish, but the flag and the count are still sent as items 28 and 29.
    post_set_codecs(str("1"), str(""), true, 3, str(""));
    post_send_reinvite(str("1"), str(""));
    post_move_ivr(str("4"), str("5"));
    post_delete_callport(17);
    post_start_page_dialog(2, str("page-1"), str("ip:239.0.0.1:5000:0"), str("Lobby"), str(""));
    auto c = poster_capture::drain();
    // One command per call above, so c[n] belongs to the nth poster counted from zero.
    ASSERT_EQ(c.size(), 7u);
    // Both calls travel under tag 19, so only their order tells the first from the second.
    EXPECT_EQ(c[0].items, (std::vector<std::pair<int, std::string>>{{19, "a"}, {19, "b"}}));
    EXPECT_EQ(c[1].tags(), (tags{19, 139}));
    EXPECT_EQ(c[2].tags(), (tags{19, 28, 29}));
    EXPECT_EQ(c[3].tags(), (tags{19}));
    EXPECT_EQ(c[4].items, (std::vector<std::pair<int, std::string>>{{57, "4"}, {144, "5"}}));
    EXPECT_EQ(c[5].items, (std::vector<std::pair<int, std::string>>{{66, "17"}}));
    EXPECT_EQ(c[6].tags(), (tags{19, 72, 144, 43, 48}));
    EXPECT_EQ(c[6].at(48), "0") << "no limit without the call routing's answer";
}

// Code and state of a leg as answers and progress come in.
struct dialog_state_case {
    const char* name;
    bool inbound;
    // Posted one after another for the same leg, with the clock moved on 5 seconds after each.
    std::vector<int> codes;
    const char* code;
    // Empty means the leg never got a state, as the rows start without one.
    const char* state;
    const char* ring_flag;  // item 121 of the last command
};

TEST_F(call_posters, dialog_state_moves_the_leg) {
    // Ringing codes carry the ring flag, true for an inbound leg and false for an outbound one;
    // 100 and the final codes leave it out. Once 200 is stored, a later 487 is still posted but
    // changes neither code nor state.
    const dialog_state_case cases[] = {
        {"180 inbound rings back", true, {180}, "180", "ringback", "true"},
        {"183 outbound alerts", false, {183}, "183", "alerting", "false"},
        {"100 changes no state", true, {100}, "100", "", "<absent>"},
        {"200 after 180 connects", true, {180, 200}, "200", "connected", "<absent>"},
        {"487 after 200 keeps the final code", true, {180, 200, 487}, "200", "connected", "<absent>"},
    };
    // Writes the state the poster hands over into the leg row, where the checks below read it
    // back.
    call_poster_services_to_install().set_leg_state = [](int32_t leg, const str& state) {
        memory_table(table_id::legs).set(leg, str("state"), state, db_write::none);
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // SetUp runs once for the whole test, so each case has to clear the previous case's leg
        // itself.
        init_tables();
        hand_wall_ms = 1700000000123;
        leg(1, "5", "cid-1", 2);
        memory_table(table_id::legs).set(1, str("inbound"), str(k.inbound ? "true" : "false"), db_write::none);
        std::string connect;
        for (int code : k.codes) {
            dialog_state d;
            d.leg = 1;
            d.port = str("5");
            d.code = code;
            post_dialog_state(d);
            // Remembers the stamp right after the 200. In the last case the 200 arrives at
            // 1700000005123 and the 487 at 1700000010123, so a second stamping would change the
            // cell. Cases without a 200 keep this empty and so require an empty column.
            if (code == 200) connect = cell(table_id::legs, 1, "connect");
            hand_wall_ms += 5000;
        }
        auto c = poster_capture::drain();
        // No capture setting is answered here, so each code yields exactly one command.
        ASSERT_EQ(c.size(), k.codes.size());
        EXPECT_EQ(cell(table_id::legs, 1, "code"), k.code);
        EXPECT_EQ(cell(table_id::legs, 1, "state"), k.state);
        EXPECT_EQ(c.back().at(121), k.ring_flag);
        EXPECT_EQ(cell(table_id::legs, 1, "connect"), connect) << "stamped once, at the first 200";
        // When present, item 121 stands between 136 and 137; the rest of the order is the same for
        // every code.
        EXPECT_EQ(c.back().tags(), (k.ring_flag == std::string("<absent>")
                                        ? tags{19, 48, 99, 100, 98, 31, 16, 136, 137, 32, 90}
                                        : tags{19, 48, 99, 100, 98, 31, 16, 136, 121, 137, 32, 90}));
    }
    // The clock is shared by the whole test program, so this time must not leak into later tests.
    hand_wall_ms = 0;
}

TEST_F(call_posters, a_capturing_extension_names_one_file_for_the_whole_call) {
    call_poster_services& s = call_poster_services_to_install();
    s.account_is_extension = [](int32_t account) { return account == 40; };
    // Only the pcap setting is on; any other name asked for gets an empty answer.
    s.get_account_setting = [](int32_t, const str& name) { return str(name == "pcap" ? "true" : ""); };
    // Three legs of call 3; only the first two belong to the capturing extension, yet the third
    // must be captured too.
    leg(1, "5", "cid-a", 3);
    leg(2, "6", "cid-b", 3);
    leg(3, "7", "cid-c", 3);
    memory_table(table_id::legs).set(1, str("ext"), str("40"), db_write::none);
    memory_table(table_id::legs).set(2, str("ext"), str("40"), db_write::none);

    dialog_state d;
    d.leg = 1;
    // The port equals the leg's own Call-ID, so leg 1 needs no separate capture command and learns
    // the name from its state command.
    d.port = str("cid-a");
    d.code = 200;
    post_dialog_state(d);
    auto c = poster_capture::drain();
    // The name is kept in the call's row, which is how the other legs come to share it.
    std::string name = cell(table_id::cobjs, 3, "pcap");
    ASSERT_EQ(name.rfind("pcap/", 0), 0u);
    // Two commands for the other legs, then the state command itself, which carries the call and
    // the name in items 96 and 111.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].items, (std::vector<std::pair<int, std::string>>{{19, "cid-b"}, {96, "3"}, {111, name}}));
    EXPECT_EQ(c[1].at(19), "cid-c");
    EXPECT_EQ(c[2].command, 65);
    EXPECT_EQ(c[2].at(96), "3");
    EXPECT_EQ(c[2].at(111), name);

    d.leg = 2;
    d.port = str("cid-b");
    post_dialog_state(d);
    c = poster_capture::drain();
    ASSERT_EQ(c.size(), 1u) << "the second leg finds the name";
    EXPECT_EQ(c[0].at(111), name);

    // The call still has its name, so it is the failure code that keeps the capture items out.
    d.code = 486;
    post_dialog_state(d);
    c = poster_capture::drain();
    EXPECT_EQ(c[0].at(96), "<absent>") << "failures are not captured";
}

TEST_F(call_posters, call_pcap_by_port_index_brings_every_leg_in) {
    leg(1, "5", "cid-a", 4);
    leg(2, "6", "cid-b", 4);
    // Port "5" matches no leg's cid, so leg 1 is told under "cid-a" and the given port is told as
    // well: 2 legs + 1 = 3 commands.
    post_call_pcap(str("5"), 4);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 3u) << "the leg's own Call-ID differs from its port index";
    EXPECT_EQ(c[0].at(19), "cid-a");
    EXPECT_EQ(c[1].at(19), "cid-b");
    EXPECT_EQ(c[2].at(19), "5");
    // The call already has its name by now, so only the given port gets a command.
    post_call_pcap(str("cid-d"), 4);
    EXPECT_EQ(poster_capture::drain().size(), 1u);
    // With call 0 there is no name to send, and item 111 is left out.
    post_call_pcap(str("9"), 0);
    c = poster_capture::drain();
    EXPECT_EQ(c[0].tags(), (tags{19, 96}));
}

TEST_F(call_posters, caller_id_goes_to_a_websocket_device_first) {
    struct socket_case {
        const char* socket;
        const char* connection;  // empty: no event
    };
    // The connection is the number at the end of a tls, tcp or ttl socket, so "ttl:peer:9" gives
    // 9. A socket without a number, or a udp one, gives no event.
    const socket_case cases[] = {{"tls:17", "17"}, {"tcp:3", "3"}, {"ttl:peer:9", "9"}, {"ttc:peer", ""},
                                 {"udp:1", ""},    {"tls", ""}};
    call_poster_services_to_install().send_caller_id_event = [](const str& connection, const str& call_id,
                                                                const str& caller_id) {
        events.push_back(text_of(connection) + " " + text_of(call_id) + " " + text_of(caller_id));
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.socket);
        init_tables();
        events.clear();
        leg(1, "5", "cid-a", 2);
        // The leg is found by port "5", its reg is matched to a registration's callid, and that
        // row's socket names the connection. Row 4 differs from the leg's row 1, so equal row
        // numbers cannot make the match.
        memory_table(table_id::legs).set(1, str("reg"), str("reg-1"), db_write::none);
        row(table_id::registrations, 4);
        memory_table(table_id::registrations).set(4, str("callid"), str("reg-1"), db_write::none);
        memory_table(table_id::registrations).set(4, str("socket"), str(k.socket), db_write::none);
        post_dialog_cid(str("5"), str("\"Bob\" <sip:42@pbx>"));
        auto c = poster_capture::drain();
        ASSERT_EQ(c.size(), 1u) << "posted in every case";
        EXPECT_EQ(c[0].tags(), (tags{19, 17}));
        // The event carries the leg's Call-ID "cid-a", not the port the poster was given.
        if (*k.connection)
            EXPECT_EQ(events, std::vector<std::string>{std::string(k.connection) + " cid-a \"Bob\" <sip:42@pbx>"});
        else
            EXPECT_TRUE(events.empty());
    }
}

TEST_F(call_posters, mute_tells_an_extensions_web_clients) {
    call_poster_services& s = call_poster_services_to_install();
    s.account_is_extension = [](int32_t account) { return account == 40; };
    s.notify_account_web_clients = [](int32_t account, const str& json) {
        events.push_back(std::to_string(account) + " " + text_of(json));
    };
    // Both commands are posted, but only account 40 counts as an extension, so 41 causes no web
    // client message.
    post_call_mute(str("5"), true, 40);
    post_call_mute(str("5"), false, 41);
    auto c = poster_capture::drain();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].items, (std::vector<std::pair<int, std::string>>{{19, "5"}, {84, "true"}}));
    EXPECT_EQ(events, std::vector<std::string>{R"(40 {"action":"mute","muted":true})"});
}
}  // namespace
