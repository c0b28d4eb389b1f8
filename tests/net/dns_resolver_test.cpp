// The resolver with a recording transport on the hand clock: what it sends
// and to whom, which answers it takes (RFC 5452: the server asked, its port,
// the id and the question) and what they leave in the cache, the resend
// schedule and the giving up, the bounds on requests and callers, and
// callers that repeat a lookup from their callback until something is
// cached.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/timer.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/net/dns_test_util.h"

namespace {

// One datagram handed to the transport: the server address, in the form parse_ip_address gives,
// and the whole DNS message.
struct sent_query {
    str server;
    str query;
};
// Queries in the order they were sent. A further send may move the elements, so a test that holds
// a query across another request, resend or callback has to copy the str instead of keeping a
// reference.
std::vector<sent_query>& sent() {
    static std::vector<sent_query> s;
    return s;
}
// Stands in for the network: it only records, so no answer arrives unless a test passes one to
// deliver().
void record_query(const str& server, const str& query) { sent().push_back({server, query}); }

// One entry for each callback run, in order, so that comparing the whole vector also catches a
// caller that ran twice or out of turn.
std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}
void note_call(const str& tag) { calls().push_back(dns_to_std(tag)); }

// The first nameserver line of the resolv.conf that SetUp writes. It is parsed, because both the
// sender and deliver() work with address bytes, not with the dotted text.
const str& server1() {
    static const str a = parse_ip_address(str("192.0.2.53"));
    return a;
}
const str& server2() {
    static const str a = parse_ip_address(str("198.51.100.53"));
    return a;
}

// The id is the first two bytes of the message, high byte first: 0x12 0x34 gives 0x1234. The query
// must hold at least these two bytes.
uint16_t id_of(const str& query) { return static_cast<uint16_t>(query.at(0) << 8 | query.at(1)); }

// A response to the query: its id and question, the flags (rcode in the
// low bits) and the records of each section.
str answer_to(const str& query, const std::vector<str>& answers, uint16_t flags = 0x8180,
              const std::vector<str>& authority = {}) {
    // Everything after the 12-byte header is taken over from the query, so the question matches
    // byte for byte. The counts in the header come from the vectors, and the records must follow
    // in the same order, answers before authority. The default flags 0x8180 mean a response,
    // recursion desired and available, rcode 0.
    str m = dns_header(id_of(query), flags, 1, static_cast<int>(answers.size()), static_cast<int>(authority.size()), 0) +
            query.mid(12);
    for (const str& r : answers) m += r;
    for (const str& r : authority) m += r;
    return m;
}
// The question name of every answer below is at offset 12.
const str& qname_pointer() {
    // A compression pointer: the two top bits set in 0xc0 mark it, the remaining bits are the
    // offset 12, the first byte after the header. A record with this owner therefore belongs to
    // whatever name the first question of its message holds.
    static const str p = dns_bytes({0xc0, 12});
    return p;
}
// Type 1 is A; the data is the four address bytes.
str a_rr(const str& owner, int a, int b, int c, int d, int32_t ttl = 300) {
    return dns_rr(owner, 1, ttl, dns_bytes({a, b, c, d}));
}
// Type 33 is SRV. The data order is fixed by the protocol: priority, weight, port, then the target
// name.
str srv_rr(const str& owner, int priority, int weight, int port, const std::string& target, int32_t ttl) {
    return dns_rr(owner, 33, ttl, dns_u16(priority) + dns_u16(weight) + dns_u16(port) + dns_wire_name(target));
}
// Type 6 is SOA, owned by the zone itself. After the two names come serial, refresh, retry, expire
// and minimum; only the record's TTL and the minimum vary here, as the lifetime of a negative
// answer is worked out from these two.
str soa_rr(const std::string& zone, int32_t ttl, uint32_t minimum) {
    str data = dns_wire_name("ns." + zone) + dns_wire_name("hostmaster." + zone) + dns_u32(1) + dns_u32(7200) +
               dns_u32(900) + dns_u32(1209600) + dns_u32(minimum);
    return dns_rr(dns_wire_name(zone), 6, ttl, data);
}

