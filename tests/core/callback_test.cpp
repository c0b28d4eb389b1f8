// Callback arguments: the kinds, the live counts and their report, and the
// counted packet reference.
#include "core/callback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

// Shared by all the handlers below, in call order; a test that compares it has to clear it first.
std::vector<std::string> calls;

// Each handler logs a prefix for its own signature, so the log shows which function ran and that
// its arguments arrived in order.
void plain() { calls.push_back("plain"); }
void one_string(const str& a) { calls.push_back("s:" + text(a)); }
void integer(int32_t n) { calls.push_back("i:" + std::to_string(n)); }
void two_strings(const str& a, const str& b) { calls.push_back("ss:" + text(a) + "," + text(b)); }
void string_integer(const str& a, int32_t n) { calls.push_back("si:" + text(a) + "," + std::to_string(n)); }
void three_strings(const str& a, const str& b, const str& c) {
    calls.push_back("sss:" + text(a) + "," + text(b) + "," + text(c));
}

// The header has to stay the first member: the casts between shared_packet* and test_packet* work
// only while both have the same address.
struct test_packet {
    shared_packet header;
    int value = 0;
};
int packets_freed = 0;
// The hook receives the header's address and must delete through the full type that new_packet()
// allocated.
void free_packet(shared_packet* p) {
    ++packets_freed;
    delete reinterpret_cast<test_packet*>(p);
}
// The new packet brings no counted reference of its own; the first packet_handle makes the count
// 1. The free hook is set before any handle exists, since the last release calls it.
test_packet* new_packet(int value) {
    auto* p = new test_packet;
    p->header.free = free_packet;
    p->value = value;
    return p;
}
int seen_value = 0;
int32_t seen_references = 0;
// Reads the count while the call is still running, so a reference held for the call itself is
// included.
void with_packet(const packet_handle& h) {
    seen_value = reinterpret_cast<test_packet*>(h.get())->value;
    seen_references = h.get()->references.load();
}

}  // namespace

// Functions stay in the report with a count of 0 once they have been used, so this exact text
// holds only while no callback has been counted in the process; the test has to run before the
// others.
TEST(callback, empty_statistics) { EXPECT_EQ(text(callback_functions()), "{\"none\":0}"); }

TEST(callback, every_kind_calls_its_function) {
    calls.clear();
    callback_argument(plain).run();
    callback_argument(one_string, str("a")).run();
    callback_argument(integer, -7).run();
    callback_argument(two_strings, str("a"), str("b")).run();
    callback_argument(string_integer, str("a"), 9).run();
    callback_argument(three_strings, str("a"), str("b"), str("c")).run();
    callback_argument().run();  // names no function: nothing
    EXPECT_EQ(calls, (std::vector<std::string>{"plain", "s:a", "i:-7", "ss:a,b", "si:a,9", "sss:a,b,c"}));
    EXPECT_EQ(callback_argument(integer, 1).kind(), callback_kind::integer);
    EXPECT_EQ(callback_argument(three_strings, str(), str(), str()).kind(), callback_kind::three_strings);
}

TEST(callback, live_counts_follow_copies_assignments_and_resets) {
    // The casts give every signature one common pointer type, used here only as the key for a
    // count and never called.
    callback_fn f_int = reinterpret_cast<callback_fn>(integer);
    callback_fn f_str = reinterpret_cast<callback_fn>(one_string);
    {
        callback_argument a(integer, 1);
        EXPECT_EQ(callback_live_count(f_int), 1);
        callback_argument b(a);
        EXPECT_EQ(callback_live_count(f_int), 2);
        callback_argument c;
        // An argument without a function is counted as well, under "none"; the assignment below
        // moves c from there to f_int.
        EXPECT_EQ(callback_none_count(), 1);
        c = a;
        EXPECT_EQ(callback_live_count(f_int), 3);
        EXPECT_EQ(callback_none_count(), 0);
        c = c;  // self-assignment changes nothing
        EXPECT_EQ(callback_live_count(f_int), 3);
        // The temporary is counted too, but it is gone by the end of the statement. b leaves
        // f_int, 3 to 2, and is then the only one counted for f_str.
        b = callback_argument(one_string, str("x"));
        EXPECT_EQ(callback_live_count(f_int), 2);
        EXPECT_EQ(callback_live_count(f_str), 1);
        a.reset();
        EXPECT_FALSE(a.has_function());
        EXPECT_EQ(a.kind(), callback_kind::integer);  // kind stays
        EXPECT_EQ(callback_live_count(f_int), 1);
        EXPECT_EQ(callback_none_count(), 1);
        a.reset();  // nothing more to move
        EXPECT_EQ(callback_none_count(), 1);
    }
    // Leaving the scope takes off every argument, the reset one included, so all three counts are
    // back at zero.
    EXPECT_EQ(callback_live_count(f_int), 0);
    EXPECT_EQ(callback_live_count(f_str), 0);
    EXPECT_EQ(callback_none_count(), 0);
}

TEST(callback, report_names_registered_functions) {
    register_callback_name(integer, "test::integer");
    callback_argument a(integer, 1);
    callback_argument b(plain);
    callback_argument c;
    str report = callback_functions();
    // "none" first; the other members in the order of function identities.
    EXPECT_EQ(text(report).substr(0, 10), "{\"none\":1,");
    // Searched for rather than compared whole, since the order follows function addresses and
    // earlier tests may have left entries. plain has no registered name and appears as "unknown".
    EXPECT_NE(text(report).find("\"test::integer\":1"), std::string::npos);
    EXPECT_NE(text(report).find("\"unknown\":1"), std::string::npos);
    a.reset();
    // Entries stay with a count of 0.
    EXPECT_NE(text(callback_functions()).find("\"test::integer\":0"), std::string::npos);
    EXPECT_EQ(text(callback_functions()).back(), '}');
}

TEST(callback, a_packet_lives_until_the_last_copy_goes) {
    packets_freed = 0;
    test_packet* p = new_packet(42);
    {
        packet_handle h(&p->header);
        // The handle and the argument each hold a reference; after h.reset() the argument alone
        // keeps the packet alive, so p may still be read.
        callback_argument a(with_packet, h);
        h.reset();
        EXPECT_EQ(p->header.references.load(), 1);
        callback_argument b(a);
        EXPECT_EQ(p->header.references.load(), 2);
        b.run();
        EXPECT_EQ(seen_value, 42);
        EXPECT_EQ(seen_references, 3);  // the call holds its own reference
        b.reset();
        EXPECT_EQ(packets_freed, 0);
        callback_argument c;
        // c takes its reference before a gives one up, so the count never reaches zero here. The
        // packet is freed when c goes at the end of the scope, and p must not be used after that.
        c = a;
        a.reset();
        EXPECT_EQ(packets_freed, 0);
    }
    EXPECT_EQ(packets_freed, 1);

    packet_handle x(&new_packet(1)->header);
    packet_handle y(&new_packet(2)->header);
    y = x;  // the second packet loses its only reference
    EXPECT_EQ(packets_freed, 2);
    // Self-assignment must not drop the packet or change its count, which stays at 2 for x and y.
    x = x;
    EXPECT_EQ(x.get()->references.load(), 2);
}
