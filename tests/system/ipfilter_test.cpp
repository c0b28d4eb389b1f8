// The IP access filter: prefix precedence of the manual maps, the
// automatic lists with their lifetimes, the white-port counts, the JSON
// listings, the bound of the automatic lists, and a random model of the
// lists against which every check is compared.
#include "system/ipfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "core/timer.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/blacklist.h"
#include "tests/test_util.h"

namespace {

// The text is parsed to its raw bytes, 4 for IPv4 and 16 for IPv6, and joined with the port. Port
// 0 is passed for entries that cover a whole address or a prefix.
ip_adr adr(const char* address, int32_t port = 0) {
    return ip_adr::from_bytes(parse_ip_address(str(address)), port);
}

// Without further arguments this asks about port 5060 on the SIP UDP transport, so a case about
// another list must name its transport, or it reads the UDP answer.
ipfilter_verdict check(const char* address, int32_t port = 5060,
                       ipfilter_transport t = ipfilter_transport::sip_udp) {
    return ipfilter_check(adr(address, port), t);
}

constexpr auto white = ipfilter_verdict::white;
constexpr auto black = ipfilter_verdict::black;
constexpr auto none = ipfilter_verdict::none;
constexpr auto udp = ipfilter_transport::sip_udp;
constexpr auto tcp = ipfilter_transport::sip_stream;
constexpr auto http = ipfilter_transport::http;

// The filter's lists and the timer queue are shared by the whole process, so they are cleared
// before a case runs. Nothing is cleared afterwards: the last case leaves its entries behind.
class ipfilter_test : public testing::Test {
protected:
    void SetUp() override {
        ipfilter_reset_for_test();
        // Cases read size() as the number of running lifetimes and use next() to end the earliest
        // one. A timer left by an earlier case would break both.
        http_thread_queue.disarm_all();  // the queue holds this case's lifetimes only
    }
};
}  // namespace

// The first map (longest prefix) that holds the address decides.
TEST_F(ipfilter_test, the_longest_listed_manual_prefix_decides) {
    ipfilter_add_manual(adr("10.0.0.0"), 8, false, 1);
    ipfilter_add_manual(adr("10.1.2.0"), 24, true, 2);
    ipfilter_add_manual(adr("10.1.2.7"), 32, false, 3);
    struct {
        const char* address;
        ipfilter_verdict verdict;
    } cases[] = {
        {"10.1.2.3", white}, {"10.1.3.3", black}, {"10.1.2.7", black}, {"11.0.0.1", none}, {"10.255.255.255", black},
    };
    // Manual entries carry no transport, so the verdict must be the same on all three.
    for (const auto& c : cases)
        for (ipfilter_transport t : {udp, tcp, http}) EXPECT_EQ(ipfilter_check(adr(c.address, 1), t), c.verdict) << c.address;
}

TEST_F(ipfilter_test, prefix_lengths_without_a_map_are_not_stored) {
    // Maps exist for chosen lengths only, the ones listed in v4_lengths and v6_lengths of the
    // random case below. An entry of another length is dropped without an error.
    ipfilter_add_manual(adr("192.0.2.0"), 31, false, 1);
    ipfilter_add_manual(adr("192.0.2.0"), 19, false, 2);
    ipfilter_add_manual(adr("2001:db8::"), 48, false, 3);
    EXPECT_EQ(check("192.0.2.1"), none);
    EXPECT_EQ(check("2001:db8::1"), none);
    // A verdict of none could also come from an entry that is stored but never matched. The empty
    // listings show that nothing was stored.
    EXPECT_EQ(text(ipfilter_statistics_json()), "{}");
    EXPECT_EQ(text(ipfilter_entries_json()), "[]");
}

TEST_F(ipfilter_test, the_zero_prefixes_match_their_own_family_only) {
    // A prefix of 0 bits compares no address bits, so only the family keeps an IPv6 entry from
    // deciding for an IPv4 address.
    ipfilter_add_manual(adr("::"), 0, false, 1);
    EXPECT_EQ(check("2001:db8::5"), black);
    EXPECT_EQ(check("::1"), black);
    EXPECT_EQ(check("192.0.2.1"), none);
    // The IPv6 entry has to go first, or it would still answer black for 2001:db8::5 below.
    ipfilter_reset_for_test();
    ipfilter_add_manual(adr("0.0.0.0"), 0, true, 1);
    EXPECT_EQ(check("192.0.2.1"), white);
    EXPECT_EQ(check("2001:db8::5"), none);
}