// The resolver under test is the global server_dns_resolver, and the recorded queries and calls
// are statics too. Tests are kept apart only by what SetUp resets.
class dns_resolver_test : public ::testing::Test {
protected:
    // Also called by hand at the top of each case in the table-driven tests, so it has to bring
    // everything back to the start however the previous case ended, including a resolv.conf that a
    // test has rewritten.
    void SetUp() override {
        use_hand_clock();
        write_text_file("resolv.conf", "nameserver 192.0.2.53\nnameserver 198.51.100.53\n");
        set_resolv_conf_path(str("resolv.conf"));
        // An empty hosts file replaces the machine's own, so its entries cannot influence a
        // lookup.
        write_text_file("hosts", "");
        set_hosts_file_path(str("hosts"));
        r().reset();
        // Cleared after the reset, so that nothing the reset might still trigger is counted in the
        // test.
        sent().clear();
        calls().clear();
        set_dns_query_sender(record_query);
    }
    static dns_resolver& r() { return server_dns_resolver; }
    // The tag travels as the callback's argument and ends up in calls(), which shows which of
    // several callers was served.
    static void request(const char* name, dns_record_type type, const char* tag) {
        r().request_dns(str(name), type, callback_argument(note_call, str(tag)));
    }
    // Hands a datagram to the resolver as if it had come from this address and port. The default
    // is the port a real server answers from; another one makes the source wrong.
    static void deliver(const str& datagram, const str& from, int port = dns_port) {
        r().on_pdu_available(datagram, ip_adr::from_bytes(from, port));
    }
    static std::string lookup(const char* name, dns_record_type type, bool whole = false) {
        str out;
        if (!r().cache_lookup(str(name), type, out, whole)) return "<none>";
        return dns_to_std(out);
    }
    // Reads the lifetime from the JSON dump as text. The key "duration": with its quotes and colon
    // is 11 characters long, so the number starts at d + 11 and ends before the closing brace:
    // "duration":300} gives 300. The first entry with the name is used whatever its type, so a
    // test should have just one entry under that name.
    static std::string duration_of(const std::string& name) {
        std::string json = dns_to_std(r().json_stringify());
        size_t at = json.find("\"name\":\"" + name + "\"");
        if (at == std::string::npos) return "<none>";
        size_t d = json.find("\"duration\":", at);
        return json.substr(d + 11, json.find('}', d) - d - 11);
    }
};

TEST_F(dns_resolver_test, a_request_sends_one_query_to_the_first_server) {
    request("Pbx.Example.COM", dns_record_type::srv, "one");
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].server, server1());
    const str& q = sent()[0].query;
    // The random id is skipped by mid(2). The remaining header bytes are flags 0x0100 (a query
    // with recursion desired), one question and no records. The name was requested in mixed case
    // and must go out in lower case.
    EXPECT_EQ(dns_hex(q.mid(2)), dns_hex(dns_bytes({1, 0, 0, 1, 0, 0, 0, 0, 0, 0}) +
                                          dns_question(dns_wire_name("pbx.example.com"), 33)));
    EXPECT_EQ(r().pending_id(dns_record_type::srv, str("pbx.example.com")), id_of(q));
    // The search domain test takes a pending id other than 0 as proof of a request, so 0 must not
    // be handed out as an id.
    EXPECT_NE(id_of(q), 0);
    EXPECT_TRUE(calls().empty());
}

// Joining ignores the case of the name but not the type: the two A requests share one query, while
// the AAAA request sends its own.
TEST_F(dns_resolver_test, callers_of_one_name_and_type_share_a_query) {
    log_capture log(log_category::dns, 8);
    request("sip.example.com", dns_record_type::a, "first");
    request("SIP.example.com", dns_record_type::a, "second");
    request("sip.example.com", dns_record_type::aaaa, "third");
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_NE(id_of(sent()[0].query), id_of(sent()[1].query));
    EXPECT_NE(log.text().find("DNS: we have already a request pending for this address A sip.example.com"),
              std::string::npos);
    deliver(answer_to(sent()[0].query, {a_rr(qname_pointer(), 192, 0, 2, 7)}), server1());
    // One answer serves both waiting callers, in the order in which they asked.
    EXPECT_EQ(calls(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::a), "192.0.2.7");
    // The AAAA request is still open; the answer to the A query must not finish it.
    EXPECT_EQ(r().request_count(), 1);
}

