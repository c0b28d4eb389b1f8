// The server half's trunks as command 61 fills them, with the defaults of
// absent items, the browser trunk's line key, deletion with its indexes, and
// the control side's poster that writes the command.
#include "trunks/server_trunks.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/ctrl_posters.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_settings.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "media/conference_mixer.h"
#include "media/installs.h"
#include "sip/local_cseq.h"
#include "sip/pending_packets.h"
#include "sip/registrar.h"
#include "trunks/installs.h"

namespace {

// Copies the text into a std::string, which the test macros can compare with literals and print.
std::string trunk_text(const str& s) { return std::string(s.view()); }

// Stores a server setting through its command handler: item 85 carries the name and item 159 the
// value. In the trunk commands below, item 85 carries the trunk's id instead.
void trunk_setting(const char* name, const char* value) {
    soap_setting(msg_item(85, str(name)) + msg_item(159, str(value)));
}

// Delivers what the control side posted to the server half's handlers.
void deliver() {
    // The order matters: posted commands are flushed first and handled second. Tests that post
    // must call deliver before they look at the server's tables.
    pbxsrv_flush();
    pbxsrv_soap();
}

// A trunk as the control side holds it, mostly as text. reg_user is left empty to show the
// fallback to reg_account. dir, dis, require, other_headers, aadr and cid_update are not set, and
// the item count in the poster test depends on that.
trunk_settings sample_trunk() {
    trunk_settings t;
    t.domain = 4;
    t.id = str("7");
    t.name = str("carrier");
    t.type = str("register");
    t.reg_account = str("acct");
    t.reg_user = str("");
    t.reg_pass = str("pw");
    t.expires = str("600");
    t.prack = str("true");
    t.use_uuid = str("");
    t.domain_names = {str("a.example"), str("b.example")};
    t.numbers = {str("+15550001"), str("+15550002")};
    t.rtp_begin = str("");
    t.sip_port = 5062;
    return t;
}

class server_trunks_test : public testing::Test {
protected:
    // The three settings supply the defaults checked later: the RTP range and the ring duration
    // behind the request time-out. The mutex is taken last and held for the whole test body, so
    // the handlers run under it.
    void SetUp() override {
        install_trunks();
        trunk_setting("max_ring_duration", "60");
        trunk_setting("port_begin", "49152");
        trunk_setting("port_end", "64512");
        srv_run_mutex.lock("server_trunks_test", 1);
    }
    // The trunks are cleared while the mutex is still held, and so that none is left for the next
    // test.
    void TearDown() override {
        reset_server_trunks();
        srv_run_mutex.unlock("server_trunks_test", 1);
    }
};

}  // namespace

