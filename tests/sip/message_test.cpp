// SIP message parsing: the start line, header lines and continuations,
// typed fields, free headers and bodies.
#include <gtest/gtest.h>

#include <vector>

#include "sip/sip_message.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

// Takes lines without their line ends. Tests in which the exact bytes matter, such as a text with
// no final line end or with lone LF and CR, call parse_text themselves instead.
sip_message parse(std::initializer_list<const char*> lines) { return sip_message::parse_text(crlf_lines(lines)); }

// Reading a field that no line supplied must work without any text: Max-Forwards answers 70, the
// lists come back empty and the texts are empty. An empty text also counts as a response with
// status 0, since is_request starts out false.
TEST(message, empty_text_keeps_the_defaults) {
    sip_message m = sip_message::parse_text(str());
    EXPECT_FALSE(m.is_request);
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.max_forwards(), 70);
    EXPECT_EQ(m.port_index, -1);
    EXPECT_TRUE(m.via().empty());
    EXPECT_TRUE(m.bodies().empty());
    EXPECT_EQ(m.call_id(), "");
}

// The first word decides the kind of message: exactly "SIP/2.0" makes it a response, anything else
// a request. That word is stored in method either way, so code that wants a request method must
// test is_request first.
TEST(message, start_lines) {
    sip_message r = parse({"SIP/2.0 180 Ringing"});
    EXPECT_FALSE(r.is_request);
    EXPECT_EQ(r.status, 180);
    EXPECT_EQ(r.reason, "Ringing");
    EXPECT_EQ(r.method, "SIP/2.0");

    // Blanks around the reason are dropped but those inside it stay, so the three before "Not" and
    // the two at the end go while the two before "Found" are kept.
    sip_message spaced = sip_message::parse_text(str("SIP/2.0 404   Not  Found  \r\n\r\n"));
    EXPECT_EQ(spaced.reason, "Not  Found");

    sip_message q = parse({"INVITE sip:a@b SIP/2.0"});
    EXPECT_TRUE(q.is_request);
    EXPECT_EQ(q.method, "INVITE");
    EXPECT_EQ(q.request_uri.to_string(), "sip:a@b");
    EXPECT_EQ(q.version, "SIP/2.0");
    EXPECT_EQ(q.status, 0);

    // The comparison with "SIP/2.0" minds case, so this line reads as a request whose method is
    // "sip/2.0" and not as a 200 response.
    sip_message lower = parse({"sip/2.0 200 OK"});
    EXPECT_TRUE(lower.is_request);
    EXPECT_EQ(lower.method, "sip/2.0");

    // The text stops right after the code, with neither a line end nor a reason, and the number
    // must still be read.
    sip_message noreason = sip_message::parse_text(str("SIP/2.0 200"));
    EXPECT_EQ(noreason.status, 200);
    EXPECT_EQ(noreason.reason, "");

    // Twenty digits do not fit an int. The number stops at INT32_MAX instead of wrapping round to
    // what could look like a valid status.
    sip_message big = parse({"SIP/2.0 99999999999999999999 Big"});
    EXPECT_EQ(big.status, INT32_MAX);
}

// RFC 3261, section 7.3.1: a line break followed by whitespace is one blank.
TEST(message, continuation_lines_join_with_one_blank) {
    // Subject joins three lines: "a", then "b", then a line with only a tab, whose blank falls off
    // the end, giving "a b". X-Y starts with nothing after its colon, so its whole value comes
    // from the next line. CSeq is cut between number and method and must be put together before it
    // is split.
    sip_message m = parse({"OPTIONS sip:x SIP/2.0", "Subject: a", "  b", "\t", "X-Y:", " \tz", "CSeq: 9", "\t INVITE"});
    EXPECT_EQ(m.get_header(str("Subject"), str("s")), "a b");
    // Names are looked up without regard to case. The second argument is the compact name, and an
    // empty one means that the header has none.
    EXPECT_EQ(m.get_header(str("x-y"), str()), "z");
    EXPECT_EQ(m.cseq(), 9u);
    EXPECT_EQ(m.cseq_method(), "INVITE");
    // Only Subject and X-Y count here, because CSeq is a typed field and is kept out of the free
    // headers.
    ASSERT_EQ(m.headers().size(), 2u);
    EXPECT_EQ(m.headers()[0].name, "Subject");
}

TEST(message, header_line_forms) {
    // Leading colons are skipped, and so are further colons right after the name, so
    // "::Odd:::value : " gives the name "Odd" and keeps only the last colon, in the value. The
    // fourth string starts with blanks, which makes it a continuation: joined, the line reads
    // "NoColon : empty name". Max-Forwards is typed and adds no entry, which leaves three.
    sip_message m = parse(
        {"OPTIONS sip:x SIP/2.0", "::Odd:::value : ", "NoColon", "  : empty name", "X-A : 1", "Max-Forwards: 12"});
    const str_pair_list& h = m.headers();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].name, "Odd");
    EXPECT_EQ(h[0].value, "value :");
    EXPECT_EQ(h[1].name, "NoColon");
    EXPECT_EQ(h[1].value, "empty name");  // the continuation line completes it
    EXPECT_EQ(h[2].name, "X-A");
    EXPECT_EQ(h[2].value, "1");
    EXPECT_EQ(m.max_forwards(), 12);
}

TEST(message, via_values) {
    // Values from lines named "v", "Via" and "VIA" go into one list in the order received. An
    // empty piece ends the reading of its line, so "a,,b" yields "a" and the "b" behind it is
    // dropped. A comma inside quotes does not separate values.
    sip_message m = parse({"OPTIONS sip:x SIP/2.0", "v: SIP/2.0/UDP h1;branch=x1, SIP/2.0/UDP h2", "Via: a,,b",
                           "VIA: SIP/2.0/TCP h3;x=\"a,b\""});
    ASSERT_EQ(m.via().size(), 4u);
    EXPECT_EQ(m.via()[0], "SIP/2.0/UDP h1;branch=x1");
    EXPECT_EQ(m.via()[1], "SIP/2.0/UDP h2");
    EXPECT_EQ(m.via()[2], "a");
    EXPECT_EQ(m.via()[3], "SIP/2.0/TCP h3;x=\"a,b\"");
}