TEST_F(dns_resolver_test, the_search_domain_completes_short_names) {
    // Rewritten after SetUp and before the first request, so the resolver has to pick up the new
    // contents without being given the path again.
    write_text_file("resolv.conf", "nameserver 192.0.2.53\nsearch example.com\n");
    request("pbx", dns_record_type::a, "short");
    request("pbx.local", dns_record_type::a, "dotted");
    ASSERT_EQ(sent().size(), 2u);
    // Only a name without a dot is completed: pbx becomes pbx.example.com, while pbx.local is
    // asked as it stands.
    EXPECT_NE(r().pending_id(dns_record_type::a, str("pbx.example.com")), 0);
    EXPECT_NE(r().pending_id(dns_record_type::a, str("pbx.local")), 0);
    EXPECT_EQ(sent()[0].query.mid(12), dns_question(dns_wire_name("pbx.example.com"), 1));
    EXPECT_EQ(sent()[1].query.mid(12), dns_question(dns_wire_name("pbx.local"), 1));
}

TEST_F(dns_resolver_test, ids_are_random_and_unique_while_in_flight) {
    std::set<int> ids;
    int ascending = 0;
    int previous = -1;
    // Nothing is answered, so all 2000 requests stay in flight together and their ids must all
    // differ. The number has to stay below dns_request_limit, or later requests would be dropped
    // and send no query.
    for (int i = 0; i < 2000; ++i) {
        std::string name = "n" + std::to_string(i) + ".example";
        request(name.c_str(), dns_record_type::a, "x");
        int id = id_of(sent().back().query);
        EXPECT_GE(id, 1);
        ids.insert(id);
        if (id == previous + 1) ++ascending;
        previous = id;
    }
    EXPECT_EQ(ids.size(), 2000u);
    // A counter would give 1999 ascending steps. With random 16-bit ids a given id follows its
    // predecessor about once in 65,000 draws, so even one such step in 2000 is unlikely and 20
    // leaves ample room.
    EXPECT_LT(ascending, 20);  // not a counter
}

TEST_F(dns_resolver_test, empty_and_unaskable_names_send_nothing) {
    log_capture log(log_category::dns, 6);
    request("", dns_record_type::a, "empty");
    request("a b.example", dns_record_type::a, "blank");
    // A label may have at most 63 bytes, so 64 cannot be encoded in a query.
    request((std::string(64, 'x') + ".example").c_str(), dns_record_type::a, "long label");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(r().request_count(), 0);
    EXPECT_NE(log.text().find("DNS: Cannot resolve empty DNS address"), std::string::npos);
    // The refused name is logged in hex, which keeps odd bytes out of the log: 61 20 62 2e is "a
    // b.", with 20 for the blank.
    EXPECT_NE(log.text().find("DNS: Cannot resolve DNS address 6120622e6578616d706c65"), std::string::npos);
}

TEST_F(dns_resolver_test, no_server_known) {
    log_capture log(log_category::dns, 4);
    write_text_file("resolv.conf", "# nothing\n");
    request("a.example", dns_record_type::a, "x");
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(log.text().find("DNS: No server found"), std::string::npos);
    // The request is kept although nothing could be sent. Its caller is then served by the
    // ordinary giving up.
    EXPECT_EQ(r().request_count(), 1);
    // Giving up comes after 19.5 s and its negative entry lasts 10 s, so at 20 s the caller has
    // been called and the empty entry is still there.
    run_clock_s(sip_thread_queue, 20);
    EXPECT_EQ(calls(), std::vector<std::string>{"x"});
    EXPECT_EQ(lookup("a.example", dns_record_type::a), "");
}

// Answers that must not be taken, each followed by the true one.
struct forgery {
    const char* what;
    // The datagram and its source, made from the query.
    std::function<void(const str& query)> send;
};