TEST_F(server_trunks_test, command_61_stores_the_trunk_with_the_defaults_of_absent_items) {
    post_setup_trunk(sample_trunk());
    deliver();
    trunk* t = find_server_trunk(str("7"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->domain, 4u);
    EXPECT_EQ(trunk_text(t->name), "carrier");
    EXPECT_EQ(trunk_text(t->reg_auth_user), "acct") << "an empty user takes the account";
    EXPECT_EQ(trunk_text(t->expires), "600");
    EXPECT_EQ(t->sip_port, 5062);
    EXPECT_EQ(t->domain_names.size(), 2u);
    EXPECT_EQ(trunk_text(t->numbers[1]), "+15550002");

    // Absent items: the RTP range from the settings, the time-out from
    // max_ring_duration + 32, PRACK on unless "false", the UUID flag kept.
    soap_setup_trunk(msg_item(85, str("8")) + msg_item(143, str("no")));
    // u is not looked up again after the later commands for id "8". The checks therefore rely on a
    // repeated command updating the stored trunk in place; replacing the entry would leave u
    // dangling.
    trunk* u = find_server_trunk(str("8"));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->rtp_begin, 49152);
    EXPECT_EQ(u->rtp_end, 64512);
    // 60 from max_ring_duration plus 32 gives 92.
    EXPECT_EQ(u->request_timeout_s, 92);
    EXPECT_TRUE(u->prack) << "only \"false\" turns PRACK off";
    EXPECT_TRUE(u->no_uuid);
    EXPECT_EQ(trunk_text(u->expires), "3600");
    EXPECT_EQ(trunk_text(u->fraction), "128");
    EXPECT_EQ(trunk_text(u->minimum), "10");
    // Item 157 has the opposite sense to the field: "true" asks for the UUID and so clears
    // no_uuid, which was true when the item had never been sent.
    soap_setup_trunk(msg_item(85, str("8")) + msg_item(143, str("false")) + msg_item(157, str("true")));
    EXPECT_FALSE(u->prack);
    EXPECT_FALSE(u->no_uuid);
    soap_setup_trunk(msg_item(85, str("8")));
    EXPECT_FALSE(u->no_uuid) << "kept when the item is absent";

    struct history_case {
        const char* item;
        int32_t threshold;
    };
    // Item 156 is either a word or a number: "true" gives threshold 0, "250" is taken as it is,
    // and text that is neither gives 1000.
    for (const history_case& c : {history_case{"true", 0}, history_case{"250", 250}, history_case{"x", 1000}}) {
        soap_setup_trunk(msg_item(85, str("8")) + msg_item(156, str(c.item)));
        EXPECT_EQ(u->history_threshold, c.threshold) << c.item;
    }
    // An explicit item 118 wins over the derived time-out, so 92 becomes 40.
    soap_setup_trunk(msg_item(85, str("8")) + msg_item(70, str("25")) + msg_item(118, str("40")));
    EXPECT_EQ(u->keep_alive_s, 25);
    EXPECT_EQ(u->request_timeout_s, 40);
}

