// The SNMP agent in-process: its encodings, the stepping of a walk, the
// answers to whole requests and the datagrams it refuses to read.
#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "core/address_text.h"
#include "db/schema.h"
#include "interfaces/snmp/snmp_agent.h"
#include "interfaces/snmp/snmp_ber.h"
#include "interfaces/snmp/snmp_objects.h"
#include "snmp_requests.h"
#include "system/registry.h"

namespace {

// Runs the SNMP agent's functions directly, from the number encodings up to whole datagrams given
// to snmp_answer, and compares the results mostly as hexadecimal text. Requests are put together
// by the snmp_test helpers, or byte by byte where they must be malformed. The agent's answers
// depend on the settings and the in-memory tables, which the fixture prepares before each test,
// and some tests add rows of their own. Refusals are checked twice: by the empty answer and by the
// captured log.
const std::string ent = "1.3.6.1.4.1.32473.1";

class snmp_agent : public testing::Test {
protected:
    // The community has to equal the one get() sends, or its requests would be refused. The name
    // comes back in the expected answers as 70627831, the bytes of "pbx1".
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        setting(setting_ip_snmp_community, "s3cret");
        setting(setting_sys_name, "pbx1");
    }
    static void setting(int index, const std::string& value) {
        ctrl_write_registry(index, str(value.c_str()), false);
    }
    // A refused packet yields an empty string, so comparing with "" checks that nothing is sent.
    static std::string answer(const str& packet) { return snmp_test_hex(snmp_answer(packet)); }
    // One binding per identifier, in the order given; that order decides the error index in the
    // answer.
    static str get(const std::vector<std::string>& oids, int32_t tag = snmp_tag_get) {
        str bindings;
        for (const std::string& o : oids) bindings += snmp_test_binding(snmp_test_oid(o));
        return snmp_test_request(tag, "s3cret", bindings);
    }
};

}  // namespace

