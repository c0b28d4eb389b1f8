// The cloud relay path of send_email (email_global "cloud") against a
// local HTTPS server (relay_server.py) in place of the relay service: the
// JSON document and the path with the token, the outcome lines, and the
// refusals (no relay host: nothing leaves; no To recipient: nothing sent).
#include "interfaces/email/cloud_email.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/encoding.h"
#include "core/json.h"
#include "interfaces/email/email_composition.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/test_sources.h"

namespace {

// The tests run one send_email call against a relay process on this machine and then read the
// files in which the relay noted the path and the body of the request.
class cloud_email : public email_fixture {
protected:
    // The relay host outlives a single test, so it is emptied for the next one before the base
    // fixture cleans up.
    void TearDown() override {
        set_cloud_email_relay_host(str());
        email_fixture::TearDown();
    }
    // The relay picks its port and writes it to a file in its directory, which is awaited here.
    // The status is the HTTP answer it gives. The checks are EXPECT because a function with a
    // result cannot use ASSERT.
    static std::string start_relay(peer_process& relay, const std::string& dir, const char* status) {
        std::filesystem::create_directory(dir);
        EXPECT_TRUE(relay.start({debian_python3, test_source_file("interfaces/relay_server.py"), dir + "/port", dir,
                                 "chain.pem", "leaf.key", status},
                                dir + "/relay.out"));
        std::string port = wait_for_file(dir + "/port", relay);
        EXPECT_FALSE(port.empty()) << read_file(dir + "/relay.out");
        return port;
    }
    // The default Cc name holds a comma inside quotes, to show that it does not split the
    // recipient. The result is that of send_email: false means the mail was refused at once.
    static bool send(const email_header_list& extra = {{str("Cc"), str("\"Carl, C.\" <c@example.com>")}}) {
        email_header_list headers = extra;
        email_set_header(str("Content-Type"), str("text/html"), headers, true);
        email_set_header(str("Subject"), str("Report"), headers, false);
        return send_email(0, str("<a@example.com>"), str("Bob <b@example.com>"), str("<p>hi</p>"), headers,
                          {{str("PDF"), str("report.pdf"), str("application/pdf")}});
    }
};

TEST_F(cloud_email, the_relay_receives_one_document) {
    trust_test_authority();
    set(setting_email_global, "cloud");
    set(setting_token, "tok&en=1");
    // No relay host: refused, nothing leaves.
    EXPECT_FALSE(send());
    EXPECT_TRUE(logged("No cloud email relay configured"));

    struct relay_case {
        const char* status;
        const char* line;
    };
    // Each relay gets its own directory, so "1.path" and "1.body" of the second case cannot be
    // mistaken for those of the first.
    int n = 0;
    for (const relay_case& c : {relay_case{"200", "Send email to {\"name\":\"Bob\",\"email\":\"b@example.com\"}"},
                                relay_case{"500", "Email to {\"name\":\"Bob\",\"email\":\"b@example.com\"} failed"}}) {
        SCOPED_TRACE(c.status);
        std::string dir = "relay" + std::to_string(++n);
        peer_process relay;
        std::string port = start_relay(relay, dir, c.status);
        set_cloud_email_relay_host(to_str("localhost:" + port));
        // True also when the relay will answer 500: the call returns before the answer is there,
        // and the outcome shows up in the log alone.
        ASSERT_TRUE(send());
        EXPECT_TRUE(drive([&] { return logged(c.line); })) << log_text();
        std::string path = read_file(dir + "/1.path");
        EXPECT_EQ(path.rfind("/email?code=", 0), 0u) << path;
        // The "&" and "=" of the token are escaped, so "tok&en=1" stays one value and cannot start
        // another parameter.
        EXPECT_NE(path.find("&auth=tok%26en%3d1"), std::string::npos) << path;
        json_value doc(to_str(read_file(dir + "/1.body")));
        EXPECT_EQ(to_std(doc.get_string(str("subject"))), "Report");
        EXPECT_EQ(to_std(doc.get_string(str("type"))), "text/html");
        EXPECT_EQ(to_std(base64_decode(doc.get_string(str("body")))), "<p>hi</p>");
        EXPECT_EQ(to_std(json_value::print(doc.get_array(str("to")))),
                  "[{\"email\":\"b@example.com\",\"name\":\"Bob\"}]");
        EXPECT_EQ(to_std(json_value::print(doc.get_array(str("cc")))),
                  "[{\"email\":\"c@example.com\",\"name\":\"Carl, C.\"}]");
        EXPECT_EQ(to_std(json_value::print(doc.get_array(str("bcc")))), "[]");
        // at(0) throws when the list is empty, so a document without the attachment fails the test
        // here.
        const json_value& file = doc.get_array(str("attachments")).items().at(0);
        EXPECT_EQ(to_std(file.get_string(str("name"))), "report.pdf");
        EXPECT_EQ(to_std(file.get_string(str("type"))), "application/pdf");
        EXPECT_EQ(to_std(base64_decode(file.get_string(str("content")))), "PDF");
        // The token reaches no log line.
        EXPECT_EQ(log_text().find("tok"), std::string::npos) << log_text();
        relay.stop();
    }
    // Without a To recipient (the To text holds no address) nothing is sent.
    webclients().clear();
    // A mail without a recipient counts as done, not as failed. The clients of the loop were
    // cleared just before, so the empty list below speaks for this call alone.
    EXPECT_TRUE(send_email(0, str("<a@example.com>"), str("nobody"), str("x"), {}, {}));
    EXPECT_TRUE(webclients().empty());
}

}  // namespace