TEST_F(ipfilter_test, a_manual_entry_wins_over_the_automatic_lists) {
    // Lifetime 0 means permanent, so the automatic blacklisting is still in place when the manual
    // entry overrules it.
    ipfilter_add_address(adr("192.0.2.9"), 32, false, udp, 0, str("auto"));
    EXPECT_EQ(check("192.0.2.9"), black);
    ipfilter_add_manual(adr("192.0.2.9"), 32, true, 4);
    EXPECT_EQ(check("192.0.2.9"), white);
}

TEST_F(ipfilter_test, an_address_with_port_entry_covers_that_port_and_transport_only) {
    // An address-with-port entry has the length of the address bits plus 16 port bits: 32 + 16 =
    // 48 for IPv4 and 128 + 16 = 144 for IPv6.
    ipfilter_add_address(adr("192.0.2.1", 5060), 48, true, udp, 600, str());
    EXPECT_EQ(check("192.0.2.1", 5060, udp), white);
    EXPECT_EQ(check("192.0.2.1", 5062, udp), none);
    EXPECT_EQ(check("192.0.2.1", 5060, tcp), none);
    // With length 32 the entry covers the whole address and its port 7 plays no part: port 5062 is
    // black too.
    ipfilter_add_address(adr("192.0.2.1", 7), 32, false, udp, 600, str());
    EXPECT_EQ(check("192.0.2.1", 5062, udp), black);
    EXPECT_EQ(check("192.0.2.1", 5060, udp), white);  // the exact entry comes first
    // An IPv6 address and port.
    ipfilter_add_address(adr("2001:db8::1", 5061), 144, true, tcp, 0, str());
    EXPECT_EQ(check("2001:db8::1", 5061, tcp), white);
    EXPECT_EQ(check("2001:db8::1", 5062, tcp), none);
    // Automatic entries of other lengths are kept and listed but never match.
    ipfilter_add_address(adr("198.51.100.0"), 24, false, http, 0, str());
    EXPECT_EQ(check("198.51.100.1", 80, http), none);
    EXPECT_NE(text(ipfilter_entries_json()).find("\"adr\":\"198.51.100.0\",\"port\":0,\"mask\":24"), std::string::npos);
}

TEST_F(ipfilter_test, a_lifetime_is_only_ever_lengthened) {
    // Reads the first duration in the listing, which is enough because this case keeps a single
    // entry. The 11 skips the characters of "duration": with its quotes and colon; -1 means that
    // nothing is listed.
    auto duration = [] {
        std::string j = text(ipfilter_entries_json());
        size_t at = j.find("\"duration\":");
        return at == std::string::npos ? -1 : std::stoi(j.substr(at + 11));
    };
    ip_adr a = adr("192.0.2.1", 5060);
    ipfilter_add_address(a, 48, true, udp, 100, str());
    EXPECT_EQ(duration(), 100);
    ipfilter_add_address(a, 48, true, udp, 50, str());
    EXPECT_EQ(duration(), 100);  // the shorter lifetime keeps the longer
    ipfilter_add_address(a, 48, true, udp, 300, str());
    EXPECT_EQ(duration(), 300);
    // 0 counts as the longest lifetime, not the shortest, so it replaces 300, and the 300 that
    // follows cannot bring an end back.
    ipfilter_add_address(a, 48, true, udp, 0, str());
    EXPECT_EQ(duration(), 0);  // permanent
    ipfilter_add_address(a, 48, true, udp, 300, str());
    EXPECT_EQ(duration(), 0);  // stays permanent
    // Becoming permanent also took the pending timer out of the queue. A timer left there would
    // later remove an entry that is listed as permanent.
    EXPECT_EQ(http_thread_queue.size(), 0);
}

