// The resolver against real name servers on loopback, in a network
// namespace of the test's own (each name server on port 53 of its own
// loopback address): dnsmasq with every record type, checked against what
// dig reads from the same server; python3 fake servers for per-record TTLs
// and for forged replies (RFC 5452); silent servers for the resend
// schedule on the hand clock; the hosts file over the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/timer.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/net/dns_test_util.h"
#include "tests/run_command.h"

namespace {

// The records name their owner by a pointer to offset 12, the question's name. In forge mode the
// wrong replies go out first and the true one 50 ms later, so a resolver that took the first reply
// to arrive would end up with 203.0.113.66. The wrong id is the real one with some bits flipped,
// so it differs for each query; the wrong question keeps the real type and class and changes the
// name alone.
const char* const fake_server_script = R"(# A name server for the resolver tests, on port 53 of one address.
#
#   fake_dns_server.py ADDRESS ttl
#       answers SRV queries with two records of TTLs 300 and 120 and A
#       queries with 192.0.2.1 (TTL 300)
#   fake_dns_server.py ADDRESS forge OTHER_ADDRESS
#       answers every query first with forged replies (from OTHER_ADDRESS
#       port 53, from port 5353 of ADDRESS, with another id, with another
#       question), each saying 203.0.113.66, then with the true reply
#       192.0.2.1
#
# Every query is noted on standard output.
import socket
import struct
import sys
import time


def split_query(data):
    """The id, the question's bytes (name, type, class) and the type."""
    qid = struct.unpack('>H', data[:2])[0]
    at = 12
    while data[at] != 0:
        at += 1 + data[at]
    end = at + 5
    qtype = struct.unpack('>H', data[at + 1:at + 3])[0]
    return qid, data[12:end], qtype


def name(text):
    out = b''
    for label in text.split('.'):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b'\0'


def rr(rtype, ttl, data):
    return b'\xc0\x0c' + struct.pack('>HHiH', rtype, 1, ttl, len(data)) + data


def response(qid, question, records):
    return struct.pack('>HHHHHH', qid, 0x8180, 1, len(records), 0, 0) + question + b''.join(records)


def a_record(address, ttl=300):
    return rr(1, ttl, socket.inet_aton(address))


def srv_record(priority, weight, port, target, ttl):
    return rr(33, ttl, struct.pack('>HHH', priority, weight, port) + name(target))


def main():
    address, mode = sys.argv[1], sys.argv[2]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 53))
    if mode == 'forge':
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind((sys.argv[3], 53))
        side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        side.bind((address, 5353))
    while True:
        data, peer = s.recvfrom(65536)
        qid, question, qtype = split_query(data)
        print('query', qid, qtype, flush=True)
        if mode == 'ttl':
            if qtype == 33:
                records = [srv_record(10, 60, 5060, 'sip1.example.test', 300),
                           srv_record(20, 10, 5061, 'sip2.example.test', 120)]
            else:
                records = [a_record('192.0.2.1')]
            s.sendto(response(qid, question, records), peer)
            continue
        forged = [a_record('203.0.113.66')]
        other.sendto(response(qid, question, forged), peer)
        side.sendto(response(qid, question, forged), peer)
        s.sendto(response(qid ^ 0x5555, question, forged), peer)
        s.sendto(response(qid, name('evil.example.test') + question[-4:], forged), peer)
        time.sleep(0.05)
        s.sendto(response(qid, question, [a_record('192.0.2.1')]), peer)


main()
)";

// Counts finished requests. It is a global because the resolver calls a plain function, and SetUp
// puts it back to zero for each test.
int completed = 0;
void count_completion(int32_t) { ++completed; }

