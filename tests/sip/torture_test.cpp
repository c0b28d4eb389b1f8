// The SIP torture test messages of RFC 4475, read byte for byte from the
// shared test data, against libosip2's parse of the same bytes.
//
// Valid messages must parse, and Call-ID, CSeq, the From tag, the number of
// Via values and the Request-URI must agree with libosip2, except where this
// parser reads a message differently on purpose (the table `expected_
// differences` says where and why).  Invalid messages must be rejected by
// the checks a receiver makes (no Call-ID, no Via, a bad CSeq, ...) or at
// least parse without harm.  Received values print back as they came, and a
// printed message reads back with the same fields.
#include <gtest/gtest.h>
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "print_util.h"
#include "sip/sip_message.h"
#include "test_util.h"
#include "tests/standards_data.h"

namespace {

const std::string data_dir = std::string(CALVORN_TESTDATA) + "/sip-rfc4475/";

bool read_file(const std::string& path, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

// The fields both parsers are compared on.
struct summary {
    bool parsed = false;
    std::string call_id, cseq_method, from_tag, ruri_scheme, ruri_user, ruri_host, ruri_port;
    unsigned cseq = 0;
    size_t vias = 0;
};

std::string s(const char* p) { return p ? p : ""; }

summary osip_summary(const std::string& bytes) {
    static bool init = (parser_init(), true);
    (void)init;
    summary r;
    osip_message_t* m = nullptr;
    if (osip_message_init(&m) != 0) return r;
    if (osip_message_parse(m, bytes.data(), bytes.size()) == 0) {
        r.parsed = true;
        if (m->call_id) {
            char* t = nullptr;
            if (osip_call_id_to_str(m->call_id, &t) == 0) r.call_id = s(t);
            osip_free(t);
        }
        if (m->cseq) {
            r.cseq = static_cast<unsigned>(strtoul(s(m->cseq->number).c_str(), nullptr, 10));
            r.cseq_method = s(m->cseq->method);
        }
        if (m->from) {
            osip_generic_param_t* tag = nullptr;
            if (osip_from_get_tag(m->from, &tag) == 0 && tag) r.from_tag = s(tag->gvalue);
        }
        r.vias = static_cast<size_t>(osip_list_size(&m->vias));
        if (m->req_uri) {
            r.ruri_scheme = s(m->req_uri->scheme);
            r.ruri_user = s(m->req_uri->username);
            r.ruri_host = s(m->req_uri->host);
            r.ruri_port = s(m->req_uri->port);
        }
    }
    osip_message_free(m);
    return r;
}

summary our_summary(const std::string& bytes) {
    summary r;
    sip_message m = sip_message::parse_text(to_str(bytes));
    r.parsed = true;
    r.call_id = to_std(m.call_id());
    r.cseq = m.cseq();
    r.cseq_method = to_std(m.cseq_method());
    r.from_tag = to_std(m.from().tag());
    r.vias = m.via().size();
    if (m.is_request) {
        r.ruri_scheme = to_std(m.request_uri.get_scheme());
        r.ruri_user = to_std(m.request_uri.get_user());
        r.ruri_host = to_std(m.request_uri.host_lowercase());
        r.ruri_port = to_std(m.request_uri.get_port());
    }
    return r;
}

// "field: ours | osip" for each field that differs.
std::vector<std::string> differences(const summary& a, const summary& b) {
    std::vector<std::string> d;
    auto cmp = [&](const char* name, const std::string& x, const std::string& y) {
        if (x != y) d.push_back(std::string(name) + ": " + x + " | " + y);
    };
    cmp("call_id", a.call_id, b.call_id);
    cmp("cseq", std::to_string(a.cseq), std::to_string(b.cseq));
    cmp("cseq_method", a.cseq_method, b.cseq_method);
    cmp("from_tag", a.from_tag, b.from_tag);
    cmp("vias", std::to_string(a.vias), std::to_string(b.vias));
    cmp("ruri_scheme", a.ruri_scheme, b.ruri_scheme);
    cmp("ruri_user", a.ruri_user, b.ruri_user);
    cmp("ruri_host", a.ruri_host, b.ruri_host);
    cmp("ruri_port", a.ruri_port, b.ruri_port);
    return d;
}

// RFC 4475 sections 3.1.1 and 3.3 to 3.4: messages a receiver must accept.
const char* const valid_messages[] = {
    "wsinv",   "intmeth",  "esc01",    "escnull", "esc02",    "lwsdisp",  "longreq",  "dblreq", "semiuri", "transports",
    "mpart01", "unreason", "noreason", "insuf",   "unkscm",   "novelsc",  "unksm2",   "bext01", "invut",   "regaut01",
    "multi01", "mcl01",    "bcast",    "zeromf",  "cparam01", "cparam02", "regescrt", "sdp01",  "inv2543", "badbranch"};

// Section 3.1.2: messages a receiver must reject (or, for a few, may read
// liberally).  The parser itself never refuses; these must parse without
// harm, and the receive path judges them by their fields.
const char* const invalid_messages[] = {"badinv01", "clerr",      "ncl",        "scalar02", "scalarlg",
                                        "quotbal",  "ltgtruri",   "lwsruri",    "lwsstart", "trws",
                                        "escruri",  "baddate",    "regbadct",   "badaspec", "baddn",
                                        "badvers",  "mismatch01", "mismatch02", "bigcode",  "test"};

// Where this parser and libosip2 read a valid message differently on
// purpose: the fields (by name) and why.
const std::map<std::string, std::set<std::string>> expected_differences = {
    // A URI of an unknown scheme is split like any other here; libosip2
    // keeps it opaque and has no host.
    {"unkscm", {"ruri_host"}},
};

// Valid messages that libosip2 refuses (it rejects the unusual method
// token, the non-SIP Request-URI and repeated single headers); their fields
// are checked against the values the RFC's text gives.
const std::map<std::string, summary> refused_by_libosip2 = {
    {"intmeth",
     {true, "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{", "!interesting-Method0123456789_*+`.%indeed'~",
      "_token~1'+`*%!-.", "sip", "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*", "example.com", "", 139122385, 1}},
    // No scheme: "soap" is followed by "." and the host ends at the ":".
    {"novelsc", {true, "novelsc.asdfasser0q239nwsdfasdkl34", "OPTIONS", "384", "", "", "soap.beep", "", 3923423, 1}},
    // Repeated single-valued headers: the last one wins.
    {"multi01", {true, "multi01.98asdh@192.0.2.2", "INVITE", "2923420123", "sip", "user", "company.com", "", 59, 1}},
    {"mcl01",
     {true, "mcl01.fhn2323orihawfdoa3o4r52o3irsdf", "OPTIONS", "3923942", "sip", "user", "example.com", "", 15932, 1}},
};

void quiet_trace(const char*, int, osip_trace_level_t, const char*, va_list) {}

TEST(torture, valid_messages_agree_with_libosip2) {
    std::string bytes;
    if (!read_file(data_dir + "wsinv.dat", bytes)) CALVORN_SKIP_WITHOUT_TESTDATA(data_dir);
    osip_trace_initialize_func(TRACE_LEVEL0, quiet_trace);
    for (const char* name : valid_messages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(read_file(data_dir + name + ".dat", bytes));
        summary ours = our_summary(bytes);
        if (std::string(name) != "insuf") {  // 3.3.1 lacks Call-ID, From and To on purpose
            EXPECT_FALSE(ours.call_id.empty());
            EXPECT_GE(ours.vias, 1u);
            EXPECT_FALSE(ours.cseq_method.empty());
        }
        summary theirs = osip_summary(bytes);
        auto refused = refused_by_libosip2.find(name);
        if (refused != refused_by_libosip2.end()) {
            EXPECT_FALSE(theirs.parsed) << "libosip2 parses it now: compare with it instead";
            theirs = refused->second;
        }
        ASSERT_TRUE(theirs.parsed);
        auto allowed = expected_differences.find(name);
        for (const std::string& d : differences(ours, theirs)) {
            std::string field = d.substr(0, d.find(':'));
            bool expected = allowed != expected_differences.end() && allowed->second.count(field) > 0;
            EXPECT_TRUE(expected) << d << " (ours | libosip2)";
        }
    }
}

// The messages that the parser reads only leniently are marked malformed,
// so that the receive path refuses them (400 for a request, nothing for a
// response); every other one is well formed for the parser and judged by
// its fields (a missing header, a bad value) further on.
TEST(torture, invalid_messages_are_marked_malformed) {
    std::string bytes;
    if (!read_file(data_dir + "wsinv.dat", bytes)) GTEST_SKIP() << "no RFC 4475 test data in " << data_dir;
    // The RFC's verdict for each message that is refused whole: section
    // 3.1.2 and, among the application-layer cases, mcl01 (3.3.9: answered
    // 400 over UDP) and multi01 (3.3.8: 400).  intmeth (3.1.1.3) holds an
    // escaped NUL inside a quoted string, which the grammar allows.
    const std::map<std::string, sip_malformation> marked = {
        {"scalar02", sip_malformation::cseq_range},
        {"scalarlg", sip_malformation::cseq_range},
        {"quotbal", sip_malformation::unterminated_quote},
        {"bigcode", sip_malformation::status_code},
        {"mcl01", sip_malformation::length_conflict},
        {"badinv01", sip_malformation::empty_parameter},  // 3.1.2.1: ";;,;,," and ";;;;"
        {"multi01", sip_malformation::repeated_field},    // 3.3.8
        {"badvers", sip_malformation::sip_version},       // 3.1.2.16: 505
        {"mismatch01", sip_malformation::cseq_method},    // 3.1.2.17
        {"mismatch02", sip_malformation::cseq_method},    // 3.1.2.18: 400 is acceptable
    };
    std::vector<const char*> all(std::begin(valid_messages), std::end(valid_messages));
    all.insert(all.end(), std::begin(invalid_messages), std::end(invalid_messages));
    for (const char* name : all) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(read_file(data_dir + name + ".dat", bytes));
        auto it = marked.find(name);
        sip_malformation expected = it == marked.end() ? sip_malformation::none : it->second;
        EXPECT_STREQ(sip_malformation_text(sip_message::parse_text(to_str(bytes)).malformation()),
                     sip_malformation_text(expected));
    }
}

// Every field and body of a message, read; for the sanitizer builds.
void read_everything(const sip_message& m) {
    (void)m.request_uri.get_user();
    (void)m.request_uri.host_port();
    for (const name_addr* v : {&m.from(), &m.to()}) {
        (void)v->uri().get_user();
        (void)v->format();
        (void)v->to_string();
    }
    for (const auto* list : {&m.contact(), &m.route(), &m.record_route(), &m.path(), &m.history_info()})
        for (const name_addr& v : *list) (void)v.format();
    for (const sip_body_part& b : m.bodies())
        for (const sdp_session& s : b.sdp) (void)s.print(true);
    (void)m.headers().size();
    (void)m.header_text(str("CSeq"));
}

TEST(torture, every_message_parses_without_harm) {
    std::string bytes;
    if (!read_file(data_dir + "wsinv.dat", bytes)) CALVORN_SKIP_WITHOUT_TESTDATA(data_dir);
    std::vector<const char*> all(std::begin(valid_messages), std::end(valid_messages));
    all.insert(all.end(), std::begin(invalid_messages), std::end(invalid_messages));
    for (const char* name : all) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(read_file(data_dir + name + ".dat", bytes));
        // Every prefix too: a message cut anywhere must not harm the parser.
        for (size_t n = 0; n <= bytes.size(); n += (n < 64 ? 1 : 7)) {
            sip_message m = sip_message::parse_text(to_str(bytes.substr(0, n)));
            read_everything(m);
        }
    }
}

