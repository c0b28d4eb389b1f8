// The welcome e-mail of the server program at python3-aiosmtpd: the QR
// image that "qrcode.js" draws for the app login, with a login token in
// its text, is inline as "cid:code.png".
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "notice_peers.h"
#include "rest_over_https.h"
#include "web/web_file_store.h"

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
                          "};\n"));
}

class welcome_qr : public rest_over_https {};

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
    bool mailed = false;
    for (int n = 0; n < 300 && !mailed; ++n) {
        mailed = access("mail/1.json", F_OK) == 0;
        if (!mailed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(mailed) << server.lines_with("mail") << server.lines_with("QR ");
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