TEST_F(server_trunks_test, a_browser_trunk_gets_its_line_and_deletion_clears_the_indexes) {
    soap_setup_trunk(msg_item(85, str("3")) + msg_item(149, str("wrtc")));
    trunk* t = find_server_trunk(str("3"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(trunk_text(t->line), "d41d8cd9") << "MD5 of the empty UUID";
    // The index leads from the line key back to the trunk's id.
    EXPECT_EQ(trunk_text(trunk_line_index()[str("d41d8cd9")]), "3");

    // Sets up by hand what a registration leaves behind: the Call-ID in the trunk, its index entry
    // and its CSeq counter. The three must use the same Call-ID, or the deletion would have
    // nothing to clear and the checks would prove little.
    t->reg_call_id = str("trunk-reg-3");
    trunk_call_id_index()[str("trunk-reg-3")] = str("3");
    add_local_cseq(str("trunk-reg-3"), str());
    post_delete_trunk(str("3"));
    deliver();
    EXPECT_EQ(find_server_trunk(str("3")), nullptr);
    EXPECT_TRUE(trunk_line_index().empty());
    EXPECT_TRUE(trunk_call_id_index().empty());
    // Reads the counter without advancing it; 0 means that none is left for this Call-ID.
    EXPECT_EQ(peek_local_cseq(str("REGISTER"), str("trunk-reg-3"), str()), 0);
    post_delete_trunk(str("99"));
    post_reregister_trunk(str("99"));
    deliver();
    EXPECT_TRUE(server_trunks().empty()) << "nothing for an unknown id";
}

// Counts the items of the posted command by putting a counting handler in place of the real one,
// so no trunk is stored here. items is static because the lambda has no captures.
TEST_F(server_trunks_test, the_poster_leaves_out_six_empty_items) {
    static int items = 0;
    set_srv_command_handler(srv_command::soap_setup_trunk, [](const str& p) { items = msg_fields(p).size(); });
    trunk_settings t = sample_trunk();
    post_setup_trunk(t);
    deliver();
    EXPECT_EQ(items, 40);
    t.dir = str("in");
    t.dis = str("true");
    t.require = str("100rel");
    t.other_headers = str("X-A: 1");
    t.aadr = str("192.0.2.1");
    t.cid_update = str("pai");
    post_setup_trunk(t);
    deliver();
    // Each of the six fields just filled in adds one item: 40 + 6 = 46. A new item in the poster
    // changes both totals.
    EXPECT_EQ(items, 46);
}

TEST(uuid_text, version_and_variant_bits_over_the_first_sixteen_bytes) {
    struct uuid_case {
        std::string bytes;
        const char* uuid;
    };
    // The seventh byte keeps its low half and gets a 4 in front, so cd becomes 4d; the ninth has
    // its top two bits set to 10, so 01 becomes 81. The "--" after the sixteenth byte is ignored.
    // Missing bytes read as zero, and a lone byte fills the low half of its pair, so 12 34 56
    // starts "12340056".
    const uuid_case cases[] = {
        {std::string(16, '\0'), "00000000-0000-4000-8000-000000000000"},
        {std::string(16, '\xff'), "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {"\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef--", "01234567-89ab-4def-8123-456789abcdef"},
        {"\x12\x34\x56", "12340056-0000-4000-8000-000000000000"},
    };
    // The length is passed explicitly because the first case consists of zero bytes, which would
    // end a C string at once.
    for (const uuid_case& c : cases)
        EXPECT_EQ(trunk_text(make_uuid(str(c.bytes.data(), static_cast<int>(c.bytes.size())))), c.uuid);
}

TEST_F(server_trunks_test, the_reset_empties_every_table_of_the_server_half) {
    // The first pass resets without allocating call ports, the second with two allocated. Each
    // pass fills the other tables again, so the second also shows that they can be used after a
    // reset.
    for (bool with_ports : {false, true}) {
        SCOPED_TRACE(with_ports);
        soap_setup_trunk(msg_item(85, str("1")));
        reg_instance& b = reg_instance_for(str("reg@phone"));
        file_reg_source(reg_source_key(b.transport, b.source_address), str("reg@phone"));
        packet_handle h = pending_packet::make();
        link_pending_packet(str("tx@pbx"), h);
        // The first 5 is the key; the second 5 and 1u are the arguments the mixer is constructed
        // from in place.
        confmixes.try_emplace(5, 5, 1u);
        if (with_ports) {
            // The port table is global and another test here creates it too, so it is made only
            // when still empty.
            if (call_ports.empty()) create_call_ports();
            ASSERT_GE(allocate_call_port(str("call-a"), str("t1")), 0);
            ASSERT_GE(allocate_call_port(str("call-b"), str("t2")), 0);
        }
        // The reset is posted like any other command, so nothing is cleared until deliver has run.
        post_reset();
        deliver();
        EXPECT_TRUE(reg_instances().empty());
        EXPECT_TRUE(reg_source_index().empty());
        EXPECT_TRUE(server_trunks().empty());
        EXPECT_TRUE(pending_packets_of(str("tx@pbx")).empty());
        EXPECT_EQ(call_port_map_size(), 0);
        EXPECT_TRUE(confmixes.empty());
    }
}

TEST_F(server_trunks_test, command_36_moves_ivr_state_only_between_port_numbers) {
    if (call_ports.empty()) create_call_ports();
    install_media();
    call_ports[3].play_file = str("welcome.wav");
    struct move_case {
        const char* from;
        const char* to;
        bool moved;
    };
    // Port 1023 is accepted as a target and 1024 is not. The remaining cases give text that is no
    // number, an empty target and a negative source, and must leave the watched ports untouched.
    for (const move_case& c : {move_case{"3", "1023", true}, move_case{"3", "1024", false}, move_case{"x", "7", false},
                               move_case{"3", "", false}, move_case{"-3", "8", false}}) {
        // The possible targets are emptied before each case; otherwise the file moved to port 1023
        // by the first case would still be there in the later ones.
        call_ports[1023].play_file = str();
        call_ports[7].play_file = str();
        call_ports[8].play_file = str();
        // Command 36 is sent as an item that wraps its arguments: item 57 names the source port
        // and item 144 the target.
        srv_soap_dispatch(msg_item(36, msg_item(57, str(c.from)) + msg_item(144, str(c.to))));
        EXPECT_EQ(call_ports[1023].play_file == "welcome.wav", c.moved) << c.from << " " << c.to;
        EXPECT_TRUE(call_ports[7].play_file.empty() && call_ports[8].play_file.empty());
    }
}