TEST_F(dns_resolver_test, only_the_true_answer_is_taken) {
    // Both records point to the question's name, so only the envelope of a forgery can give it
    // away. The two addresses show afterwards which answer reached the cache.
    str good = a_rr(qname_pointer(), 192, 0, 2, 1);
    str bad = a_rr(qname_pointer(), 203, 0, 113, 66);
    // Each entry spoils one property of an otherwise acceptable answer. The malformed one is cut
    // inside its record: header and question take 12 + 17 + 4 = 33 bytes, so left(40) keeps 7
    // bytes of the answer, up to the first byte of its TTL. The second server is a configured one,
    // but at this point it has not been asked.
    const forgery forgeries[] = {
        {"from another host", [&](const str& q) { deliver(answer_to(q, {bad}), parse_ip_address(str("203.0.113.1"))); }},
        {"from another port", [&](const str& q) { deliver(answer_to(q, {bad}), server1(), 5353); }},
        {"with another id",
         [&](const str& q) {
             str other = q;
             // Flips the lowest bit of the id, 0x1234 to 0x1235 for example. Only one request is
             // open, so the new id belongs to none.
             other.set_at(1, static_cast<uint8_t>(q.at(1) ^ 1));
             deliver(answer_to(other, {bad}), server1());
         }},
        {"for another name",
         [&](const str& q) {
             // The id is right but the question differs, and with it the owner of the record,
             // since the pointer to offset 12 now finds evil.example.
             str m = dns_header(id_of(q), 0x8180, 1, 1, 0, 0) + dns_question(dns_wire_name("evil.example"), 1) + bad;
             deliver(m, server1());
         }},
        {"for another type",
         [&](const str& q) {
             // Type 28 is AAAA: the right name and id with a question that was not asked.
             str m = dns_header(id_of(q), 0x8180, 1, 1, 0, 0) + dns_question(dns_wire_name("www.example.com"), 28) +
                     bad;
             deliver(m, server1());
         }},
        {"with two questions",
         [&](const str& q) {
             // The true question stands in it twice, so the question count alone has to rule the
             // message out.
             str m = dns_header(id_of(q), 0x8180, 2, 1, 0, 0) + q.mid(12) + q.mid(12) + bad;
             deliver(m, server1());
         }},
        {"a query, not a response", [&](const str& q) { deliver(answer_to(q, {bad}, 0x0100), server1()); }},
        {"with response code 1 (FORMERR)", [&](const str& q) { deliver(answer_to(q, {}, 0x8181), server1()); }},
        {"with response code 4 (NOTIMP)", [&](const str& q) { deliver(answer_to(q, {}, 0x8184), server1()); }},
        {"malformed", [&](const str& q) { deliver(answer_to(q, {bad}).left(40), server1()); }},
        {"empty", [&](const str&) { deliver(str(), server1()); }},
        {"before the second server was asked", [&](const str& q) { deliver(answer_to(q, {bad}), server2()); }},
    };
    for (const forgery& f : forgeries) {
        // A fresh resolver for each case, as the true answer of the previous case has left an
        // entry in the cache.
        SetUp();
        request("www.example.com", dns_record_type::a, "caller");
        ASSERT_EQ(sent().size(), 1u) << f.what;
        str q = sent()[0].query;
        f.send(q);
        EXPECT_TRUE(calls().empty()) << f.what;
        EXPECT_EQ(r().cache_entry_count(), 0) << f.what;
        // The request must survive the forgery. If a wrong datagram ended it, the true answer
        // below would find nobody waiting.
        EXPECT_EQ(r().request_count(), 1) << f.what;
        deliver(answer_to(q, {good}), server1());
        EXPECT_EQ(calls(), std::vector<std::string>{"caller"}) << f.what;
        EXPECT_EQ(dns_to_std(r().json_stringify()),
                  "[{\"type\":\"A\",\"name\":\"www.example.com\",\"value\":\"192.0.2.1\",\"duration\":300}]")
            << f.what;
    }
}

TEST_F(dns_resolver_test, after_a_resend_every_server_asked_may_answer) {
    request("www.example.com", dns_record_type::a, "caller");
    run_clock_s(sip_thread_queue, 1);  // the first resend, to both servers
    // One first query plus one resend round to two servers. The first resend is due after 0.5 s
    // and the next only 1 s later, at 1.5 s, so exactly one round falls into this second.
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[1].server, server1());
    EXPECT_EQ(sent()[2].server, server2());
    // The same kind of answer from server2 is refused before the resend, as the forgery test
    // shows. The resend repeats the id, so the first query can serve as the model for the answer.
    deliver(answer_to(sent()[0].query, {a_rr(qname_pointer(), 192, 0, 2, 1)}), server2());
    EXPECT_EQ(calls(), std::vector<std::string>{"caller"});
    // The server that answered gets the next first query.
    request("next.example.com", dns_record_type::a, "next");
    EXPECT_EQ(sent().back().server, server2());
}

