// BER elements in definite form: the writer's length forms by value length,
// the reader's length forms (short, 0x80 and 0x88 as no length bytes, up to
// seven length bytes of which the low 32 bits count), incomplete elements
// left in the buffer, and lengths that claim more than the buffer holds.
#include "core/ber.h"

#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"

namespace {
str bytes(std::initializer_list<int> list) {
    str s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}
std::string hex(const str& s) { return std::string(hex_encode(s, false).view()); }
}  // namespace

// The header of the writer's form for each value length (the shortest of
// n, 0x81 n, 0x82 nn, 0x84 nnnn), and the reader takes it back whole.
TEST(ber, writer_length_forms) {
    struct {
        int length;
        const char* header;
    } cases[] = {{0, "0400"},       {127, "047f"},       {128, "048180"},         {255, "0481ff"},
                 {256, "04820100"}, {65535, "0482ffff"}, {65536, "048400010000"}, {70000, "048400011170"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.length);
        str value(static_cast<unsigned char>('v'), k.length);
        str element = ber_write_tlv(0x04, value);
        std::string header = k.header;
        EXPECT_EQ(hex(element.left(static_cast<int>(header.size() / 2))), header);
        EXPECT_EQ(element.length(), static_cast<int>(header.size() / 2) + k.length);
        int32_t tag = 0;
        str out;
        ASSERT_TRUE(ber_read_tlv(element, tag, out));
        EXPECT_EQ(tag, 0x04);
        EXPECT_EQ(out, value);
        EXPECT_TRUE(element.empty());
    }
}

// Length forms the reader accepts, each followed by a further byte that
// stays in the buffer.
TEST(ber, reader_length_forms) {
    struct {
        const char* name;
        str element;
        const char* value;
    } cases[] = {
        {"short form", bytes({0x30, 0x02, 'a', 'b', 0xee}), "6162"},
        {"0x80 counts no length byte", bytes({0x04, 0x80, 0xee}), ""},
        {"0x88 counts no length byte", bytes({0x04, 0x88, 0xee}), ""},
        {"0x81", bytes({0x04, 0x81, 0x01, 'x', 0xee}), "78"},
        {"0x84 with four bytes", bytes({0x04, 0x84, 0x00, 0x00, 0x00, 0x02, 'x', 'y', 0xee}), "7879"},
        {"seven bytes, the low 32 bits count", bytes({0x04, 0x87, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 'z', 0xee}),
         "7a"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        str buffer = k.element;
        int32_t tag = 0;
        str value;
        ASSERT_TRUE(ber_read_tlv(buffer, tag, value));
        EXPECT_EQ(tag, k.element.at(0));
        EXPECT_EQ(hex(value), k.value);
        EXPECT_EQ(hex(buffer), "ee");
    }
}

// An element that is not complete leaves the buffer as it was; the tag is
// known once two bytes are there.  A length near 2^32 is compared without
// overflow.
TEST(ber, incomplete_elements_stay) {
    struct {
        const char* name;
        str buffer;
        int32_t tag;
    } cases[] = {
        {"empty", str(), -1},
        {"one byte", bytes({0x30}), -1},
        {"value short by one", bytes({0x30, 0x03, 0x02, 0x01}), 0x30},
        {"length bytes missing", bytes({0x63, 0x82, 0x01}), 0x63},
        {"four-gigabyte claim", bytes({0x04, 0x84, 0xff, 0xff, 0xff, 0xff, 'a'}), 0x04},
        {"claim just past the end", bytes({0x04, 0x84, 0x00, 0x00, 0x00, 0x02, 'a'}), 0x04},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        str buffer = k.buffer;
        int32_t tag = -1;
        str value;
        EXPECT_FALSE(ber_read_tlv(buffer, tag, value));
        EXPECT_EQ(tag, k.tag);
        EXPECT_EQ(buffer, k.buffer);
    }
}

// Two elements in one buffer come out one after the other.
TEST(ber, consecutive_elements) {
    str buffer = ber_write_tlv(0x02, bytes({0x01, 0x00})) + ber_write_tlv(0x61, str()) + bytes({0x04});
    int32_t tag = 0;
    str value;
    ASSERT_TRUE(ber_read_tlv(buffer, tag, value));
    EXPECT_EQ(tag, 0x02);
    EXPECT_EQ(hex(value), "0100");
    ASSERT_TRUE(ber_read_tlv(buffer, tag, value));
    EXPECT_EQ(tag, 0x61);
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(ber_read_tlv(buffer, tag, value));
    EXPECT_EQ(hex(buffer), "04");
}