// The value of the only unfolded header line of that name (ASCII case
// ignored), trimmed; false when there is none or more than one.
bool only_header_value(const std::string& bytes, const std::string& name, std::string& value) {
    size_t head_end = bytes.find("\r\n\r\n");
    std::string head = bytes.substr(0, head_end);
    int found = 0;
    size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        size_t b = at + 2, e = head.find("\r\n", b);
        std::string line = head.substr(b, e == std::string::npos ? std::string::npos : e - b);
        bool folded = e != std::string::npos && e + 2 < head.size() && (head[e + 2] == ' ' || head[e + 2] == '\t');
        size_t colon = line.find(':');
        if (colon != std::string::npos && !folded) {
            std::string n = line.substr(0, colon);
            while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
            if (strcasecmp(n.c_str(), name.c_str()) == 0) {
                ++found;
                size_t vb = line.find_first_not_of(" \t", colon + 1);
                size_t ve = line.find_last_not_of(" \t");
                value = vb == std::string::npos ? std::string() : line.substr(vb, ve + 1 - vb);
            }
        }
        at = e;
    }
    return found == 1;
}

// A received name-addr value: once its parts were read, `to_string` still
// gives the bytes it came with; printed with `format` (as the message
// printer does) and read again, it gives the same parts.
void check_name_addr(const name_addr& received) {
    name_addr v = received;
    str before = v.to_string();
    (void)v.display_name();
    (void)v.uri().get_user();
    (void)v.tag();
    (void)v.parameters();
    EXPECT_EQ(to_std(v.to_string()), to_std(before));
    name_addr back(v.format());
    EXPECT_EQ(to_std(back.display_name()), to_std(v.display_name())) << to_std(before);
    EXPECT_TRUE(back.uri().equals(v.uri())) << to_std(before) << " | " << to_std(v.format());
    EXPECT_EQ(to_std(back.uri().to_string()), to_std(v.uri().to_string())) << to_std(before);
    EXPECT_EQ(to_std(back.tag()), to_std(v.tag())) << to_std(before);
    ASSERT_EQ(back.parameters().size(), v.parameters().size()) << to_std(before);
    for (size_t i = 0; i < v.parameters().size(); ++i) {
        EXPECT_EQ(to_std(back.parameters()[i].name), to_std(v.parameters()[i].name));
        EXPECT_EQ(to_std(back.parameters()[i].value), to_std(v.parameters()[i].value));
    }
}

