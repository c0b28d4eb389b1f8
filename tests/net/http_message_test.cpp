// The outbound HTTP client's texts: URL splitting, the request text and its
// masked log copy, header lists, and the response reader over whole and cut
// responses, with its bounds.
#include "net/http_message.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/net_test_util.h"

namespace {

// Feeds fixed texts to the request and response code and compares the results exactly, without
// opening a socket. On the way out, a URL is split into scheme, host with port, and path, and a
// request with such a host is built into two strings, the text to send and the copy for the log.
// On the way back, the reader takes input that may stop anywhere and reports complete, incomplete
// or bad, handing out head and body and leaving later bytes in the input. Most checks are tables
// whose rows are named in the failure message.
struct url_case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* path;
};

// Split results; the scheme starts as "keep" to show when it is untouched.
TEST(http_message, split_url) {
    // The scheme is lowered but the host keeps its case. A URL without a port gets the scheme's
    // default, 443 or 80, and one whose query follows the host directly gets a "/" in front, so
    // "?a=1" becomes "/?a=1".
    const url_case cases[] = {
        {"HTTPS://Example.COM", "https", "Example.COM:443", "/"},
        {"http://example.com", "http", "example.com:80", "/"},
        {"http://host:8080?a=1", "http", "host:8080", "/?a=1"},
        {"https://host:8443/p/q?x", "https", "host:8443", "/p/q?x"},
        {"http://host:/x", "http", "host::80", "/x"},
        {"http://[::1]/x", "http", "[::1]:80", "/x"},       // "::" : the second field is empty
        {"http://[2001:db8::1]/x", "http", "[2001:db8::1]", "/x"},  // keeps no port
        {"http://[::1]:8080/x", "http", "[::1]:8080:80", "/x"},
        {"ftp://host/file", "keep", "", ""},
        {"host/path", "keep", "", ""},
        {"http://", "http", "", "/"},
    };
    for (const url_case& c : cases) {
        str scheme("keep"), host("old"), path("old");
        split_url(str(c.url), scheme, host, path);
        EXPECT_EQ(to_std(scheme), c.scheme) << c.url;
        EXPECT_EQ(to_std(host), c.host) << c.url;
        EXPECT_EQ(to_std(path), c.path) << c.url;
    }
}

// The host must carry its port, the form split_url produces; tls decides which port counts as the
// default when the Host line is written.
webclient_request make_request(const char* host, int tls) {
    webclient_request r;
    r.method = str("GET");
    r.host = str(host);
    r.path = str("/a?b");
    r.use_tls = tls;
    return r;
}

// The Host line drops only the scheme's own default port.
TEST(http_message, host_line) {
    // The same port can go either way: 443 is dropped with TLS on, but stays with TLS off, where
    // the default is 80.
    struct {
        const char* host;
        int tls;
        const char* line;
    } cases[] = {
        {"example.com:443", 1, "Host: example.com\r\n"},
        {"example.com:8443", 1, "Host: example.com:8443\r\n"},
        {"example.com:443", 0, "Host: example.com:443\r\n"},
        {"example.com:80", 0, "Host: example.com\r\n"},
        {"[2001:db8::1]:80", 0, "Host: 2001:db8::1\r\n"},
    };
    for (const auto& c : cases) {
        str text, log;
        make_request(c.host, c.tls).build(text, log);
        EXPECT_NE(to_std(text).find(c.line), std::string::npos) << c.host << "\n" << to_std(text);
    }
}