// Every test runs real sockets on loopback but keeps the resolver's timers on the hand clock, so
// resends and expiry happen when a test moves time while datagrams travel in real time.
class dns_peers_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Comes first: the skip leaves SetUp at once and the test body does not run, with the
        // reason in the test report.
        if (!enter_test_network(why)) GTEST_SKIP() << why;
        use_hand_clock();
        server_dns_resolver.reset();
        completed = 0;
        write_text_file("hosts", "");
        set_hosts_file_path(str("hosts"));
        // Has to follow the switch to the test network, because a socket belongs to the network
        // namespace it was created in.
        ASSERT_TRUE(dns_test_transport::open());
    }
    // The order of the list counts: the first query for a name goes to the first server.
    static void use_servers(const std::vector<std::string>& servers) {
        std::string text;
        for (const std::string& s : servers) text += "nameserver " + s + "\n";
        write_text_file("resolv.conf", text);
        set_resolv_conf_path(str("resolv.conf"));
    }
    // Resolves through the servers and waits for the request to complete.
    static bool resolve(const std::string& name, dns_record_type type) {
        // Read before the request is made, so a request that completes at once is still noticed.
        // The copy in the lambda stays fixed while the global count goes up.
        int before = completed;
        server_dns_resolver.request_dns(dns_text(name), type, callback_argument(count_completion, 0));
        return dns_test_transport::serve([before] { return completed > before; });
    }
    static std::string lookup(const char* name, dns_record_type type, bool whole = false) {
        str out;
        if (!server_dns_resolver.cache_lookup(str(name), type, out, whole)) return "<none>";
        return dns_to_std(out);
    }
    static std::string listing() { return dns_to_std(server_dns_resolver.json_stringify()); }
};

// What dig shows, turned into the cache's entries: key -> (value, TTL).
struct expected_entry {
    std::string value;
    int ttl = 0;
};
using expected_cache = std::map<std::string, expected_entry>;

// dig prints full names with the root dot at the end; the cache keeps them without it.
std::string without_dot(std::string s) {
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}
// dig prints NAPTR strings in quotes. An empty one, "", becomes "-", the form the resolver stores.
std::string unquoted(const std::string& s) {
    std::string t = s.size() >= 2 && s.front() == '"' ? s.substr(1, s.size() - 2) : s;
    return t.empty() ? "-" : t;
}
std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Adds what dig shows for one query (the answer section of its output).
void add_dig_view(expected_cache& cache, const std::string& out, const std::string& name, const char* type) {
    std::istringstream lines(out);
    std::string line;
    bool any = false;
    // Keys seen in this output. The two queries for alias.example.test both show the same CNAME
    // record; because this map starts empty for each output, the second one overwrites the entry
    // instead of adding the line twice.
    std::map<std::string, bool> started;
    while (std::getline(lines, line)) {
        // Lines that begin with a semicolon are dig's comments and carry no record.
        if (line.empty() || line[0] == ';') continue;
        std::istringstream f(line);
        std::string owner, klass, rtype;
        int ttl = 0;
        // An answer line starts with owner, TTL, class and type; what follows depends on the type.
        f >> owner >> ttl >> klass >> rtype;
        owner = lower(without_dot(owner));
        std::string key;
        std::string value;
        bool lines_form = false;
        if (rtype == "A" || rtype == "AAAA") {
            std::string address;
            f >> address;
            key = rtype + " " + owner;
            // The resolver stores IPv6 addresses in brackets, dig prints them without.
            value = rtype == "AAAA" ? "[" + address + "]" : address;
        } else if (rtype == "CNAME") {
            std::string target;
            f >> target;
            key = "CNAME " + owner;
            value = lower(without_dot(target));
        } else if (rtype == "SRV") {
            std::string priority, weight, port, target;
            f >> priority >> weight >> port >> target;
            key = "SRV " + owner;
            // dig shows the port before the target, the cache stores it after.
            value = priority + " " + weight + " " + lower(without_dot(target)) + " " + port + "\r\n";
            lines_form = true;
        } else if (rtype == "NAPTR") {
            std::string order, preference, flags, services, regexp, replacement;
            // Fields are split at blanks, so this works as long as no NAPTR string of the test
            // records contains one.
            f >> order >> preference >> flags >> services >> regexp >> replacement;
            key = "NAPTR " + owner;
            value = order + " " + preference + " " + unquoted(flags) + " " + unquoted(services) + " " +
                    unquoted(regexp) + " " + (replacement == "." ? "" : lower(without_dot(replacement))) + "\r\n";
            lines_form = true;
        } else {
            continue;
        }
        any = true;
        expected_entry& e = cache[key];
        if (!started[key]) {
            started[key] = true;
            e = expected_entry{value, ttl};
            continue;
        }
        // SRV and NAPTR lines end in CR LF and can be put one after another. Addresses and names
        // have no ending, so a line feed goes between them.
        e.value += lines_form ? value : "\n" + value;
        // The resolver keeps one lifetime per entry, the smallest of its records.
        e.ttl = std::min(e.ttl, ttl);
    }
    // No record of the type for the name itself: a negative entry of 60 s
    // (dnsmasq sends no SOA for its local names).
    std::string own = std::string(type) + " " + lower(name);
    // The map holds the results of earlier queries too, so finding a key there proves nothing
    // about this one; "any" says that this output had records at all. A name with a CNAME gets no
    // negative entry of its own, because the alias accounts for the answer.
    bool own_or_alias = any && (cache.count(own) || cache.count("CNAME " + lower(name)));
    if (!own_or_alias) cache[own] = expected_entry{"", 60};
}