// The top Via read before the list is built: from where the line pass
// recorded it, cut as the list cuts it.  Each case is also read after
// via() built the list, which must give the same parts.
TEST(message, top_via_without_building_the_list) {
    // One row of the table: the header lines that follow a fixed request line, and the four parts
    // expected from top_via(). An empty string stands for a part that is absent; what names the
    // row when a check fails.
    struct top_via_case {
        const char* what;
        std::vector<const char*> lines;
        const char* value;
        const char* sent_by;
        const char* parameters;
        const char* branch;
    };
    // In the compact row the value ends before the comma with its trailing blanks cut, sent-by is
    // trimmed, yet the parameters keep the blank after the semicolon. The branch name matches in
    // upper case and with blanks round its equals sign. A quoted branch keeps its quotes. When the
    // first piece of a line is empty, the line is passed over and the next Via line supplies the
    // top value.
    const top_via_case cases[] = {
        {"plain", {"Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1;rport", "Via: SIP/2.0/UDP h2;branch=z2"},
         "SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK1;rport", "192.0.2.1:5060", "branch=z9hG4bK1;rport", "z9hG4bK1"},
        {"compact name, second value on the line",
         {"v: SIP/2.0/TCP h1 ; BRANCH = b1 , SIP/2.0/UDP h2"},
         "SIP/2.0/TCP h1 ; BRANCH = b1",
         "h1",
         " BRANCH = b1",
         "b1"},
        {"an empty first piece gives the line no value", {"Via: , SIP/2.0/UDP h1", "Via: SIP/2.0/UDP h2;branch=b2"},
         "SIP/2.0/UDP h2;branch=b2", "h2", "branch=b2", "b2"},
        {"a quoted comma stays in the value", {"Via: SIP/2.0/UDP h1;x=\"a,b\";branch=\"q\", SIP/2.0/UDP h2"},
         "SIP/2.0/UDP h1;x=\"a,b\";branch=\"q\"", "h1", "x=\"a,b\";branch=\"q\"", "\"q\""},
        {"a continuation line", {"Via: SIP/2.0/UDP", "  h1;branch=b1"}, "SIP/2.0/UDP h1;branch=b1", "h1", "branch=b1",
         "b1"},
        {"no transport: no sent-by", {"Via: junk;branch=b1"}, "junk;branch=b1", "", "", "b1"},
        {"no Via", {"To: <sip:a@h>"}, "", "", "", ""},
        {"an empty Via", {"Via:", "Via: ,"}, "", "", "", ""},
    };
    for (const top_via_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> lines{"OPTIONS sip:x SIP/2.0"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        str text;
        // The rows hold vectors, which the parse helper does not take, so the text is put together
        // here, with an empty line to end the head.
        for (const char* l : lines) text += str(l) + "\r\n";
        text += "\r\n";
        sip_message m = sip_message::parse_text(text);
        // The first round must run before anything calls via(), since that call builds the list
        // and top_via() would then no longer be read from the recorded position. The second round
        // repeats the same checks with the list in place.
        for (int built = 0; built < 2; ++built) {
            if (built) (void)m.via();
            sip_via_view v = m.top_via();
            EXPECT_EQ(v.value, c.value) << built;
            EXPECT_EQ(v.sent_by, c.sent_by) << built;
            EXPECT_EQ(v.parameters, c.parameters) << built;
            EXPECT_EQ(v.branch, c.branch) << built;
        }
        // This calls via() itself and so has to stay behind the loop. The right side is true when
        // the expected value is an empty string: the list may be empty only if there is no top
        // Via.
        EXPECT_EQ(m.via().empty(), *c.value == 0);
        if (!m.via().empty()) {
            EXPECT_EQ(m.via().front(), c.value);
        }
    }
}

TEST(message, top_via_follows_changes_of_the_list) {
    // Replaced before the list is built: the rest of the list stays as received.
    sip_message m = parse({"OPTIONS sip:x SIP/2.0", "Via: SIP/2.0/UDP h1;branch=b1, SIP/2.0/UDP h2", "Via: a"});
    // Copied while neither message has built its list, so the copy must bring along what it needs
    // to find its own top Via after the other one is changed.
    sip_message copy = m;
    // The list still has to be built from the received lines later, with only its first value
    // exchanged: h1 becomes h9, while h2 from the same line and "a" from the next one keep their
    // places.
    m.set_top_via(str("SIP/2.0/UDP h9;branch=b9"));
    EXPECT_EQ(m.top_via().branch, "b9");
    ASSERT_EQ(m.via().size(), 3u);
    EXPECT_EQ(m.via()[0], "SIP/2.0/UDP h9;branch=b9");
    EXPECT_EQ(m.via()[1], "SIP/2.0/UDP h2");
    EXPECT_EQ(copy.top_via().sent_by, "h1") << "a copy keeps its own top Via";
    // Changed through the list: the top Via is read from it.
    m.via().erase(m.via().begin());
    // With h9 erased, h2 is the first entry. A position remembered from the received text would
    // still give h1, so once the list exists it has to be the one source.
    EXPECT_EQ(m.top_via().sent_by, "h2");
    m.via().clear();
    EXPECT_TRUE(m.top_via().value.empty());
    // With no value left to replace, setting the top Via adds one.
    m.set_top_via(str("SIP/2.0/UDP h3"));
    EXPECT_EQ(m.via().size(), 1u);
    // A Via line beyond the kept lines is not the top Via.
    str text("OPTIONS sip:x SIP/2.0\r\n");
    // These lines use up the limit on their own, so the Via behind them is dropped. The direct
    // reading and the list have to agree on that, or a message could have a top Via that its list
    // lacks.
    for (int i = 0; i < sip_max_header_lines; ++i) text += "X: 1\r\n";
    text += "Via: SIP/2.0/UDP late\r\n\r\n";
    sip_message late = sip_message::parse_text(text);
    EXPECT_TRUE(late.top_via().value.empty());
    EXPECT_TRUE(late.via().empty());
    // Cleared: no top Via.
    copy.clear();
    EXPECT_TRUE(copy.top_via().value.empty());
}

TEST(message, name_addr_lists) {
    // Six contacts come from three lines. The comma in "p=1,2" lies inside angle brackets and the
    // one in "Doe, John" inside quotes, so neither separates. Unlike in the Via list, an empty
    // piece is only skipped here: "a,,b" gives both "a" and "b".
    sip_message m =
        parse({"REGISTER sip:x SIP/2.0", "m: <sip:x@y;p=1,2>, <sip:z@w>", "Contact: \"Doe, John\" <sip:j@d>, sip:k@e",
               "Contact: a,,b", "Route: <sip:p1;lr>,<sip:p2;lr>", "Record-Route: <sip:rr>", "Path: <sip:pa>",
               "History-Info: <sip:h1>;index=1, <sip:h2>;index=1.1"});
    const std::vector<name_addr>& c = m.contact();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].uri().get_parameter(str("p")), "1,2");
    EXPECT_EQ(c[1].to_string(), "<sip:z@w>");
    EXPECT_EQ(c[2].display_name(), "Doe, John");
    EXPECT_EQ(c[3].to_string(), "sip:k@e");
    EXPECT_EQ(c[4].to_string(), "a");
    EXPECT_EQ(c[5].to_string(), "b");
    EXPECT_EQ(m.route().size(), 2u);
    EXPECT_EQ(m.record_route().size(), 1u);
    EXPECT_EQ(m.path().size(), 1u);
    ASSERT_EQ(m.history_info().size(), 2u);
    // The index parameter stands after the closing bracket, so it belongs to the entry and is read
    // from the entry itself, whereas "p" above is asked of its URI.
    EXPECT_EQ(m.history_info()[1].get_parameter(str("index")), "1.1");
}

