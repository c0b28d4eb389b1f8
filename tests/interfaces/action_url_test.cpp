// Action URLs against a local web service (action_url_server.py, python3's
// http.server): method, placeholders in the URL (percent-encoded) and body
// (escaped by the encoding), the block's extra headers and the automatic
// Content-Type, the three authentication schemes (the signed date checked
// with Python's hmac), and the refused cloud identity request.
#include "interfaces/action_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/encoding.h"
#include "core/json.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/test_sources.h"

namespace {

struct service_request {
    std::string method, path, body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool hmac_ok = false;
    std::string header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
        return "(none)";
    }
};

class action_url : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        set_log_level(log_category::webclient, str("9"));
        std::filesystem::create_directory("service");
        ASSERT_TRUE(service.start(
            {debian_python3, test_source_file("interfaces/action_url_server.py"), "service/port", "service", "s3cret"},
            "service/out.txt"));
        port = wait_for_file("service/port", service);
        ASSERT_FALSE(port.empty()) << read_file("service/out.txt");
    }
    // Sends the block and waits for the service to record request number n.
    service_request send(const std::string& block, const variable_map& variables) {
        ++count;
        send_action_url(0, to_str(block), variables);
        std::string file = "service/" + std::to_string(count) + ".json";
        EXPECT_TRUE(drive([&] { return std::filesystem::exists(file); })) << log_text();
        json_value doc(to_str(read_file(file)));
        service_request r;
        r.method = to_std(doc.get_string(str("method")));
        r.path = to_std(doc.get_string(str("path")));
        r.body = to_std(doc.get_string(str("body")));
        r.hmac_ok = doc.get_bool(str("hmac_ok"));
        for (const json_value& h : doc.get_array(str("headers")).items())
            r.headers.emplace_back(to_std(h.items().at(0).string_ref()), to_std(h.items().at(1).string_ref()));
        return r;
    }
    std::string url(const std::string& rest) const { return "http://127.0.0.1:" + port + rest; }

    peer_process service;
    std::string port;
    int count = 0;
};

TEST_F(action_url, requests_as_the_block_says) {
    const variable_map variables = {
        {str("v"), str("a b&c")}, {str("q"), str("x\"y\\z & <w>")}, {str("user"), str("event-user")}};
    struct url_case {
        std::string block;
        std::string method, path, body, content_type, authorization;
    };
    const std::string basic = "Basic " + to_std(base64_encode(str("bob:pw"), -1));
    const url_case cases[] = {
        {R"({"url":")" + url("/a?x={v}&m={missing}") + R"("})", "POST", "/a?x=a%20b%26c&m={missing}", "", "(none)",
         "(none)"},
        {R"({"url":")" + url("/g") + R"(","method":"get","contimeout":5000,"readtimeout":"3000"})", "GET", "/g", "",
         "(none)", "(none)"},
        {R"({"url":")" + url("/j") + R"(","encoding":"JSON","body":"{\"q\":\"{q}\"}"})", "POST", "/j",
         "{\"q\":\"x\\\"y\\\\z & <w>\"}", "application/json", "(none)"},
        {R"({"url":")" + url("/x") + R"(","encoding":"xml","body":"<q>{q}</q>"})", "POST", "/x",
         "<q>x&quot;y\\z &amp; &lt;w&gt;</q>", "application/xml", "(none)"},
        {R"({"url":")" + url("/t") + R"(","encoding":"ascii","body":"{q} {nope}"})", "POST", "/t",
         "x\"y\\z & <w> {nope}", "text/ascii", "(none)"},
        {R"({"url":")" + url("/u") + R"(","encoding":"url","body":"v={v}"})", "POST", "/u", "v=a%20b%26c",
         "application/x-www-form-urlencoded", "(none)"},
        {R"({"url":")" + url("/b?u={user}") + R"(","user":"bob","pass":"pw"})", "POST", "/b?u=bob", "", "(none)",
         basic},
        {R"({"url":")" + url("/B") + R"(","auth":"BASIC","user":"bob","pass":"pw"})", "POST", "/B", "", "(none)",
         basic},
        {R"({"url":")" + url("/o") + R"(","auth":"other","user":"bob","pass":"pw"})", "POST", "/o", "", "(none)",
         "(none)"},
    };
    for (const url_case& c : cases) {
        SCOPED_TRACE(c.block);
        service_request r = send(c.block, variables);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type"), c.content_type);
        EXPECT_EQ(r.header("Authorization"), c.authorization);
    }
    EXPECT_TRUE(logged("Action URL request " + url("/j")));
    EXPECT_TRUE(logged("Action URL response"));
    EXPECT_FALSE(logged("Ym9i")) << "no credential in the log";  // "bob:" in Base64
}

TEST_F(action_url, extra_headers_and_signed_dates) {
    // Three lines: a header ending in CR, a line without a colon, a
    // Content-Type in mixed case with a blank before the colon.
    service_request r = send(
        R"({"url":")" + url("/h") + R"(","encoding":"json","headers":"X-One: 1\r\nno colon\nconTent-Type : text/foo"})",
        {});
    EXPECT_EQ(r.header("X-One"), "1");
    EXPECT_EQ(r.header("Content-Type"), "text/foo");
    EXPECT_EQ(r.header("no colon"), "(none)");

    r = send(R"({"url":")" + url("/d") + R"(","auth":"dnsme","user":"key1","pass":"s3cret"})", {});
    EXPECT_EQ(r.header("x-dnsme-apiKey"), "key1");
    EXPECT_NE(r.header("x-dnsme-requestDate").find(" GMT"), std::string::npos);
    EXPECT_TRUE(r.hmac_ok) << r.header("x-dnsme-hmac");

    // A cloud identity block: no identity host here, so it fails as a
    // refused token request, sends nothing and leaves nothing pending.
    send_action_url(0, to_str(R"({"url":")" + url("/r") + R"(","auth":"rackspace","user":"u","pass":"p"})"), {});
    EXPECT_TRUE(logged("Rackspace authentication failed with code 0"));
    EXPECT_EQ(to_std(action_url_stats()), "{\"rackspace_requests\":0}");
    // Time-outs: a JSON number reads as empty (15000 ms), a string as its
    // value; one attempt.
    webclients().clear();
    send_action_url(0, str(R"({"url":"http://127.0.0.1:9/t","contimeout":5000,"readtimeout":"3000"})"), {});
    ASSERT_EQ(webclients().size(), 1u);
    const webclient_request& queued = webclients().begin()->second.queue.front();
    EXPECT_EQ(queued.connect_timeout_ms, 15000);
    EXPECT_EQ(queued.read_timeout_ms, 3000);
    EXPECT_EQ(queued.attempts, 1);
    webclients().clear();
    // Nothing to send: no URL, no block.
    send_action_url(0, str(R"({"method":"GET"})"), {});
    send_action_url(0, str(), {});
    r = send(R"({"url":")" + url("/last") + R"("})", {});
    EXPECT_EQ(r.path, "/last");  // the requests above sent nothing before it
}

}  // namespace
