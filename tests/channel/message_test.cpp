// The item encoding of internal messages: byte vectors, the decoder's
// behaviour on short and malformed input, and the field reader.
#include "channel/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {
str bytes(std::initializer_list<int> b) {
    str s;
    // Appending one character at a time keeps zero bytes, and the cast lets callers write values
    // above 127 as plain integers.
    for (int x : b) s.append(static_cast<char>(x));
    return s;
}
std::string hex(const str& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        if (i) out += ' ';
        // The high half of the byte comes first: 0x2C gives digit 2, then digit 12, so "2C".
        out += digits[s.at(i) >> 4];
        out += digits[s.at(i) & 15];
    }
    return out;
}
}  // namespace

// Byte vectors of the encoders.
struct encode_case {
    const char* what;
    str item;
    const char* expected;
};

TEST(message, encoder_byte_vectors) {
    // An item is one tag byte, three length bytes and the payload. Numbers and flags travel as
    // text, so -12 takes three payload bytes, 2D 31 32. A nested item counts with its header: 19 =
    // 3 is five bytes long, which is the length of the 78 around it.
    const encode_case cases[] = {
        {"tag 5, empty payload", msg_item(5, str()), "05 00 00 00"},
        {"text payload", msg_item(1, "ab"), "01 00 00 02 61 62"},
        {"int -12", msg_item_int(7, -12), "07 00 00 03 2D 31 32"},
        {"int 0", msg_item_int(7, 0), "07 00 00 01 30"},
        {"int minimum", msg_item_int(7, INT32_MIN), "07 00 00 0B 2D 32 31 34 37 34 38 33 36 34 38"},
        {"uint maximum", msg_item_uint(36, 4294967295u), "24 00 00 0A 34 32 39 34 39 36 37 32 39 35"},
        {"bool true", msg_item_bool(58, true), "3A 00 00 04 74 72 75 65"},
        {"bool false", msg_item_bool(58, false), "3A 00 00 05 66 61 6C 73 65"},
        {"C text", msg_item_text(9, "x"), "09 00 00 01 78"},
        {"empty C text", msg_item_text(9, ""), "09 00 00 00"},
        {"tag above 255 keeps the low byte", msg_item(0x1ff, str()), "FF 00 00 00"},
        {"nested: 78 around 19 = 3", msg_item(78, msg_item_int(19, 3)), "4E 00 00 05 13 00 00 01 33"},
    };
    for (const encode_case& c : cases) EXPECT_EQ(hex(c.item), c.expected) << c.what;
}

TEST(message, length_bytes_are_big_endian) {
    // 300 is 0x012C, so the length needs two of its three bytes; the total is 300 plus the four
    // header bytes.
    str item = msg_item(1, str('x', 300));
    ASSERT_EQ(item.length(), 304);
    EXPECT_EQ(hex(item.left(4)), "01 00 01 2C");
    // This length has a different value in each of its three bytes, so any mix-up in their order
    // shows.
    str large = msg_item(2, str('y', 0x12345));
    EXPECT_EQ(hex(large.left(4)), "02 01 23 45");
}

TEST(message, payload_at_the_limit_and_above) {
    // The limit is the largest number three length bytes can hold, FF FF FF or 16777215.
    str at_limit = msg_item(3, str('z', msg_max_payload));
    EXPECT_EQ(hex(at_limit.left(4)), "03 FF FF FF");
    EXPECT_EQ(at_limit.length(), msg_max_payload + 4);
    // One byte more does not fit the length field: the item is left out
    // rather than written with a wrapped length.
    EXPECT_TRUE(msg_item(3, str('z', msg_max_payload + 1)).empty());
}

TEST(message, decode_one_item_leaves_the_message_empty) {
    // The decoder consumes the message it is given: a successful call removes the item from the
    // front, which is what ends the usual while loop.
    str m = bytes({0x05, 0, 0, 0});
    int tag = -1;
    str payload("unchanged");
    ASSERT_TRUE(msg_next_item(m, tag, payload));
    EXPECT_EQ(tag, 5);
    EXPECT_TRUE(payload.empty());
    EXPECT_TRUE(m.empty());
    // These marker values show that a call on an empty message returns false and leaves both
    // outputs as they were.
    tag = 77;
    payload = "kept";
    EXPECT_FALSE(msg_next_item(m, tag, payload));
    EXPECT_EQ(tag, 77);
    EXPECT_EQ(text(payload), "kept");
}