TEST(message, typed_fields) {
    // To and Call-ID each come twice, once under the full and once under the compact name. Both
    // names feed the same field and the later line wins, hence "Second" and "def@h".
    sip_message m = parse({"INVITE sip:b@h SIP/2.0", "To: <sip:first@h>", "t: \"Second\" <sip:second@h>;tag=2",
                           "f: <sip:a@h>;tag=1", "i: abc@h", "Call-ID: def@h", "CSeq: 7 INVITE", "Expires: 300",
                           "c: Application/SDP;charset=x", "X-Foo: 1", "X-Foo: 2"});
    EXPECT_EQ(m.to().display_name(), "Second");
    EXPECT_EQ(m.to().tag(), "2");
    EXPECT_EQ(m.from().tag(), "1");
    EXPECT_EQ(m.call_id(), "def@h");
    EXPECT_EQ(m.cseq(), 7u);
    EXPECT_EQ(m.cseq_method(), "INVITE");
    EXPECT_EQ(m.expires(), "300");
    // The content type of the message is kept as written, with its case and parameters. Only the
    // type stored with a body part is reduced to its base form.
    EXPECT_EQ(m.content_type(), "Application/SDP;charset=x");
    // With false as the third argument a value is not split at the separator, so there is one
    // entry for each matching line.
    std::vector<str> foo = m.get_header_values(str("x-foo"), str(), false, ',');
    ASSERT_EQ(foo.size(), 2u);
    EXPECT_EQ(foo[1], "2");
    // header_text() gives a header as text by either name, typed or free. A typed field without a
    // line gives its default, here 70 for Max-Forwards and nothing for Contact. For a free header
    // that occurs twice it gives the first value, the opposite of To, where the last line counts.
    EXPECT_EQ(m.header_text(str("CSeq")), "7 INVITE");
    EXPECT_EQ(m.header_text(str("t")), "\"Second\" <sip:second@h>;tag=2");
    EXPECT_EQ(m.header_text(str("Contact")), "");
    EXPECT_EQ(m.header_text(str("Max-Forwards")), "70");
    EXPECT_EQ(m.header_text(str("x-foo")), "1");
    // Typed headers are not free headers.
    EXPECT_EQ(m.get_header(str("To"), str("t")), "");
}

TEST(message, free_header_lookup_before_and_after_building) {
    sip_message m = parse({"OPTIONS sip:x SIP/2.0", "k: timer", "Supported: replaces", "Allow: INVITE, ACK,,BYE"});
    // The full name also finds the line written as "k", and the first match is returned, so
    // "replaces" on the second line is not seen. Both ways of looking it up must keep to that
    // order.
    EXPECT_EQ(m.get_header(str("Supported"), str("k")), "timer");  // from the line index
    std::vector<str> allow = m.get_header_values(str("allow"), str(), true, ',');
    ASSERT_EQ(allow.size(), 3u);  // a run of separators counts as one
    EXPECT_EQ(allow[0], "INVITE");
    EXPECT_EQ(allow[1], " ACK");  // fields are not trimmed
    EXPECT_EQ(allow[2], "BYE");
    EXPECT_EQ(m.get_header(str("Supported"), str("k")), "timer");  // from the built list
}

TEST(message, header_changes) {
    sip_message m = parse({"OPTIONS sip:x SIP/2.0", "X-A: 1", "x-a: 2", "X-B: 3"});
    // Both X-A lines go, in spite of their different case, and one new entry is added at the end.
    // X-B therefore moves to index 0 and the new value stands at index 1.
    m.set_header(str("X-A"), str(), str("new"));
    ASSERT_EQ(m.headers().size(), 2u);
    EXPECT_EQ(m.headers()[1].name, "X-A");
    EXPECT_EQ(m.headers()[1].value, "new");
    // Unlike set_header(), this leaves the entries of the same name in place, so X-B now has the
    // values 3 and 4 until remove_header() takes out both.
    m.add_header(str("X-B"), str(), str("4"));
    EXPECT_EQ(m.get_header_values(str("X-B"), str(), false, ',').size(), 2u);
    m.remove_header(str("x-b"), str("b"));
    EXPECT_EQ(m.headers().size(), 1u);
    // A header added by name goes where a parsed line would go: the Via text is split at its comma
    // into two values, To becomes a typed address, and the compact name of Content-Length is
    // recognised. None of them lands in the free headers, which still hold just X-A.
    m.add_header_field(str("Via"), str("SIP/2.0/UDP a, SIP/2.0/UDP b"));
    m.add_header_field(str("l"), str("99"));
    m.add_header_field(str("To"), str("<sip:t@h>"));
    EXPECT_EQ(m.via().size(), 2u);
    EXPECT_EQ(m.to().uri().get_user(), "t");
    EXPECT_EQ(m.headers().size(), 1u);
    m.set_routes({str("<sip:r1;lr>"), str("<sip:r2;lr>")});
    EXPECT_EQ(m.route().size(), 2u);
}

