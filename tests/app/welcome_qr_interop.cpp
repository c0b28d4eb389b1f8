// The welcome e-mail of the server program at python3-aiosmtpd: the QR
// image that "qrcode.js" draws for the app login, with a login token in
// its text, is inline as "cid:code.png"; with plain HTTP open too, the
// temporary password is shown beside the http:// link and login_cred (over
// curl) hands out the HTTPS address.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "notice_peers.h"
#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

// "boss" administers "pbx.example"; 41 has an e-mail address.
void welcome_rows(int32_t domain, int32_t, int32_t a41) {
    add_admin_row("boss", domain, "boss-pw");
    set_extension_column(a41, "email_address", "ann@example.com");
    store_system_file(str("qrcode.js"),
                      str("system.qrcode = function (text, size) {\n"
                          "  console.log(1, 'QR ' + size + ' ' + text);\n"
                          "  var png = new Uint8Array(12);\n"
                          "  png.set([137, 80, 78, 71, 13, 10, 26, 10, 81, 82, 0, 255]);\n"
                          "  return png;\n"
                          "};\n"),
                      access_tier::super_admin);
}

class welcome_qr : public rest_over_https {
protected:
    // Waits up to 30 s for the n-th mail at the sink.
    static bool mailed(int n) {
        const std::string file = "mail/" + std::to_string(n) + ".json";
        for (int tries = 0; tries < 300 && access(file.c_str(), F_OK) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return access(file.c_str(), F_OK) == 0;
    }
};

}  // namespace

TEST_F(welcome_qr, the_welcome_email_carries_the_scripts_image_of_a_login_token) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    ASSERT_NO_FATAL_FAILURE(start_server("welcome_qr", welcome_rows,
                                         "<log_event_script>5</log_event_script><email_qrcode>3600</email_qrcode>"
                                         "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    EXPECT_EQ(run_command(curl("boss") + "-o /dev/null -w '%{http_code}' --data 'acc_action=welcome_email&accounts=41' " +
                          url("/dom_index.htm")),
              "200");
    ASSERT_TRUE(mailed(1)) << server.lines_with("mail") << server.lines_with("QR ");
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("<ann@example.com>"), std::string::npos);
    const std::string parts = case_file_text("mail/m1/parts.json");
    const size_t image = parts.find("\"type\": \"image/png\"");
    ASSERT_NE(image, std::string::npos) << parts;
    EXPECT_NE(parts.find("code.png", image), std::string::npos) << parts;
    // The image part holds the script's bytes unchanged.
    bool found = false;
    for (int n = 0; n < 8 && !found; ++n)
        found = case_file_text("mail/m1/part-" + std::to_string(n) + ".bin") ==
                std::string("\x89PNG\r\n\x1a\nQR\x00\xff", 12);
    EXPECT_TRUE(found) << parts;
    EXPECT_NE(body.find("cid:code.png"), std::string::npos) << body.substr(0, 2000);
    // The image's text: the app's address and a login token.
    const std::string asked = server.lines_with("QR 128 ");
    EXPECT_NE(asked.find("\"t\":\""), std::string::npos) << asked;
    EXPECT_EQ(asked.find("\"t\":\"\""), std::string::npos) << "a token is made" << asked;
}

// With plain HTTP open beside HTTPS the domain's web address is an http://
// link, yet what the mail and the app are given to sign in with is not
// lost: the welcome e-mail shows the new temporary password (which it
// stores for seven days) whatever the link's scheme, and login_cred pairs
// the app password with the HTTPS address, never the plain one.
TEST_F(welcome_qr, credentials_are_shown_and_paired_with_https_beside_plain_http) {
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const int http_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("welcome_http", welcome_rows,
                                         "<ip_http_port>" + std::to_string(http_port) +
                                             "</ip_http_port><email_password>temp</email_password><email_smtp>"
                                             "127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, http_port)) << case_file_text(server.dir + "/server.log");
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    EXPECT_EQ(run_command(curl("boss") + "-o /dev/null -w '%{http_code}' --data 'acc_action=welcome_email&accounts=41' " +
                          url("/dom_index.htm")),
              "200");
    ASSERT_TRUE(mailed(1)) << server.lines_with("mail");
    std::string body;
    notice_peers::message(1, body);
    EXPECT_NE(body.find("href=\"http://"), std::string::npos) << "a plain link" << body.substr(0, 2000);
    const std::string shown = "Your temporary password, valid for seven days: ";
    const size_t at = body.find(shown);
    ASSERT_NE(at, std::string::npos) << body.substr(0, 2000);
    const std::string password = body.substr(at + shown.size(), 16);
    EXPECT_EQ(password.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos)
        << password;
    EXPECT_EQ(body.substr(at + shown.size() + 16, 4), "</p>") << body.substr(at, 100);

    const json_value cred(str(as("boss", "GET", "/rest/domain/pbx.example/account/41/login_cred").c_str()));
    EXPECT_EQ(cred.get_string(str("loginhash")).length(), 16);
    const std::string address(cred.get_string(str("url")).view());
    EXPECT_EQ(address.rfind("https://", 0), 0u) << address;
    EXPECT_NE(address.find(":" + std::to_string(https_port)), std::string::npos) << address;
}