// Short and malformed runs: what the decoder yields, never reading past the
// buffer.
struct decode_case {
    const char* what;
    str input;
    std::vector<std::pair<int, std::string>> items;
};

TEST(message, decode_malformed_runs) {
    // The decoder never refuses input. A length beyond the end is cut to what is there, so 10 with
    // three bytes present yields "abc", and a header cut short yields its tag with an empty
    // payload. Either way the run is used up.
    const decode_case cases[] = {
        {"length 10 with three bytes present", bytes({0x05, 0, 0, 0x0a, 'a', 'b', 'c'}), {{5, "abc"}}},
        {"one byte", bytes({0x09}), {{9, ""}}},
        {"two bytes", bytes({0x09, 0x00}), {{9, ""}}},
        {"three bytes with a length byte", bytes({0x09, 0x00, 0x05}), {{9, ""}}},
        {"header only, length 3", bytes({0x09, 0x00, 0x00, 0x03}), {{9, ""}}},
        {"tags above 127",
         msg_item(146, "a") + msg_item(149, "b") + msg_item(162, "c"),
         {{146, "a"}, {149, "b"}, {162, "c"}}},
        {"two items then a short one",
         msg_item(1, "x") + msg_item(2, "yz") + bytes({3, 0, 1, 0, 'q'}),
         {{1, "x"}, {2, "yz"}, {3, "q"}}},
        {"short item swallows what follows",
         bytes({4, 0, 0, 9}) + msg_item(5, "v"),
         {{4, std::string("\x05\0\0\x01v", 5)}}},
        {"huge length", bytes({0xff, 0xff, 0xff, 0xff, 1, 2}), {{255, "\x01\x02"}}},
    };
    for (const decode_case& c : cases) {
        str m = c.input;
        std::vector<std::pair<int, std::string>> got;
        int tag = 0;
        str payload;
        // The guard stops the loop after 100 items, so a decoder that failed to consume its input
        // would fail the test instead of hanging it.
        int guard = 0;
        while (msg_next_item(m, tag, payload) && ++guard < 100) got.emplace_back(tag, text(payload));
        EXPECT_EQ(got, c.items) << c.what;
        EXPECT_TRUE(m.empty()) << c.what;
    }
}

TEST(message, round_trip_of_every_tag) {
    str run;
    // The payload repeats the tag's own byte tag % 7 times: tag 200 carries four bytes C8, tag 7
    // carries none. Lengths from 0 to 6 and zero bytes are all covered, and a slip in position
    // shows in the content.
    for (int tag = 0; tag < 256; ++tag) run += msg_item(tag, str(static_cast<char>(tag), tag % 7));
    int tag = 0, expected = 0;
    str payload;
    while (msg_next_item(run, tag, payload)) {
        EXPECT_EQ(tag, expected);
        EXPECT_EQ(payload.length(), expected % 7);
        for (int i = 0; i < payload.length(); ++i) EXPECT_EQ(payload.at(i), expected);
        ++expected;
    }
    EXPECT_EQ(expected, 256);
}

TEST(message, payload_keeps_binary_bytes) {
    str address = bytes({0x7f, 0x00, 0x00, 0x01});
    // Sixteen zero bytes: the payload must keep its length from the header and not end at the
    // first zero.
    str v6 = str('\0', 16);
    str m = msg_item(4, address) + msg_item(4, v6);
    msg_fields f(m);
    std::vector<str> all = f.all(4);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0] == address);
    EXPECT_TRUE(all[1] == v6);
}