TEST(message, content_length_decides_the_body) {
    // Without a Content-Length there is no body at all, even though bytes follow the head.
    sip_message none = parse({"MESSAGE sip:x SIP/2.0", "", "text after the head"});
    EXPECT_TRUE(none.bodies().empty());
    EXPECT_EQ(none.body(), "");

    sip_message zero = parse({"MESSAGE sip:x SIP/2.0", "Content-Length: 0", "", "text"});
    EXPECT_TRUE(zero.bodies().empty());

    // The length promises 500 bytes and five are there: the body is what was received. With no
    // Content-Type the part has an empty type and is kept as a text.
    sip_message longer = sip_message::parse_text(str("MESSAGE sip:x SIP/2.0\r\nl: 500\r\n\r\nshort"));
    EXPECT_EQ(longer.body(), "short");
    ASSERT_EQ(longer.bodies().size(), 1u);
    EXPECT_EQ(longer.bodies()[0].content_type, "");
    EXPECT_EQ(longer.bodies()[0].texts[0], "short");

    // The opposite case: six bytes follow, three are announced, and the rest is no part of the
    // body.
    sip_message exact = sip_message::parse_text(
        str("MESSAGE sip:x SIP/2.0\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nabcdef"));
    EXPECT_EQ(exact.body(), "abc");
    EXPECT_EQ(exact.bodies()[0].content_type, "text/plain");

    EXPECT_FALSE(exact.content_length_conflict());

    // A negative length counts as none, so it cannot turn into a huge size.
    sip_message negative = sip_message::parse_text(str("MESSAGE sip:x SIP/2.0\r\nl: -5\r\n\r\nabc"));
    EXPECT_TRUE(negative.bodies().empty());

    // A number too large for an int must neither wrap nor fail. It acts like any length beyond the
    // received bytes, and the body is all that there is.
    sip_message huge = sip_message::parse_text(str("MESSAGE sip:x SIP/2.0\r\nl: 99999999999999999999999\r\n\r\nabc"));
    EXPECT_EQ(huge.body(), "abc");

    // Lone LF and lone CR end lines too.
    sip_message lf = sip_message::parse_text(str("MESSAGE sip:x SIP/2.0\nl: 2\r\rxy"));
    EXPECT_EQ(lf.body(), "xy");
}

// Content-Length values that disagree leave the end of the message open:
// the message is marked for refusal and no value is picked for its body.
// Equal values are one length.
TEST(message, content_length_values_that_disagree) {
    // One row: the Content-Length lines under test, whether they conflict, and the body that
    // results from the three bytes "abc".
    struct length_case {
        const char* lines;
        bool conflict;
        const char* body;
    };
    // A conflict must be found between the full and the compact name, across another header in
    // between and whatever the case of the name. Two equal values of 2 give "ab", the same as a
    // single one.
    const length_case cases[] = {
        {"l: 1\r\nl: 2\r\n", true, ""},
        {"Content-Length: 3\r\nX: y\r\ncontent-length: 1\r\n", true, ""},
        {"Content-Length: 2\r\nl: 2\r\n", false, "ab"},
        {"Content-Length: 2\r\n", false, "ab"},
    };
    for (const length_case& c : cases) {
        sip_message m = sip_message::parse_text(str("MESSAGE sip:x SIP/2.0\r\n") + str(c.lines) + str("\r\nabc"));
        EXPECT_EQ(m.content_length_conflict(), c.conflict) << c.lines;
        EXPECT_EQ(m.body(), c.body) << c.lines;
        if (c.conflict) {
            EXPECT_TRUE(m.bodies().empty()) << c.lines;
        }
    }
}

// RFC 3261, section 7.5: line ends before the start line (keep-alives) are
// no part of the message, in a datagram as in a stream.
TEST(message, line_ends_before_the_start_line_are_skipped) {
    // The last filler has a line of only a blank and a tab. It must be skipped like an empty one
    // and not be taken for a start line or a continuation.
    for (const char* filler : {"\r\n", "\r\n\r\n", "\n", "\r\n \t\r\n"}) {
        sip_message m = sip_message::parse_text(
            str(filler) + crlf_lines({"OPTIONS sip:a@b SIP/2.0", "Call-ID: c", "CSeq: 4 OPTIONS", ""}));
        EXPECT_TRUE(m.is_request) << filler;
        EXPECT_EQ(m.method, "OPTIONS") << filler;
        EXPECT_EQ(m.request_uri.to_string(), "sip:a@b") << filler;
        EXPECT_EQ(m.call_id(), "c") << filler;
        EXPECT_EQ(m.cseq(), 4u) << filler;
    }
}

// A CSeq number beyond 32 bits saturates like the other numbers: it must
// never read as a small one.
TEST(message, cseq_numbers_beyond_32_bits_saturate) {
    // Cut to 32 bits, 4294967296 would read as 0 and 4294967297 as 1, both of which look like
    // ordinary numbers. A leading plus sign is accepted. The method has to be read in all rows,
    // also behind a number that was capped.
    const std::pair<const char*, uint32_t> cases[] = {
        {"4294967295 INVITE", 4294967295u},
        {"4294967296 INVITE", 4294967295u},
        {"4294967297 INVITE", 4294967295u},
        {"99999999999999999999 INVITE", 4294967295u},
        {"42 INVITE", 42u},
        {"+7 INVITE", 7u},
    };
    for (const auto& [value, number] : cases) {
        // The joined string is a temporary. It lives until the end of this full expression, so the
        // pointer handed to parse() stays valid while the text is put together.
        sip_message m = parse({"INVITE sip:a@b SIP/2.0", (std::string("CSeq: ") + value).c_str()});
        EXPECT_EQ(m.cseq(), number) << value;
        EXPECT_EQ(m.cseq_method(), "INVITE") << value;
    }
}

const char sdp_text[] = "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";

TEST(message, sdp_body) {
    // The length is computed from sdp_text, so the session text can be edited without the body
    // being cut short.
    str text = str("INVITE sip:x SIP/2.0\r\nc: Application/SDP;charset=x\r\nContent-Length: ") +
               str(static_cast<int>(strlen(sdp_text)), 1) + "\r\n\r\n" + sdp_text;
    sip_message m = sip_message::parse_text(text);
    ASSERT_EQ(m.bodies().size(), 1u);
    // A body part stores the base type, in lower case and without the charset parameter. That is
    // what makes this mixed-case type count as SDP, and the parsed session goes into sdp while
    // texts stays empty.
    EXPECT_EQ(m.bodies()[0].content_type, "application/sdp");
    ASSERT_EQ(m.bodies()[0].sdp.size(), 1u);
    EXPECT_EQ(m.bodies()[0].sdp[0].connection_address, "192.0.2.1");
    EXPECT_TRUE(m.bodies()[0].texts.empty());
}

// Wraps a body in a request whose boundary is written in quotes; the delimiters in the body are
// plain "--unique". The length covers the whole body, since a shorter one would cut off the
// closing delimiter.
str multipart_message(const str& body) {
    return str("INVITE sip:x SIP/2.0\r\nContent-Type: multipart/mixed; boundary=\"unique\"\r\nContent-Length: ") +
           str(body.length(), 1) + "\r\n\r\n" + body;
}

