// DNS messages: the query bytes (RFC 1035 4.1), the names that can be
// asked, name decoding with its bounds (4.1.4 compression, 2.3.4 size
// limits), and the reading of responses with every record form the
// resolver stores.
#include "net/dns_message.h"

#include <gtest/gtest.h>

#include "tests/net/dns_test_util.h"

namespace {

// A name as a caller gives it and the form in which it is sent.
struct query_case {
    const char* given;
    const char* queried;  // dns_query_name; "" when refused
};

// Empty labels are dropped and letters lower-cased, so "..pbx..example.com." becomes
// "pbx.example.com". A name with a byte that may not be sent is refused as a whole, and an empty
// result is the sign of refusal.
const query_case query_cases[] = {
    {"pbx.example.com", "pbx.example.com"},
    {"Host.Example.COM", "host.example.com"},
    {"..pbx..example.com.", "pbx.example.com"},         // leading and doubled dots, the root dot
    {" pbx \t. example.com\r\n", "pbx.example.com"},      // blanks around labels
    {"_sip._udp.example.com", "_sip._udp.example.com"},  // service labels
    {"a..", "a"},
    {"", ""},
    {"...", ""},
    {"bad name.example.com", ""},  // a blank inside a label
    {"bad\x01.example.com", ""},    // a control byte
    {"caf\xc3\xa9.example.com", ""},  // not ASCII
};

TEST(dns_query, names_as_they_are_queried) {
    for (const query_case& c : query_cases)
        EXPECT_EQ(dns_to_std(dns_query_name(str(c.given))), c.queried) << c.given;
}

// The limits are 63 bytes for a label and 255 for the whole name in wire form.
TEST(dns_query, label_and_name_lengths_are_bounded) {
    std::string label63(63, 'a');
    std::string label64(64, 'a');
    EXPECT_EQ(dns_to_std(dns_query_name(dns_text(label63 + ".com"))), label63 + ".com");
    EXPECT_TRUE(dns_query_name(dns_text(label64 + ".com")).empty());
    // 253 characters in text form make 255 bytes in wire form.
    std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(longest.size(), 253u);
    EXPECT_EQ(dns_to_std(dns_query_name(dns_text(longest))), longest);
    // The last label is now 62 characters and still allowed, so it is the total, 256 bytes on the
    // wire, that refuses the name.
    EXPECT_TRUE(dns_query_name(dns_text(longest + "b")).empty());
}

// The text name of a type and the type number that goes into a query for it.
struct type_case {
    dns_record_type type;
    const char* name;
    uint16_t query;
};

// CNAME is asked with type number 1, the same as A, so the query bytes of the two are equal. A
// value outside the table has an empty name and is asked as type 1 too.
TEST(dns_query, bytes_of_each_record_type) {
    const type_case cases[] = {
        {dns_record_type::a, "A", 1},      {dns_record_type::srv, "SRV", 33},   {dns_record_type::cname, "CNAME", 1},
        {dns_record_type::naptr, "NAPTR", 35}, {dns_record_type::aaaa, "AAAA", 28},
    };
    for (const type_case& c : cases) {
        EXPECT_EQ(dns_to_std(dns_record_type_name(c.type)), c.name);
        str q = dns_build_query(str("pbx.example.com"), c.type, 0xbeef);
        // Flags 0x0100 set just the bit that asks for recursion. The counts say one question and
        // no records.
        str expected = dns_header(0xbeef, 0x0100, 1, 0, 0, 0) + dns_question(dns_wire_name("pbx.example.com"), c.query);
        EXPECT_EQ(dns_hex(q), dns_hex(expected)) << c.name;
    }
    // The value 7 matches no row of the table above. It is cast in to reach the fallback of both
    // functions.
    EXPECT_TRUE(dns_record_type_name(static_cast<dns_record_type>(7)).empty());
    EXPECT_EQ(dns_query_type(static_cast<dns_record_type>(7)), 1);
}

// Name decoding, each case a message whose name starts at `offset`.
struct name_case {
    const char* what;
    str message;
    int offset;
    bool ok;
    // Null where the decoded text is not compared.
    const char* name;
    // Tells whether the decoded name may be used as a host name. The root, and labels holding a
    // dot, a blank or a control byte, decode without error but are not usable.
    bool usable;
    // Offset of the first byte after the name where it stands. After a pointer that is the byte
    // behind the pointer's two bytes, not a place near its target.
    int next;
};

// Builds the cases at run time, since their messages are put together from pieces and offsets
// count from the start of the message.
std::vector<name_case> name_cases() {
    str www = dns_wire_name("www.example.com");  // 17 bytes
    // Fills the place of the 12-byte header, so the first name starts at offset 12 as in a real
    // message, and the name after www starts at 12 + 17 = 29.
    str pad = str(static_cast<unsigned char>(0), 12);
    // In the third case foo takes 4 bytes and the pointer 2, so reading goes on at 29 + 6 = 35.
    // Offset 16 skips the 4 bytes of the www label and leaves example.com. Pointers must lead
    // backward past what is being read: offset 14 in "pointer back into its own labels" lies
    // before the pointer but inside the same name, and following it would repeat label b without
    // end. The two top bits matter in a length byte only, so 0xc1 as label data is plain text.
    std::vector<name_case> cases = {
        {"plain labels, lower-cased", pad + dns_wire_name("WWW.Example.com"), 12, true, "www.example.com", true, 29},
        {"root", pad + dns_bytes({0}), 12, true, "", false, 13},
        {"pointer to an earlier name", pad + www + dns_bytes({3, 'f', 'o', 'o', 0xc0, 12}), 29, true,
         "foo.www.example.com", true, 35},
        {"pointer to an earlier suffix", pad + www + dns_bytes({0xc0, 16}), 29, true, "example.com", true, 31},
        {"pointer chain, each step backward",
         pad + www + dns_bytes({1, 'a', 0xc0, 12}) + dns_bytes({1, 'b', 0xc0, 29}), 33, true, "b.a.www.example.com",
         true, 37},
        {"pointer to itself", pad + dns_bytes({0xc0, 12}), 12, false, "", false, 0},
        {"pointer forward", pad + dns_bytes({0xc0, 14, 0}), 12, false, "", false, 0},
        {"pointer back into its own labels", pad + dns_bytes({1, 'a', 1, 'b', 0xc0, 14}), 12, false, "", false, 0},
        {"two pointers forming a loop", pad + dns_bytes({0xc0, 14, 0xc0, 12}), 14, false, "", false, 0},
        {"pointer cut short", pad + dns_bytes({0xc0}), 12, false, "", false, 0},
        {"label past the end", pad + dns_bytes({5, 'a', 'b'}), 12, false, "", false, 0},
        {"no root byte", pad + dns_bytes({1, 'a'}), 12, false, "", false, 0},
        {"extended label type 01", pad + dns_bytes({0x41, 0}), 12, false, "", false, 0},
        {"extended label type 10", pad + dns_bytes({0x81, 0}), 12, false, "", false, 0},
        {"a dot inside a label", pad + dns_bytes({3, 'a', '.', 'b', 0}), 12, true, "a.b", false, 17},
        {"a blank inside a label", pad + dns_bytes({3, 'a', ' ', 'b', 0}), 12, true, "a b", false, 17},
        {"CR LF inside a label", pad + dns_bytes({2, '\r', '\n', 0}), 12, true, "\r\n", false, 16},
        {"a byte with both top bits set", pad + dns_bytes({1, 0xc1, 0}), 12, true, "\xc1", false, 15},
    };
    // 255 bytes in wire form pass, 256 are refused; also when the last
    // labels come through a pointer.
    str long_name;
    // Four labels of a length byte and 62 letters, 4 * 63 = 252 bytes without a root byte. The
    // endings below add 3 bytes to reach 255 or 4 to reach 256.
    for (int i = 0; i < 4; ++i) long_name += str(static_cast<unsigned char>(62), 1) + str('x', 62);  // 252 bytes
    cases.push_back({"255 bytes", pad + long_name + dns_bytes({1, 'y', 0}), 12, true, nullptr, true, 12 + 255});
    cases.push_back({"256 bytes", pad + long_name + dns_bytes({2, 'y', 'y', 0}), 12, false, "", false, 0});
    str tail = dns_bytes({2, 'y', 'y', 0});
    // The tail takes offsets 12 to 15, so the long name starts at 16. Only 254 bytes stand there,
    // but with the 4 bytes behind the pointer the name is 256 long: the limit applies to the
    // expanded name, not to the bytes at its place.
    cases.push_back({"256 bytes through a pointer", pad + tail + long_name + dns_bytes({0xc0, 12}), 16, false, "",
                     false, 0});
    return cases;
}

TEST(dns_names, decoding_cases) {
    for (const name_case& c : name_cases()) {
        str name;
        int next = 0;
        bool usable = false;
        bool ok = dns_read_name(c.message, c.offset, name, next, usable);
        EXPECT_EQ(ok, c.ok) << c.what;
        // After a refusal the outputs are not compared. A wrong verdict has been reported by the
        // line above.
        if (!ok || !c.ok) continue;
        if (c.name) {
            EXPECT_EQ(dns_to_std(name), c.name) << c.what;
        }
        EXPECT_EQ(usable, c.usable) << c.what;
        EXPECT_EQ(next, c.next) << c.what;
    }
}

TEST(dns_names, a_hundred_pointers_backward_stop_at_the_limit) {
    // Each pointer leads one step back to another pointer: no loop, but
    // more than the resolver follows.
    str m = str(static_cast<unsigned char>(0), 12) + dns_bytes({0});
    // The root byte is at 12 and pointer i at 13 + 2 * i. Pointer 0 leads to the root byte,
    // pointer 1 at 15 leads to 13, pointer 2 at 17 leads to 15, and so on.
    for (int i = 0; i < 100; ++i) m += dns_bytes({0xc0, 12 + (i == 0 ? 0 : 1 + 2 * (i - 1))});
    str name;
    int next = 0;
    bool usable = false;
    // Starting at pointer number limit - 1 follows exactly dns_pointer_limit pointers, which is
    // allowed; the next start needs one more and is refused. The 100 pointers must outnumber the
    // limit, or the second start would lie past the end of the message and fail for another
    // reason.
    EXPECT_TRUE(dns_read_name(m, 13 + 2 * (dns_pointer_limit - 1), name, next, usable));
    EXPECT_FALSE(dns_read_name(m, 13 + 2 * dns_pointer_limit, name, next, usable));
}

// Responses.
str response_to(const std::string& qname, uint16_t qtype, int answers, const str& records, uint16_t flags = 0x8180,
                int authorities = 0) {
    // The question's name follows the 12-byte header, so records can name it as their owner with a
    // pointer to offset 12. The default flags 0x8180 mark a response with recursion asked and
    // available and no error.
    return dns_header(0x1234, flags, 1, answers, authorities, 0) + dns_question(dns_wire_name(qname), qtype) + records;
}

// On the wire the port comes before the target; the text the parser makes of it has the port last.
str srv_data(int priority, int weight, int port, const std::string& target) {
    return dns_u16(priority) + dns_u16(weight) + dns_u16(port) + dns_wire_name(target);
}

// The length goes into one byte, so the text may have at most 255 bytes.
str char_string(const std::string& s) { return str(static_cast<unsigned char>(s.size()), 1) + dns_text(s); }

// An empty replacement is written as the root name, the usual form when a regexp is given.
str naptr_data(int order, int preference, const std::string& flags, const std::string& services,
               const std::string& regexp, const std::string& replacement) {
    return dns_u16(order) + dns_u16(preference) + char_string(flags) + char_string(services) + char_string(regexp) +
           dns_wire_name(replacement);
}

// One answer record and how it should be read. The value is empty whenever a fault is set, and the
// class is 1 (Internet) unless a case says otherwise.
struct record_case {
    const char* what;
    uint16_t type;
    str data;
    dns_record_fault fault;
    const char* value;
    uint16_t rclass = 1;
};

TEST(dns_response, record_forms) {
    // An IPv6 address is stored in brackets, and an empty NAPTR string as "-" so that the
    // blank-separated fields keep their places; a root replacement leaves a blank at the end. This
    // is also why a blank inside a NAPTR string is a fault: it would shift the fields after it. A
    // CR LF in an SRV target would read as a second record line, so that name is a fault as well.
    const record_case cases[] = {
        {"A", 1, dns_bytes({192, 0, 2, 1}), dns_record_fault::none, "192.0.2.1"},
        {"A of 5 bytes", 1, dns_bytes({192, 0, 2, 1, 7}), dns_record_fault::bad_data, ""},
        {"AAAA", 28, dns_bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), dns_record_fault::none,
         "[2001:db8::1]"},
        {"AAAA of 4 bytes", 28, dns_bytes({1, 2, 3, 4}), dns_record_fault::bad_data, ""},
        {"CNAME", 5, dns_wire_name("SBC.example.net"), dns_record_fault::none, "sbc.example.net"},
        {"CNAME to the root", 5, dns_wire_name(""), dns_record_fault::invalid_name, ""},
        {"CNAME running past its data", 5, dns_bytes({3, 'a', 'b'}), dns_record_fault::bad_data, ""},
        {"SRV", 33, srv_data(10, 60, 5060, "sip1.example.com"), dns_record_fault::none, "10 60 sip1.example.com 5060"},
        {"SRV with port 0", 33, srv_data(10, 60, 0, "sip1.example.com"), dns_record_fault::zero_port, ""},
        {"SRV to the root (no service)", 33, srv_data(0, 0, 5060, ""), dns_record_fault::invalid_name, ""},
        {"SRV target with CR LF", 33, srv_data(0, 0, 5060, "a\r\n0 0 evil.example 5060"),
         dns_record_fault::invalid_name, ""},
        {"SRV shorter than its fixed part", 33, dns_bytes({0, 1, 0}), dns_record_fault::bad_data, ""},
        {"NAPTR", 35, naptr_data(10, 50, "s", "SIP+D2U", "", "_sip._udp.example.com"), dns_record_fault::none,
         "10 50 s SIP+D2U - _sip._udp.example.com"},
        {"NAPTR with a regexp and the root", 35, naptr_data(100, 10, "u", "E2U+sip", "!^.*$!sip:info@example.com!", ""),
         dns_record_fault::none, "100 10 u E2U+sip !^.*$!sip:info@example.com! "},
        {"NAPTR with a blank in a string", 35, naptr_data(1, 1, "u", "E2U+sip", "!^.*$!sip:a b!", ""),
         dns_record_fault::invalid_name, ""},
        {"NAPTR string past its data", 35, dns_u16(1) + dns_u16(1) + dns_bytes({9, 'a'}), dns_record_fault::bad_data,
         ""},
        {"MX is not read", 15, dns_u16(10) + dns_wire_name("mx.example.com"), dns_record_fault::other_type, ""},
        {"A of class CH", 1, dns_bytes({192, 0, 2, 1}), dns_record_fault::other_type, "", 3},
    };
    for (const record_case& c : cases) {
        // The question asks for type 1 in each case. The parser reads records of other types all
        // the same and does not match them against the question.
        str m = response_to("q.example.com", 1, 1, dns_rr(dns_bytes({0xc0, 12}), c.type, 300, c.data, c.rclass));
        dns_response r;
        // A faulty record does not refuse the message. It stays in the list with its fault set, so
        // that other records of the same answer can still be used.
        ASSERT_EQ(parse_dns_response(m, r), dns_parse_result::response) << c.what;
        ASSERT_EQ(r.answers.size(), 1u) << c.what;
        EXPECT_EQ(r.answers[0].owner, "q.example.com") << c.what;
        EXPECT_EQ(r.answers[0].fault, c.fault) << c.what;
        EXPECT_EQ(dns_to_std(r.answers[0].value), c.value) << c.what;
        EXPECT_EQ(r.answers[0].ttl, 300) << c.what;
    }
}