TEST_F(ipfilter_test, an_expired_entry_goes_and_a_missing_key_changes_nothing) {
    ipfilter_add_address(adr("192.0.2.1", 5060), 48, true, udp, 5, str("phone"));
    ipfilter_add_address(adr("192.0.2.2"), 32, false, http, 9, str());
    // One timer per entry with a lifetime. The case must stop here if they are missing, since
    // next() below relies on them.
    ASSERT_EQ(http_thread_queue.size(), 2);
    http_thread_queue.next();  // the earlier lifetime ends first
    EXPECT_EQ(check("192.0.2.1", 5060, udp), none);
    EXPECT_EQ(check("192.0.2.2", 1, http), black);
    // The expired entry was a white port, so its count has to go with it. The remaining entry is a
    // black whole address and is not counted.
    EXPECT_EQ(text(ipfilter_counters_json()), "[]");
    // Removed first, then its timer: nothing left to fire.
    ipfilter_remove_address(adr("192.0.2.2"), 32, http);
    // Removing an entry by hand takes its timer along, so no callback fires later for a key that
    // is gone.
    EXPECT_EQ(http_thread_queue.size(), 0);
    EXPECT_EQ(check("192.0.2.2", 1, http), none);
    // A callback whose key cannot be read back.
    log_capture log(log_category::general, 0);
    // The callback gets its entry as an encoded key. One that cannot be decoded is logged and
    // dropped before any list is touched.
    bw_sip_tcp_expires(str("short"));
    EXPECT_EQ(log.text(), "Bitstring length does not match\n");
}

// The count always equals the number of whitelisting address-with-port
// entries of the address, whatever kind changes the entries go through.
TEST_F(ipfilter_test, the_white_port_count_follows_the_entries) {
    auto counters = [] { return text(ipfilter_counters_json()); };
    ipfilter_add_address(adr("192.0.2.1", 5060), 48, true, udp, 60, str());
    ipfilter_add_address(adr("192.0.2.1", 5062), 48, true, udp, 60, str());
    // The same key again with a longer lifetime: it is updated in place, so the count stays at 2.
    ipfilter_add_address(adr("192.0.2.1", 5062), 48, true, udp, 90, str());  // not new
    ipfilter_add_address(adr("192.0.2.1"), 32, true, udp, 60, str());        // not address with port
    EXPECT_EQ(counters(), "[{\"type\":\"white\",\"transport\":\"udp\",\"adr\":\"192.0.2.1\",\"count\":2}]");
    // The newer colour replaces the older one under the same key. The entry stays, but it no
    // longer counts as a white port, so 2 becomes 1.
    ipfilter_add_address(adr("192.0.2.1", 5062), 48, false, udp, 60, str());  // white to black
    EXPECT_EQ(counters(), "[{\"type\":\"white\",\"transport\":\"udp\",\"adr\":\"192.0.2.1\",\"count\":1}]");
    // Taking 1 off for any removed entry would leave 0 here, although port 5060 is still white.
    ipfilter_remove_address(adr("192.0.2.1", 5062), 48, udp);  // a black entry: no change
    ipfilter_add_address(adr("192.0.2.1", 5064), 48, false, udp, 60, str());
    // The key already exists, yet it must be counted now: 5060 and 5064 make 2. Counting on
    // insertion alone would miss this change.
    ipfilter_add_address(adr("192.0.2.1", 5064), 48, true, udp, 60, str());  // black to white
    EXPECT_EQ(counters(), "[{\"type\":\"white\",\"transport\":\"udp\",\"adr\":\"192.0.2.1\",\"count\":2}]");
    ipfilter_remove_address(adr("192.0.2.1", 5060), 48, udp);
    ipfilter_remove_address(adr("192.0.2.1", 5064), 48, udp);
    EXPECT_EQ(counters(), "[]");
    // An address whose count fell to zero is no longer listed, and asking for it gives 0.
    EXPECT_EQ(ipfilter_white_ports(parse_ip_address(str("192.0.2.1")), udp), 0);
    ipfilter_add_address(adr("::1", 5060), 144, true, http, 0, str());
    EXPECT_EQ(counters(), "[{\"type\":\"white\",\"transport\":\"http\",\"adr\":\"[::1]\",\"count\":1}]");
}

