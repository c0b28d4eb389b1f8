// The DNS cache on the hand clock: keys and letter case, the first and all
// addresses, CNAME chains (and loops), lifetimes and their renewal, negative
// entries, the hosts file, the bounds with eviction nearest to expiry, and
// the JSON listing.
#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/timer.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/net/dns_test_util.h"

namespace {

// Each test starts from the same state: a hand-driven clock, one name server with no search
// domain, an empty hosts file and an empty cache. The cache under test is the one global resolver,
// so entries and file settings would leak from test to test if the set-up left one of them out.
// Tests then store with add, move time, and look up; no name server is contacted.
class dns_cache_test : public ::testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        write_text_file("resolv.conf", "nameserver 192.0.2.53\n");
        set_resolv_conf_path(str("resolv.conf"));
        // The empty file keeps hosts entries out of tests that only mean to read the cache, since
        // an address found there is preferred to a cached one.
        write_text_file("hosts", "");
        set_hosts_file_path(str("hosts"));
        cache().reset();
    }
    static dns_resolver& cache() { return server_dns_resolver; }
    static std::string lookup(const char* name, dns_record_type type, bool whole = false) {
        str out;
        if (!cache().cache_lookup(str(name), type, out, whole)) return "<none>";
        return dns_to_std(out);
    }
    // Without append a store replaces the value of that type and name; with append it adds a line
    // to it.
    static void add(const char* name, const char* value, int32_t ttl, dns_record_type type, bool append = false) {
        cache().add_cache(str(name), str(value), ttl, type, append);
    }
    // Moves the clock and runs the expiry timers that fall due on the queue. A plain
    // advance_clock_s moves time but leaves due timers waiting, which the renewal test below makes
    // use of.
    static void run_s(int s) { run_clock_s(sip_thread_queue, s); }
};

TEST_F(dns_cache_test, lookups_ignore_letter_case) {
    add("host.example.com", "192.0.2.1", 300, dns_record_type::a);
    EXPECT_EQ(lookup("Host.Example.COM", dns_record_type::a), "192.0.2.1");
    // The record type is part of the key, so an A entry does not answer for AAAA.
    EXPECT_EQ(lookup("host.example.com", dns_record_type::aaaa), "<none>");
}

TEST_F(dns_cache_test, first_address_or_all) {
    add("host.example.com", "192.0.2.1", 300, dns_record_type::a);
    add("host.example.com", "192.0.2.2", 300, dns_record_type::a, true);
    EXPECT_EQ(lookup("host.example.com", dns_record_type::a), "192.0.2.1");
    // Appended addresses are joined by a line feed with none after the last, whereas SRV lines
    // bring their own CR LF.
    EXPECT_EQ(lookup("host.example.com", dns_record_type::a, true), "192.0.2.1\n192.0.2.2");
    // SRV text is always whole.
    add("_sip._udp.example.com", "10 60 a.example.com 5060\r\n20 10 b.example.com 5060\r\n", 300,
        dns_record_type::srv);
    EXPECT_EQ(lookup("_sip._udp.example.com", dns_record_type::srv),
              "10 60 a.example.com 5060\r\n20 10 b.example.com 5060\r\n");
}

// An alias is resolved at lookup time from separate entries: the CNAME entry gives the next name,
// and the address comes from that name's own A entry.
TEST_F(dns_cache_test, lookups_follow_cname_entries) {
    add("sip.example.com", "sbc.example.net", 300, dns_record_type::cname);
    add("sbc.example.net", "198.51.100.7", 300, dns_record_type::a);
    add("sbc.example.net", "198.51.100.8", 300, dns_record_type::a, true);
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::a), "198.51.100.7");
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::a, true), "198.51.100.7\n198.51.100.8");
    // A lookup for the CNAME type itself returns the alias target and does not follow it.
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::cname), "sbc.example.net");
    // The alias leads to sbc.example.net, which has no AAAA entry, so the result is a miss and not
    // an empty answer.
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::aaaa), "<none>");
    EXPECT_EQ(dns_to_std(cache().dns_canonical_name(str("sip.example.com"))), "sbc.example.net");
    // A name without a CNAME entry is its own canonical name.
    EXPECT_EQ(dns_to_std(cache().dns_canonical_name(str("other.example.com"))), "other.example.com");
    // A name's own entry wins over its alias.
    add("sip.example.com", "192.0.2.77", 300, dns_record_type::a);
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::a), "192.0.2.77");
}