TEST_F(dns_resolver_test, an_answer_without_a_request_changes_nothing) {
    request("www.example.com", dns_record_type::a, "caller");
    str q = sent()[0].query;
    deliver(answer_to(q, {a_rr(qname_pointer(), 192, 0, 2, 1)}), server1());
    // The first answer has ended the request, so the duplicate matches nothing although its id,
    // question and source are right. It must neither overwrite the address nor call the caller
    // again.
    deliver(answer_to(q, {a_rr(qname_pointer(), 203, 0, 113, 66)}), server1());  // late duplicate
    EXPECT_EQ(lookup("www.example.com", dns_record_type::a), "192.0.2.1");
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(dns_resolver_test, cname_and_address_of_the_target) {
    request("sip.example.com", dns_record_type::a, "caller");
    str q = sent()[0].query;
    // Type 5 is CNAME. Its TTL differs from that of the target's address, so the durations below
    // show that each record keeps its own.
    str cname = dns_rr(qname_pointer(), 5, 600, dns_wire_name("sbc.example.net"));
    // The target's owner points to the CNAME's data: the record starts
    // after the header and the question (12 + 17 + 4), its data after its
    // owner pointer and fixed fields (12 bytes more): offset 45.
    str target = a_rr(dns_bytes({0xc0, 45}), 198, 51, 100, 7, 120);
    deliver(answer_to(q, {cname, target}), server1());
    EXPECT_EQ(calls(), std::vector<std::string>{"caller"});
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::cname), "sbc.example.net");
    EXPECT_EQ(lookup("sbc.example.net", dns_record_type::a), "198.51.100.7");
    // A lookup of the alias for an address goes through the cached CNAME to the target's entry.
    EXPECT_EQ(lookup("sip.example.com", dns_record_type::a), "198.51.100.7");
    EXPECT_EQ(duration_of("sip.example.com"), "600");
    EXPECT_EQ(duration_of("sbc.example.net"), "120");
    EXPECT_EQ(r().cache_entry_count(), 2);  // no negative entry
}

TEST_F(dns_resolver_test, records_outside_the_question_and_its_chain_are_not_cached) {
    log_capture log(log_category::dns, 5);
    request("www.example.com", dns_record_type::a, "caller");
    str q = sent()[0].query;
    str mine = a_rr(qname_pointer(), 192, 0, 2, 1);
    str theirs = a_rr(dns_wire_name("bank.example"), 203, 0, 113, 66);
    str their_alias = dns_rr(dns_wire_name("mail.example"), 5, 300, dns_wire_name("evil.example"));
    str their_srv = srv_rr(dns_wire_name("_sip._udp.bank.example"), 0, 0, 5060, "evil.example", 300);
    // The foreign record stands before the wanted one, so the result cannot come from merely
    // taking the first record. The foreign alias and SRV record cover the other types.
    deliver(answer_to(q, {theirs, mine, their_alias, their_srv}), server1());
    EXPECT_EQ(dns_to_std(r().json_stringify()),
              "[{\"type\":\"A\",\"name\":\"www.example.com\",\"value\":\"192.0.2.1\",\"duration\":300}]");
    EXPECT_NE(log.text().find("DNS: Record of type 1 for bank.example, which was not asked, is dropped"),
              std::string::npos);
}

TEST_F(dns_resolver_test, several_addresses_of_one_answer_form_one_entry) {
    request("www.example.com", dns_record_type::a, "caller");
    str q = sent()[0].query;
    deliver(answer_to(q, {a_rr(qname_pointer(), 192, 0, 2, 1, 300), a_rr(qname_pointer(), 192, 0, 2, 2, 200)}),
            server1());
    // One entry holds both addresses in the order of the answer, and it lives only as long as its
    // shortest record: 200 s out of 300 and 200.
    EXPECT_EQ(lookup("www.example.com", dns_record_type::a, true), "192.0.2.1\n192.0.2.2");
    EXPECT_EQ(duration_of("www.example.com"), "200");
    // A later answer replaces the entry.
    request("www.example.com", dns_record_type::a, "again");
    deliver(answer_to(sent().back().query, {a_rr(qname_pointer(), 192, 0, 2, 3, 100)}), server1());
    EXPECT_EQ(lookup("www.example.com", dns_record_type::a, true), "192.0.2.3");
}

TEST_F(dns_resolver_test, srv_records_form_one_entry_with_the_smallest_ttl) {
    log_capture log(log_category::dns, 3);
    request("_sip._tcp.example.com", dns_record_type::srv, "caller");
    str q = sent()[0].query;
    deliver(answer_to(q, {srv_rr(qname_pointer(), 10, 60, 5060, "sip1.example.com", 300),
                          srv_rr(qname_pointer(), 20, 0, 0, "zero.example.com", 30),
                          srv_rr(qname_pointer(), 20, 10, 5061, "sip2.example.com", 120)}),
            server1());
    // Each record becomes a line of priority, weight, target and port. The one with port 0 is left
    // out and its TTL is not counted either: the entry lasts 120 s, the smaller of 300 and 120,
    // not 30.
    EXPECT_EQ(lookup("_sip._tcp.example.com", dns_record_type::srv),
              "10 60 sip1.example.com 5060\r\n20 10 sip2.example.com 5061\r\n");
    EXPECT_EQ(duration_of("_sip._tcp.example.com"), "120");
    EXPECT_NE(log.text().find("Received DNS SRV answer with port set to zero for domain _sip._tcp.example.com"),
              std::string::npos);
}