TEST(torture, received_values_print_back) {
    std::string bytes;
    if (!read_file(data_dir + "wsinv.dat", bytes)) CALVORN_SKIP_WITHOUT_TESTDATA(data_dir);
    for (const char* name : valid_messages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(read_file(data_dir + name + ".dat", bytes));
        sip_message m = sip_message::parse_text(to_str(bytes));
        if (m.is_request) {
            // The second word of the request line, byte for byte.
            std::string line = bytes.substr(0, bytes.find("\r\n"));
            size_t b = line.find(' ') + 1, e = line.find(' ', b);
            sip_uri uri = m.request_uri;
            (void)uri.get_user();
            (void)uri.parameter_count();
            EXPECT_EQ(to_std(uri.to_string()), line.substr(b, e - b));
        }
        std::string raw;
        for (const char* header : {"From", "To"}) {
            const name_addr& v = header[0] == 'F' ? m.from() : m.to();
            if (only_header_value(bytes, header, raw)) {
                EXPECT_EQ(to_std(v.to_string()), raw) << header;
            }
            check_name_addr(v);
        }
        for (const auto* list : {&m.contact(), &m.route(), &m.record_route()})
            for (const name_addr& v : *list) check_name_addr(v);
    }
}

// Printed as the server half sends it and read again, each valid message
// gives the same identifying fields.
TEST(torture, printed_messages_read_back_the_same) {
    std::string bytes;
    if (!read_file(data_dir + "wsinv.dat", bytes)) CALVORN_SKIP_WITHOUT_TESTDATA(data_dir);
    for (const char* name : valid_messages) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(read_file(data_dir + name + ".dat", bytes));
        sip_message m = sip_message::parse_text(to_str(bytes));
        sip_message copy = m;
        str printed = join_items(copy.print(str("udp")));
        sip_message back = sip_message::parse_text(printed);
        SCOPED_TRACE(to_std(printed));
        EXPECT_EQ(back.is_request, m.is_request);
        EXPECT_EQ(back.method, m.method);
        EXPECT_EQ(back.status, m.status);
        EXPECT_TRUE(back.request_uri.equals(m.request_uri));
        EXPECT_EQ(back.call_id(), m.call_id());
        EXPECT_EQ(back.cseq(), m.cseq());
        EXPECT_EQ(back.cseq_method(), m.cseq_method());
        EXPECT_EQ(back.from().tag(), m.from().tag());
        EXPECT_EQ(back.to().tag(), m.to().tag());
        EXPECT_TRUE(back.from().uri().equals(m.from().uri()));
        EXPECT_TRUE(back.to().uri().equals(m.to().uri()));
        EXPECT_EQ(back.via(), m.via());
        EXPECT_EQ(back.contact().size(), m.contact().size());
        EXPECT_EQ(back.route().size(), m.route().size());
        EXPECT_EQ(back.record_route().size(), m.record_route().size());
        EXPECT_EQ(back.bodies().size(), m.bodies().size());
    }
}

