// The SMS provider's entry points against curl on loopback: the webhook
// hands every message to the SMS script and answers "true"; MMS media is
// served by its access key (body and stored content type, or the head
// alone); a wrong key gets the 404 page; a path beside the prefix goes on
// to the page handling.
#include <gtest/gtest.h>

#include <vector>

#include "served_accounts.h"
#include "core/file.h"
#include "web/http/script_hooks.h"

namespace {
std::vector<std::string> received;

class sms_webhook_interop : public served_accounts {
protected:
    void SetUp() override {
        served_accounts::SetUp();
        db_table& domains = memory_table(table_id::domains);
        domains.set(domain, str("sms_enabled"), str("domain"), db_write::none);
        domains.set(domain, str("sms_recv_prefix"), str("sms"), db_write::none);
        received.clear();
        web_script_services_to_install().js_receive_sms = [](const str& method, const str& path, int32_t in,
                                                             const str& body) {
            received.push_back(text_of(method) + " " + text_of(path) + " " + std::to_string(in) + " " + text_of(body));
        };
    }
    void TearDown() override {
        web_script_services_to_install() = web_script_services();
        served_accounts::TearDown();
    }
};
}  // namespace

// A message on the prefix and on a second segment that is no number; with
// the system's provider on the same prefix the domain's handler answers.
TEST_F(sms_webhook_interop, inbound_messages) {
    setting(setting_sms_provider, "twilio");
    setting(setting_sms_recv_prefix, "sms");
    std::string out = serve_while(curl("--data 'From=%2B4917&Body=hi' -w ' %{http_code} %{content_type}\\n' " +
                                       url("/sms")) +
                                  "; " + curl("--data '{}' " + url("/sms/abc?x=1")));
    EXPECT_EQ(out, "true 200 application/json\ntrue");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], "POST sms " + std::to_string(domain) + " From=%2B4917&Body=hi");
    EXPECT_EQ(received[1], "POST sms/abc?x=1 " + std::to_string(domain) + " {}");

    // A host of no SMS domain: the system's provider, domain 0.
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str(), db_write::none);
    EXPECT_EQ(serve_while(curl("--data 'x' " + url("/sms"))), "true");
    EXPECT_EQ(received.back(), "POST sms 0 x");
}

// Media by id and key: the bytes and the stored type whatever the
// extension; HEAD gets the head alone; a wrong key, an empty key and a
// missing row get the 404 page; "smsx/<id>" is no webhook.
TEST_F(sms_webhook_interop, mms_media) {
    const char raw[] = "\xff\xd8\xff\xe0 picture \x00\x01 bytes";
    std::string jpeg(raw, sizeof raw - 1);
    int32_t id = disk_row(table_id::chat, {{"p", "k7Hx2"}, {"c", "image/jpeg"}, {"t", jpeg}});
    std::string base = "/sms/" + std::to_string(id);
    ASSERT_TRUE(write_file(str(jpeg.data(), static_cast<int>(jpeg.size())), str("media.bin")));
    std::string out = serve_while(curl("-o got.bin -w '%{http_code} %{content_type}' " + url(base + "/k7Hx2.png")) +
                      "; cmp got.bin media.bin && echo ' same'");
    EXPECT_EQ(out, "200 image/jpeg same\n");

    std::string head = serve_while(curl("-I " + url(base + "/k7Hx2.jpg")));
    EXPECT_NE(head.find("200 Ok"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: image/jpeg"), std::string::npos) << head;
    EXPECT_EQ(head.find("picture"), std::string::npos) << head;

    for (const std::string& path : {base + "/k7Hx3.jpg", base + "/.jpg", base + "/", std::string("/sms/999/k7Hx2.jpg"),
                                    std::string("/sms/x/k7Hx2.jpg")}) {
        std::string got = serve_while(curl("-w ' %{http_code}' " + url(path)));
        EXPECT_NE(got.find("File was not found"), std::string::npos) << path << got;
        EXPECT_EQ(got.substr(got.size() - 4), " 404") << path;
    }
    std::string beside = serve_while(curl("-w ' %{http_code}' " + url("/smsx/" + std::to_string(id))));
    EXPECT_EQ(beside.find("true"), std::string::npos) << beside;
    EXPECT_EQ(beside.substr(beside.size() - 4), " 302") << beside;
    EXPECT_TRUE(received.empty());
}