TEST(message, fields_last_occurrence_wins_and_missing_fields_are_empty) {
    str run = msg_item_int(19, 3) + msg_item(107, "bye") + msg_item_int(19, 4) + msg_item(200, "unknown") +
              msg_item_bool(58, true) + msg_item(59, "TRUE") + msg_item(36, "  42abc") + msg_item(37, "-5");
    msg_fields f(run);
    EXPECT_EQ(f.size(), 8);
    // Tag 19 occurs twice, as 3 and then 4. Reading it by tag gives the later value, while all()
    // still returns both.
    EXPECT_EQ(f.to_int(19), 4);
    EXPECT_EQ(text(f.text(107)), "bye");
    EXPECT_TRUE(f.flag(58));
    // The plain flag accepts only the exact text "true"; "TRUE" counts only through the variant
    // that ignores case.
    EXPECT_FALSE(f.flag(59));
    EXPECT_TRUE(f.flag_nocase(59));
    // The number reader skips leading blanks and stops at the first character that is no digit, so
    // "  42abc" reads as 42.
    EXPECT_EQ(f.to_unsigned(36), 42u);
    EXPECT_EQ(f.to_int(37), -5);
    EXPECT_FALSE(f.has(1));
    EXPECT_TRUE(f.text(1).empty());
    EXPECT_EQ(f.to_int(1), 0);
    EXPECT_FALSE(f.flag(1));
    EXPECT_EQ(f.all(19).size(), 2u);
}

TEST(message, nested_list_of_an_address) {
    str address = msg_item(4, bytes({10, 0, 0, 1})) + msg_item_int(101, 5060);
    str run = msg_item(66, "udp:1") + msg_item(134, address);
    msg_fields f(run);
    msg_fields source = f.nested(134);
    EXPECT_EQ(source.to_int(101), 5060);
    EXPECT_EQ(source.text(4).length(), 4);
    // Garbage in a nested list yields short items, never an error.
    msg_fields garbage = f.nested(66);
    // Read as items, "udp:1" has tag 'u', the length bytes 'd', 'p' and ':', and one byte left
    // over. The claimed length is far too long, so the result is one item with the payload "1".
    EXPECT_EQ(garbage.size(), 1);
}

TEST(message, fields_keep_a_bounded_count) {
    str run;
    for (int i = 0; i < msg_max_items + 10; ++i) run += msg_item(1, str());
    msg_fields f(run);
    // The items past the limit are dropped, and clipped() is the only sign of it; a message within
    // the limit does not set it.
    EXPECT_EQ(f.size(), msg_max_items);
    EXPECT_TRUE(f.clipped());
    msg_fields small(msg_item(1, str()));
    EXPECT_FALSE(small.clipped());
}

TEST(message, strip_colon_prefix_cases) {
    // The result is the second non-empty piece between colons, and text with fewer than two such
    // pieces comes back unchanged. So "a::b" gives "b", while "abc:" and "::x" have one piece each
    // and stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"a:b:c", "b"}, {"abc", "abc"},      {"abc:", "abc:"},
        {"::x", "::x"}, {"ns:Name", "Name"}, {"csta:MakeCall", "MakeCall"},
        {"", ""},       {"a::b", "b"},       {":a:b", "b"},
    };
    for (auto& c : cases) EXPECT_EQ(text(strip_colon_prefix(c.first)), c.second) << c.first;
}

TEST(message, soap_envelope_layout) {
    std::string out = text(soap_envelope("<sns:X/>"));
    std::string expected =
        std::string("<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:sns=\"") +
        soap_api_namespace + "\"><env:Body><sns:X/></env:Body></env:Envelope>\r\n";
    EXPECT_EQ(out, expected);
}

