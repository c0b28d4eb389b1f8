// The response forms of a connection: the Date text, cookies and CORS, the
// DEFLATE thresholds and types, the REST replies with their log lines, the
// redirect, file and HEAD replies, the error page and the body reply, and
// the lines every form's answer carries (no type guessing, and "Connection:
// close" on a closing connection).
#include "web/http/responses.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../test_util.h"
#include "captured_connection.h"
#include "core/file.h"
#include "system/process.h"
#include "core/deflate/inflate.h"
#include "web/http/web_sessions.h"

namespace {

class http_responses_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        use_hand_clock();
        hand_wall_ms = 784111777000ull;  // Sun, 06 Nov 1994 08:49:37 GMT
        sent().clear();
        c = &captured_connection(1, listener_protocol::http);
        c->reply_protocol = str("HTTP/1.1");
    }
    void TearDown() override {
        hand_wall_ms = 0;
        connection_map().clear();
    }
    // The head (through the empty line) and the body of what was sent.
    std::string head() const { return sent().substr(0, sent().find("\r\n\r\n") + 4); }
    std::string body() const { return sent().substr(sent().find("\r\n\r\n") + 4); }
    http_request* c = nullptr;
};

// The policy lines of every HTML page, exactly: the pages' scripts are
// files of the installation, pictures and sounds may be the page's own
// data: and blob: URLs, and only the installation's own pages frame it.
const std::string page_policy =
    "Content-Security-Policy: default-src 'self'; script-src 'self'; img-src 'self' data: blob:; media-src 'self' "
    "blob:; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'self'\r\n"
    "X-Frame-Options: SAMEORIGIN\r\n";
// The line of every answer that is no interim one.
const std::string nosniff = "X-Content-Type-Options: nosniff\r\n";

std::string inflated(const std::string& z) {
    inflate_stream s;
    inflate_init(s);
    str out = zlib_inflate(s, str(z.data(), static_cast<int>(z.size())));
    EXPECT_TRUE(s.finished());
    return text_of(out);
}

}  // namespace