// One set of aliases, and what an address lookup and the canonical name give for n0.example.
struct chain_case {
    const char* what;
    // Pairs of alias and target, stored in this order.
    std::vector<std::pair<const char*, const char*>> cnames;
    const char* address_of;  // the name that has an A entry, or null
    const char* expected;     // lookup of A for "n0.example"
    // Null leaves the canonical name unchecked, as for the two-name loop.
    const char* canonical;
};

TEST_F(dns_cache_test, cname_chains_are_bounded) {
    // The walk follows eight aliases at most. With n0 to n8 the eighth step lands on n8, whose
    // address is returned; with one alias more, the address sits on n9 and the lookup gives an
    // empty answer, while the canonical name stops at n8. Loops end in an empty answer too. An
    // empty CNAME entry counts as no alias, so that lookup is a plain miss.
    const chain_case cases[] = {
        {"self loop", {{"n0.example", "n0.example"}}, nullptr, "", "n0.example"},
        {"two-name loop", {{"n0.example", "n1.example"}, {"n1.example", "n0.example"}}, nullptr, "", nullptr},
        {"eight steps reach the address",
         {{"n0.example", "n1.example"},
          {"n1.example", "n2.example"},
          {"n2.example", "n3.example"},
          {"n3.example", "n4.example"},
          {"n4.example", "n5.example"},
          {"n5.example", "n6.example"},
          {"n6.example", "n7.example"},
          {"n7.example", "n8.example"}},
         "n8.example", "192.0.2.8", "n8.example"},
        {"nine steps do not",
         {{"n0.example", "n1.example"},
          {"n1.example", "n2.example"},
          {"n2.example", "n3.example"},
          {"n3.example", "n4.example"},
          {"n4.example", "n5.example"},
          {"n5.example", "n6.example"},
          {"n6.example", "n7.example"},
          {"n7.example", "n8.example"},
          {"n8.example", "n9.example"}},
         "n9.example", "", "n8.example"},
        {"a negative CNAME entry ends the chain", {{"n0.example", ""}}, nullptr, "<none>", "n0.example"},
    };
    for (const chain_case& c : cases) {
        // The cases share names. Without the reset, the address stored for n8 in the eight-step
        // case would still be there in the nine-step case and answer it.
        cache().reset();
        for (const auto& [from, to] : c.cnames) add(from, to, 300, dns_record_type::cname);
        if (c.address_of) add(c.address_of, "192.0.2.8", 300, dns_record_type::a);
        EXPECT_EQ(lookup("n0.example", dns_record_type::a), c.expected) << c.what;
        if (c.canonical) {
            EXPECT_EQ(dns_to_std(cache().dns_canonical_name(str("n0.example"))), c.canonical) << c.what;
        }
    }
}

TEST_F(dns_cache_test, ttl_zero_lives_one_second_and_is_logged) {
    // The capture has to exist before the store, because the message is logged while the entry is
    // added.
    log_capture log(log_category::dns, 6);
    add("short.example", "192.0.2.1", 0, dns_record_type::a);
    EXPECT_NE(log.text().find("DNS: TTL 0 is less that 1 sec, default it to 1"), std::string::npos);
    EXPECT_EQ(lookup("short.example", dns_record_type::a), "192.0.2.1");
    run_s(1);
    EXPECT_EQ(lookup("short.example", dns_record_type::a), "<none>");
    // A negative TTL (2^31 s or more on the wire) too.
    add("short.example", "192.0.2.1", -5, dns_record_type::a);
    // After its single second the entry is gone from the count as well, so expiry removes it and
    // does not just hide it from lookups.
    run_s(1);
    EXPECT_EQ(cache().cache_entry_count(), 0);
}