TEST(message, multipart_bodies) {
    // The body holds a preamble, an SDP part, a part with its header name in lower case, a part
    // with two Content-Type lines, and an epilogue. The first four become parts in this order and
    // the epilogue is dropped, as the count of 4 checks.
    str body = str("preamble\r\n--unique\r\nContent-Type: application/sdp\r\n\r\n") + sdp_text +
               "\r\n--unique\r\ncontent-type: application/sdp\r\n\r\nv=0\r\n\r\n--unique\r\n" +
               "Content-Type: text/plain\r\nContent-Type: application/isup \r\n\r\nISUP\r\n--unique--\r\nepilogue";
    sip_message m = sip_message::parse_text(multipart_message(body));
    const std::vector<sip_body_part>& b = m.bodies();
    ASSERT_EQ(b.size(), 4u);
    // A preamble is a part of its own, without a header block: all its bytes
    // but the line end that belongs to the delimiter (RFC 2046, 5.1.1).
    EXPECT_EQ(b[0].texts[0], "preamble");
    EXPECT_EQ(b[0].origin, body_part_origin::preamble);
    EXPECT_EQ(b[1].origin, body_part_origin::received);
    EXPECT_EQ(b[1].head, "Content-Type: application/sdp\r\n\r\n");
    EXPECT_EQ(b[0].content_type, "");
    ASSERT_EQ(b[1].sdp.size(), 1u);
    EXPECT_EQ(b[1].sdp[0].media.size(), 1u);
    // The name must be written exactly "Content-Type".
    EXPECT_EQ(b[2].content_type, "");
    // Since its type was not recognised, the part is kept as text although it looks like SDP. Of
    // its two line ends the second belongs to the next delimiter, so one remains.
    EXPECT_EQ(b[2].texts[0], "v=0\r\n");
    EXPECT_EQ(b[3].content_type, "application/isup");  // the last line wins
    EXPECT_EQ(b[3].texts[0], "ISUP");
}

TEST(message, multipart_without_closing_delimiter_loses_its_last_part) {
    // A part is stored when the next delimiter ends it. The second "--b" ends "one", but nothing
    // ends "two", although the length covers all of its bytes.
    str body("--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n");
    str text = str("MESSAGE sip:x SIP/2.0\r\nContent-Type: multipart/mixed;boundary=b\r\nContent-Length: ") +
               str(body.length(), 1) + "\r\n\r\n" + body;
    sip_message m = sip_message::parse_text(text);
    ASSERT_EQ(m.bodies().size(), 1u);
    EXPECT_EQ(m.bodies()[0].texts[0], "one");
}

TEST(message, response_and_request_builders) {
    sip_message q = parse({"INVITE sip:b@h SIP/2.0", "Via: SIP/2.0/UDP a;branch=z9hG4bK1", "Via: SIP/2.0/UDP b",
                           "From: <sip:a@h>;tag=1", "To: <sip:b@h>", "Call-ID: c1", "CSeq: 5 INVITE",
                           "Record-Route: <sip:rr;lr>", "Contact: <sip:a@1.2.3.4>", "Route: <sip:r;lr>", "X-Other: 1"});
    q.connection = "udp:3";
    q.port_index = 17;
    q.domain = 4;
    q.websocket = true;
    // A response takes over the Via values, From, Call-ID, CSeq and Record-Route, together with
    // the connection, port index and websocket mark that lead back to the sender. Contact, Route
    // and free headers are not taken over.
    sip_message r = sip_message::response(180, str("Ringing"), q);
    EXPECT_FALSE(r.is_request);
    EXPECT_EQ(r.method, sip_version_str);
    EXPECT_EQ(r.via().size(), 2u);
    EXPECT_EQ(r.from().tag(), "1");
    EXPECT_EQ(r.call_id(), "c1");
    EXPECT_EQ(r.cseq(), 5u);
    EXPECT_EQ(r.record_route().size(), 1u);
    EXPECT_TRUE(r.contact().empty());
    EXPECT_TRUE(r.route().empty());
    EXPECT_TRUE(r.headers().empty());
    // A parsed or newly made request answers 70 here; a response is built with 0 instead of that
    // default.
    EXPECT_EQ(r.max_forwards(), 0);
    EXPECT_EQ(r.connection, "udp:3");
    EXPECT_EQ(r.port_index, 17);
    EXPECT_TRUE(r.websocket);

    // Only the CSeq method follows from the first argument. The number stays 0 and the Request-URI
    // empty, even though the addresses come from q, so whoever uses the builder has to fill in
    // both.
    sip_message n = sip_message::request(str("BYE"), q.from(), q.to(), str("c2"), str());
    EXPECT_TRUE(n.is_request);
    EXPECT_EQ(n.cseq_method(), "BYE");
    EXPECT_EQ(n.cseq(), 0u);
    EXPECT_EQ(n.max_forwards(), 70);
    EXPECT_TRUE(n.request_uri.is_empty());
}

// A sent request's outline answers like the request: a response made from it
// prints as one made from the whole request, while what no answer reads
// (bodies, Contact, Route, the other headers) stays behind.
TEST(message, request_outline_answers_like_the_request) {
    // The ten announced bytes are the two SDP lines of five bytes each. The request thus has a
    // body, a Contact, a Route and a free header, without which the checks for their absence in
    // the outline would prove nothing.
    sip_message q = parse({"INVITE sip:b@h SIP/2.0", "Via: SIP/2.0/UDP a;branch=z9hG4bK1", "Via: SIP/2.0/UDP b",
                           "From: \"A\" <sip:a@h>;tag=1", "To: <sip:b@h>;tag=2", "Call-ID: c1", "CSeq: 5 INVITE",
                           "Record-Route: <sip:rr;lr>", "Path: <sip:p;lr>", "History-Info: <sip:hi>;index=1",
                           "Contact: <sip:a@1.2.3.4>", "Route: <sip:r;lr>", "X-Other: 1",
                           "Content-Type: application/sdp", "Content-Length: 10", "", "v=0\r\ns=-\r\n"});
    q.connection = "udp:3";
    q.port_index = 17;
    q.domain = 4;
    q.logged = true;
    q.websocket = true;
    sip_message outline = q.request_outline();
    EXPECT_TRUE(outline.is_request);
    EXPECT_EQ(outline.method, "INVITE");
    EXPECT_EQ(outline.cseq(), 5u);
    EXPECT_EQ(outline.cseq_method(), "INVITE");
    EXPECT_EQ(outline.from().tag(), "1");
    EXPECT_TRUE(outline.bodies().empty());
    EXPECT_TRUE(outline.contact().empty());
    EXPECT_TRUE(outline.route().empty());
    EXPECT_TRUE(outline.headers().empty());

    sip_message whole = sip_message::response(408, str("Request Timeout"), q);
    sip_message from_outline = sip_message::response(408, str("Request Timeout"), outline);
    // Comparing the printed texts covers all that a response prints, without naming each field. A
    // header that responses begin to copy, but that the outline lacks, shows up here as long as q
    // carries it. The context values after it are checked one by one.
    EXPECT_EQ(from_outline.print(str("udp")), whole.print(str("udp")));
    EXPECT_EQ(from_outline.connection, "udp:3");
    EXPECT_EQ(from_outline.port_index, 17);
    EXPECT_EQ(from_outline.domain, 4u);
    EXPECT_TRUE(from_outline.logged);
    EXPECT_TRUE(from_outline.websocket);
}