// A negative answer: no answer records, and an SOA record in the authority section that says how
// long the absence may be remembered.
TEST(dns_response, header_question_and_authority) {
    // The data of an SOA record is two names and five 32-bit numbers. The last one, 300, is the
    // minimum read below.
    str soa = dns_wire_name("ns.example.com") + dns_wire_name("hostmaster.example.com") + dns_u32(2024010101) +
              dns_u32(7200) + dns_u32(900) + dns_u32(1209600) + dns_u32(300);
    // Flags 0x8583 mean an authoritative response with rcode 3, no such name.
    str m = response_to("nx.example.com", 28, 0, dns_rr(dns_wire_name("example.com"), 6, 3600, soa), 0x8583, 1);
    dns_response r;
    ASSERT_EQ(parse_dns_response(m, r), dns_parse_result::response);
    EXPECT_EQ(r.id, 0x1234);
    EXPECT_EQ(r.rcode, 3);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.question_count, 1);
    EXPECT_EQ(r.question_name, "nx.example.com");
    EXPECT_EQ(r.question_type, 28);
    EXPECT_EQ(r.question_class, 1);
    ASSERT_TRUE(r.has_soa);
    EXPECT_EQ(r.soa_owner, "example.com");
    // The record's own TTL and the minimum from its data are reported apart; the parser does not
    // pick the smaller one.
    EXPECT_EQ(r.soa_ttl, 3600);
    EXPECT_EQ(r.soa_minimum, 300u);
    // TC is read and the message parsed as any other.
    dns_response t;
    ASSERT_EQ(parse_dns_response(response_to("a.example", 1, 0, str(), 0x8380), t), dns_parse_result::response);
    EXPECT_TRUE(t.truncated);
    // A TTL of 2^31 s or more reads negative.
    dns_response big;
    // The owner is a pointer to the question's name. The top bit makes the 32-bit TTL negative
    // when read as signed; the cache then gives such an entry one second.
    str rr = dns_rr(dns_bytes({0xc0, 12}), 1, static_cast<int32_t>(0x80000000u), dns_bytes({1, 2, 3, 4}));
    ASSERT_EQ(parse_dns_response(response_to("a.example", 1, 1, rr), big), dns_parse_result::response);
    EXPECT_LT(big.answers[0].ttl, 0);
}