// A set of records has one lifetime, the smallest of those stored into it. With 300 s and then 60
// s, both addresses are there at 59 s and both are gone at 60 s.
TEST_F(dns_cache_test, appended_lines_expire_with_the_earliest_lifetime) {
    add("two.example", "192.0.2.1", 300, dns_record_type::a);
    add("two.example", "192.0.2.2", 60, dns_record_type::a, true);
    EXPECT_NE(dns_to_std(cache().json_stringify()).find("\"duration\":60"), std::string::npos);
    run_s(59);
    EXPECT_EQ(lookup("two.example", dns_record_type::a, true), "192.0.2.1\n192.0.2.2");
    run_s(1);
    EXPECT_EQ(lookup("two.example", dns_record_type::a), "<none>");
    // In the other order the shorter lifetime holds as well (RFC 2181 5.2).
    add("two.example", "192.0.2.1", 60, dns_record_type::a);
    // The 300 s of the appended line must not extend the 60 s already running.
    add("two.example", "192.0.2.2", 300, dns_record_type::a, true);
    run_s(60);
    EXPECT_EQ(lookup("two.example", dns_record_type::a), "<none>");
}

// The first store would end at 10 s. The second comes at 8 s and moves the end to 18 s, so the
// entry is still there at 16 s and gone at 18 s. The whole value is read to show that the old
// address was replaced and not added to.
TEST_F(dns_cache_test, a_store_replaces_the_value_and_renews_the_lifetime) {
    add("r.example", "192.0.2.1", 10, dns_record_type::a);
    run_s(8);
    add("r.example", "192.0.2.9", 10, dns_record_type::a);
    run_s(8);
    EXPECT_EQ(lookup("r.example", dns_record_type::a, true), "192.0.2.9");
    run_s(2);
    EXPECT_EQ(lookup("r.example", dns_record_type::a), "<none>");
}

TEST_F(dns_cache_test, an_expiry_that_fired_before_a_renewal_keeps_the_entry) {
    add("race.example", "192.0.2.1", 10, dns_record_type::a);
    // Time moves but the queue's timers do not run, so the entry is due and still in the cache
    // when the next store comes.
    advance_clock_s(10);
    // The timer thread took the due entry; a store renews it before the
    // callback gets the lock.
    add("race.example", "192.0.2.1", 300, dns_record_type::a);
    // Calls the expiry callback by hand with the entry's key, which is the type, a blank and the
    // name. The callback has to check the current lifetime, 300 s by now, and leave the entry
    // alone; dropping it by key alone would lose the fresh answer.
    dns_resolver::unregister_entry(str("A race.example"));
    EXPECT_EQ(lookup("race.example", dns_record_type::a), "192.0.2.1");
}

// A negative entry remembers that a name has no record. Callers see true and empty text until it
// expires, and false after that, which is how they tell "known to be absent" from "not known".
TEST_F(dns_cache_test, a_negative_entry_answers_true_and_empty_until_it_expires) {
    add("nx.example", "", 60, dns_record_type::a);
    EXPECT_EQ(lookup("nx.example", dns_record_type::a), "");
    run_s(59);
    EXPECT_EQ(lookup("nx.example", dns_record_type::a), "");
    run_s(1);
    EXPECT_EQ(lookup("nx.example", dns_record_type::a), "<none>");
}