TEST(message, clear_keeps_the_context) {
    sip_message m = parse({"INVITE sip:b@h SIP/2.0", "Call-ID: c", "Max-Forwards: 3", "X: y"});
    m.port_index = 3;
    m.transport = transport_kind::tcp;
    // Clearing empties the method, the headers and the received text, but not the request flag,
    // the port index or the transport. As the text is gone afterwards, the 3 of Max-Forwards
    // cannot be read from it any more and has to be held apart from it.
    m.clear();
    EXPECT_TRUE(m.is_request);
    EXPECT_EQ(m.call_id(), "");
    EXPECT_EQ(m.method, "");
    EXPECT_TRUE(m.headers().empty());
    EXPECT_EQ(m.port_index, 3);
    EXPECT_EQ(m.transport, transport_kind::tcp);
    EXPECT_EQ(m.max_forwards(), 3);  // never read before the clear, kept all the same
    EXPECT_EQ(m.text(), "");
}

// Each test runs in its own process: the table is built once per run.
TEST(message, address_representations) {
    ctrl_write_setting(setting_ip_replacement_list,
                       str(" 10.0.0.5/198.51.100.7 192.168.1.1/ 0.0.0.0/x 10.0.0.5/other 10.0.0/y "));
    EXPECT_EQ(address_representation(str("10.0.0.5")), "other");  // a later entry replaces an earlier one
    EXPECT_EQ(address_representation(str("192.168.1.1")), "192.168.1.1");  // no replacement
    EXPECT_EQ(address_representation(str("0.0.0.0")), "0.0.0.0");
    EXPECT_EQ(address_representation(str("10.0.0")), "10.0.0");  // no address
    EXPECT_EQ(address_representation(str("10.0.0.6")), "10.0.0.6");
}

TEST(message, copies_are_independent) {
    sip_message m = parse({"INVITE sip:b@h SIP/2.0", "Call-ID: c", "Via: a", "X: y"});
    // The copy is made before any list or field has been read, so each message must build its own
    // later. Adding a Via to the copy and setting its Call-ID may not show in m, and the copy must
    // still find the free header.
    sip_message copy = m;
    copy.via().push_back(str("b"));
    copy.set_call_id(str("d"));
    EXPECT_EQ(m.via().size(), 1u);
    EXPECT_EQ(m.call_id(), "c");
    EXPECT_EQ(copy.get_header(str("x"), str()), "y");
}

TEST(message, content_type_base) {
    EXPECT_EQ(content_type_base(str("Application/SDP; charset=x")), "application/sdp");
    // Semicolons in front of the type are skipped, so the first piece that is not empty is taken,
    // and the blank after it is trimmed.
    EXPECT_EQ(content_type_base(str(";;text/plain ;a")), "text/plain");
    EXPECT_EQ(content_type_base(str("")), "");
}

// A single-valued field reads the last of its lines that was kept: a
// folded one counts, lines beyond the limit are dropped.
TEST(message, single_fields_read_their_last_kept_line) {
    // Four lines precede the filler, so the limit is reached within the X lines and the last CSeq
    // and Call-ID are dropped. That leaves "2 BYE", folded over two lines, and "b@h" as the last
    // ones kept.
    str text("INVITE sip:b@h SIP/2.0\r\nCSeq: 1 ACK\r\nCall-ID: a@h\r\ni: b@h\r\nCSeq: 2\r\n  BYE\r\n");
    for (int i = 0; i < sip_max_header_lines; ++i) text += "X: 1\r\n";
    text += "CSeq: 3 INFO\r\nCall-ID: c@h\r\n\r\n";
    sip_message m = sip_message::parse_text(text);
    sip_message copy = m;
    // The copy was made before either message was read, so both have to reach the same lines on
    // their own.
    for (const sip_message* one : {&m, &copy}) {
        EXPECT_EQ(one->cseq(), 2u);
        EXPECT_EQ(one->cseq_method(), "BYE");
        EXPECT_EQ(one->call_id(), "b@h");
    }
}