// A value's lines in sorted order: name servers rotate the records of a
// set between answers, so dig and the resolver may see different orders.
std::string sorted_lines(const std::string& value) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < value.size()) {
        size_t end = value.find('\n', at);
        // An address list has no line feed after its last line, so the rest of the text is that
        // line.
        if (end == std::string::npos) end = value.size();
        lines.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "|";
    return out;
}

// key -> sorted value lines and duration.
using cache_view = std::map<std::string, std::pair<std::string, int>>;

// Brings dig's side into the same form as the listing, so that one comparison of maps covers keys,
// values and lifetimes.
cache_view view_of(const expected_cache& cache) {
    cache_view v;
    for (const auto& [key, e] : cache) v[key] = {sorted_lines(e.value), e.ttl};
    return v;
}

cache_view view_of_listing(const std::string& listing) {
    cache_view v;
    json_value array{dns_text(listing)};
    for (const json_value& e : array.items()) {
        // The listing gives type and name apart; joined by a blank they form the same key that the
        // dig side uses.
        std::string key = dns_to_std(e.get_string(str("type"))) + " " + dns_to_std(e.get_string(str("name")));
        v[key] = {sorted_lines(dns_to_std(e.get_string(str("value")))), e.get_int(str("duration"))};
    }
    return v;
}

// Both the resolver and dig ask the same server, and the two results must describe the same cache.
// This checks the wire reading and the stored text against an independent reader.
TEST_F(dns_peers_test, the_cache_agrees_with_dig_against_dnsmasq) {
    peer_process dnsmasq;
    ASSERT_TRUE(start_dnsmasq(dnsmasq, "127.0.0.2",
                              {"--host-record=host.example.test,192.0.2.10,2001:db8::10",
                               "--host-record=multi.example.test,192.0.2.11",
                               "--host-record=multi.example.test,192.0.2.12",
                               "--cname=alias.example.test,host.example.test",
                               "--srv-host=_sip._udp.example.test,sip1.example.test,5060,10,60",
                               "--srv-host=_sip._udp.example.test,sip2.example.test,5062,20,10",
                               "--naptr-record=example.test,10,50,s,SIP+D2U,,_sip._udp.example.test",
                               "--naptr-record=example.test,20,50,s,SIP+D2T,,_sip._tcp.example.test",
                               "--naptr-record=5.5.5.e164.test,100,10,u,E2U+sip,!^.*$!sip:info@example.test!,",
                               "--local=/example.test/"}))
        << "dnsmasq did not start";
    use_servers({"127.0.0.2"});
    // Besides one query for each record kind, the list has a name in mixed case, an alias asked
    // for two types, a name that does not exist, a type the host does not have and a name outside
    // the served domain.
    struct query {
        const char* name;
        dns_record_type type;
        const char* dig_type;
    } queries[] = {
        {"host.example.test", dns_record_type::a, "A"},
        {"Host.Example.Test", dns_record_type::aaaa, "AAAA"},
        {"multi.example.test", dns_record_type::a, "A"},
        {"alias.example.test", dns_record_type::a, "A"},
        {"alias.example.test", dns_record_type::aaaa, "AAAA"},
        {"_sip._udp.example.test", dns_record_type::srv, "SRV"},
        {"example.test", dns_record_type::naptr, "NAPTR"},
        {"5.5.5.e164.test", dns_record_type::naptr, "NAPTR"},
        {"nx.example.test", dns_record_type::a, "A"},
        {"host.example.test", dns_record_type::srv, "SRV"},
        {"outside.invalid", dns_record_type::a, "A"},
    };
    expected_cache expected;
    // The comments are switched on for their header lines: an answer without records would
    // otherwise leave nothing to show where it belongs.
    std::string command = "dig @127.0.0.2 +noall +answer +comments +time=2 +tries=1";
    for (const query& q : queries) {
        ASSERT_TRUE(resolve(q.name, q.type)) << q.name << " " << q.dig_type;
        command += std::string(" ") + q.name + " " + q.dig_type;
    }
    // One dig for all queries; each answer's comments begin with its header.
    std::string out = run_command(command);
    std::vector<std::string> answers;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("->>HEADER<<-") != std::string::npos) answers.emplace_back();
        // Whatever dig prints before the first header belongs to no answer and is dropped.
        if (!answers.empty()) answers.back() += line + "\n";
    }
    // Has to stop the test on a mismatch, since the loop below pairs answer i with query i and
    // would index past the end of the query list.
    ASSERT_EQ(answers.size(), std::size(queries)) << out;
    for (size_t i = 0; i < answers.size(); ++i) add_dig_view(expected, answers[i], queries[i].name, queries[i].dig_type);
    // The hand clock has not moved since the queries, so the durations listed are still the full
    // lifetimes.
    cache_view got = view_of_listing(listing());
    EXPECT_EQ(got, view_of(expected));
    // There are 11 queries but 10 entries: the two for the alias share one CNAME entry, and the
    // addresses they bring are those already stored for host.example.test.
    EXPECT_EQ(got.size(), 10u);
    // What callers read.
    EXPECT_EQ(lookup("alias.example.test", dns_record_type::a), "192.0.2.10");
    EXPECT_EQ(lookup("multi.example.test", dns_record_type::a, true), "192.0.2.11\n192.0.2.12");
    EXPECT_EQ(lookup("nx.example.test", dns_record_type::a), "");
}