// Ending the admissions of an address removes its whitelisting
// address-with-port entries of that transport, whatever the port, and
// nothing else: not its blacklisted ports, not a whitelisting of the whole
// address, not another transport's entries, not the IPv6 address with the
// same sixteen bytes, not a neighbour's.
TEST_F(ipfilter_test, ending_the_admissions_of_an_address_removes_its_whitelisted_ports_only) {
    // The lowest usable port, an ordinary one and the highest 16-bit value, so a removal that
    // walks a range of ports must reach both ends.
    for (int port : {1, 5060, 65535}) ipfilter_add_address(adr("192.0.2.1", port), 48, true, http, 60, str());
    ipfilter_add_address(adr("192.0.2.1", 5062), 48, false, http, 60, str());
    ipfilter_add_address(adr("192.0.2.1"), 32, true, http, 60, str());
    ipfilter_add_address(adr("192.0.2.1", 5060), 48, true, udp, 60, str());
    ipfilter_add_address(adr("c000:201::", 5060), 144, true, http, 60, str());
    ipfilter_add_address(adr("192.0.2.2", 5060), 48, true, http, 60, str());
    ipfilter_end_admissions(parse_ip_address(str("192.0.2.1")), http);
    EXPECT_EQ(ipfilter_white_ports(parse_ip_address(str("192.0.2.1")), http), 0);
    // The entries are looked up directly because check() would still answer white here, through
    // the entry for the whole address.
    for (int port : {1, 5060, 65535}) EXPECT_FALSE(ipfilter_has_automatic(ipfilter_key::from_address(adr("192.0.2.1", port)), http)) << port;
    EXPECT_EQ(check("192.0.2.1", 5062, http), black);
    EXPECT_EQ(check("192.0.2.1", 5060, http), white) << "the whole address";
    EXPECT_EQ(check("192.0.2.1", 5060, udp), white);
    EXPECT_EQ(check("c000:201::", 5060, http), white);
    EXPECT_EQ(check("192.0.2.2", 5060, http), white);
    EXPECT_EQ(ipfilter_white_ports(parse_ip_address(str("192.0.2.2")), http), 1);
    // Three bytes are neither an IPv4 nor an IPv6 address, and the call has to return without
    // touching a list.
    ipfilter_end_admissions(str("abc"), http);  // no address: nothing
}

TEST_F(ipfilter_test, the_listings_print_every_list_in_order) {
    // A manual entry carries only the id of its access list row. The listing reads the comment
    // from that row, so the tables must exist first.
    init_tables();
    db_table& list = memory_table(table_id::accesslist);
    int row = list.new_row(false);
    list.set(row, str("comment"), str("office"), db_write::none);
    EXPECT_EQ(text(ipfilter_entries_json()), "[]");
    EXPECT_EQ(text(ipfilter_statistics_json()), "{}");
    ipfilter_add_address(adr("192.0.2.1", 5060), 48, true, udp, 0, str("REG"));
    ipfilter_add_address(adr("2001:db8::2", 5061), 144, false, tcp, 0, str());
    ipfilter_add_address(adr("192.0.2.3"), 32, false, http, 0, str("Connection"));
    ipfilter_add_manual(adr("10.0.0.0"), 8, true, row);
    // No row 77 was made, so this entry is listed with an empty comment instead of being left out.
    ipfilter_add_manual(adr("2001:db8::"), 64, false, 77);
    // The order is the UDP, TCP and HTTP lists, then the manual IPv4 and IPv6 maps. IPv6 addresses
    // are printed in brackets, and manual entries have an id instead of port and duration.
    EXPECT_EQ(text(ipfilter_entries_json()),
              "[{\"adr\":\"192.0.2.1\",\"port\":5060,\"mask\":48,\"type\":\"udp\",\"duration\":0,\"enabled\":true,"
              "\"comment\":\"REG\"},"
              "{\"adr\":\"[2001:db8::2]\",\"port\":5061,\"mask\":144,\"type\":\"tcp\",\"duration\":0,\"enabled\":false,"
              "\"comment\":\"\"},"
              "{\"adr\":\"192.0.2.3\",\"port\":0,\"mask\":32,\"type\":\"http\",\"duration\":0,\"enabled\":false,"
              "\"comment\":\"Connection\"},"
              "{\"adr\":\"10.0.0.0\",\"mask\":8,\"type\":\"manual\",\"comment\":\"office\",\"enabled\":true,\"id\":" +
                  std::to_string(row) +
                  "},"
                  "{\"adr\":\"[2001:db8::]\",\"mask\":64,\"type\":\"manual\",\"comment\":\"\",\"enabled\":false,"
                  "\"id\":77}]");
    // The index is the position of the length in the order longest first. In 32, 30 to 20, 16, 8,
    // 0 the /8 is number 13 counted from 0; in 128, 96, 64, 0 the /64 is number 2. Empty lists and
    // maps are not printed.
    EXPECT_EQ(text(ipfilter_statistics_json()),
              "{\"auto_sip_udp\":1,\"auto_sip_tcp\":1,\"auto_http\":1,\"white_ports_sip_udp\":1,"
              "\"ipv4_manual[13]\":1,\"ipv6_manual[2]\":1}");
    ipfilter_remove_address(adr("10.0.0.0"), 8, ipfilter_transport::manual);
    ipfilter_remove_address(adr("2001:db8::"), 64, ipfilter_transport::manual);
    EXPECT_EQ(text(ipfilter_statistics_json()), "{\"auto_sip_udp\":1,\"auto_sip_tcp\":1,\"auto_http\":1,"
                                                "\"white_ports_sip_udp\":1}");
}

