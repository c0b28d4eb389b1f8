// The hotel PMS link's frames and UHLL messages without a connection: the
// splitter over reads as they arrive, the check byte, the header with its
// DMM code and transaction numbers, the fields and their log form, and the
// name split of the guest events.
#include "interfaces/pms/pms_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "interfaces/pms/pms_guest_events.h"
#include "interfaces/pms/pms_link.h"
#include "interfaces/pms/uhll_messages.h"
#include "tests/test_util.h"

namespace {

str b(const std::string& t) { return str(t.data(), static_cast<int>(t.size())); }

// The bytes of a case: '<' is STX and '>' is ETX.
std::string wire(std::string text) {
    for (char& c : text) c = c == '<' ? pms_stx : c == '>' ? pms_etx : c;
    return text;
}

// Feeds the reads one after the other and collects the frames taken.
std::string split(const std::vector<std::string>& reads, bool link_records, std::string& rest) {
    str buffer;
    std::string frames;
    for (const std::string& r : reads) {
        buffer += b(r);
        str frame;
        while (pms_take_frame(buffer, link_records, frame)) frames += "[" + text(frame) + "]";
    }
    rest = text(buffer);
    return frames;
}

}  // namespace

TEST(pms_framing, the_splitter_cuts_frames_as_the_reads_bring_them) {
    struct row {
        const char* what;
        std::vector<std::string> reads;
        bool link_records;
        const char* frames;
        const char* rest;
    };
    // '<' stands for STX, '>' for ETX and 'K' for a check byte; for link
    // records none is sent.
    const row rows[] = {
        {"two frames in one read", {"<A>K<B>K"}, false, "[A][B]", ""},
        {"a frame over two reads", {"<AB", "C>K"}, false, "[ABC]", ""},
        {"nothing until the ETX", {"<AB"}, false, "", "<AB"},
        {"bytes before the STX are dropped", {"xy>z<A>K"}, false, "[A]", ""},
        {"a later STX starts the frame again", {"<xx<A>K"}, false, "[A]", ""},
        {"a check byte equal to STX is taken as check byte", {"<A><<B>K"}, false, "[A][B]", ""},
        {"the check byte may come with the next read", {"<A>", "K<B>K"}, false, "[A][B]", ""},
        {"records back to back lose none", {"<GO|RN1|><GO|RN2|>"}, true, "[GO|RN1|][GO|RN2|]", ""},
        {"a record with a trailing byte", {"<GO|RN1|>K<GO|RN2|>K"}, true, "[GO|RN1|][GO|RN2|]", ""},
        {"an empty frame", {"<>K"}, false, "[]", ""},
    };
    for (const row& r : rows) {
        std::vector<std::string> reads;
        for (const std::string& read : r.reads) reads.push_back(wire(read));
        std::string rest;
        EXPECT_EQ(split(reads, r.link_records, rest), r.frames) << r.what;
        EXPECT_EQ(rest, wire(r.rest)) << r.what;
    }
}

TEST(pms_framing, frames_carry_the_xor_check_byte) {
    EXPECT_EQ(pms_check_byte(str("AB")), 0x00);
    EXPECT_EQ(pms_check_byte(str()), 0x03);
    EXPECT_EQ(pms_check_byte(str("\r\n")), 0x03 ^ 0x0d ^ 0x0a);
    EXPECT_EQ(text(pms_frame(str("AB"), true)), std::string("\x02"
                                                            "AB\x03",
                                                            4) +
                                                    std::string(1, '\0'));
    EXPECT_EQ(text(pms_frame(str("LA|"), false)), "\x02LA|\x03");
}

TEST(uhll_messages, headers_carry_the_dmm_code_and_the_numbers) {
    log_capture log(log_category::bill, 8);
    pms_link link;
    link.dmm = str("ABC");
    EXPECT_EQ(text(pms_header(link, 45, 12, 3)), "45ABC0000120003");
    EXPECT_EQ(text(pms_header(link, 67, 1, 9999)), "67ABC0000019999");
    EXPECT_EQ(log.text(), "");
    for (const char* dmm : {"AB", "", "ABCD"}) {
        link.dmm = str(dmm);
        EXPECT_EQ(text(pms_header(link, 17, 4, 9999)), "17zel0000049999") << dmm;
        EXPECT_NE(
            log.text().find("PMS: DMM should be three characters. DMM = " + std::string(dmm) + ". Assigning 'zel'.\n"),
            std::string::npos)
            << log.text();
    }
}

TEST(uhll_messages, transaction_numbers_run_from_1_to_9999_and_again) {
    int32_t first = pms_next_transaction();
    ASSERT_GE(first, 1);
    int32_t last = first;
    // Up to a full turn and one more: the number after 9999 is 1.
    bool wrapped = false;
    for (int i = 0; i < 10000 && !wrapped; ++i) {
        int32_t n = pms_next_transaction();
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 9999);
        if (last == 9999) {
            EXPECT_EQ(n, 1);
            wrapped = true;
        } else {
            EXPECT_EQ(n, last + 1);
        }
        last = n;
    }
    EXPECT_TRUE(wrapped);
}

TEST(uhll_messages, fields_encode_and_read_back) {
    EXPECT_EQ(text(pms_field(174, str("101"))), "174003101");
    EXPECT_EQ(text(pms_field(1, str())), "001000");
    str list = pms_field(174, str("101")) + pms_field(175, str("201"));
    EXPECT_EQ(text(list), "174003101175003201");
    std::string read;
    int32_t id = 0;
    str value;
    while (pms_next_field(list, id, value)) read += std::to_string(id) + "=" + text(value) + ";";
    EXPECT_EQ(read, "174=101;175=201;");

    struct row {
        const char* list;
        const char* readable;
        const char* fields;
    };
    const row rows[] = {
        {"174003101", " StationNumber=101\r\n", "174=101;"},
        {"025005+1212", " 25=+1212\r\n", "25=+1212;"},
        {"008015John Paul Smith183001"
         "2",
         " FullName=John Paul Smith\r\n AccessLevel=2\r\n", "8=John Paul Smith;183=2;"},
        // A value cut short: left out of the log, taken as it is.
        {"174003101175009201", " StationNumber=101\r\n", "174=101;175=201;"},
        // A length that is not three digits ends the list.
        {"174-12101175003201", "", ""},
        {"174003101175-12201", " StationNumber=101\r\n", "174=101;"},
        {"17400310117", " StationNumber=101\r\n", "174=101;"},
        {" 74003101", "", ""},
        {"", "", ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(text(pms_fields_text(str(r.list))), r.readable) << r.list;
        str l(r.list);
        read.clear();
        while (pms_next_field(l, id, value)) read += std::to_string(id) + "=" + text(value) + ";";
        EXPECT_EQ(read, r.fields) << r.list;
    }
}

TEST(pms_guest_events, names_split_into_first_part_and_last_word) {
    struct row {
        const char* name;
        const char* first;
        const char* last;
    };
    const row rows[] = {
        {"John Paul Smith", "John Paul", "Smith"},
        {"Smith", "", "Smith"},
        {"", "", ""},
        {"  John   Smith  ", "John", "Smith"},
        {"John Smith\r\nX", "John", "Smith"},
        {"A B C D", "A B C", "D"},
    };
    for (const row& r : rows) {
        str first, last;
        pms_split_name(str(r.name), first, last);
        EXPECT_EQ(text(first), r.first) << r.name;
        EXPECT_EQ(text(last), r.last) << r.name;
    }
}
