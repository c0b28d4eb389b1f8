// SMS through "sms.js" in the server program, over verified HTTPS with
// curl: 41's chat message to an outside number reaches system.sms.send
// with exactly "from", "to", "text" and "domain"; the provider's webhook
// under the receive prefix is answered "true" at once, and the message the
// script hands back is filed in 41's conversation and reaches 41's open
// WebSocket client (Python websockets) as a chat frame.
#include <gtest/gtest.h>

#include <string>

#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

// 41 has a web password and the SMS number +19785550141.
void sms_rows(int32_t domain, int32_t, int32_t a41) {
    memory_table(table_id::domains).set(domain, str("sms_enabled"), str("true"), db_write::notify);
    set_extension_column(a41, "web_pass", "web-41");
    memory_table(table_id::users).set(a41, str("sani"), str("+19785550141"), db_write::notify);
    store_system_file(str("sms.js"),
                      str("system.sms = {\n"
                          "  send: function (m) { console.log(1, 'SMS SEND ' + JSON.stringify(m)); },\n"
                          "  recv: function (method, path, domain, body, done) {\n"
                          "    console.log(1, 'SMS RECV ' + method + ' ' + path + ' ' + body);\n"
                          "    done(JSON.parse(body));\n"
                          "  }\n"
                          "};\n"),
                      access_tier::super_admin);
}

class sms_script : public rest_over_https {
protected:
    void SetUp() override {
        if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0) << "no free local port for the web server";
    }
    int web_port = 0;
};

}  // namespace

TEST_F(sms_script, chat_messages_leave_and_arrive_through_the_script) {
    ASSERT_NO_FATAL_FAILURE(start_server("sms_script", sms_rows,
                                         "<log_event_script>5</log_event_script><sms_recv_prefix>smsin</sms_recv_prefix>"
                                         "<sms_provider>script</sms_provider><ip_http_port>" +
                                             std::to_string(web_port) + "</ip_http_port>"));
    const std::string session = log_in("u41", "41@pbx.example", "web-41");
    ASSERT_EQ(session.size(), 22u);
    EXPECT_NE(run_command(curl("u41") + "-H 'Content-Type: application/json' --data-binary "
                                        "'{\"type\":\"text\",\"text\":\"Hello there\"}' " +
                          url("/rest/user/41@pbx.example/chat?number=%2B19785550199")),
              "false");
    EXPECT_EQ(server.log_count_within("SMS SEND ", 5), 1);
    const std::string sent = server.lines_with("SMS SEND ");
    EXPECT_NE(sent.find(R"(SMS SEND {"from":"+19785550141","to":"+19785550199","text":"Hello there","domain":1})"),
              std::string::npos)
        << sent;

    // 41's browser is open while the reply arrives.
    peer_process client;
    const std::string frames = server.dir + "/client.out";
    ASSERT_TRUE(listen_on_websocket(client, web_port, session.substr(1, 20), 20, frames)) << case_file_text(frames);
    EXPECT_EQ(run_command(curl("provider") + "-X POST --data-binary "
                                             "'{\"from\":\"+19785550199\",\"to\":\"+19785550141\",\"text\":\"A reply\"}' " +
                          url("/smsin")),
              "true");
    EXPECT_EQ(server.log_count_within("SMS RECV POST ", 5), 1) << server.lines_with("SMS");
    EXPECT_TRUE(file_holds(frames, R"("dest":"+19785550199","text":"A reply")", 10)) << case_file_text(frames);
    EXPECT_NE(case_file_text(frames).find(R"({"action":"chat","id":")"), std::string::npos) << case_file_text(frames);
    client.stop();
    const std::string chat = as("u41", "GET", "/rest/user/41@pbx.example/chat?number=%2B19785550199");
    EXPECT_NE(chat.find("A reply"), std::string::npos) << chat;
    EXPECT_NE(chat.find("Hello there"), std::string::npos) << chat;
}