TEST_F(ipfilter_test, transport_codes_from_outside_are_checked) {
    ipfilter_transport t = udp;
    // The codes end at 3, so 4 is the first one too high. The result tells whether t may be used.
    EXPECT_FALSE(ipfilter_transport_from_code(4, t));
    EXPECT_FALSE(ipfilter_transport_from_code(-1, t));
    ASSERT_TRUE(ipfilter_transport_from_code(3, t));
    EXPECT_EQ(t, http);
    // The manual "transport" adds nothing and checks the manual list alone.
    ipfilter_add_address(adr("192.0.2.1"), 32, false, ipfilter_transport::manual, 0, str());
    EXPECT_EQ(text(ipfilter_entries_json()), "[]");
    ipfilter_add_address(adr("192.0.2.1"), 32, false, udp, 0, str());
    // The address is black on the UDP list, and a whole-address blacklisting holds for the other
    // transports too, but a manual check does not look at the automatic lists.
    EXPECT_EQ(check("192.0.2.1", 1, ipfilter_transport::manual), none);
}

TEST_F(ipfilter_test, a_full_automatic_list_drops_its_oldest_entry) {
    log_capture log(log_category::general, 1);
    for (int32_t i = 0; i < ipfilter_automatic_limit; ++i) {
        // The counter fills the last three bytes, so each address is distinct and the age order is
        // known: 258 gives 10.0.1.2.
        char bytes[4] = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        ipfilter_add_address(ip_adr::from_bytes(str(bytes, 4), 0), 32, false, udp, 0, str());
    }
    EXPECT_EQ(check("10.0.0.0", 1), black);
    ipfilter_add_address(adr("192.0.2.1"), 32, false, udp, 0, str());
    ipfilter_add_address(adr("192.0.2.2"), 32, false, udp, 0, str());
    EXPECT_EQ(check("10.0.0.0", 1), none);
    EXPECT_EQ(check("10.0.0.1", 1), none);
    EXPECT_EQ(check("10.0.0.2", 1), black);
    EXPECT_EQ(check("192.0.2.2", 1), black);
    // The limit is written out here and in the log text below, so both must follow a change of
    // ipfilter_automatic_limit.
    EXPECT_EQ(text(ipfilter_statistics_json()), "{\"auto_sip_udp\":100000}");
    // Two entries were dropped but one line is logged, so a flood of additions does not flood the
    // log as well.
    EXPECT_EQ(log.text(), "IP access filter: the udp list holds 100000 entries; the oldest entries make room\n");
}

