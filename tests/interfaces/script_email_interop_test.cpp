// system.email of the scripts against aiosmtpd on loopback, each message
// taken apart with Python's email package: the subject from the
// template's Subject line or else its HTML title, an inline ".png"
// attachment with its Content-Id, an extension's first address when no
// "to" is given, and what is refused (a message with only "body", an
// attachment id with a line break, a header that could leave its line).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "accounts/domain_creation.h"
#include "accounts/account_lookup.h"
#include "script/installs.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "tests/interfaces/email_fixture.h"
#include "web/files/web_file_store.h"

namespace {

class script_email : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_script();
        set_log_level(log_category::script, str("9"));
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        port = start_sink(sink, "plain", "sink");
        ASSERT_FALSE(port.empty());
        set(setting_email_smtp, "127.0.0.1:" + port);
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = mail_extension(domain, "40", "ann@example.com; bob@example.com");
        ctrl_run_mutex.lock("script_email", 1);
        js_init();
        ctrl_run_mutex.unlock("script_email", 1);
    }
    // The script's completion value as text (its error's text when it
    // throws), run in the main context as the control half runs it.
    static std::string run(const std::string& text) {
        ctrl_run_mutex.lock("script_email", 2);
        duk_peval_string(js_context, text.c_str());
        std::string out = duk_safe_to_string(js_context, -1);
        duk_pop(js_context);
        ctrl_run_mutex.unlock("script_email", 2);
        return out;
    }
    peer_process sink;
    std::string port;
    int32_t domain = 0, account = 0;
};

}  // namespace

TEST_F(script_email, subjects_attachments_recipients_and_refusals) {
    store_system_file(str("script_greeting.htm"),
                      str("{ssi header Subject}Hello {ssi htmvar who}{ssi header}<html><head><title>Not this</title>"
                          "</head><body>Hi {ssi htmvar who} of {ssi htmvar dom-adr}</body></html>"),
                      access_tier::super_admin);
    store_system_file(str("script_report.htm"),
                      str("<html><head><title>Weekly {ssi htmvar what}</title></head><body>numbers</body></html>"),
                      access_tier::super_admin);
    // Refused before anything goes out: only "body", and an attachment id
    // that would break its header line.
    EXPECT_EQ(run("system.email({to: {adr: 'x@example.com'}, subject: 'Body only', body: 'text'})"), "undefined");
    EXPECT_EQ(run("system.email({to: {adr: 'x@example.com'}, subject: 'Bad id', html: '<p>x</p>',"
                  "  attachments: [{id: 'a.png\\r\\nX-Evil: 1', content: 'data'}]})"),
              "TypeError: attachment id refused");
    EXPECT_EQ(run("system.email({to: {adr: 't@example.com'}, subject: 'ignored', template: 'script_greeting.htm',"
                  "  domain: 'd.example', vars: {who: 'Bob'}})"),
              "undefined");
    run("system.email({to: {adr: 't@example.com'}, template: 'script_report.htm', vars: {what: 'report'}})");
    run("system.email({to: {name: 'Pic', adr: 'p@example.com'}, subject: 'With logo',"
        "  html: '<img src=\"cid:logo.png\">', attachments: [{id: 'logo.png', content: 'PNGBYTES'}]})");
    run("system.email({domain: 'd.example', user: '40', subject: 'To the extension', text: 'plain words',"
        "  header: [{name: 'X-Note', value: 'one\\r\\nBcc: evil@example.com'}, {name: 'Bad Name', value: 'v'},"
        "           {name: 'X-Ok', value: 'fine'}]})");
    ASSERT_TRUE(drive([&] { return received("sink", 4); })) << log_text();
    ASSERT_TRUE(drive([] { return pending() == 0; })) << log_text();
    EXPECT_FALSE(received("sink", 5));
    EXPECT_TRUE(logged("Invalid arguments for sending email: from=pbx@example.com to=x@example.com "
                       "subject=Body only html=0 bytes text=0 bytes"))
        << log_text();
    EXPECT_TRUE(logged("Script header X-Note skipped")) << log_text();
    EXPECT_TRUE(logged("Script header Bad Name skipped")) << log_text();

    // The messages by subject (the order of sending is the client's).
    std::map<std::string, int> by_subject;
    for (int n = 1; n <= 4; ++n) {
        std::string body;
        by_subject[to_std(read_message("sink", n, body).get_string(str("Subject")))] = n;
    }
    ASSERT_EQ(by_subject.size(), 4u) << log_text();
    for (const char* subject : {"Hello Bob", "Weekly report", "With logo", "To the extension"})
        ASSERT_EQ(by_subject.count(subject), 1u) << subject;

    std::string body;
    read_message("sink", by_subject["Hello Bob"], body);
    EXPECT_EQ(body, "<html><head><title>Not this</title></head><body>Hi Bob of d.example</body></html>");

    int logo = by_subject["With logo"];
    json_value headers = read_message("sink", logo, body);
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "Pic<p@example.com>");
    json_value parts(to_str(read_file("sink/m" + std::to_string(logo) + "/parts.json")));
    ASSERT_EQ(parts.items().size(), 2u) << to_std(json_value::print(parts));
    EXPECT_EQ(to_std(parts.items()[0].get_string(str("type"))), "text/html");
    EXPECT_EQ(to_std(parts.items()[1].get_string(str("type"))), "image/png");
    EXPECT_EQ(to_std(parts.items()[1].get_string(str("id"))), "<logo.png>");
    EXPECT_EQ(read_file("sink/m" + std::to_string(logo) + "/part-1.bin"), "PNGBYTES");

    int extension = by_subject["To the extension"];
    headers = read_message("sink", extension, body);
    EXPECT_NE(to_std(headers.get_string(str("To"))).find("<ann@example.com>"), std::string::npos)
        << to_std(headers.get_string(str("To")));
    EXPECT_EQ(body, "plain words");
    std::string raw = read_file("sink/" + std::to_string(extension) + ".eml");
    EXPECT_NE(raw.find("X-Ok: fine\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("evil"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("Bad Name"), std::string::npos) << raw;
    std::string envelope = read_file("sink/" + std::to_string(extension) + ".json");
    EXPECT_NE(envelope.find("ann@example.com"), std::string::npos) << envelope;
    EXPECT_EQ(envelope.find("bob@example.com"), std::string::npos) << envelope;
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(read_file("sink/" + std::to_string(n) + ".eml").find("X-Evil"), std::string::npos);
}