TEST(http_message, get_without_body_has_zero_length) {
    str text, log;
    make_request("h:80", 0).build(text, log);
    // The length line is written even for a GET with no body. With nothing to mask or cut, both
    // copies are identical.
    EXPECT_EQ(to_std(text), "GET /a?b HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(to_std(log), to_std(text));
}

TEST(http_message, secrets_masked_in_log_copy_only) {
    webclient_request r = make_request("h:80", 0);
    r.method = str("POST");
    r.log_path = str("/a?key=...");
    r.body = str("0123456789");
    // The third argument marks the value as secret for the log copy; the text to send still
    // carries it in full.
    r.headers.add(str("Authorization"), str("Bearer abc.def"), true);
    r.headers.add(str("X-Key"), str("s3cret"), true);
    // A value of one word has no scheme word like "Bearer" to keep, so all of it is masked.
    r.headers.add(str("authorization"), str("single"), true);
    r.headers.add(str("Content-Type"), str("text/plain"));
    str text, log;
    r.build(text, log);
    EXPECT_EQ(to_std(text),
              "POST /a?b HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer abc.def\r\nX-Key: s3cret\r\n"
              "authorization: single\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n0123456789");
    // Each mask is 16 stars whatever the secret's length, so the log doesn't give that away
    // either. The path comes from log_path, while Content-Length still states the real 10 bytes.
    EXPECT_EQ(to_std(log),
              "POST /a?key=... HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer ****************\r\n"
              "X-Key: ****************\r\nauthorization: ****************\r\nContent-Type: text/plain\r\n"
              "Content-Length: 10\r\n\r\n0123456789");
    // The log string still holds the digits from the first build, so this passes only if build
    // replaces its outputs instead of appending to them.
    r.log_body = false;
    r.build(text, log);
    EXPECT_EQ(to_std(log).find("0123456789"), std::string::npos);
}

TEST(http_message, log_copy_body_is_cut) {
    webclient_request r = make_request("h:80", 0);
    r.body = str('x', 10000);
    str text, log;
    r.build(text, log);
    // Both heads have the same length, Content-Length: 10000 included, so the difference in length
    // is exactly the part of the body left out of the log.
    EXPECT_EQ(text.length() - log.length(), 10000 - http_log_body_bytes);
}

TEST(http_message, file_body_length) {
    FILE* f = fopen("upload.bin", "wb");
    ASSERT_TRUE(f);
    fwrite("12345", 1, 5, f);
    fclose(f);
    webclient_request r = make_request("h:80", 0);
    r.method = str("PUT");
    r.file = str("upload.bin");
    str text, log;
    r.build(text, log);
    EXPECT_NE(to_std(text).find("Content-Length: 5\r\n\r\n"), std::string::npos);
    EXPECT_EQ(to_std(r.callback_path()), "upload.bin");
    // A file that can't be found doesn't stop the build; it counts as zero bytes.
    r.file = str("missing.bin");
    r.build(text, log);
    EXPECT_NE(to_std(text).find("Content-Length: 0\r\n\r\n"), std::string::npos);
}

TEST(http_message, header_list) {
    // The status line and the line without a colon are not entries. Lines starting with a space or
    // tab continue the previous value, joined by one space, so four entries remain: Content-Type,
    // X-Long and two Set-Cookie.
    http_header_list h(str("HTTP/1.1 200 OK\r\nContent-Type:  text/html \r\nX-Long: first\r\n"
                           "   second part \r\n\tthird\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nno colon\r\n\r\n"));
    ASSERT_EQ(h.size(), 4);
    EXPECT_EQ(to_std(h.get(str("CONTENT-TYPE"))), "text/html");
    EXPECT_EQ(to_std(h.get(str("x-long"))), "first second part third");
    // Lookup returns the first of several equal names; print lists both in their order of arrival.
    EXPECT_EQ(to_std(h.get(str("set-cookie"))), "a=1");
    EXPECT_EQ(to_std(h.get(str("missing"))), "");
    EXPECT_EQ(to_std(h.print()),
              "Content-Type: text/html\nX-Long: first second part third\nSet-Cookie: a=1\nSet-Cookie: b=2\n");
    http_header_list one(str("Accept"), str("*/*"));
    EXPECT_EQ(to_std(one.print()), "Accept: */*\n");
}

// One call of the reader. closed tells it that no more input will come, which is what ends a body
// without a length; a null rest leaves the remaining input unchecked.
struct read_case {
    const char* name;
    const char* input;
    const char* method;
    bool closed;
    http_read result;
    const char* body;
    const char* rest;  // input left over
};

TEST(http_message, read_http_response) {
    // Chunk sizes are hex and anything after ";" is ignored: "1A;ext=1" announces 26 bytes, which
    // join the 3 before them. A cut chunked body already shows its finished chunks, "abc", while a
    // cut Content-Length body stays empty and its input untouched. The size 100000000 needs 33
    // bits and is bad, but ten digits with leading zeros are fine. For HEAD the length describes a
    // body that is not sent, so the "X" stays in the input.
    const read_case cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcNEXT", "GET", false,
         http_read::complete, "abc", "NEXT"},
        {"interim and 204 have no body", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK", "GET", false,
         http_read::complete, "", "HTTP/1.1 200 OK"},
        {"compact l", "\r\n\r\nHTTP/1.1 200 OK\r\nl: 2\r\n\r\nab", "GET", false, http_read::complete, "ab", ""},
        {"length not yet there", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", "GET", false,
         http_read::incomplete, "", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"},
        {"head only so far", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "GET", false, http_read::incomplete, "",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
        {"two LF end the head", "HTTP/1.0 200 OK\nContent-Length: 1\n\nz", "GET", false, http_read::complete, "z",
         ""},
        {"HEAD ignores the length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nX", "HEAD", false,
         http_read::complete, "", "X"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n1A;ext=1\r\n"
                    "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\nrest",
         "GET", false, http_read::complete, "abcabcdefghijklmnopqrstuvwxyz", "rest"},
        {"chunk cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n5\r\nab", "GET", false,
         http_read::incomplete, "abc", nullptr},
        {"bad size digit ends the body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\n\r\n",
         "GET", false, http_read::complete, "ab", ""},
        {"close delimited, open", "HTTP/1.1 200 OK\r\n\r\nbody", "GET", false, http_read::incomplete, "", nullptr},
        {"close delimited, closed", "HTTP/1.1 200 OK\r\n\r\nbody", "GET", true, http_read::complete, "body", ""},
        {"no head end, closed", "HTTP/1.1 200 OK\r\nX: y", "GET", true, http_read::complete, "", ""},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\nab", "GET", false,
         http_read::bad, "", nullptr},
        {"leading zeros are no overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000001\r\na\r\n0\r\n\r\n",
         "GET", false, http_read::complete, "a", ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nab", "GET", false, http_read::bad, "",
         nullptr},
        {"length beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n", "GET", false,
         http_read::bad, "", nullptr},
    };
    for (const read_case& c : cases) {
        str input(c.input), head, body;
        http_read r = read_http_response(input, str(c.method), c.closed, head, body);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(to_std(body), c.body) << c.name;
        if (c.rest) {
            EXPECT_EQ(to_std(input), c.rest) << c.name;
        }
    }
}