// The server sends TTLs 300 and 120 in one answer. Both lines go into one entry that lives 120 s,
// so it is there at 119 s and gone one second later.
TEST_F(dns_peers_test, records_of_one_answer_keep_the_smallest_ttl) {
    peer_process server;
    ASSERT_TRUE(start_python_server(server, fake_server_script, "127.0.0.3", {"127.0.0.3", "ttl"}));
    use_servers({"127.0.0.3"});
    ASSERT_TRUE(resolve("_sip._tcp.example.test", dns_record_type::srv));
    EXPECT_EQ(listing(),
              "[{\"type\":\"SRV\",\"name\":\"_sip._tcp.example.test\",\"value\":\"10 60 sip1.example.test "
              "5060\\r\\n20 10 sip2.example.test 5061\\r\\n\",\"duration\":120}]");
    run_clock_s(sip_thread_queue, 119);
    EXPECT_NE(lookup("_sip._tcp.example.test", dns_record_type::srv), "<none>");
    run_clock_s(sip_thread_queue, 1);
    EXPECT_EQ(lookup("_sip._tcp.example.test", dns_record_type::srv), "<none>");
}

TEST_F(dns_peers_test, forged_replies_are_not_taken) {
    log_capture log(log_category::dns, 5);
    peer_process server;
    ASSERT_TRUE(
        start_python_server(server, fake_server_script, "127.0.0.4", {"127.0.0.4", "forge", "127.0.0.5"}));
    use_servers({"127.0.0.4"});
    for (const char* name : {"one.example.test", "two.example.test", "three.example.test"}) {
        ASSERT_TRUE(resolve(name, dns_record_type::a)) << name;
        // The whole set is read, so a forged address added beside the true one would show up too.
        EXPECT_EQ(lookup(name, dns_record_type::a, true), "192.0.2.1") << name;
    }
    EXPECT_EQ(listing().find("203.0.113.66"), std::string::npos);
    // Three requests, three completions: the forged replies before each true one did not complete
    // a request.
    EXPECT_EQ(completed, 3);
    // Each kind of forgery was seen and dropped.
    std::string text = log.text();
    // The first forgery comes from the right port of a wrong address, the second from a wrong port
    // of the right address, so both parts of the sender are compared. The third comes from the
    // server itself and fails on its question.
    EXPECT_NE(text.find("from 127.0.0.5:53, which was not asked, is dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("from 127.0.0.4:5353, which was not asked, is dropped"), std::string::npos) << text;
    EXPECT_NE(text.find("is not for one.example.test and is dropped"), std::string::npos) << text;
}

// The servers are bound sockets that receive and do not reply, so the whole resend schedule runs
// to its end.
TEST_F(dns_peers_test, silent_servers_get_every_resend) {
    log_capture log(log_category::dns, 6);
    udp_socket silent[2];
    ASSERT_TRUE(silent[0].open(53, parse_ip_address(str("127.0.0.6"))));
    ASSERT_TRUE(silent[1].open(53, parse_ip_address(str("127.0.0.7"))));
    use_servers({"127.0.0.6", "127.0.0.7"});
    server_dns_resolver.request_dns(str("quiet.example.test"), dns_record_type::a,
                                    callback_argument(count_completion, 0));
    // Reads what each server got; waits for datagrams in flight on loopback.
    auto take = [&](int which) {
        // Waits up to 100 times 20 ms of real time, but stops after the first pass that read
        // something. A datagram that comes in later is counted by the next call, where it would
        // spoil the expected 1.
        int n = 0;
        for (int pass = 0; pass < 100; ++pass) {
            str datagram;
            ip_adr source;
            while (silent[which].receive(datagram, source)) {
                // The first 12 bytes are the header with the id, so the comparison starts at the
                // question.
                EXPECT_EQ(dns_hex(datagram.mid(12)), dns_hex(dns_question(dns_wire_name("quiet.example.test"), 1)));
                // Resends must leave from the resolver's own socket, whose port is where replies
                // are expected.
                EXPECT_EQ(source.port, dns_test_transport::socket().local_port());
                ++n;
            }
            if (n > 0) break;
            pollfd p{silent[which].fd(), POLLIN, 0};
            // poll waits in real time; the hand clock stands still, so no resend can come due
            // meanwhile.
            poll(&p, 1, 20);
        }
        return n;
    };
    EXPECT_EQ(take(0), 1);  // the first query goes to the first server only
    // The wait doubles from 500 ms up to 4 s and stays there. The six resends go out at 0.5, 1.5,
    // 3.5, 7.5, 11.5 and 15.5 s, each to both servers.
    const int64_t steps_ms[] = {500, 1000, 2000, 4000, 4000, 4000};
    for (int64_t step : steps_ms) {
        advance_clock_ms(step);
        run_due_timers(sip_thread_queue);
        EXPECT_EQ(take(0), 1) << step;
        EXPECT_EQ(take(1), 1) << step;
    }
    // After the sixth resend the request is still open; the resolver waits another 4 s for a
    // reply.
    EXPECT_EQ(completed, 0);
    advance_clock_ms(4000);
    run_due_timers(sip_thread_queue);
    // Giving up completes the request too, at 19.5 s, so the caller is told even though no answer
    // came.
    EXPECT_EQ(completed, 1);
    EXPECT_NE(log.text().find(" retry attempts failed for Id "), std::string::npos);
    // The first query and the six resends make 7.
    EXPECT_NE(log.text().find("DNS: 7 retry attempts failed"), std::string::npos);
    // The failure is remembered as a negative entry of 10 s, shorter than the 60 s given to a name
    // that a server says does not exist.
    EXPECT_EQ(listing(), "[{\"type\":\"A\",\"name\":\"quiet.example.test\",\"value\":\"\",\"duration\":10}]");
}

TEST_F(dns_peers_test, the_hosts_file_wins_over_the_name_server) {
    peer_process dnsmasq;
    ASSERT_TRUE(start_dnsmasq(dnsmasq, "127.0.0.8",
                              {"--host-record=host.example.test,192.0.2.10,2001:db8::10", "--local=/example.test/"}));
    use_servers({"127.0.0.8"});
    // Written before the first lookup. Once the table has been read it is kept for two seconds of
    // the clock, and this test does not move the clock.
    write_text_file("hosts", "192.0.2.99 host.example.test\n");
    // Answered before the name server has been asked at all.
    EXPECT_EQ(lookup("host.example.test", dns_record_type::a), "192.0.2.99");
    ASSERT_TRUE(resolve("host.example.test", dns_record_type::a));
    ASSERT_TRUE(resolve("host.example.test", dns_record_type::aaaa));
    EXPECT_EQ(lookup("host.example.test", dns_record_type::a), "192.0.2.99");
    // The hosts line gives an IPv4 address, so the IPv6 lookup falls through to the cached record.
    EXPECT_EQ(lookup("host.example.test", dns_record_type::aaaa), "[2001:db8::10]");
    // The server's address was stored all the same. The hosts file takes precedence when a name is
    // looked up and does not change the cache.
    EXPECT_NE(listing().find("\"value\":\"192.0.2.10\""), std::string::npos);
}

}  // namespace