// A response without answer records, and the lifetime its negative entry must get, as the text
// that duration_of returns.
struct negative_case {
    const char* what;
    uint16_t flags;
    std::vector<str> authority;
    const char* duration;
};

TEST_F(dns_resolver_test, negative_answers_and_their_lifetimes) {
    // With an SOA whose zone contains the name, the lifetime is the smaller of its TTL and its
    // minimum: 3600 and 300 give 300, 100 and 300 give 100. The root contains every name. Without
    // an SOA, or with one of another zone, it is 60, so the minimum 5 of other.example has no
    // effect. A result of 0 is raised to 1. Response codes 2, 3 and 5 end the request, unlike 1
    // and 4 in the forgery test.
    const negative_case cases[] = {
        {"NXDOMAIN without SOA", 0x8183, {}, "60"},
        {"SERVFAIL", 0x8182, {}, "60"},
        {"REFUSED", 0x8185, {}, "60"},
        {"no record of the type", 0x8180, {}, "60"},
        {"SOA minimum below its TTL", 0x8183, {soa_rr("example.com", 3600, 300)}, "300"},
        {"SOA TTL below its minimum", 0x8180, {soa_rr("example.com", 100, 300)}, "100"},
        {"SOA of the root", 0x8183, {soa_rr("", 86400, 1800)}, "1800"},
        {"SOA of another zone", 0x8183, {soa_rr("other.example", 3600, 5)}, "60"},
        {"SOA with TTL 0", 0x8183, {soa_rr("example.com", 0, 300)}, "1"},
    };
    for (const negative_case& c : cases) {
        SetUp();
        request("nx.example.com", dns_record_type::aaaa, "caller");
        deliver(answer_to(sent()[0].query, {}, c.flags, c.authority), server1());
        EXPECT_EQ(calls(), std::vector<std::string>{"caller"}) << c.what;
        EXPECT_EQ(lookup("nx.example.com", dns_record_type::aaaa), "") << c.what;
        EXPECT_EQ(duration_of("nx.example.com"), c.duration) << c.what;
    }
}

TEST_F(dns_resolver_test, a_cname_lookup_asks_for_addresses) {
    request("alias.example.com", dns_record_type::cname, "caller");
    str q = sent()[0].query;
    // The query goes out with type 1 (A), not 5 (CNAME).
    EXPECT_EQ(q.mid(12), dns_question(dns_wire_name("alias.example.com"), 1));
    deliver(answer_to(q, {a_rr(qname_pointer(), 192, 0, 2, 1)}), server1());
    // Answered by its address: no negative CNAME entry.
    EXPECT_EQ(lookup("alias.example.com", dns_record_type::cname), "<none>");
    EXPECT_EQ(lookup("alias.example.com", dns_record_type::a), "192.0.2.1");
}

TEST_F(dns_resolver_test, the_resend_schedule_and_giving_up) {
    log_capture log(log_category::dns, 6);
    request("silent.example.com", dns_record_type::a, "caller");
    ASSERT_EQ(sent().size(), 1u);
    str q = sent()[0].query;
    // Resends after 0.5, 1, 2, 4, 4 and 4 s, each to both servers in order.
    const int64_t steps_ms[] = {500, 1000, 2000, 4000, 4000, 4000};
    size_t expected = 1;
    for (int64_t step : steps_ms) {
        // Stops 1 ms before the resend is due to show that it is not early; the next step of 1 ms
        // must then trigger it.
        advance_clock_ms(step - 1);
        run_due_timers(sip_thread_queue);
        EXPECT_EQ(sent().size(), expected) << step;
        advance_clock_ms(1);
        run_due_timers(sip_thread_queue);
        expected += 2;
        ASSERT_EQ(sent().size(), expected) << step;
        EXPECT_EQ(sent()[expected - 2].server, server1());
        EXPECT_EQ(sent()[expected - 1].server, server2());
        // A resend repeats the message unchanged, id included, so an answer to any of the copies
        // fits the request.
        EXPECT_EQ(sent()[expected - 1].query, q);
    }
    EXPECT_TRUE(calls().empty());
    // Given up 4 s after the last resend, 19.5 s after the request.
    advance_clock_ms(3999);
    run_due_timers(sip_thread_queue);
    EXPECT_TRUE(calls().empty());
    advance_clock_ms(1);
    run_due_timers(sip_thread_queue);
    EXPECT_EQ(calls(), std::vector<std::string>{"caller"});
    EXPECT_EQ(sent().size(), expected);
    std::string line = "DNS: 7 retry attempts failed for Id " + std::to_string(id_of(q)) + ". Giving up...";
    EXPECT_NE(log.text().find(line), std::string::npos);
    EXPECT_EQ(lookup("silent.example.com", dns_record_type::a), "");
    // Silence is remembered for 10 s only, against 60 s for a negative answer without an SOA, so
    // the name can be asked again soon.
    EXPECT_EQ(duration_of("silent.example.com"), "10");
    EXPECT_EQ(r().request_count(), 0);
    EXPECT_EQ(sip_thread_queue.size(), 1);  // only the negative entry's expiry
    run_clock_s(sip_thread_queue, 10);
    EXPECT_EQ(lookup("silent.example.com", dns_record_type::a), "<none>");
}