// Random manual and automatic entries; every check is compared with a
// linear scan of a plain list of what was added.
TEST_F(ipfilter_test, checks_agree_with_a_linear_model) {
    // Manual entries have port 0 and transport 0 and hold their bytes already masked. Automatic
    // ones keep the full address. At most one entry exists per key, because every addition below
    // first erases the old one.
    struct model_entry {
        str bytes;
        int32_t port;
        int32_t length;  // prefix bits, or 48/144 for address with port
        bool white;
        bool manual;
        int transport;
    };
    std::vector<model_entry> model;
    // The fixed seed gives the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(25);
    const int32_t v4_lengths[] = {32, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 16, 8, 0};
    const int32_t v6_lengths[] = {128, 96, 64, 0};
    // Two choices for the middle byte and four for the last give eight addresses per family, for
    // example 10.0.128.3.
    auto random_address = [&](bool v6) {
        // Few distinct bits so that prefixes overlap often.
        std::vector<char> b(v6 ? 16 : 4, 0);
        b[0] = static_cast<char>(v6 ? 0x20 : 10);
        b[b.size() - 1] = static_cast<char>(random() % 4);
        b[b.size() / 2] = static_cast<char>((random() % 2) << 7);
        return str(b.data(), static_cast<int>(b.size()));
    };
    // Clears the bits after the prefix. With 20 bits, byte 2 has keep = 4: 0xff00 >> 4 is 0x0ff0,
    // whose low byte f0 keeps the upper four bits. Later bytes become 0.
    auto masked = [](const str& bytes, int32_t bits) {
        std::string b(bytes.view());
        for (size_t i = 0; i < b.size(); ++i) {
            int32_t keep = bits - static_cast<int32_t>(i) * 8;
            if (keep <= 0)
                b[i] = 0;
            else if (keep < 8)
                b[i] = static_cast<char>(b[i] & (0xff00 >> keep));
        }
        return b;
    };
    auto expected = [&](const str& bytes, int32_t port, int transport) {
        bool v6 = bytes.length() == 16;
        // The manual maps: the longest prefix that holds the address.
        const model_entry* best = nullptr;
        // Two manual entries of one length that both hold the address would share a key, so there
        // is no tie to break.
        for (const model_entry& e : model)
            if (e.manual && (e.bytes.length() == 16) == v6 && masked(bytes, e.length) == masked(e.bytes, e.length) &&
                (!best || e.length > best->length))
                best = &e;
        if (best) return best->white ? white : black;
        const int32_t whole = v6 ? 128 : 32;
        auto automatic = [&](auto&& holds) -> const model_entry* {
            for (const model_entry& e : model)
                if (!e.manual && e.bytes == bytes && holds(e)) return &e;
            return nullptr;
        };
        // The transport's entry of the address with the port, then a
        // blacklisting of the whole address on any transport, then the
        // transport's whitelisting of the whole address.
        if (const model_entry* e = automatic([&](const model_entry& m) {
                return m.transport == transport && m.length == whole + 16 && m.port == port;
            }))
            return e->white ? white : black;
        if (automatic([&](const model_entry& m) { return m.length == whole && !m.white; })) return black;
        // Black entries for the whole address were answered one step earlier, so one found here is
        // white.
        if (automatic([&](const model_entry& m) { return m.transport == transport && m.length == whole; }))
            return white;
        return none;
    };
    for (int step = 0; step < 3000; ++step) {
        bool v6 = random() % 2;
        str bytes = random_address(v6);
        int transport = 1 + static_cast<int>(random() % 3);
        int32_t port = 5060 + static_cast<int32_t>(random() % 2);
        bool w = random() % 2;
        switch (random() % 4) {
            case 0: {  // manual
                // The divisors 4 and 15 are the sizes of the two length arrays and must change
                // with them.
                int32_t length = v6 ? v6_lengths[random() % 4] : v4_lengths[random() % 15];
                // The address goes in unmasked, so the filter has to ignore the bits beyond the
                // prefix by itself.
                ipfilter_add_manual(ip_adr::from_bytes(bytes, 0), length, w, step);
                // The newest entry of a key replaces the older one in the model.
                std::erase_if(model, [&](const model_entry& e) {
                    return e.manual && e.length == length && (e.bytes.length() == 16) == v6 &&
                           masked(e.bytes, length) == masked(bytes, length);
                });
                str stored(masked(bytes, length).data(), bytes.length());
                model.push_back({stored, 0, length, w, true, 0});
                break;
            }
            case 1:
            case 2: {  // automatic, exact or whole
                bool exact = random() % 2;
                int32_t length = exact ? (v6 ? 144 : 48) : (v6 ? 128 : 32);
                int32_t p = exact ? port : 0;
                // Lifetime 0 keeps timers out of the comparison: the model has no notion of an
                // entry that expires.
                ipfilter_add_address(ip_adr::from_bytes(bytes, p), length, w, static_cast<ipfilter_transport>(transport),
                                     0, str());
                std::erase_if(model, [&](const model_entry& e) {
                    return !e.manual && e.transport == transport && e.length == length && e.port == p && e.bytes == bytes;
                });
                model.push_back({bytes, p, length, w, false, transport});
                break;
            }
            default: {  // check
                ipfilter_verdict got =
                    ipfilter_check(ip_adr::from_bytes(bytes, port), static_cast<ipfilter_transport>(transport));
                // The first disagreement ends the case, and the message names the step and the
                // address.
                ASSERT_EQ(got, expected(bytes, port, transport))
                    << "step " << step << " " << text(ip_adr::from_bytes(bytes, port).to_string());
            }
        }
    }
}