// A complete message and the verdict on it as a whole.
struct message_case {
    const char* what;
    str message;
    dns_parse_result result;
};

TEST(dns_response, messages_refused_whole) {
    // A correct record of 16 bytes, which the cases damage in one place each.
    str a = dns_rr(dns_bytes({0xc0, 12}), 1, 60, dns_bytes({192, 0, 2, 1}));
    // The first three are not taken as responses at all: too short, the response bit clear in
    // 0x0100, and opcode 2 in 0x9180. The next ones are responses whose contents do not fit their
    // counts or lengths. The question fills offsets 12 to 26 (11 bytes of name, 4 of type and
    // class), so the owner name starts at 27 and a pointer to 27 leads to itself. The last case
    // shows that the shared pieces are good, so each refusal comes from its own damage.
    const message_case cases[] = {
        {"shorter than a header", str("\x12\x34\x81", 3), dns_parse_result::not_response},
        {"a query", response_to("a.example", 1, 1, a, 0x0100), dns_parse_result::not_response},
        {"opcode 2 (status)", response_to("a.example", 1, 1, a, 0x9180), dns_parse_result::not_response},
        {"one answer announced, none there", response_to("a.example", 1, 1, str()), dns_parse_result::malformed},
        {"record data cut short", response_to("a.example", 1, 1, a.left(a.length() - 1)),
         dns_parse_result::malformed},
        {"question cut short", dns_header(1, 0x8180, 1, 0, 0, 0) + dns_wire_name("a.example") + dns_u16(1),
         dns_parse_result::malformed},
        {"owner pointing to itself", response_to("a.example", 1, 1, dns_bytes({0xc0, 27}) + a.mid(2)),
         dns_parse_result::malformed},
        {"authority SOA cut inside", response_to("a.example", 1, 0, dns_rr(dns_wire_name("example"), 6, 60,
                                                                            dns_wire_name("ns") + dns_u32(1)),
                                                 0x8183, 1),
         dns_parse_result::malformed},
        {"well-formed", response_to("a.example", 1, 1, a), dns_parse_result::response},
    };
    for (const message_case& c : cases) {
        dns_response r;
        EXPECT_EQ(parse_dns_response(c.message, r), c.result) << c.what;
    }
}

TEST(dns_response, question_is_the_last_one_and_additional_records_are_not_read) {
    // The header announces two questions and one additional record. Text that is no record stands
    // in the additional section, so the parse would fail if it were read.
    str m = dns_header(9, 0x8180, 2, 0, 0, 1) + dns_question(dns_wire_name("first.example"), 1) +
            dns_question(dns_wire_name("second.example"), 33) + str("garbage that is never read");
    dns_response r;
    ASSERT_EQ(parse_dns_response(m, r), dns_parse_result::response);
    EXPECT_EQ(r.question_count, 2);
    // Each question overwrites the fields of the one before, while the count covers both.
    EXPECT_EQ(r.question_name, "second.example");
    EXPECT_EQ(r.question_type, 33);
}

}  // namespace