TEST(message, writer_gives_the_bytes_of_the_encoders) {
    msg_writer w;
    w.open(78);
    w.number(19, -3);
    w.unsigned_number(36, 4294967295u);
    w.flag(58, true);
    w.flag(59, false);
    w.text(15, str("body"));
    w.text(9, "c");
    // A null C text is written as an item with an empty payload, not left out, so the reader still
    // finds the tag.
    w.text(10, static_cast<const char*>(nullptr));
    // The pieces become a single payload, here the seven bytes of "Via: a\r\n"; empty pieces add
    // nothing, and an empty list of pieces gives an empty item.
    w.text_pieces(11, {"Via", ": ", "", "a\r\n"});
    w.text_pieces(12, {});
    w.open(134);
    w.text(4, bytes({10, 0, 0, 1}));
    w.number(101, 5060);
    w.close();
    w.open(45);  // an empty nested list
    w.close();
    w.close();
    str expected = msg_item(
        78, msg_item_int(19, -3) + msg_item_uint(36, 4294967295u) + msg_item_bool(58, true) + msg_item_bool(59, false) +
                msg_item(15, "body") + msg_item_text(9, "c") + msg_item(10, str()) + msg_item(11, "Via: a\r\n") +
                msg_item(12, str()) + msg_item(134, msg_item(4, bytes({10, 0, 0, 1})) + msg_item_int(101, 5060)) + msg_item(45, str()));
    EXPECT_EQ(hex(w.take()), hex(expected));
}

TEST(message, writer_closes_open_lists_and_grows) {
    // The list grows to 28500 bytes, 1000 headers of four bytes and 24500 bytes of text, so a
    // start size of 8 forces the buffer to grow while list 1 is still open.
    msg_writer w(8);
    w.open(1);
    for (int i = 0; i < 1000; ++i) w.text(2, str('x', i % 50));
    str run = w.take();  // closes list 1
    msg_fields outer(run);
    ASSERT_EQ(outer.size(), 1);
    EXPECT_EQ(outer.tag_at(0), 1);
    msg_fields inner(outer.text(1));
    EXPECT_EQ(inner.size(), 1000);
    EXPECT_EQ(inner.payload_at(999).length(), 999 % 50);
    // The writer starts again empty.
    EXPECT_TRUE(w.take().empty());
}

TEST(message, writer_limits_depth_and_length) {
    msg_writer w;
    for (int d = 0; d < msg_max_depth + 2; ++d) w.open(d);
    w.text(99, "leaf");
    // Every open gets its close, also the two that were left out; the writer has to match those
    // without ending an allowed list early.
    for (int d = 0; d < msg_max_depth + 2; ++d) w.close();
    // The two lists beyond the limit are left out; the leaf lands in the
    // deepest allowed list.
    str run = w.take();
    msg_fields f(run);
    // Each list's tag is its depth, so this descends through tags 0 up to msg_max_depth - 2, one
    // level short of the leaf.
    for (int d = 0; d < msg_max_depth - 1; ++d) f = f.nested(d);
    EXPECT_EQ(text(f.text(99)), "") << "the leaf sits one level further down";
    f = f.nested(msg_max_depth - 1);
    EXPECT_EQ(text(f.text(99)), "leaf");

    msg_writer big;
    big.text(1, str('z', msg_max_payload + 1));
    big.text(2, "kept");
    // Each half is 8388608 bytes and fits alone, but two make 16777216, one above the limit, so
    // the sum has to be checked and not the single piece.
    const str half('z', msg_max_payload / 2 + 1);
    big.text_pieces(3, {half.view(), half.view()});  // the pieces together are too long
    EXPECT_EQ(hex(big.take()), hex(msg_item(2, "kept")));
    msg_writer list;
    list.open(5);
    // The item's text fits, but with its four header bytes it fills the list to msg_max_payload +
    // 1. That is known only when the list closes, so the whole list is taken out again and item 2
    // behind it is unharmed.
    list.text(1, str('z', msg_max_payload - 3));  // the list's payload is one byte too long
    list.close();
    list.text(2, "kept");
    EXPECT_EQ(hex(list.take()), hex(msg_item(2, "kept")));
}

TEST(message, fields_beyond_the_inline_items) {
    str run;
    // A value of three times the tag differs from the tag for every item but the first, so a
    // mix-up between items or between tag and value shows.
    for (int i = 0; i < 100; ++i) run += msg_item_int(i, i * 3);
    msg_fields f(run);
    ASSERT_EQ(f.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(f.tag_at(i), i);
        EXPECT_EQ(f.to_int(i), i * 3);
    }
    EXPECT_EQ(f.view(99), "297");
}