TEST_F(dns_cache_test, short_names_get_the_search_domain) {
    write_text_file("resolv.conf", "nameserver 192.0.2.53\nsearch example.com\n");
    add("pbx.example.com", "192.0.2.5", 300, dns_record_type::a);
    EXPECT_EQ(lookup("pbx", dns_record_type::a), "192.0.2.5");
    // A trailing dot does not stop the search domain from being added, and letter case is ignored
    // here as well.
    EXPECT_EQ(lookup("PBX.", dns_record_type::a), "192.0.2.5");
    // A name with a dot inside is taken as it stands. With the domain added it would have been
    // pbx.local.example.com.
    EXPECT_EQ(lookup("pbx.local", dns_record_type::a), "<none>");
}

TEST_F(dns_cache_test, the_hosts_file_wins_for_addresses) {
    write_text_file("hosts",
                    "# comment\n"
                    "  192.0.2.9 pbx PBX.local\n"
                    "0.0.0.0 blocked.example\n"
                    "2001:db8::9\tpbx6\tpbx6.local\n"
                    "not-an-address name.example\n"
                    "192.0.2.10 later.example\n"
                    "192.0.2.11 later.example\n");
    add("pbx.local", "198.51.100.1", 300, dns_record_type::a);
    add("blocked.example", "198.51.100.2", 300, dns_record_type::a);
    // Each row is one lookup against the same file and cache. A line whose first field is no
    // address gives no entry, and names are matched without regard to letter case.
    struct {
        const char* name;
        dns_record_type type;
        const char* expected;
    } cases[] = {
        {"pbx", dns_record_type::a, "192.0.2.9"},
        {"pbx.local", dns_record_type::a, "192.0.2.9"},  // over the cache
        {"PBX.LOCAL", dns_record_type::a, "192.0.2.9"},
        {"pbx", dns_record_type::aaaa, "<none>"},                 // the family must fit
        {"blocked.example", dns_record_type::a, "198.51.100.2"},  // 0.0.0.0 ignored
        {"pbx6", dns_record_type::aaaa, "2001:db8::9"},           // as the file writes it
        {"pbx6.local", dns_record_type::aaaa, "2001:db8::9"},     // tab-separated names
        {"pbx6", dns_record_type::a, "<none>"},
        {"name.example", dns_record_type::a, "<none>"},
        {"later.example", dns_record_type::a, "192.0.2.11"},  // the later line wins
        {"pbx.local", dns_record_type::srv, "<none>"},        // only addresses
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.name, c.type), c.expected) << c.name;
    // With a search domain a short name is found as written.
    write_text_file("resolv.conf", "nameserver 192.0.2.53\nsearch example.com\n");
    EXPECT_EQ(lookup("pbx", dns_record_type::a), "192.0.2.9");
}

// The file's table is kept for two seconds and read again once more than that has passed: at
// exactly 2000 ms the old address still answers, at 2001 ms the new one does.
TEST_F(dns_cache_test, the_hosts_file_is_read_again_after_two_seconds) {
    write_text_file("hosts", "192.0.2.1 h.example\n");
    // This first lookup reads the file and starts the two seconds.
    EXPECT_EQ(dns_to_std(hosts_file_lookup(str("h.example"))), "192.0.2.1");
    write_text_file("hosts", "192.0.2.2 h.example\n");
    advance_clock_ms(2000);
    EXPECT_EQ(dns_to_std(hosts_file_lookup(str("h.example"))), "192.0.2.1");
    advance_clock_ms(1);
    EXPECT_EQ(dns_to_std(hosts_file_lookup(str("h.example"))), "192.0.2.2");
    // A file that goes away empties the table.
    set_hosts_file_path(str("missing-hosts"));
    EXPECT_TRUE(hosts_file_lookup(str("h.example")).empty());
}