// A response fed a byte at a time completes exactly once, at its last byte.
TEST(http_message, response_in_single_bytes) {
    std::string whole =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwiki\r\n5\r\npedia\r\n0\r\n\r\n";
    // The same three strings go through all the calls, so what one call leaves in them must be
    // neither lost nor added twice by the next; a repeated first chunk would give "wikiwikipedia".
    str input, head, body;
    for (size_t i = 0; i < whole.size(); ++i) {
        input += str(&whole[i], 1);
        http_read r = read_http_response(input, str("GET"), false, head, body);
        // The "0" line alone must not finish the response: the blank line after it belongs to it
        // too, and would otherwise be left in front of the next response.
        ASSERT_EQ(r, i + 1 == whole.size() ? http_read::complete : http_read::incomplete) << i;
    }
    EXPECT_EQ(to_std(body), "wikipedia");
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(to_std(head), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
}

TEST(http_message, endless_head_is_bad) {
    // No blank line ever ends this head. Past http_head_limit the answer must be bad, not
    // incomplete, or a caller would go on collecting input without end.
    str input = str("HTTP/1.1 200 OK\r\n") + str('a', http_head_limit);
    str head, body;
    EXPECT_EQ(read_http_response(input, str("GET"), false, head, body), http_read::bad);
}

}  // namespace