// The specific readings of some torture messages that the receive path
// relies on.
TEST(torture, selected_readings) {
    std::string bytes;
    if (!read_file(data_dir + "wsinv.dat", bytes)) CALVORN_SKIP_WITHOUT_TESTDATA(data_dir);
    ASSERT_TRUE(read_file(data_dir + "esc01.dat", bytes));
    sip_message esc = sip_message::parse_text(to_str(bytes));
    EXPECT_EQ(esc.request_uri.get_user(), "sips:user@example.com");  // %3a and %40 resolved

    ASSERT_TRUE(read_file(data_dir + "escnull.dat", bytes));
    sip_message nul = sip_message::parse_text(to_str(bytes));
    str user = nul.to().uri().get_user();  // "null-%00-null": a zero byte inside
    EXPECT_EQ(user.length(), 11);
    EXPECT_EQ(user.at(5), 0);

    ASSERT_TRUE(read_file(data_dir + "mpart01.dat", bytes));
    sip_message mp = sip_message::parse_text(to_str(bytes));
    ASSERT_EQ(mp.bodies().size(), 2u);
    EXPECT_EQ(mp.bodies()[0].content_type, "text/plain");
    // The line end before a delimiter is the delimiter's (RFC 2046, 5.1.1).
    EXPECT_EQ(mp.bodies()[0].texts[0], "Hello");
    EXPECT_EQ(mp.bodies()[1].content_type, "application/octet-stream");
    EXPECT_EQ(mp.bodies()[1].texts[0].at(0), 0x30);  // binary bytes kept as they are
    // Printed again, the body is the one received.
    sip_message copy = mp;
    str printed = join_items(copy.print(str("udp")));
    EXPECT_EQ(printed.mid(printed.find(str("\r\n\r\n")) + 4), mp.body());

    ASSERT_TRUE(read_file(data_dir + "lwsdisp.dat", bytes));
    sip_message lws = sip_message::parse_text(to_str(bytes));
    EXPECT_EQ(lws.from().display_name(), "caller");
}

}  // namespace