// Call-ID, CSeq and free headers read as views: the same texts as the str
// fields, pointing into the received text until a field is built or set.
TEST(message, header_values_as_views_of_the_text) {
    // One row: header lines and the values expected from them. The same values serve for the
    // views, for the built fields and for the views read again after building.
    struct view_case {
        const char* what;
        std::vector<const char*> lines;
        const char* call_id;
        uint32_t cseq;
        const char* method;
        const char* event;
    };
    // The second row shows that the two kinds of header choose differently: of two Call-ID lines
    // the last counts, of two Event lines the first. It also has extra blanks round both parts of
    // the CSeq. In the last row the line end and the tab before ";id=1" become one blank.
    const view_case cases[] = {
        {"plain", {"Call-ID: a@h", "CSeq: 7 INVITE", "Event: dialog"}, "a@h", 7, "INVITE", "dialog"},
        {"compact names, the last Call-ID, the first Event",
         {"i: a@h", "Call-ID: b@h", "CSeq:  12   BYE  ", "o: one", "Event: two"},
         "b@h",
         12,
         "BYE",
         "one"},
        {"a CSeq without a method, no Event", {"Call-ID: c", "CSeq: 3"}, "c", 3, "", ""},
        {"no Call-ID or CSeq", {"Event: x"}, "", 0, "", "x"},
        {"folded lines", {"Call-ID: d", "CSeq: 9", "  NOTIFY", "Event: presence", "\t;id=1"}, "d", 9, "NOTIFY",
         "presence ;id=1"},
    };
    for (const view_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> lines{"OPTIONS sip:x SIP/2.0"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        str text;
        for (const char* l : lines) text += str(l) + "\r\n";
        text += "\r\n";
        sip_message m = sip_message::parse_text(text);
        std::string_view whole = m.text().view();
        // True if a view lies within the received text, which shows that nothing was copied to
        // make it. An empty view has no bytes to point at and is let through.
        auto in_text = [&](std::string_view v) {
            return v.empty() || (v.data() >= whole.data() && v.data() + v.size() <= whole.data() + whole.size());
        };
        EXPECT_EQ(m.call_id_view(), c.call_id);
        EXPECT_EQ(m.cseq(), c.cseq);
        EXPECT_EQ(m.cseq_method_view(), c.method);
        EXPECT_EQ(m.header_view("event", "O"), c.event);
        // A folded value holds one blank where the received lines have a line end and a tab, so it
        // need not be a piece of the received text. For that row only the contents are compared.
        if (std::string_view(c.what) != "folded lines") {
            EXPECT_TRUE(in_text(m.call_id_view()));
            EXPECT_TRUE(in_text(m.cseq_method_view()));
            EXPECT_TRUE(in_text(m.header_view("Event", "o")));
        }
        // Built fields read the same.
        EXPECT_EQ(m.call_id(), c.call_id);
        EXPECT_EQ(m.cseq_method(), c.method);
        EXPECT_EQ(m.get_header(str("Event"), str("o")), c.event);
        (void)m.headers();
        EXPECT_EQ(m.call_id_view(), c.call_id);
        EXPECT_EQ(m.cseq_method_view(), c.method);
        EXPECT_EQ(m.header_view("Event", "o"), c.event);
        // Changed fields are read back from what was set.
        sip_message changed = sip_message::parse_text(text);
        changed.set_call_id(str("new@h"));
        changed.set_cseq_method(str("INFO"));
        changed.set_cseq(5);
        changed.set_header(str("Event"), str("o"), str("refer"));
        EXPECT_EQ(changed.call_id_view(), "new@h");
        EXPECT_EQ(changed.cseq(), 5u);
        EXPECT_EQ(changed.cseq_method_view(), "INFO");
        EXPECT_EQ(changed.header_view("Event", "o"), "refer");
    }
    // A message that was never parsed has no text to point into, and its views are simply empty.
    // After clear() the same holds, and the CSeq number falls back to 0.
    sip_message made;
    EXPECT_EQ(made.call_id_view(), "");
    EXPECT_EQ(made.cseq_method_view(), "");
    EXPECT_EQ(made.header_view("Event", "o"), "");
    sip_message cleared = sip_message::parse_text(str("BYE sip:x SIP/2.0\r\nCall-ID: a\r\nCSeq: 2 BYE\r\n\r\n"));
    cleared.clear();
    EXPECT_EQ(cleared.call_id_view(), "");
    EXPECT_EQ(cleared.cseq(), 0u);
    EXPECT_EQ(cleared.cseq_method_view(), "");
}

// What the parser reads only leniently marks the message malformed, so
// that the receiver refuses it whole (RFC 3261 sections 7 and 25); the
// liberties the grammar allows do not.
TEST(message, malformed_messages_are_marked) {
    using m_kind = sip_malformation;
    // Request line, Via and Call-ID, to be completed by the tail with CSeq and Content-Length. A
    // row that needs another start line, CSeq or length writes its own in place of the shared
    // piece, since a second CSeq line would be marked as a repeated field first.
    const std::string head = "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nCall-ID: c\r\n";
    const std::string tail = "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    std::string many, too_many;
    // With Via, Call-ID and CSeq (Content-Length is no kept line): 1024.
    for (int i = 0; i < sip_max_header_lines - 3; ++i) many += "X-N: " + std::to_string(i) + "\r\n";
    // One line above the limit. As the tail comes behind these lines, it is its CSeq that no
    // longer fits, and the mark must still name the number of lines as the reason.
    too_many = many + "X-N: one more\r\n";
    // The text is a std::string because some rows contain NUL bytes, at which a plain C string
    // would end.
    struct mark_case {
        const char* what;
        std::string text;
        m_kind kind;
    };
    // The first rows are unusual but allowed and must stay unmarked; the others pair one defect
    // with the mark it must get. Line ends of LF alone pass if used throughout, while a lone LF
    // among CR LF, or a lone CR, is marked. The CSeq method is compared with case, so "options"
    // differs from "OPTIONS", but the version in the request line may be in lower case. Several
    // Via or Contact lines are no repeated field.
    const mark_case cases[] = {
        {"well formed", head + tail, m_kind::none},
        {"line ends of LF alone throughout",
         "OPTIONS sip:a@b SIP/2.0\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\nCall-ID: c\nCSeq: 1 OPTIONS\n\n", m_kind::none},
        {"a tab in a header value", head + "Subject:\tx\ty\r\n" + tail, m_kind::none},
        {"a lone quote where the grammar allows it",
         head + "Subject: 5\" disk\r\nUser-Agent: x (a \"b)\r\nX-Q: \"\r\n" + tail, m_kind::none},
        {"escaped quotes", head + "From: \"a \\\"b\\\" \\\\\" <sip:x@y>;tag=1\r\n" + tail, m_kind::none},
        {"a folded line", head + "Subject: a\r\n  b\r\n" + tail, m_kind::none},
        {"the largest CSeq", head + "CSeq: 4294967295 OPTIONS\r\nContent-Length: 0\r\n\r\n", m_kind::none},
        {"NUL bytes in the body", head + "CSeq: 1 OPTIONS\r\nContent-Length: 3\r\n\r\na" + std::string(1, '\0') + "b",
         m_kind::none},
        {"1024 header lines", head + many + tail, m_kind::none},
        {"an escaped NUL in a quoted string", head + "To: \"NUL:\\" + std::string(1, '\0') + "\" <sip:b@x>\r\n" + tail,
         m_kind::none},
        {"semicolons inside a display name and a Contact's URI",
         head + "Contact: \"a;;b;\" <sip:x@y;lr;>;q=1, <sip:z@y>;expires=5\r\n" + tail, m_kind::none},
        {"the SIP version in lower case", "OPTIONS sip:a@b sip/2.0\r\n" + tail, m_kind::none},
        {"Via, Contact and free headers on several lines",
         head + "Via: SIP/2.0/TCP g;branch=z9hG4bK2\r\nContact: <sip:a@b>\r\nm: <sip:c@d>\r\nX: 1\r\nX: 2\r\n" + tail,
         m_kind::none},
        {"a NUL byte in the Request-URI", "OPTIONS sip:a" + std::string(1, '\0') + "@b SIP/2.0\r\n" + tail,
         m_kind::nul_byte},
        {"a NUL byte in a header value", head + "Subject: a" + std::string(1, '\0') + "b\r\n" + tail,
         m_kind::nul_byte},
        {"a CR alone in a header line", head + "Subject: a\rVia: SIP/2.0/UDP evil\r\n" + tail, m_kind::line_break},
        {"an LF alone in a CR LF message", head + "Subject: a\nVia: SIP/2.0/UDP evil\r\n" + tail, m_kind::line_break},
        {"a CR alone in an LF message", "OPTIONS sip:a@b SIP/2.0\nSubject: a\rb\nCSeq: 1 OPTIONS\n\n",
         m_kind::line_break},
        {"a CR alone after the start line", "OPTIONS sip:a@b SIP/2.0\rCSeq: 1 OPTIONS\r\n\r\n", m_kind::line_break},
        {"a tab in the request line", "OPTIONS\tsip:a@b SIP/2.0\r\n" + tail, m_kind::start_line_tab},
        {"a tab in the status line", "SIP/2.0 200\tOK\r\n" + tail, m_kind::start_line_tab},
        {"a status code of two digits", "SIP/2.0 20 OK\r\n" + tail, m_kind::status_code},
        {"a status code of four digits", "SIP/2.0 2000 OK\r\n" + tail, m_kind::status_code},
        {"a status code with a letter", "SIP/2.0 2x0 OK\r\n" + tail, m_kind::status_code},
        {"no status code", "SIP/2.0\r\n" + tail, m_kind::status_code},
        {"an unterminated display name", head + "From: \"Bob <sip:bob@x>;tag=1\r\n" + tail, m_kind::unterminated_quote},
        {"a quote closed only by an escaped quote", head + "To: \"a\\\" <sip:b@x>\r\n" + tail,
         m_kind::unterminated_quote},
        {"an unterminated Via parameter", "OPTIONS sip:a@b SIP/2.0\r\nv: SIP/2.0/UDP h;branch=z9hG4bK1;x=\"a\r\n" + tail,
         m_kind::unterminated_quote},
        {"an unterminated Contact", head + "m: \"x <sip:x@y>\r\n" + tail, m_kind::unterminated_quote},
        {"a CSeq beyond 32 bits", head + "CSeq: 4294967296 OPTIONS\r\nContent-Length: 0\r\n\r\n", m_kind::cseq_range},
        {"Content-Length values that disagree", head + "CSeq: 1 OPTIONS\r\nl: 1\r\nl: 2\r\n\r\nab",
         m_kind::length_conflict},
        {"more header lines than kept", head + too_many + tail, m_kind::too_many_lines},
        // RFC 4475, 3.1.2.1: a ';' followed by nothing, a ';' or a ','.
        {"an empty Via parameter", "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;;branch=z9hG4bK1\r\n" + tail,
         m_kind::empty_parameter},
        {"an empty Via parameter before a comma", head + "v: SIP/2.0/UDP g;branch=z9hG4bK2; , SIP/2.0/UDP f\r\n" + tail,
         m_kind::empty_parameter},
        {"a Contact ending in a semicolon", head + "Contact: \"Joe\" <sip:joe@example.org>;\r\n" + tail,
         m_kind::empty_parameter},
        // 3.3.8: a second line of a field a request has once, by either name.
        {"a second Call-ID", head + "i: d\r\n" + tail, m_kind::repeated_field},
        {"a second CSeq", head + "CSeq: 2 OPTIONS\r\n" + tail, m_kind::repeated_field},
        {"a second From", head + "From: <sip:a@b>;tag=1\r\nf: <sip:c@b>;tag=2\r\n" + tail, m_kind::repeated_field},
        {"a second To", head + "To: <sip:a@b>\r\nTo: <sip:c@b>\r\n" + tail, m_kind::repeated_field},
        // 3.1.2.17 and 3.1.2.16.
        {"a CSeq of another method", head + "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n", m_kind::cseq_method},
        {"a CSeq method in another case", head + "CSeq: 1 options\r\nContent-Length: 0\r\n\r\n", m_kind::cseq_method},
        {"SIP version 7.0", "OPTIONS sip:a@b SIP/7.0\r\n" + tail, m_kind::sip_version},
    };
    for (const mark_case& c : cases) {
        SCOPED_TRACE(c.what);
        sip_message m = sip_message::parse_text(to_str(c.text));
        // Comparing the descriptions makes a failure print words instead of an enum number; the
        // std::string on one side makes it a comparison of characters. The copy below must carry
        // the same mark, and clear() must remove it.
        EXPECT_EQ(sip_malformation_text(m.malformation()), std::string(sip_malformation_text(c.kind)));
        sip_message copy = m;
        EXPECT_EQ(copy.malformation(), c.kind);
        copy.clear();
        EXPECT_EQ(copy.malformation(), m_kind::none);
    }
    // Marking a message does not change what it is: a tab after the version still leaves a
    // response, which the receiver must not handle as a request.
    EXPECT_FALSE(sip_message::parse_text(str("SIP/2.0\t200 OK\r\n\r\n")).is_request) << "a response all the same";
    sip_message tabbed = sip_message::parse_text(str("OPTIONS\tsip:a@b SIP/2.0\r\nCall-ID: c\r\n\r\n"));
    EXPECT_EQ(sip_message::response(400, str("Bad Request"), tabbed).malformation(), m_kind::none)
        << "a message built here is never malformed";
}

TEST(message, hostile_counts_are_bounded) {
    str text("OPTIONS sip:x SIP/2.0\r\n");
    // 3000 rounds give 9000 header lines, far above the number kept, with several values on each
    // Via and Contact line. The lists therefore have a limit of their own, and the exact
    // comparison shows that it is reached and not passed.
    for (int i = 0; i < 3000; ++i) text += "Via: a,b,c\r\nX: 1\r\nContact: <sip:a>,<sip:b>\r\n";
    sip_message m = sip_message::parse_text(text);
    EXPECT_LE(m.headers().size(), static_cast<size_t>(sip_max_header_lines));
    EXPECT_EQ(static_cast<int>(m.via().size()), sip_max_list_values);
    EXPECT_EQ(static_cast<int>(m.contact().size()), sip_max_list_values);

    str parts;
    // 500 complete parts, each with an empty header block and the text "x". The closing delimiter
    // and the correct length make sure that parts are missing because of the limit alone.
    for (int i = 0; i < 500; ++i) parts += "--b\r\n\r\nx\r\n";
    parts += "--b--\r\n";
    str mp = str("MESSAGE sip:x SIP/2.0\r\nContent-Type: multipart/mixed;boundary=b\r\nContent-Length: ") +
             str(parts.length(), 1) + "\r\n\r\n" + parts;
    EXPECT_EQ(static_cast<int>(sip_message::parse_text(mp).bodies().size()), sip_max_body_parts);
}

}  // namespace