TEST_F(http_responses_test, the_date_text) {
    struct {
        uint64_t seconds;
        const char* text;
    } cases[] = {
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {1640995199, "Fri, 31 Dec 2021 23:59:59 GMT"},
        {1583049909, "Sun, 01 Mar 2020 08:05:09 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {2147483648ull, "Tue, 19 Jan 2038 03:14:08 GMT"},
    };
    for (const auto& k : cases) {
        hand_wall_ms = k.seconds * 1000 + 999;
        EXPECT_EQ(text_of(http_date_now()), k.text);
    }
}

// Queued cookies go out with exactly one response, in queue order; an
// Origin of the installation's own brings the CORS lines to every form but
// the redirect, another site's Origin none.
TEST_F(http_responses_test, cookies_and_cors_lines) {
    c->cookies.push_back(str("session=a; Path=/"));
    c->cookies.push_back(str("lang=de"));
    c->request = str("GET / HTTP/1.1\r\nHost: pbx.example\r\n");
    c->host = str("pbx.example");
    c->origin = str("https://pbx.example");
    c->send_response(200, str("Ok"), str("text/plain"), str("x"));
    EXPECT_EQ(head(),
              "HTTP/1.1 200 Ok\r\nCache-Control: no-cache\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n"
              "Set-Cookie: session=a; Path=/\r\nSet-Cookie: lang=de\r\n"
              "Access-Control-Allow-Origin: https://pbx.example\r\nAccess-Control-Allow-Credentials: true\r\n"
              "Access-Control-Expose-Headers: Date\r\n" +
                  nosniff + "\r\n");
    EXPECT_TRUE(c->cookies.empty());
    const char* cors = "Access-Control-Allow-Origin: https://pbx.example\r\n";
    auto forms = {
        +[](http_request& r) { r.send_response(404, str("Not Found"), str(), str()); },
        +[](http_request& r) { r.send_response_cacheable(200, str("Ok"), str("text/css"), str("a{}")); },
        +[](http_request& r) { r.send_file_response(str("x"), str("text/plain"), str(), true); },
        +[](http_request& r) { r.send_head_response(str("x"), str("text/plain"), str(), true); },
        +[](http_request& r) { r.send_error_page(str("403 Forbidden"), str("No"), str("")); },
        +[](http_request& r) { r.send_body(str("text/html"), str()); },
    };
    for (auto form : forms) {
        sent().clear();
        form(*c);
        EXPECT_EQ(occurrences(sent(), cors), 1) << sent();
        EXPECT_EQ(occurrences(sent(), "Set-Cookie"), 0);
    }
    sent().clear();
    c->send_redirect(str("/x"));
    EXPECT_EQ(occurrences(sent(), "Access-Control"), 0);
    // Another site's Origin (another port) is never written back.
    for (auto form : forms) {
        sent().clear();
        c->origin = str("https://pbx.example:9999");
        form(*c);
        EXPECT_EQ(occurrences(sent(), "Access-Control"), 0) << sent();
    }
    // An Origin with a control byte is never written back.
    sent().clear();
    c->origin = str("https://a\x0b.example");
    c->send_response(200, str("Ok"), str("text/plain"), str("x"));
    EXPECT_EQ(occurrences(sent(), "Access-Control"), 0);
}

// The REST forms deflate above 256 bytes, the file forms above 1024, only
// the eight types (exactly) and only when the request accepted deflate.
TEST_F(http_responses_test, deflate_thresholds_and_types) {
    struct {
        const char* form;
        const char* type;
        int length;
        bool accepted;
        bool deflated;
    } cases[] = {
        {"rest", "application/json", 256, true, false},   {"rest", "application/json", 257, true, true},
        {"cacheable", "application/json", 257, true, true}, {"rest", "application/json", 257, false, false},
        {"file", "text/css", 1024, true, false},          {"file", "text/css", 1025, true, true},
        {"file", "text/html; charset=utf-8", 5000, true, false}, {"file", "image/png", 5000, true, false},
        {"rest", "TEXT/PLAIN", 5000, true, false},        {"head", "text/html", 2000, true, true},
        {"body", "text/css", 10, true, true},             {"body", "image/png", 5000, true, false},
    };
    for (const auto& k : cases) {
        sent().clear();
        c->accept_encoding = k.accepted ? str("deflate") : str();
        std::string payload(static_cast<size_t>(k.length), 'q');
        for (size_t i = 0; i < payload.size(); i += 7) payload[i] = static_cast<char>('a' + i % 26);
        str p(payload.data(), static_cast<int>(payload.size()));
        std::string form = k.form;
        if (form == "rest") c->send_response(200, str("Ok"), str(k.type), p);
        if (form == "cacheable") c->send_response_cacheable(200, str("Ok"), str(k.type), p);
        if (form == "file") c->send_file_response(p, str(k.type), str(), true);
        if (form == "head") c->send_head_response(p, str(k.type), str(), true);
        if (form == "body") {
            c->page_output.push_back(p.left(4));
            c->page_output.push_back(p.mid(4));
            c->send_body(str(k.type), str());
        }
        SCOPED_TRACE(std::string(k.form) + " " + k.type + " " + std::to_string(k.length));
        EXPECT_EQ(occurrences(head(), "Content-Encoding: deflate\r\n"), k.deflated ? 1 : 0) << head();
        if (form == "head") {
            EXPECT_EQ(occurrences(head(), "Content-Length"), 0);
            EXPECT_EQ(body(), "");
            continue;
        }
        std::string expected_body = k.deflated ? inflated(body()) : body();
        EXPECT_EQ(expected_body, payload);
        EXPECT_EQ(occurrences(head(), "Content-Length: " + std::to_string(body().size()) + "\r\n"), 1);
    }
}

// The log line of a REST reply: short, with the body, or cut at 4096 bytes;
// a 2xx body is kept as the last reply.
TEST_F(http_responses_test, rest_replies_are_logged_and_kept) {
    log_capture log(log_category::webserver, 8);
    struct {
        int code;
        int length;
        const char* line;
        int detail;
        bool kept;
    } cases[] = {
        {200, 0, "REST: Return 200 Ok", 0, true},
        {299, 4095, "REST: Return 299 Ok (text/plain)", 4095, true},
        {200, 4096, "REST: Return 200 Ok (text/plain) ... (4096 bytes)", 4096, true},
        {199, 10, "REST: Return 199 Ok (text/plain)", 10, false},
        {300, 10, "REST: Return 300 Ok (text/plain)", 10, false},
    };
    for (const auto& k : cases) {
        c->last_reply = str("before");
        str body(std::string(static_cast<size_t>(k.length) + 100, 'b').substr(0, k.length).c_str());
        c->send_response(k.code, str("Ok"), str("text/plain"), body);
        const log_entry& e = global_log().entries.back();
        EXPECT_EQ(text_of(e.text), k.line);
        EXPECT_EQ(e.attachment.length(), k.detail) << k.line;
        EXPECT_EQ(c->last_reply == body, k.kept) << k.line;
    }
    // A JSON reply's secrets never reach the log.
    c->send_response(200, str("Ok"), str("application/json"), str("{\"user\":\"a\",\"password\":\"hunter2\"}"));
    EXPECT_EQ(text_of(global_log().entries.back().attachment), "{\"user\":\"a\",\"password\":\"********\"}");
}

TEST_F(http_responses_test, file_and_head_replies) {
    c->send_file_response(str("hello"), str("text/plain"), str("Mon, 01 Jan 2024 00:00:00 GMT"), true);
    EXPECT_EQ(sent(), "HTTP/1.1 200 Ok\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 5\r\nServer: calvorn/" +
                          std::string(product_version()) + " (" + host_system() +
                          ")\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=15\r\n"
                          "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\nCache-Control: public\r\nContent-Type: "
                          "text/plain\r\n" +
                          nosniff + "\r\nhello");
    sent().clear();
    c->send_file_response(str("x"), str(), str(), false);
    EXPECT_EQ(occurrences(head(), "Cache-Control: no-cache\r\n"), 1);
    EXPECT_EQ(occurrences(head(), "Last-Modified"), 0);
    EXPECT_EQ(occurrences(head(), "\r\nContent-Type:"), 0);
    EXPECT_EQ(occurrences(head(), "Keep-Alive"), 0);
    EXPECT_EQ(body(), "x");
    // A connection that closes after the reply says so, with or without
    // the keep-alive lines asked for.
    c->closed = true;
    for (bool keep_alive : {true, false}) {
        sent().clear();
        c->send_file_response(str("x"), str(), str(), keep_alive);
        EXPECT_EQ(occurrences(head(), "Connection: close\r\n"), 1);
        EXPECT_EQ(occurrences(head(), "Keep-Alive"), 0);
    }
}

TEST_F(http_responses_test, the_redirect_is_held_for_a_second) {
    c->suppress_output = 1;
    c->send_redirect(str("/login?next=\"x\"\r\nSet-Cookie: y"));
    EXPECT_EQ(sent(), "") << "held back";
    EXPECT_EQ(c->suppress_output, 0);
    advance_clock_ms(999);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(sent(), "");
    advance_clock_ms(1);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(head(),
              "HTTP/1.1 302 Moved Temporarily\r\nLocation: /login?next=\"x\"Set-Cookie: y\r\nContent-Type: "
              "text/html\r\nCache-Control: no-cache\r\nCache-Control: no-store\r\n" +
                  page_policy + "Content-Length: " + std::to_string(body().size()) + "\r\n" + nosniff + "\r\n");
    EXPECT_NE(body().find("<a href=\"/login?next=&#34;x&#34;Set-Cookie: y\">here</a>"), std::string::npos) << body();
}

// The error page: escaped title and text, never deflated, and the
// connection stays open.
TEST_F(http_responses_test, the_error_page) {
    c->accept_encoding = str("deflate");
    c->send_error_page(str("404 Not Found"), str("No <such> page"), str("a & b"));
    std::string page =
        "<html><head>\r\n<title>Error</title>\r\n</head><body>\r\n<h1>No &#60;such&#62; page</h1>\r\n<b>a &#38; "
        "b</b>\r\n<p>Please ask your system administrator to check the log file.</p>\r\n</body></html>\r\n";
    EXPECT_EQ(sent(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\nCache-Control: "
              "no-store\r\n" +
                  page_policy + "Content-Length: " + std::to_string(page.size()) + "\r\n" + nosniff + "\r\n" + page);
    EXPECT_FALSE(c->closed);
}

TEST_F(http_responses_test, body_replies) {
    c->send_body(str("text/css"), str());
    EXPECT_EQ(occurrences(head(), "Content-Length: 0\r\n"), 1);
    EXPECT_EQ(occurrences(head(), "Cache-Control"), 0);
    sent().clear();
    c->page_output.push_back(str("<p>"));
    c->send_body(str("text/html"), str("page \"1\".html"));
    EXPECT_EQ(occurrences(head(), "Cache-Control: no-cache\r\nCache-Control: no-store\r\n"), 1);
    EXPECT_EQ(occurrences(head(), "Content-Disposition: attachment; filename=\"page 1.html\"\r\n"), 1);
    EXPECT_EQ(body(), "<p>");
    EXPECT_TRUE(c->page_output.empty());
}

// Every form that can send an HTML page sends the page policy once, for
// "text/html" in any case and with parameters; no other type carries it.
// Pages (the body reply) also say that the browser must not guess a type.
TEST_F(http_responses_test, every_html_page_carries_the_page_policy) {
    const struct {
        const char* form;
        void (*send)(http_request&, const str& type);
        bool fixed_html;  // the form always sends HTML
    } forms[] = {
        {"send_response", [](http_request& r, const str& t) { r.send_response(200, str("Ok"), t, str("<p>")); }, false},
        {"send_response_cacheable",
         [](http_request& r, const str& t) { r.send_response_cacheable(403, str("No"), t, str("<p>")); }, false},
        {"send_file_response", [](http_request& r, const str& t) { r.send_file_response(str("<p>"), t, str(), true); },
         false},
        {"send_head_response", [](http_request& r, const str& t) { r.send_head_response(str("<p>"), t, str(), true); },
         false},
        {"send_body",
         [](http_request& r, const str& t) {
             r.page_output.push_back(str("<p>"));
             r.send_body(t, str());
         },
         false},
        {"send_error_page", [](http_request& r, const str&) { r.send_error_page(str("404 Not Found"), str("x"), str()); },
         true},
    };
    const struct {
        const char* type;
        bool html;
    } types[] = {{"text/html", true}, {"Text/HTML; charset=utf-8", true}, {"text/plain", false},
                 {"application/json", false}, {"text/htmlx", false}, {"", false}};
    for (const auto& f : forms)
        for (const auto& t : types) {
            sent().clear();
            f.send(*c, str(t.type));
            EXPECT_EQ(occurrences(head(), page_policy), f.fixed_html || t.html ? 1 : 0) << f.form << " " << t.type;
        }
    sent().clear();
    c->send_redirect(str("/welcome.htm"));
    advance_clock_ms(1000);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(occurrences(head(), page_policy), 1) << "the redirect page";
    sent().clear();
    c->send_body(str("text/xml"), str());
    EXPECT_EQ(occurrences(head(), "X-Content-Type-Options: nosniff\r\n"), 1) << head();
}

TEST_F(http_responses_test, wav_download_heads) {
    // A 44-byte header and 1000 bytes of 16-bit mono audio.
    const std::string wav = pcm_wav_bytes(1000);
    ASSERT_TRUE(write_file(str(wav.data(), static_cast<int>(wav.size())), str("a.wav")));
    c->audio_file.open(str("a.wav"));
    ASSERT_TRUE(c->audio_file.is_open());
    c->send_audio_attachment_header(str("call.wav"));
    EXPECT_EQ(sent(), "HTTP/1.1 200 Ok\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nServer: calvorn/" +
                          std::string(product_version()) + " (" + host_system() +
                          ")\r\nCache-Control: no-cache\r\nContent-Security-Policy: sandbox; default-src "
                          "'none'\r\nContent-Disposition: attachment; filename=\"call.wav\"\r\nContent-Type: "
                          "audio/wav\r\nContent-Length: 1044\r\n" +
                          nosniff + "\r\n");
}

// A page leaves in one write, head and pieces together: a head written
// alone would wait for the peer's delayed acknowledgement before the body
// (Nagle), some 40 ms a page.
TEST_F(http_responses_test, a_page_leaves_in_one_write) {
    static int writes = 0;
    writes = 0;
    set_through_tunnel_sender([](int32_t, const ip_adr&, const str& data) {
        ++writes;
        sent().append(data.view());
    });
    for (const char* piece : {"<p>", "one", "</p>"}) c->page_output.push_back(str(piece));
    c->send_body(str("text/html"), str());
    set_through_tunnel_sender(collect_sent);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(body(), "<p>one</p>");
}

// Every form's answer says, once, that the browser must not guess its
// type; on a connection that closes after it (the request said
// "Connection: close", or HTTP/1.0) it says "Connection: close" once and
// offers no keep-alive (RFC 9112 section 9.6).
TEST_F(http_responses_test, every_answer_says_nosniff_and_close_when_it_closes) {
    const std::string wav = pcm_wav_bytes(100);
    ASSERT_TRUE(write_file(str(wav.data(), static_cast<int>(wav.size())), str("a.wav")));
    const struct {
        const char* form;
        void (*send)(http_request&);
    } forms[] = {
        {"send_response", [](http_request& r) { r.send_response(200, str("Ok"), str("application/json"), str("{}")); }},
        {"send_response_cacheable",
         [](http_request& r) { r.send_response_cacheable(403, str("Forbidden"), str(), str()); }},
        {"send_private_response",
         [](http_request& r) { r.send_private_response(200, str("Ok"), str("application/json"), str("\"s\"")); }},
        {"send_file_response keep-alive",
         [](http_request& r) { r.send_file_response(str("x"), str("text/css"), str(), true); }},
        {"send_file_response", [](http_request& r) { r.send_file_response(str("x"), str("text/css"), str(), false); }},
        {"send_head_response", [](http_request& r) { r.send_head_response(str("x"), str("text/css"), str(), true); }},
        {"send_error_page", [](http_request& r) { r.send_error_page(str("404 Not Found"), str("x"), str()); }},
        {"send_body",
         [](http_request& r) {
             r.page_output.push_back(str("<p>"));
             r.send_body(str("text/html"), str());
         }},
        {"send_archive", [](http_request& r) { r.send_archive(str("pbx.tar")); }},
        {"send_audio_header",
         [](http_request& r) {
             r.audio_file.open(str("a.wav"));
             r.send_audio_header();
         }},
        {"send_redirect",
         [](http_request& r) {
             r.send_redirect(str("/welcome.htm"));
             advance_clock_ms(1000);
             run_due_timers(http_thread_queue);
         }},
    };
    for (bool closing : {false, true})
        for (const auto& f : forms) {
            sent().clear();
            c->closed = closing;
            f.send(*c);
            SCOPED_TRACE(std::string(f.form) + (closing ? ", closing" : ""));
            EXPECT_EQ(occurrences(head(), nosniff), 1) << head();
            EXPECT_EQ(occurrences(head(), "Connection: close\r\n"), closing ? 1 : 0) << head();
            if (closing) {
                EXPECT_EQ(occurrences(head(), "eep-Alive"), 0) << head();
            }
        }
    // An answer that holds a secret says so in one line.
    sent().clear();
    c->send_private_response(200, str("Ok"), str("application/json"), str("\"s\""));
    EXPECT_EQ(occurrences(head(), "Cache-Control"), 1) << head();
    EXPECT_EQ(occurrences(head(), "\r\nCache-Control: no-store\r\n"), 1) << head();
}

// A content type stored from outside is answered as it is unless browsers
// run it as a script: then as data.
TEST(http_response_types, a_stored_script_type_goes_as_data) {
    const struct {
        const char* type;
        bool script;
    } cases[] = {
        {"text/javascript", true},
        {"application/javascript", true},
        {"Text/JavaScript; charset=utf-8", true},
        {" application/x-javascript ", true},
        {"application/ecmascript", true},
        {"text/jscript", true},
        {"text/javascript1.5", true},
        {"image/png", false},
        {"application/json", false},
        {"text/plain", false},
        {"text/javascriptx", false},
        {"", false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(is_script_content_type(str(k.type)), k.script) << k.type;
        EXPECT_EQ(text_of(stored_content_type(str(k.type))), k.script ? "application/octet-stream" : k.type) << k.type;
    }
}