// Entries are listed by key, the type before the name, and not in the order of storing: the SRV
// entry goes in first and comes out last. "A" sorts before "AAAA" because the blank after the type
// is lower than a letter.
TEST_F(dns_cache_test, the_listing_in_key_order) {
    EXPECT_EQ(dns_to_std(cache().json_stringify()), "[]");
    add("_sip._udp.example.com", "10 60 a.example.com 5060\r\n", 120, dns_record_type::srv);
    add("a.example.com", "192.0.2.1", 300, dns_record_type::a);
    add("a.example.com", "192.0.2.2", 300, dns_record_type::a, true);
    add("nx.example.com", "", 60, dns_record_type::aaaa);
    // The other two round up as well: 289.6 s shows as 290 and 49.6 s as 50.
    advance_clock_ms(10400);  // 109.6 s left rounds to 110
    EXPECT_EQ(dns_to_std(cache().json_stringify()),
              "[{\"type\":\"A\",\"name\":\"a.example.com\",\"value\":\"192.0.2.1\\n192.0.2.2\",\"duration\":290},"
              "{\"type\":\"AAAA\",\"name\":\"nx.example.com\",\"value\":\"\",\"duration\":50},"
              "{\"type\":\"SRV\",\"name\":\"_sip._udp.example.com\",\"value\":\"10 60 a.example.com 5060\\r\\n\","
              "\"duration\":110}]");
}

TEST_F(dns_cache_test, entries_are_bounded_and_the_nearest_expiry_goes_first) {
    for (int i = 0; i < dns_cache_entry_limit; ++i) {
        std::string name = "n" + std::to_string(i) + ".example";
        // Lifetimes grow with the index, so n0 is the entry nearest to expiry and n1 the next.
        add(name.c_str(), "192.0.2.1", 1000 + i, dns_record_type::a);
    }
    add("soon.example", "192.0.2.2", 5000, dns_record_type::a);  // room made by n0 (1000 s)
    EXPECT_EQ(cache().cache_entry_count(), dns_cache_entry_limit);
    EXPECT_EQ(lookup("n0.example", dns_record_type::a), "<none>");
    // One new entry pushes out one old entry, so n1 stays.
    EXPECT_EQ(lookup("n1.example", dns_record_type::a), "192.0.2.1");
    EXPECT_EQ(lookup("soon.example", dns_record_type::a), "192.0.2.2");
    // Updating an entry makes no room.
    add("n5.example", "192.0.2.3", 10, dns_record_type::a);
    EXPECT_EQ(cache().cache_entry_count(), dns_cache_entry_limit);
    // If the update had been counted as a new entry, n1 with its 1001 s would have been pushed
    // out.
    EXPECT_EQ(lookup("n1.example", dns_record_type::a), "192.0.2.1");
}

// The 200 values of 60000 bytes come to 12 million bytes, more than the cache may hold, so older
// entries must go. Rising lifetimes make the earliest names the first to leave.
TEST_F(dns_cache_test, text_is_bounded) {
    std::string big(60000, 'x');
    int stored = 0;
    for (int i = 0; i < 200; ++i) {
        std::string name = "big" + std::to_string(i) + ".example";
        add(name.c_str(), big.c_str(), 100 + i, dns_record_type::naptr);
        ++stored;
        // Checked after each store, so the bound has to hold at each step and not just at the end.
        ASSERT_LE(cache().cache_text_bytes(), dns_cache_text_limit);
    }
    EXPECT_LT(cache().cache_entry_count(), stored);
    // The newest entries stay (they expire last).
    EXPECT_EQ(lookup("big199.example", dns_record_type::naptr).size(), big.size());
    EXPECT_EQ(lookup("big0.example", dns_record_type::naptr), "<none>");
    // One value grows to its own bound and no further.
    for (int i = 0; i < 200; ++i) add("big199.example", big.c_str(), 1000, dns_record_type::naptr, true);
    EXPECT_LE(cache().cache_text_bytes(), dns_cache_text_limit);
    std::string grown = lookup("big199.example", dns_record_type::naptr);
    EXPECT_LE(grown.size(), static_cast<size_t>(dns_cache_value_limit));
    // The value stopped growing only when another piece would not fit: what is left below the
    // limit is at most one piece of 60000 bytes and one separator byte.
    EXPECT_GT(grown.size(), static_cast<size_t>(dns_cache_value_limit) - big.size() - 1);
}

}  // namespace
