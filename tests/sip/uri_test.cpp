// SIP URI parsing, printing, escaping and comparison.
#include <gtest/gtest.h>

#include "core/format.h"
#include "sip/sip_uri.h"
#include "test_util.h"

namespace {

// Tables and short call sequences take sip_uri through parsing, access to parameters and headers,
// changes, printing and comparison. The object works in stages: it holds the text as given,
// reading a part parses it, and to_string returns the received spelling until a setter changes a
// part. The order of calls is therefore part of what several tests check. uri_escape and
// uri_unescape, which decide what may stand unescaped in a part, are also tested directly.
struct parse_case {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;  // as host_lowercase gives it
    const char* port;
    int params;
};

// User and password are expected unescaped, and the split comes before the unescaping: the %3a in
// "se%3acret" becomes a colon inside the password, not another separator. A part that is missing
// reads as an empty string, the same as one that is present but empty. White space around the
// whole URI is dropped, but a blank inside the user stays.
const parse_case parse_cases[] = {
    {"sip:alice@pbx", "sip", "alice", "", "pbx", "", 0},
    {"sip:al%69ce@host:5070;transport=tcp;lr?subject=x", "sip", "alice", "", "host", "5070", 2},
    {"sip:alice:s%65cret@host", "sip", "alice", "secret", "host", "", 0},
    {"sip:alice:se%3acret@host", "sip", "alice", "se:cret", "host", "", 0},
    {" sip:alice@pbx\r\n", "sip", "alice", "", "pbx", "", 0},
    {"sip:alice @pbx", "sip", "alice ", "", "pbx", "", 0},
    {"10.0.0.1:5060", "", "", "", "10.0.0.1", "5060", 0},
    {"sip:10.0.0.1", "sip", "", "", "10.0.0.1", "", 0},
    // a tel URI's number is its host; get_user gives it
    {"tel:+123456", "tel", "+123456", "", "+123456", "", 0},
    // an integer after the colon is a port, not a scheme
    {"tel:1234", "", "", "", "tel", "1234", 0},
    {"sip:[2001:db8::1]:5060;transport=udp", "sip", "", "", "[2001:db8::1]", "5060", 1},
    {"sip:alice@", "sip", "alice", "", "", "", 0},
    {"sip:u@host:50x;a=b", "sip", "u", "", "host", "50", 0},
    {"sip:Alice@HOST.Example", "sip", "Alice", "", "host.example", "", 0},
    {"@host", "", "", "", "host", "", 0},
    {"", "", "", "", "", "", 0},
    {"sip:", "sip", "", "", "", "", 0},
    {"sips:bob@h;;=x;a", "sips", "bob", "", "h", "", 1},
    // escapes near the end stay as they are
    {"sip:ab%4@h", "sip", "ab%4", "", "h", "", 0}};

TEST(uri, parts) {
    for (const parse_case& c : parse_cases) {
        SCOPED_TRACE(c.text);
        sip_uri u{str(c.text)};
        EXPECT_EQ(u.get_scheme(), c.scheme);
        EXPECT_EQ(u.get_user(), c.user);
        EXPECT_EQ(u.get_password(), c.password);
        // The brackets of an IPv6 address belong to the host, which keeps its colons from being
        // taken for the start of the port.
        EXPECT_EQ(u.host_lowercase(), c.host);
        // Reading the port stops at the first character that is no digit: "50x;a=b" gives 50, and
        // the parameter after it is not counted either.
        EXPECT_EQ(u.get_port(), c.port);
        // Parameters without a name are not counted, so ";;=x;a" leaves just "a".
        EXPECT_EQ(u.parameter_count(), c.params);
    }
}

// A "%" without two hex digits is no escape: the text stays as it is,
// never a NUL byte or another character.
TEST(uri, escape_with_non_hex_digits_stays_as_text) {
    // In "%%41" the first "%" is followed by "%4", which is no hex pair, so it stays and the scan
    // goes on one character later, where %41 gives "A".
    const std::pair<const char*, const char*> cases[] = {
        {"sip:%zz@h", "%zz"}, {"sip:%4z@h", "%4z"}, {"sip:%z4@h", "%z4"}, {"sip:%%41@h", "%A"}, {"sip:%G0x@h", "%G0x"},
    };
    for (const auto& [uri, user] : cases) EXPECT_EQ(sip_uri{str(uri)}.get_user(), user) << uri;
    // The length is passed because a plain C string would end at the NUL and the comparison would
    // see just "a".
    EXPECT_EQ(sip_uri{str("sip:a%00b@h")}.get_user(), str("a\0b", 3)) << "an escaped NUL is one";
}

TEST(uri, parameters_and_headers_in_order) {
    sip_uri u{str("sip:al%69ce@host:5070;transport=tcp;lr?subject=x")};
    ASSERT_EQ(u.parameters().size(), 2u);
    EXPECT_EQ(u.parameters()[0].name, "transport");
    EXPECT_EQ(u.parameters()[0].value, "tcp");
    EXPECT_EQ(u.parameters()[1].name, "lr");
    // A parameter without "=" is kept with an empty value, so has_parameter, not the value, tells
    // it from an absent one.
    EXPECT_EQ(u.parameters()[1].value, "");
    // Names of parameters and headers are looked up without regard to case.
    EXPECT_TRUE(u.has_parameter(str("LR")));
    EXPECT_EQ(u.get_header(str("Subject")), "x");

    sip_uri h{str("sip:host?a&b=c")};
    ASSERT_EQ(h.headers().size(), 2u);
    EXPECT_EQ(h.headers()[0].name, "a");
    EXPECT_EQ(h.headers()[0].value, "");
    EXPECT_EQ(h.headers()[1].name, "b");
    EXPECT_EQ(h.headers()[1].value, "c");

    // A value may hold "="; a header value may hold "?" and "=".
    sip_uri q{str("sip:h;a=b=c?x=y?z=w&&=e")};
    EXPECT_EQ(q.get_parameter(str("a")), "b=c");
    // "x=y?z=w&&=e" splits at "&" into three pieces; the empty one and the one without a name are
    // dropped, which leaves x alone.
    ASSERT_EQ(q.headers().size(), 1u);
    EXPECT_EQ(q.get_header(str("x")), "y?z=w");
}

TEST(uri, unchanged_text_prints_back_exactly) {
    // The samples hold spellings that a printer working from the parsed parts could easily alter:
    // needless escapes (%69, %41), capitals in scheme and host, and text that is hardly a URI.
    for (const char* t : {"sip:alice@pbx", "sip:al%69ce@host:5070;transport=tcp;lr?subject=x",
                          "sip:[2001:db8::1]:5060;transport=udp", "SIP:x@Y;A=%41", "tel:+1-234", "garbage<>@@"}) {
        sip_uri u{str(t)};
        (void)u.get_user();  // parsed, not changed
        EXPECT_EQ(u.to_string(), t);
    }
    sip_uri trimmed{str(" sip:alice@pbx\r\n")};
    EXPECT_EQ(trimmed.to_string(), " sip:alice@pbx\r\n");  // not parsed yet: as given
    (void)trimmed.get_scheme();
    // Parsing drops the outer white space from the kept text as well, so merely reading a part can
    // change what to_string returns.
    EXPECT_EQ(trimmed.to_string(), "sip:alice@pbx");
}

TEST(uri, printing_after_a_change) {
    sip_uri u{str("sip:alice@")};
    u.set_parameter(str("transport"), str("tcp"));
    EXPECT_EQ(u.to_string(), "sip:alice@");  // no host: no parameters

    sip_uri a{str("sip:x@h")};
    a.set_user(str("a b"));
    EXPECT_EQ(a.to_string(), "sip:a%20b@h");
    // Bytes outside ASCII are escaped one by one with capital hex digits, so the two UTF-8 bytes
    // of one letter become %C3%A9.
    a.set_user(str("\xc3\xa9"));
    EXPECT_EQ(a.to_string(), "sip:%C3%A9@h");

    sip_uri e{str("sip:%40x@h")};
    EXPECT_EQ(e.get_user(), "@x");
    e.set_port(str("5062"));
    // The user reads as "@x" but must be printed with %40 again, since a bare "@" would end the
    // user part too early.
    EXPECT_EQ(e.to_string(), "sip:%40x@h:5062");

    sip_uri t{str("sip:a@h;transport=udp")};
    // The name matches the existing parameter in any case. Its value is replaced in place and the
    // old spelling "transport" stays, so no second parameter appears.
    t.set_parameter(str("Transport"), str("tls"));
    EXPECT_EQ(t.to_string(), "sip:a@h;transport=tls");

    sip_uri p{str("sip:a@h")};
    p.set_parameter(str("transport"), str("{x-pre-trans}"));
    p.set_parameter(str("x"), str("udp{x-pre-trans}"));
    p.set_parameter(str("y"), str("a{b"));
    // A complete {x-pre-...} placeholder passes unescaped, even after other text, so that it can
    // still be filled when the message is sent. The lone brace in "a{b" becomes %7B.
    EXPECT_EQ(p.to_string(), "sip:a@h;transport={x-pre-trans};x=udp{x-pre-trans};y=a%7Bb");

    sip_uri w{str("h")};
    w.set_password(str("pw"));
    EXPECT_EQ(w.to_string(), "h");  // a password without a user is not printed

    sip_uri built(str("sip"), str("bob"), str("{x-pre-adr}"), str("{x-pre-port}"));
    EXPECT_EQ(built.to_string(), "sip:bob@{x-pre-adr}:{x-pre-port}");

    sip_uri hd{str("sip:a@h?x=1")};
    hd.set_header(str("Replaces"), str("c@h;to-tag=1"));
    // "@", ";" and "=" inside a header value are escaped so that they cannot be read as
    // separators. The new header goes after the existing one, joined with "&".
    EXPECT_EQ(hd.to_string(), "sip:a@h?x=1&Replaces=c%40h%3Bto-tag%3D1");
    hd.clear_headers();
    EXPECT_EQ(hd.to_string(), "sip:a@h");

    sip_uri def;
    EXPECT_TRUE(def.is_empty());
}

TEST(uri, line_breaks_in_a_set_host_are_dropped) {
    sip_uri u;
    u.set_scheme(str("sip"));
    u.set_host(str("evil\r\nX-Injected: 1"));
    // Just the CR and LF are removed; the blank and the colon remain in the host unescaped. Kept
    // line breaks would end the header line that the URI is printed in.
    EXPECT_EQ(u.to_string(), "sip:evilX-Injected: 1");
}

TEST(uri, escape_and_unescape) {
    EXPECT_EQ(uri_escape(str("a b;c"), uri_param_chars), "a%20b%3Bc");
    EXPECT_EQ(uri_escape(str("{x-pre-adr"), uri_param_chars), "{x-pre-adr");  // no "}": only "{" kept
    EXPECT_EQ(uri_escape(str("{x-pre-adr"), uri_user_chars), "{x-pre-adr");
    // Braces alone do not make a placeholder: without the x-pre- prefix both are escaped.
    EXPECT_EQ(uri_escape(str("{y}"), uri_user_chars), "%7By%7D");
    EXPECT_EQ(uri_unescape(str("%41%4a%4A%")), "AJJ%");
    EXPECT_EQ(uri_unescape(str("%4")), "%4");
    EXPECT_EQ(uri_unescape(str("%fG%aF")), "%fG\xaf");
    EXPECT_EQ(hex_pair_value('f'), 15);
    // A letter that is no hex digit gives 0 and no error mark, so whether a character is a hex
    // digit has to be checked separately.
    EXPECT_EQ(hex_pair_value('G'), 0);
}

struct compare_case {
    const char* a;
    const char* b;
    bool equal;
};

// Case counts in the user but not in the host or in the names of parameters and headers; the order
// of parameters does not matter. A parameter that just one side has is ignored, as with lr and x,
// but user and maddr make the URIs differ. A missing port is not the same as 5060, and a header on
// one side alone makes them unequal. Escapes are resolved first, so a%41 equals aA.
const compare_case compare_cases[] = {{"sip:alice@HOST", "sip:alice@host", true},
                                      {"sip:Alice@host", "sip:alice@host", false},
                                      {"sip:a@h;lr", "sip:a@h", true},
                                      {"sip:a@h;user=phone", "sip:a@h", false},
                                      {"sip:a@h;MADDR=x", "sip:a@h", false},
                                      {"sip:a@h;transport=TCP", "sip:a@h;transport=tcp", false},
                                      {"sip:a@h", "sip:a@h:5060", false},
                                      {"sip:a@h?x=1", "sip:a@h", false},
                                      {"sip:a@h?x=1", "sip:a@h?X=1", true},
                                      {"sip:a@h;a=1;b=2", "sip:a@h;B=2;A=1", true},
                                      {"sip:a%41@h", "sip:aA@h", true},
                                      {"tel:+1", "tel:+1;x=2", true},
                                      {"sips:a@h", "sip:a@h", false}};

// Comparison is symmetric in each case.
TEST(uri, comparison) {
    for (const compare_case& c : compare_cases) {
        sip_uri a{str(c.a)}, b{str(c.b)};
        EXPECT_EQ(a.equals(b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(b.equals(a), c.equal) << c.b << " vs " << c.a;
        EXPECT_EQ(a.differs(b), !c.equal);
    }
}

TEST(uri, hostile_counts_are_bounded) {
    str text("sip:a@h");
    // The names p0 to p4999 are all different, so the count reached is set by the limit and not by
    // repeated names.
    for (int i = 0; i < 5000; ++i) text += str(";p%d=%d", format_arg_int(i), format_arg_int(i));
    text += "?";
    for (int i = 0; i < 5000; ++i) text += str("h%d=%d&", format_arg_int(i), format_arg_int(i));
    sip_uri u(text);
    // Entries beyond the limit are dropped and the URI is still read. Parameters and headers each
    // have the full limit to themselves, so many of one leave room for the other.
    EXPECT_EQ(u.parameter_count(), sip_uri_max_list);
    EXPECT_EQ(static_cast<int>(u.headers().size()), sip_uri_max_list);
    // Both objects cut the same text at the same entry, so two URIs over the limit still compare
    // equal.
    EXPECT_TRUE(u.equals(sip_uri(text)));
}

}  // namespace