TEST_F(dns_resolver_test, a_timer_for_a_finished_request_is_logged) {
    log_capture log(log_category::dns, 0);
    // The timer callback gets only an id and looks the request up by it. SetUp has emptied the
    // resolver, so 4242 is unknown; the call must log that and do nothing else.
    dns_resolver::resend_request(4242);
    EXPECT_NE(log.text().find("DNS: Resending packet 4242 not found"), std::string::npos);
}

TEST_F(dns_resolver_test, requests_and_callers_are_bounded) {
    log_capture log(log_category::dns, 2);
    for (int i = 0; i < dns_request_limit; ++i) {
        std::string name = "n" + std::to_string(i) + ".example";
        request(name.c_str(), dns_record_type::a, "x");
    }
    // One request more than the limit: it is dropped before a query is sent, so both counts below
    // stay at the limit.
    request("one-more.example", dns_record_type::a, "refused");
    EXPECT_EQ(r().request_count(), dns_request_limit);
    EXPECT_EQ(sent().size(), static_cast<size_t>(dns_request_limit));
    EXPECT_NE(log.text().find("DNS: 4096 requests in flight, A one-more.example is dropped"), std::string::npos);
    // n0.example already has its first caller from the loop above, so 255 of these 266 can join
    // before the limit of 256 is reached. Joining adds no request, which is why it still works
    // with the request table full.
    for (int i = 0; i < dns_callback_limit + 10; ++i) request("n0.example", dns_record_type::a, "joined");
    EXPECT_NE(log.text().find("DNS: 256 callers wait for A n0.example already"), std::string::npos);
    deliver(answer_to(sent()[0].query, {a_rr(qname_pointer(), 192, 0, 2, 1)}), server1());
    // The 256 calls are the first caller and the 255 that joined; those turned away are not
    // called.
    EXPECT_EQ(calls().size(), static_cast<size_t>(dns_callback_limit));
}

// A caller that looks again from its callback and asks again while nothing
// is cached, as the server half's lookup service does; it must end.
int repeats = 0;
// Runs inside the resolver's callback and may call request_dns again from there, so the resolver
// has to cope with new requests while it is serving callers. The type comes as decimal text
// because callback arguments are strings.
void look_again(const str& name, const str& type_text) {
    ++repeats;
    dns_record_type type = static_cast<dns_record_type>(type_text.to_int());
    dns_resolver& resolver = server_dns_resolver;
    // Follows the aliases known so far, so that after a CNAME answer the next request asks for the
    // target and not for the alias again.
    str target = resolver.dns_canonical_name(name);
    str out;
    // A negative entry counts as found with an empty value. It is what ends the repetition when
    // there is no address.
    if (resolver.cache_lookup(target, type, out, false)) {
        calls().push_back(dns_to_std(out));
        return;
    }
    // The limit only stops a failing case from repeating without end; a passing one stays below
    // 10.
    if (repeats < 50) resolver.request_dns(target, type, callback_argument(look_again, name, type_text));
}

struct repeat_case {
    const char* what;
    const char* name;
    // The answer to each query sent, in order (empty: stay silent).
    std::function<str(const str& query)> answer;
    // The one value the caller must end with; empty means a negative result.
    const char* result;
};

