// Which trunk a received request belongs to: the connection, the line
// token, the address sets and the ranking of several trunks at one address,
// the domain-name-only fallback, the number expressions, and the prefix
// test of the extra addresses, against hand-made trunks.
#include "trunks/trunk_identification.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../log_capture.h"
#include "core/named_mutex.h"
#include "net/ip_adr.h"
#include "sip/sip_message.h"
#include "tests/test_util.h"
#include "trunks/server_trunks.h"
#include "trunks/trunk_address_index.h"

namespace {

// Creates or reuses the table entry for the id and returns it by reference, so that a case can set
// further fields in place. An empty trusted text leaves the address set empty, and such a trunk
// can't be found through a trusted address.
trunk& add_trunk(const char* id, const char* trusted) {
    trunk& t = server_trunks()[str(id)];
    t.id = str(id);
    t.name = str("carrier ") + id;
    t.domain = 1;
    if (*trusted) t.trusted_addresses.insert(str(trusted));
    return t;
}

// One row of the table below. The trunks are made by a callback because they may only be created
// while the test holds the lock, long after the table itself was built. An empty expected id means
// that no trunk is found.
struct request_case {
    const char* name;
    std::function<void()> trunks;
    const char* request_uri;
    const char* from;
    const char* to;
    const char* source;  // address text
    int32_t port;
    transport_kind transport;
    bool no_domain_only;
    const char* expected;
    const char* log;  // a line the decision logs
};

// googletest finds this overload through the type's namespace and prints the case's name on a
// failure; otherwise it would dump the bytes of the struct.
void PrintTo(const request_case& c, std::ostream* os) { *os << c.name; }

// The cases write the trunks' fields directly; the writers of the server
// half would file each trunk in the address index after such a change.
void file_trunks() {
    // Has to run after the last change of a trunk's fields and before find_trunk(), since the
    // index is built from the fields as they are at this moment.
    for (const auto& [id, t] : server_trunks()) index_trunk_addresses(t);
}

// Builds the message by parsing real text, so that URIs and parameters pass through the same
// parser as received ones. It reads only the address fields, port and transport of the case, which
// lets the paths test below pass an otherwise empty one.
sip_message request(const request_case& c) {
    std::string t = std::string("INVITE ") + c.request_uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + c.source +
                    ";branch=z9hG4bK1\r\nFrom: <" + c.from + ">;tag=1\r\nTo: <" + c.to +
                    ">\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    sip_message m = sip_message::parse_text(str(t.c_str(), static_cast<int>(t.size())));
    // Source and transport belong to the packet and not to its text, so parsing can't supply them.
    // They are set by hand from the case, port included.
    m.source = ip_adr::from_bytes(parse_ip_address(str(c.source)), c.port);
    m.transport = c.transport;
    return m;
}

constexpr transport_kind udp = transport_kind::udp;
constexpr transport_kind tcp = transport_kind::tcp;

// The values after the callback are request URI, From, To, source address, port, transport, the
// exclusion of the domain-only fallback, the expected id and the log line. The log line names the
// kind of match, so a case also fails when the right trunk is found for the wrong reason.
const request_case cases[] = {
    {"an address alone: of ids 9 and 10 the one sorting last as text wins",
     [] {
         // The source port 5090 differs from the entries' 5060, so both trunks match by address
         // alone and rank equal. Compared as text, "9" sorts after "10", so it is the later one
         // and wins.
         add_trunk("9", "udp:127.0.0.2:5060");
         add_trunk("10", "udp:127.0.0.2:5060");
     },
     "sip:123@pbx.example", "sip:a@b", "sip:123@pbx.example", "127.0.0.2", 5090, udp, false, "9",
     "Identify trunk (IP address match) carrier 9 (9)"},
    {"address and user beats address, port and domain",
     [] {
         // Both entries match address and port. Trunk 2 also holds the request's domain, but trunk
         // 1's account 4711 equals the user of the request URI, and that ranks higher.
         add_trunk("1", "udp:127.0.0.2:5060").reg_account = str("4711");
         add_trunk("2", "udp:127.0.0.2:5060").domain_names = {str("pbx.example")};
     },
     "sip:4711@pbx.example", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, udp, false, "1",
     "Identify trunk (IP address and user match) carrier 1 (1)"},
    {"address and From beats address and user",
     [] {
         add_trunk("1", "udp:127.0.0.2:0").reg_account = str("4711");
         trunk& t = add_trunk("2", "udp:127.0.0.2:0");
         t.reg_account = str("acct");
         t.reg_registrar = str("sip.provider.example");
     },
     "sip:4711@pbx.example", "sip:acct@SIP.Provider.example", "sip:x@y", "127.0.0.2", 5060, udp, false, "2",
     "Identify trunk (IP address and from match) carrier 2 (2)"},
    {"address and registrar host come first",
     [] {
         // The host of the request URI is trunk 2's registrar, which outranks the match of user
         // 4711 on trunk 1.
         add_trunk("1", "udp:127.0.0.2:0").reg_account = str("4711");
         add_trunk("2", "udp:127.0.0.2:0").reg_registrar = str("sip.provider.example");
     },
     "sip:4711@sip.provider.example", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, udp, false, "2",
     "Identify trunk (IP address, trunk domain) carrier 2 (2)"},
    {"a number of the trunk in global form ranks before From",
     [] {
         // Trunk 1 owns the called number +4930123456, while trunk 2 matches the From address
         // acct@prov. Each would be found on its own, so the case fixes the order between the two
         // kinds of match.
         trunk& d = add_trunk("1", "udp:127.0.0.2:0");
         d.numbers = {str("+4930123456")};
         d.glob = str("row");
         d.country_code = str("49");
         trunk& f = add_trunk("2", "udp:127.0.0.2:0");
         f.reg_account = str("acct");
         f.reg_registrar = str("prov");
     },
     "sip:+4930123456@pbx", "sip:acct@prov", "sip:x@y", "127.0.0.2", 5060, udp, false, "1",
     "Identify trunk (IP address and DID +4930123456 match) carrier 1 (1)"},
    {"an expression 4930([0-9]+)$ with flag t matches a To user holding 4930",
     [] {
         // The expression is anchored only at its end, so in 0049301234 it skips the leading 00,
         // finds 4930 and takes 1234 as the group. Flag t makes it read the To user; the log line
         // still names the request user s.
         add_trunk("1", "udp:127.0.0.2:0").reg_account = str("other");
         add_trunk("2", "udp:127.0.0.2:0").dial_extension = str("!4930([0-9]+)$!\\1!t");
     },
     "sip:s@pbx", "sip:a@b", "sip:0049301234@pbx", "127.0.0.2", 5060, udp, false, "2",
     "Identify trunk (IP address and DID s match) carrier 2 (2)"},
    {"the last qualifying expression decides",
     [] {
         // The first expression matches the To user as in the case above, but the second wants
         // 5555 and fails. Since the last one decides, the number match is lost and only the match
         // by address and port remains.
         add_trunk("2", "udp:127.0.0.2:0").dial_extension =
             str("!4930([0-9]+)$!\\1!t !5555([0-9]+)$!\\1!t");
     },
     "sip:s@pbx", "sip:a@b", "sip:0049301234@pbx", "127.0.0.2", 5060, udp, false, "2",
     "Identify trunk (IP address/port match) carrier 2 (2)"},
    {"address, port and domain beats address and domain",
     [] {
         // Both trunks hold the domain and the address; only trunk 2's port 5060 equals the source
         // port, since trunk 1 expects 5070.
         add_trunk("1", "udp:127.0.0.2:5070").domain_names = {str("pbx.example")};
         add_trunk("2", "udp:127.0.0.2:5060").domain_names = {str("pbx.example")};
     },
     "sip:1@pbx.example", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, udp, false, "2",
     "Identify trunk (IP address/port and domain match) carrier 2 (2)"},
    {"a port-0 entry matches every port of its transport",
     [] { add_trunk("3", "udp:127.0.0.2:0"); }, "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.2", 40000, udp, false,
     "3", "Identify trunk (IP address/port match) carrier 3 (3)"},
    {"the same address over another transport does not match",
     [] { add_trunk("3", "udp:127.0.0.2:0"); }, "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, tcp, false, "",
     "Could not find a trunk (1 trunks)"},
    {"IPv6 trusted entries compare without brackets",
     [] { add_trunk("3", "tcp:[::1]:5060"); }, "sip:1@h", "sip:a@b", "sip:x@y", "::1", 5060, tcp, false, "3",
     "Identify trunk (IP address/port match) carrier 3 (3)"},
    {"extra addresses: a /24 prefix holds the whole block",
     [] {
         trunk& t = add_trunk("4", "udp:127.0.0.77:5060");
         t.aadr = str("127.0.5.0/24");
         t.inbound_addresses = {str("127.0.5.0/24")};
     },
     "sip:1@h", "sip:a@b", "sip:x@y", "127.0.5.200", 5060, udp, false, "4",
     "Identify trunk (IP address match) carrier 4 (4)"},
    {"extra addresses replace the trusted set",
     [] {
         // The source equals the trusted entry, port included, yet nothing is found: once extra
         // addresses are given, the trusted set no longer counts.
         trunk& t = add_trunk("4", "udp:127.0.0.77:5060");
         t.aadr = str("127.0.5.0/24");
         t.inbound_addresses = {str("127.0.5.0/24")};
     },
     "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.77", 5060, udp, false, "", "Could not find a trunk (1 trunks)"},
    {"an extra address with port matches address and port",
     [] {
         // Without any trusted address the match can only come from the extra entry, whose port
         // 5062 equals the source port. That lifts it from an address match to one of address and
         // port.
         trunk& t = add_trunk("4", "");
         t.aadr = str("127.0.0.9:5062");
         t.inbound_addresses = {str("127.0.0.9:5062")};
     },
     "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.9", 5062, udp, false, "4",
     "Identify trunk (IP address/port match) carrier 4 (4)"},
    {"an extra address without prefix matches only its own text",
     [] {
         trunk& t = add_trunk("4", "");
         t.aadr = str("127.0.0.9");
         t.inbound_addresses = {str("127.0.0.9")};
     },
     "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.90", 5062, udp, false, "", "Could not find a trunk (1 trunks)"},
    {"disabled and outbound-only trunks are never scanned",
     [] {
         // Both trunks trust the source address, so only the disabled flag and the direction keep
         // them out. The count in the log covers the whole table, skipped trunks included.
         add_trunk("5", "udp:127.0.0.2:0").disabled = true;
         add_trunk("6", "udp:127.0.0.2:0").direction = str("o");
     },
     "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, udp, false, "", "Could not find a trunk (2 trunks)"},
    {"the domain name alone, without outbound proxy and extra addresses",
     [] {
         // Neither trunk has an address, so only the domain name is left to decide. Trunk 8 holds
         // the same name, but its outbound proxy bars it from this fallback. The host in the
         // request is partly upper case, so the names must compare without regard to case.
         add_trunk("7", "").domain_names = {str("pbx.example")};
         trunk& p = add_trunk("8", "");
         p.domain_names = {str("pbx.example")};
         p.outbound_proxy = str("sip:proxy.example");
     },
     "sip:1@PBX.example", "sip:a@b", "sip:x@y", "127.0.0.3", 5060, udp, false, "7",
     "Identify trunk (domain name match) carrier 7 (7)"},
    {"not when the caller excludes it",
     [] { add_trunk("7", "").domain_names = {str("pbx.example")}; }, "sip:1@pbx.example", "sip:a@b", "sip:x@y",
     "127.0.0.3", 5060, udp, true, "", "Could not find a trunk (1 trunks)"},
    {"an address match wins over a domain-only match",
     [] {
         add_trunk("7", "").domain_names = {str("localhost")};
         add_trunk("1", "udp:127.0.0.3:0");
     },
     "sip:1@pbx.example", "sip:a@b", "sip:x@y", "127.0.0.3", 5060, udp, false, "1",
     "Identify trunk (IP address/port match) carrier 1 (1)"},
    {"an empty table finds nothing", [] {}, "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, udp, false, "",
     "Could not find a trunk (0 trunks)"},
    {"a line no trunk holds ends the search, whatever the address",
     [] { add_trunk("1", "udp:127.0.0.2:0").line = str("0badc0de"); }, "sip:1@h;line=12345678", "sip:a@b",
     "sip:x@y", "127.0.0.2", 5060, udp, false, "", "Trunk with line 12345678 was not found on this system."},
};

// Holds the server lock for the whole case, since both making the trunks and searching them work
// on the shared table. The table is emptied before the lock is released; a trunk left behind would
// change the next case's result and the trunk counts in its log line.
class trunk_identification : public testing::TestWithParam<request_case> {
protected:
    void SetUp() override { srv_run_mutex.lock("trunk_identification", 1); }
    void TearDown() override {
        reset_server_trunks();
        srv_run_mutex.unlock("trunk_identification", 1);
    }
};

}  // namespace

TEST_P(trunk_identification, finds_the_ranked_trunk) {
    const request_case& c = GetParam();
    // The capture has to exist before the search, because the decision is logged while
    // find_trunk() runs.
    log_capture log(log_category::trunk, 9);
    c.trunks();
    file_trunks();
    EXPECT_EQ(text(find_trunk(request(c), c.no_domain_only)), c.expected);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
}

// The cases are numbered rather than named in the test list, because googletest allows only
// letters, digits and underscores there and the descriptions contain blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(cases, trunk_identification, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<request_case>& i) { return std::to_string(i.index); });

// Walks one message through the steps before the address scan. Its source always matches trunk 13,
// so each result that differs from 13 shows that an earlier step decided. Without the fixture,
// lock and cleanup are done by hand.
TEST(trunk_identification_paths, connection_and_line_come_before_the_scan) {
    srv_run_mutex.lock("trunk_identification", 1);
    log_capture log(log_category::trunk, 9);
    trunk& off = add_trunk("12", "");
    off.disabled = true;
    trunk& by_address = add_trunk("13", "udp:127.0.0.2:0");
    // Both trunks get a line token, the disabled one too, so that the lookup below finds trunk 12
    // and has to reject it because of its flag.
    set_trunk_index(off, trunk_line_index(), str("aaaa0001"));
    set_trunk_index(by_address, trunk_line_index(), str("aaaa0002"));
    file_trunks();
    // Only the fields that request() reads are filled in; name, callback, expected id and log line
    // stay empty.
    request_case c{"", [] {}, "sip:1@h", "sip:a@b", "sip:x@y", "127.0.0.2", 5060, udp, false, "", ""};
    sip_message m = request(c);
    m.connection_name = str("12");
    EXPECT_EQ(text(find_trunk(m, true)), "12") << "a disabled trunk's own connection still names it";
    // An unknown connection is no reason to give up, unlike an unknown line token, which ends the
    // search.
    m.connection_name = str("99");
    EXPECT_EQ(text(find_trunk(m, true)), "13") << "an unknown connection falls through to the scan";
    // The connection has to be cleared first, as it is looked at before the line parameter.
    m.connection_name = str();
    m.request_uri.set_parameter(str("line"), str("aaaa0001"));
    // The scan would have found trunk 13 by its address, so the empty result shows that the line
    // of a disabled trunk ends the search instead of falling through.
    EXPECT_EQ(text(find_trunk(m, false)), "") << "a disabled trunk is not found by its line";
    m.request_uri.set_parameter(str("line"), str("aaaa0002"));
    EXPECT_EQ(text(find_trunk(m, false)), "13");
    const std::string lines = log.text();
    EXPECT_NE(lines.find("Identify trunk by connection 12"), std::string::npos);
    EXPECT_NE(lines.find("Trunk 12 is disabled."), std::string::npos);
    // Trunk 13 is found twice, by the scan and by its line. Only this log line tells that the
    // second time it was the line.
    EXPECT_NE(lines.find("Identify trunk (line match) carrier 13 (13)"), std::string::npos);
    reset_server_trunks();
    srv_run_mutex.unlock("trunk_identification", 1);
}

// The list mixes good and malformed entries in one set, so the rows also show that a bad entry
// matches nothing and doesn't spoil its neighbours. Blanks around the address of an entry are
// ignored.
TEST(address_in_prefix_list, blocks_of_each_family) {
    const std::set<str> prefixes = {str("10.1.2.0/24"), str(" 192.0.2.128 /25"), str("2001:db8::/32"),
                                    str("bad/8/1"),     str("/8"),               str("198.51.100.0/x"),
                                    str("203.0.113.7/33")};
    const struct {
        const char* address;
        bool inside;
    } table[] = {
        {"10.1.2.0", true},      {"10.1.2.255", true},      {"10.1.3.0", false},    {"192.0.2.200", true},
        {"192.0.2.127", false},  {"2001:db8:ffff::1", true}, {"2001:db9::1", false}, {"203.0.113.7", false},
        {"198.51.100.1", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(address_in_prefix_list(prefixes, parse_ip_address(str(row.address))), row.inside) << row.address;
    // A prefix of 0 bits leaves nothing to compare, so every IPv4 address is inside.
    EXPECT_TRUE(address_in_prefix_list({str("0.0.0.0/0")}, parse_ip_address(str("8.8.8.8"))));
    EXPECT_FALSE(address_in_prefix_list({str("0.0.0.0/0")}, parse_ip_address(str("::1"))))
        << "an IPv4 block never holds an IPv6 address";
}
