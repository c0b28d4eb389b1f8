// The hotel PMS link over UHLL against the python3 PMS of
// pms_peer_fixture.h: the connection's life, the acknowledgements and the
// framing, and the guest events on the rooms.
#include "apps/extension/do_not_disturb.h"
#include "pms_peer_fixture.h"

namespace {

class pms_link_interop : public pms_peer_world {};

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
    EXPECT_EQ(peer("frames 1"), pms_hex("17ABC0000019999"));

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
    ASSERT_EQ(peer("raw " + pms_hex(frame(message(45, 13)) + frame(message(46, 14)))), "ok");
    pms_says(47, 15, field(1, "hello") + field(178, "ABC"));
    EXPECT_TRUE(has(log.text(), "PMS: Directed Message Text=hello, DMM=ABC\n"));
    // Two frames in one write, and noise before an STX.
    ASSERT_EQ(peer("raw " + pms_hex("noise\x03" + frame(message(48, 16)) + frame(message(49, 17)))), "ok");
    EXPECT_EQ(peer("frames 2"), ack(16) + " " + ack(17));
    // One frame over two writes.
    std::string split = frame(message(64, 18, field(174, "101") + field(144, "1")));
    ASSERT_EQ(peer("raw " + pms_hex(split.substr(0, 9))), "ok");
    ASSERT_EQ(peer("count"), "0");
    ASSERT_EQ(peer("raw " + pms_hex(split.substr(9))), "ok");
    EXPECT_EQ(peer("frames 1"), ack(18));
    EXPECT_TRUE(has(log.text(), "PMS: station 101 is set to VIP status\n"));
    // 70 KiB without an ETX are dropped; the link goes on.
    ASSERT_EQ(peer("raw " + pms_hex("\x02" + std::string(70 * 1024, 'A'))), "ok");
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

    // DND on with GenericStatus 1, off with 2; each change is posted back
    // after the acknowledgement.
    pms_says(19, 7, field(174, "103") + field(144, "1"));
    EXPECT_TRUE(extension_in_dnd(room[2], 0));
    EXPECT_TRUE(has(log.text(), "PMS: dnd true on station 103\n"));
    std::string posted = next_frame();
    EXPECT_EQ(posted.substr(0, 7), "19ABC00") << posted;
    EXPECT_EQ(posted.substr(11), "9999" + field(174, "103") + field(175, "103") + field(144, "1")) << posted;
    pms_says(19, 8, field(174, "103") + field(144, "2"));
    EXPECT_FALSE(extension_in_dnd(room[2], 0));
    EXPECT_TRUE(has(log.text(), "PMS: dnd false on station 103\n"));
    posted = next_frame();
    EXPECT_EQ(posted.substr(11), "9999" + field(174, "103") + field(175, "103") + field(144, "0")) << posted;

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