TEST_F(dns_resolver_test, callers_that_look_again_come_to_an_end) {
    // Answers every query with an alias to the target, whatever name was asked. The target is
    // captured by value, because the lambda is used after cname_to has returned.
    auto cname_to = [](const std::string& target) {
        return [target](const str& q) {
            return answer_to(q, {dns_rr(qname_pointer(), 5, 300, dns_wire_name(target))});
        };
    };
    const repeat_case cases[] = {
        {"an address", "a.example",
         [](const str& q) { return answer_to(q, {a_rr(qname_pointer(), 192, 0, 2, 1)}); }, "192.0.2.1"},
        {"NXDOMAIN", "a.example", [](const str& q) { return answer_to(q, {}, 0x8183); }, ""},
        {"an alias whose target is asked next", "a.example",
         [](const str& q) {
             // The wire form of the name is searched in the query to see which of the two names is
             // being asked.
             if (q.find(dns_wire_name("target.example")) >= 0)
                 return answer_to(q, {a_rr(qname_pointer(), 192, 0, 2, 9)});
             return answer_to(q, {dns_rr(qname_pointer(), 5, 300, dns_wire_name("target.example"))});
         },
         "192.0.2.9"},
        {"an alias to itself", "a.example", cname_to("a.example"), ""},
        {"two aliases in a loop", "a.example",
         [](const str& q) {
             // Each name is answered with the other: a.example leads to b.example and back. The
             // caller must get an empty result instead of following the loop for ever.
             bool first = q.find(dns_wire_name("a.example")) >= 0;
             return answer_to(q, {dns_rr(qname_pointer(), 5, 300, dns_wire_name(first ? "b.example" : "a.example"))});
         },
         ""},
        {"a trailing dot", "a.example.",
         [](const str& q) { return answer_to(q, {a_rr(qname_pointer(), 192, 0, 2, 4)}); }, "192.0.2.4"},
        {"a name in capitals", "A.EXAMPLE", [](const str& q) { return answer_to(q, {}, 0x8183); }, ""},
        {"silence", "a.example", nullptr, ""},
    };
    for (const repeat_case& c : cases) {
        SetUp();
        repeats = 0;
        // look_again casts this number to dns_record_type, so it must be the value of the type
        // requested in the next line.
        str type_text("0");
        r().request_dns(str(c.name), dns_record_type::a, callback_argument(look_again, str(c.name), type_text));
        size_t answered = 0;
        // Each round answers one query or, when none is left to answer, moves the clock by 1 s. A
        // hundred rounds are plenty even for the silent case, which gives up after 19.5 s, and
        // they bound a case that does not come to an end.
        for (int round = 0; round < 100 && calls().empty(); ++round) {
            if (answered < sent().size() && c.answer) {
                // Copied before the delivery: the callback may send another query from within
                // deliver(), and the growing vector would invalidate a reference.
                str q = sent()[answered].query;
                str server = sent()[answered].server;
                ++answered;
                // Answers from the server this query went to, as one from a server not asked is
                // refused.
                deliver(c.answer(q), server);
            } else {
                run_clock_s(sip_thread_queue, 1);
            }
        }
        // Exactly one result: a caller that is served twice fails as well as one that is never
        // served.
        EXPECT_EQ(calls(), std::vector<std::string>{c.result}) << c.what;
        EXPECT_LT(repeats, 10) << c.what;
    }
}

struct enum_case {
    const char* number;
    const char* result;
};

// Needs no fixture, as enum_domain works on its arguments alone. The digits are put in reverse
// order with dots between them before the suffix, so 12+3 gives 3.2.1. Plus signs, blanks,
// brackets and hyphens are skipped wherever they stand, and without any digit just the suffix
// remains. A letter makes the whole result empty, even after valid digits as in 1234x.
TEST(dns_enum_domain, numbers_to_domains) {
    const enum_case cases[] = {
        {"+49 (30) 1234", "4.3.2.1.0.3.9.4.e164.arpa"},
        {"12+3", "3.2.1.e164.arpa"},
        {"+1-555-0100", "0.0.1.0.5.5.5.1.e164.arpa"},
        {"", "e164.arpa"},
        {"+", "e164.arpa"},
        {"() -", "e164.arpa"},
        {"1234x", ""},
        {"Z1", ""},
    };
    for (const enum_case& c : cases)
        EXPECT_EQ(dns_to_std(enum_domain(str(c.number), str("e164.arpa"))), c.result) << c.number;
}

}  // namespace