TEST_F(snmp_agent, integers_take_the_shortest_twos_complement_form) {
    // The top bit of the first byte is the sign. So 128 needs a leading 00, because 80 alone is
    // -128, and 65535 takes three bytes; -129 no longer fits one byte and becomes ff7f.
    struct {
        int64_t value;
        const char* hex;
    } const cases[] = {
        {0, "020100"},           {127, "02017f"},         {128, "02020080"},
        {-1, "0201ff"},          {-128, "020180"},        {-129, "0202ff7f"},
        {65535, "020300ffff"},   {2147483647, "02047fffffff"}, {-2147483648LL, "020480000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snmp_test_hex(snmp_ber_integer(static_cast<int32_t>(c.value))), c.hex) << c.value;
    // A 64-bit SIP counter is answered by its low 32 bits, read as signed.
    EXPECT_EQ(snmp_test_hex(snmp_ber_integer(snmp_counter_value(0x1'8000'0001ULL))), "020480000001");
    // The upper half is dropped, so a counter that passes 32 bits starts again from low values.
    EXPECT_EQ(snmp_counter_value(0x2'0000'0005ULL), 5);
    // The first byte is the most significant.
    EXPECT_EQ(snmp_ber_to_uint(str("\x01\x02\x03\x04", 4)), 0x01020304u);
}

// Seven bits per byte, with the top bit set on every byte but the last: 81 fd 59 is 1*16384 +
// 125*128 + 89 = 32473. Empty input reads as 0, so a caller must check the length itself to tell
// it from a real 0.
TEST_F(snmp_agent, sub_identifiers_are_read_within_their_bounds) {
    struct {
        const char* name;
        std::string contents;
        // Wider than 32 bits because 0xffffffff is a valid value while -1 marks an identifier that
        // is cut off or too long.
        int64_t first;
        int32_t left;  // bytes left after the first read
    } const cases[] = {
        {"empty", "", 0, 0},
        {"one byte", "\x2b\x06", 43, 1},
        {"three bytes", "\x81\xfd\x59\x01", 32473, 1},
        {"five bytes", "\x8f\xff\xff\xff\x7f", 0xffffffffLL, 0},
        {"six bytes", "\x81\x80\x80\x80\x80\x01", -1, 0},
        {"cut off", "\x2b\x81", 43, 1},
        {"only a continued byte", "\x81", -1, 0},
    };
    for (const auto& c : cases) {
        str contents(c.contents.data(), static_cast<int>(c.contents.size()));
        // The read removes its bytes from contents, so the length is checked after it. A failed
        // read also uses up the input in these rows.
        EXPECT_EQ(snmp_read_subid(contents), c.first) << c.name;
        EXPECT_EQ(contents.length(), c.left) << c.name;
    }
}

TEST_F(snmp_agent, a_walk_steps_through_the_enterprise_subtree_only) {
    // The step from 13 to 16 passes over 14 and 15, which need a trunk number behind them, and 20
    // is passed over too. Starting points above the subtree, such as 1.3.6.1.4.1.32473, have no
    // successor: a walk must start at the enterprise identifier or below it.
    struct {
        std::string from;
        std::string next;  // empty: no successor
    } const cases[] = {
        {ent, ent + ".1"},
        {ent + ".1", ent + ".2"},
        {ent + ".12", ent + ".13"},
        {ent + ".13", ent + ".16"},
        {ent + ".19", ent + ".21"},
        {ent + ".20", ent + ".21"},
        {ent + ".5.0", ent + ".6"},
        {ent + ".21", ""},
        {ent + ".200", ""},
        {"1.3.6.1.2.1.1.5.0", ""},
        {"1.3.6.1.4.1.32473", ""},
        {"1.3.6.1.4.1.32473.2.1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snmp_test_hex(snmp_next_oid(snmp_test_oid(c.from))),
                  c.next.empty() ? "" : snmp_test_hex(snmp_test_oid(c.next)))
            << c.from;
    // Ties the identifier written out in this test to the one the agent uses.
    EXPECT_EQ(snmp_enterprise_oid(), snmp_test_oid(ent));
}

// Whole answers, byte for byte: a served identifier is echoed as sent; an
// error carries the failing binding's index and no bindings.
TEST_F(snmp_agent, answers_echo_the_request_and_index_the_failing_binding) {
    // Lengths are nested here: a name one character longer changes its own length and also those
    // of the binding (10), the list (12), the PDU (1e) and the message (2b).
    const char* const sys_name_answer =
        "302b0201000406733363726574a21e020212340201000201003012301006082b06010201010500040470627831";
    EXPECT_EQ(answer(get({"1.3.6.1.2.1.1.5.0"})), sys_name_answer);
    // The index is written as a single hex digit after a 0, so this works for 0 to 9. Indexes
    // count from 1.
    auto no_such_name = [](int index) {
        return "30190201000406733363726574a20c0202123402010202010" + std::to_string(index) + "3000";
    };
    EXPECT_EQ(answer(get({"1.3.6.1.2.1.1.3.0"})), no_such_name(1));
    // The first binding could be answered, but one failure discards the values of the whole
    // request.
    EXPECT_EQ(answer(get({"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.1.0"})), no_such_name(2));
    // A get needs the number of a served object: 0, no number at all and 22, one past the last,
    // are refused alike.
    EXPECT_EQ(answer(get({ent + ".0"})), no_such_name(1));
    EXPECT_EQ(answer(get({ent})), no_such_name(1));
    EXPECT_EQ(answer(get({ent + ".22"})), no_such_name(1));
    // This error is how a version 1 walk learns that it has reached the end.
    EXPECT_EQ(answer(get({ent + ".21"}, snmp_tag_get_next)), no_such_name(1));
    // A get serves the system name, but stepping on from it fails since a walk knows the
    // enterprise subtree only.
    EXPECT_EQ(answer(get({ent + ".1", "1.3.6.1.2.1.1.5.0"}, snmp_tag_get_next)), no_such_name(2));
    // A binding that is no SEQUENCE is passed over but counted.
    str odd = ber_write_tlv(ber_set, snmp_test_oid("1.3.6.1.2.1.1.5.0") + str("\x05\x00", 2)) +
              snmp_test_binding(snmp_test_oid("1.3.6.1.2.1.1.3.0"));
    // Both bindings are sent, and the failing one keeps its place in the request: were the SET not
    // counted, the index would be 1.
    EXPECT_EQ(answer(snmp_test_request(snmp_tag_get, "s3cret", odd)), no_such_name(2));
    // Sub-identifiers after the object's are not examined, and echoed.
    EXPECT_NE(answer(get({"1.3.6.1.2.1.1.5"})).find("300f06072b06010201010504047062783"), std::string::npos);
    // With .0.7 the identifier takes nine bytes, so the binding holds 2 + 9 + 2 + 4 = 17 bytes, 11
    // in hexadecimal.
    EXPECT_NE(answer(get({"1.3.6.1.2.1.1.5.0.7"})).find("301106092b0601020101050007040470627831"),
              std::string::npos);
}

// The values of the enterprise subtree that rows decide.
TEST_F(snmp_agent, indexed_objects_need_a_trunk_of_the_right_kind) {
    log_capture log(log_category::snmp, 9);
    db_table& trunks = memory_table(table_id::trunks);
    // The table picks the row numbers, so the identifiers below are built from them rather than
    // written out.
    int32_t reg = trunks.new_row(false);
    trunks.set(reg, str("type"), str("register"), db_write::none);
    trunks.set(reg, str("status"), str("200"), db_write::none);
    int32_t gateway = trunks.new_row(false);
    trunks.set(gateway, str("type"), str("gateway"), db_write::none);
    db_table& legs = memory_table(table_id::legs);
    // Two legs on the first trunk and one on the second give different counts per trunk, 2 and 1,
    // and 3 together.
    for (int32_t trunk : {reg, reg, gateway})
        legs.set(legs.new_row(false), str("trunk"), str(trunk, 0), db_write::none);
    db_table& registrations = memory_table(table_id::registrations);
    for (const char* event : {"", "", "presence"})
        registrations.set(registrations.new_row(false), str("event"), str(event), db_write::none);

    // Taking the last three bytes fits values from -128 to 127 only; a longer INTEGER would lose
    // its tag.
    auto value = [&](const std::string& oid) -> std::string {
        str bindings;
        if (!snmp_get_value(snmp_test_oid(oid), bindings)) return "none";
        return snmp_test_hex(bindings.mid(bindings.length() - 3));  // the INTEGER of a small value
    };
    std::string t = std::to_string(reg), g = std::to_string(gateway);
    EXPECT_EQ(value(ent + ".14." + t), "020102");
    // The trailing .7 comes after the trunk number and is ignored.
    EXPECT_EQ(value(ent + ".14." + g + ".7"), "020101");
    EXPECT_EQ(value(ent + ".13"), "020103");
    EXPECT_EQ(value(ent + ".2"), "020103");
    EXPECT_EQ(value(ent + ".19"), "020102");
    EXPECT_EQ(value(ent + ".9"), "020100");
    EXPECT_EQ(value(ent + ".14.999"), "none");
    // Without a trunk number the lookup goes on with trunk 0, as the log line checked below shows.
    EXPECT_EQ(value(ent + ".14"), "none");
    // The gateway row exists, but object 15 accepts a trunk of type register only.
    EXPECT_EQ(value(ent + ".15." + g), "none");
    str bindings;
    ASSERT_TRUE(snmp_get_value(snmp_test_oid(ent + ".15." + t), bindings));
    // The status text "200" is answered as a number. It needs two bytes, 00c8, as c8 alone would
    // be negative, hence four bytes from the end.
    EXPECT_EQ(snmp_test_hex(bindings.mid(bindings.length() - 4)), "020200c8");
    std::string text = log.text();
    EXPECT_NE(text.find("SNMP: Invalid trunk 999 for SNMP id 14\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SNMP: Invalid trunk 0 for SNMP id 14\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SNMP: Invalid trunk type for SNMP id 15\n"), std::string::npos) << text;
}

// Datagrams the agent does not read: each logged once, none answered.
TEST_F(snmp_agent, malformed_datagrams_are_ignored_with_their_line) {
    const str sys_name = snmp_test_oid("1.3.6.1.2.1.1.5.0");
    // The explicit length keeps the NUL of the version: 3 bytes of version, 2 of tag and length, 6
    // of community.
    const str header("\x02\x01\x00\x04\x06s3cret", 11);
    // The outer length is computed from the contents, so a packet built here fails for its inner
    // fault and not for its frame.
    auto message = [&](const str& pdu) { return ber_write_tlv(ber_sequence, header + pdu); };
    auto pdu = [](const str& contents) { return ber_write_tlv(snmp_tag_get, contents); };
    // Request id, error status and error index, well formed, so that reading gets as far as the
    // binding list.
    const str fields("\x02\x02\x12\x34\x02\x01\x00\x02\x01\x00", 10);
    // Several rows announce more than they hold: the PDU "past the end" claims 32 bytes and has 2.
    // Others use the long form of a length, which BER permits but this agent does not read.
    struct {
        const char* name;
        str packet;
    } const cases[] = {
        {"one byte", str("\x30", 1)},
        {"not a sequence", str("\x31\x03\x02\x01\x00", 5)},
        {"no PDU after the community", message(str())},
        {"PDU past the end", message(str("\xa0\x20\x02\x01", 4))},
        {"long-form PDU length", message(str("\xa0\x81\x0e", 3) + fields + str("\x30\x00", 2))},
        {"request id past the PDU", message(pdu(str("\x02\x09\x12\x34", 4)))},
        {"error fields of two bytes", message(pdu(str("\x02\x01\x01\x02\x02\x00\x00\x02\x01\x00\x30\x00", 12)))},
        {"long-form list length", message(pdu(fields + str("\x30\x81\x00", 3)))},
        {"binding of one byte", message(pdu(fields + ber_write_tlv(ber_sequence, str("\x30\x01\x06", 3))))},
        {"binding past the list",
         message(pdu(fields + ber_write_tlv(ber_sequence, str("\x30\x20", 2) + sys_name)))},
        {"identifier past the binding", message(pdu(fields + ber_write_tlv(ber_sequence, snmp_test_binding(
                                                                                             str("\x06\x09\x2b\x06", 4)))))},
        {"sub-identifier of six bytes",
         message(pdu(fields + ber_write_tlv(ber_sequence, snmp_test_binding(
                                                              str("\x06\x07\x2b\x81\x80\x80\x80\x80\x01", 9)))))},
        {"sub-identifier cut off",
         message(pdu(fields + ber_write_tlv(ber_sequence, snmp_test_binding(str("\x06\x02\x2b\x81", 4)))))},
    };
    for (const auto& c : cases) {
        // A new capture per row, so that the exact comparison below also proves that the line came
        // once.
        log_capture log(log_category::snmp, 9);
        log_message(log_category::snmp, 5, c.name);  // repeated lines would be folded into one
        EXPECT_EQ(answer(c.packet), "") << c.name;
        EXPECT_EQ(log.text(), std::string(c.name) + "\nSNMP: Not a SNMP PDU (packet ignored)\n") << c.name;
    }
    log_capture log(log_category::snmp, 9);
    // An empty datagram is dropped without a log line, unlike one of a single byte.
    EXPECT_EQ(answer(str()), "");
    EXPECT_EQ(log.text(), "");
}

// The refusals that read no further than the community or the PDU tag,
// and what their lines leave out.
TEST_F(snmp_agent, refusals_keep_the_community_out_of_the_log) {
    log_capture log(log_category::snmp, 9);
    const str binding = snmp_test_binding(snmp_test_oid("1.3.6.1.2.1.1.5.0"));
    // The community "s3cre" shows that a matching beginning is not enough. The set request has the
    // right community and is therefore refused later, at its PDU tag, with another line.
    struct {
        const char* name;
        str packet;
        const char* line;
    } const cases[] = {
        {"version 2c", snmp_test_request(snmp_tag_get, "s3cret", binding, 1),
         "SNMP: Expecting SNMPv1 community \"***\" (packet ignored)"},
        {"wrong community", snmp_test_request(snmp_tag_get, "wrong", binding),
         "SNMP: Expecting SNMPv1 community \"***\" (packet ignored)"},
        {"community cut short", snmp_test_request(snmp_tag_get, "s3cre", binding),
         "SNMP: Expecting SNMPv1 community \"***\" (packet ignored)"},
        {"set", snmp_test_request(0xa3, "s3cret", binding), "SNMP: Expecting GET (packet ignored)"},
    };
    std::string expected;
    for (const auto& c : cases) {
        log_message(log_category::snmp, 5, c.name);  // repeated lines would be folded into one
        EXPECT_EQ(answer(c.packet), "") << c.name;
        expected += std::string(c.name) + "\n" + c.line + "\n";
    }
    std::string text = log.text();
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    std::string attachments;
    for (const log_entry& e : global_log().entries) attachments += std::string(e.attachment.view());
    // The attachments hold hexadecimal text, so the community is searched for in that form too.
    EXPECT_EQ(attachments.find("733363726574"), std::string::npos) << attachments;
    // The set request is attached from its PDU tag a3 onwards, which leaves out the community in
    // front of it.
    EXPECT_EQ(attachments.substr(0, 6), "a31a02") << attachments;
}

// The trusted-source lists, as the agent applies them.
TEST_F(snmp_agent, trusted_lists_take_addresses_networks_and_localhost) {
    // Builds an address as raw bytes; appending them one by one keeps the zeros.
    auto bytes = [](std::initializer_list<int> b) {
        str out;
        for (int v : b) out += static_cast<char>(v);
        return out;
    };
    struct {
        const char* list;
        str address;
        bool trusted;
    } const cases[] = {
        {"", bytes({127, 0, 0, 1}), false},
        {"localhost", bytes({127, 0, 0, 1}), true},
        {"localhost", bytes({127, 0, 0, 2}), false},
        {"10.0.0.0/8", bytes({10, 200, 3, 4}), true},
        {"10.0.0.0/8", bytes({11, 0, 0, 1}), false},
        {"10.0.0.5 192.168.1.0/24", bytes({10, 0, 0, 5}), true},
        {"10.0.0.5 192.168.1.0/24", bytes({10, 0, 0, 6}), false},
        {"10.0.0.5 192.168.1.0/24", bytes({192, 168, 1, 77}), true},
        {"10.0.0.5 192.168.1.0/24", bytes({192, 168, 2, 1}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(address_in_networks(c.address, str(c.list)), c.trusted) << c.list;
}
