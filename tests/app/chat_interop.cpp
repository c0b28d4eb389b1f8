// Chat through the server program over verified HTTPS with curl: 40 (A),
// 41 (B) and 43 of "pbx.example" and 40 of "other.example" (D) log in with
// their web passwords.  The apps of B and 43 are Python websockets clients
// that register with app tokens; the push relay is the python3 HTTPS relay
// of the e-mail tests under the test authority, named by push_url.  42 and
// 43 are baresip phones, 42 answering by itself as the member of the paging
// group 71; 43 may neither page nor use the app.  Each conversation keeps
// three messages.  Delivery with its frames and conversations, the push
// while B's app is away and never to 43, the bodies, trimming, paging,
// numbers and MMS pictures (a part typed as a script served as data), the
// resources and their rights, instant messages reaching the matching
// phones only, and, once the system
// administrator has emptied push_url and raised the length to 100 over
// REST, no push and the paging of 60 messages by "last".  Skips without
// curl, baresip or Python websockets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../crypto/tls_test_util.h"
#include "../net/peer_wait.h"
#include "accounts/domain_creation.h"
#include "core/json.h"
#include "db/row_file.h"
#include "rest_over_https.h"

namespace {

using namespace std::chrono_literals;

std::string relay_root;  // the test authority (PEM)
int32_t b_id = 0;

void chat_rows(int32_t domain, int32_t a40, int32_t a41) {
    b_id = a41;
    set_extension_column(a40, "web_pass", "web-40");
    set_extension_column(a41, "web_pass", "web-41");
    set_extension_column(a40, "first_name", "Ada");
    set_extension_column(a40, "display_name", "Alt");
    for (const char* name : {"42", "43"}) {
        const int32_t account = real_call_extension(domain, name, (std::string("secret") + name).c_str());
        set_extension_column(account, "web_pass", std::string("web-") + name);
        set_extension_column(account, "mb_enable", "false");
    }
    withhold_permission(domain, "43", "page");
    id_set app_users;
    app_users.insert(a40);
    app_users.insert(a41);
    new_public_group(domain, str("apps"), str("app"), app_users);
    const int32_t group = create_user(domain, 0, {str("71")}, str("hoots"), true, false).to_int();
    db_table& hoots = memory_table(table_id::hoots);
    const int32_t row = hoots.new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    hoots.set(row, str("ext"), str("42"), db_write::notify);
    create_domain({str("other.example")});
    const int32_t d40 = create_user(find_domain_exact(str("other.example")), 0, {str("40")}, str("extensions"), true,
                                    false)
                            .to_int();
    const int32_t own = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(d40, str("id"), str(own, 0), db_write::notify);
    set_extension_column(d40, "web_pass", "web-d40");
    db_table& certificates = memory_table(table_id::certificates);
    const int32_t trusted = certificates.new_row(false);
    certificates.set(trusted, str("type"), str("server"), db_write::notify);
    certificates.set(trusted, str("subject"), str("Test Root"), db_write::notify);
    certificates.set(trusted, str("public"), str(relay_root.c_str()), db_write::notify);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class chat_over_https : public rest_over_https {
protected:
    void SetUp() override {
        if (run_command("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
        if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
        if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
        install_test_certificates();
        relay_root = case_file_text(std::filesystem::absolute("root.pem").string());
        ASSERT_FALSE(relay_root.empty());
        mkdir("relay", 0755);
        ASSERT_TRUE(relay.start({debian_python3, CALVORN_SOURCE_DIR "/tests/interfaces/relay_server.py",
                                 "relay/port", "relay", std::filesystem::absolute("chain.pem").string(),
                                 std::filesystem::absolute("leaf.key").string(), "200"},
                                "relay/out.txt"));
        const std::string relay_port = wait_for_file("relay/port", relay);
        ASSERT_FALSE(relay_port.empty()) << case_file_text("relay/out.txt");
        web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0);
        ASSERT_NO_FATAL_FAILURE(start_server(
            "chat", chat_rows,
            "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port><push_url>https://localhost:" + relay_port +
                "/fcm</push_url><chat_history_length>3</chat_history_length><sms_default_enabled>true"
                "</sms_default_enabled><sms_default_ani>+4930999</sms_default_ani><sms_provider>test</sms_provider>"
                "<sms_recv_prefix>mms</sms_recv_prefix><sms_recv_address>https://pbx.example</sms_recv_address>"));
    }
    // An app of the session: registers with the token and prints every
    // frame for the seconds given.
    void start_app(peer_process& app, const std::string& session, const std::string& token, const std::string& out,
                   int seconds) {
        ASSERT_TRUE(app.start({debian_python3, CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py",
                               std::to_string(web_port), "listen", session, std::to_string(seconds),
                               R"({"action":"sip-register","fcmtoken":")" + token + R"(","device":")" + token +
                                   R"(","useragent":"ZelboPhone/13 test"})"},
                              out));
        ASSERT_TRUE(file_holds(out, "listening", 30)) << case_file_text(out);
    }
    std::string post(const std::string& who, const std::string& path, const std::string& type,
                     const std::string& body) const {
        return run_command(curl(who) + "-H 'Content-Type: " + type + "' --data-binary @" + write_body(body) + " " +
                           url(path));
    }
    std::string write_body(const std::string& body) const {
        const std::string file = server.dir + "/chat-body";
        FILE* f = fopen(file.c_str(), "wb");
        if (f) {
            fwrite(body.data(), 1, body.size(), f);
            fclose(f);
        }
        return file;
    }
    static std::string text(const std::string& t, int date) {
        return R"({"type":"text","text":")" + t + R"(","date":)" + std::to_string(date) + "}";
    }
    // The relay's request n once it arrived (ten seconds at most).
    // The requests the relay has written so far.
    static int relay_count() {
        int n = 0;
        while (access(("relay/" + std::to_string(n + 1) + ".body").c_str(), F_OK) == 0) ++n;
        return n;
    }
    static std::string relay_request(int n, int seconds = 10) {
        const std::string file = "relay/" + std::to_string(n) + ".body";
        return file_holds(file, "code", seconds) ? case_file_text(file) : "";
    }

    peer_process relay;
    int web_port = 0;
};

}  // namespace

TEST_F(chat_over_https, users_chat_with_extensions_groups_and_numbers) {
    const std::string session_b = log_in("b", "41@pbx.example", "web-41");
    ASSERT_EQ(session_b.size(), 22u) << session_b;
    const std::string session_e = log_in("e", "43@pbx.example", "web-43");
    ASSERT_EQ(session_e.size(), 22u) << session_e;
    for (const auto& [who, name, password] :
         {std::tuple{"a", "40@pbx.example", "web-40"}, {"d", "40@other.example", "web-d40"}})
        ASSERT_EQ(log_in(who, name, password).size(), 22u) << who;
    peer_process app, phone42, phone43;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone42, 0, "42", "auto", 120));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone43, 1, "43", "manual", 120));
    const std::string chat_a = "/rest/user/40@pbx.example/chat", chat_b = "/rest/user/41@pbx.example/chat";

    // Delivery to B's connected app: a frame, no push.
    ASSERT_NO_FATAL_FAILURE(start_app(app, session_b.substr(1, 20), "tok-b", server.dir + "/app.out", 20));
    const std::string first = post("a", chat_a + "?number=41", "APPLICATION/JSON; charset=utf-8", text("hi", 1111));
    ASSERT_GT(std::stoi(first.empty() ? "0" : first), 0) << first;
    ASSERT_TRUE(file_holds(server.dir + "/app.out", R"("action":"chat")", 10)) << case_file_text(server.dir + "/app.out");
    const std::string frames = case_file_text(server.dir + "/app.out");
    EXPECT_TRUE(has(frames, R"("dest":"40","text":"hi","date":1111})")) << frames;
    app.stop();

    // B's app is away: one push with the code and the notification.
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=41", "application/json", text("again", 2222))), 0);
    const std::string push = relay_request(1);
    ASSERT_FALSE(push.empty()) << server.lines_with("push");
    const json_value outer(str(push.c_str()));
    EXPECT_FALSE(outer.get_string(str("code")).empty()) << push;
    const json_value inner(outer.get_string(str("message")));
    EXPECT_EQ(std::string(inner.get_string(str("to")).view()), "tok-b") << push;
    EXPECT_EQ(std::string(inner.get_object(str("notification")).get_string(str("title")).view()), "Ada Alt")
        << push;
    EXPECT_EQ(std::string(inner.get_object(str("notification")).get_string(str("body")).view()), "again") << push;
    // 43 may not use the app: its frames, never a push.
    peer_process app43;
    ASSERT_NO_FATAL_FAILURE(start_app(app43, session_e.substr(1, 20), "tok-e", server.dir + "/app43.out", 20));
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=43", "application/json", text("to-e", 2300))), 0);
    EXPECT_TRUE(file_holds(server.dir + "/app43.out", R"("text":"to-e")", 10));
    app43.stop();
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=43", "application/json", text("to-e-away", 2400))), 0);
    EXPECT_TRUE(relay_request(2, 3).empty()) << "no push for the connected app, nor for 43";

    // The conversations, read by each side.
    const std::string history_b = as("b", "GET", "/rest/user/41@pbx.example/chat-history?api=2");
    EXPECT_TRUE(has(history_b, R"({"total":1,"page":1,"size":10,"data":[{"number":"40","name":)")) << history_b;
    EXPECT_TRUE(has(history_b, R"("new":true,"stamp":2222})")) << history_b;
    const std::string list_b = as("b", "GET", chat_b + "?number=40&read=true");
    EXPECT_TRUE(has(list_b, R"("dir":"in")")) << list_b;
    EXPECT_TRUE(has(as("b", "GET", "/rest/user/41@pbx.example/chat-history"), R"("new":false)"));

    // Bodies: another type; a multipart with two pictures keeps the
    // second, decoded; an HTML attachment comes back as a download.
    EXPECT_EQ(post("a", chat_a + "?number=41", "text/plain", "hi"), "false");
    const std::string pictures =
        "--b1\r\nContent-Type: application/json\r\n\r\n" + text("pics", 3333) +
        "\r\n--b1\r\nContent-Type: image/gif\r\n\r\nGIF-ONE\r\n--b1\r\nContent-Type: image/png\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nUE5HLVRXTw==\r\n--b1--\r\n";
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=41", "multipart/related; boundary=b1", pictures)), 0);
    const json_value last_b(str(as("b", "GET", chat_b + "?number=40&last=true").c_str()));
    ASSERT_EQ(last_b.items().size(), 1u);
    const std::string picture_url(last_b.items()[0].get_string(str("url")).view());
    EXPECT_EQ(as("b", "GET", picture_url), "PNG-TWO");
    const std::string html = "--b2\r\nContent-Type: application/json\r\n\r\n" + text("page", 4444) +
                             "\r\n--b2\r\nContent-Type: text/html\r\n\r\n<script>1</script>\r\n--b2--\r\n";
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=41", "multipart/related; boundary=b2", html)), 0);
    const json_value html_b(str(as("b", "GET", chat_b + "?number=40&last=true").c_str()));
    ASSERT_EQ(html_b.items().size(), 1u);
    const std::string headers =
        run_command(curl("b") + "-D - -o /dev/null " + url(std::string(html_b.items()[0].get_string(str("url")).view())));
    EXPECT_TRUE(has(headers, "Content-Type: application/octet-stream")) << headers;
    EXPECT_TRUE(has(headers, "X-Content-Type-Options: nosniff")) << headers;
    EXPECT_TRUE(has(headers, "Content-Disposition: attachment")) << headers;

    // Trimming: B's conversation holds the newest three of four messages.
    const json_value page(str(as("b", "GET", chat_b + "?number=40&last=-").c_str()));
    EXPECT_EQ(page.get_int(str("total")), 3) << json_value::print(page).c_str();
    // A "file" message is stored and reaches nobody.
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=41", "application/json", R"({"type":"file","date":5})")), 0);
    EXPECT_EQ(json_value(str(as("b", "GET", chat_b + "?number=40&last=-").c_str())).get_int(str("last")),
              page.get_int(str("last")));

    // Rights: another's message by id, another's resource, another domain,
    // a POST without number.
    const int32_t b_message = html_b.items()[0].get_int(str("id"));
    EXPECT_EQ(status("a", "GET", chat_a + "?id=" + std::to_string(b_message)), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for user chat", 10), 1);
    EXPECT_EQ(status("a", "GET", chat_b + "?number=40"), "403 0");
    EXPECT_EQ(post("d", "/rest/user/40@other.example/chat?number=%40" + std::to_string(b_id), "application/json",
                   text("x", 1)),
              "false");
    EXPECT_EQ(as("d", "GET", "/rest/user/40@other.example/chat-history"), "[]");
    EXPECT_EQ(status("a", "POST", chat_a, text("x", 1)), "404 0");
    // Deleting B's copy leaves A's.
    EXPECT_EQ(as("b", "DELETE", chat_b + "?id=" + std::to_string(b_message)), "true");
    EXPECT_EQ(json_value(str(as("a", "GET", chat_a + "?number=41&last=-").c_str())).get_int(str("total")), 3);

    // Paging: 42 is called by the group; 43 may not page, its text takes
    // the SMS path.
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=71", "application/json", text("hello", 5555))), 0);
    EXPECT_GE(server.log_count_within("Hoot 71: Request received from 71 to play $s/en/aGVsbG8=", 10), 1)
        << server.lines_with("Hoot");
    EXPECT_TRUE(file_holds(phone_dir("42") + ".log", "Call established", 20))
        << case_file_text(phone_dir("42") + ".log").substr(0, 4000);
    post("e", "/rest/user/43@pbx.example/chat?number=71", "application/json", text("no", 6666));
    EXPECT_GE(server.log_count_within("No permission to page 71", 10), 1);

    // Numbers leave as SMS from the system's sender number.
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=%2B4940555", "application/json", text("sms", 7777))), 0);
    EXPECT_GE(server.log_count_within("SMS to +4940555 not sent: no SMS service", 10), 1);
    // An MMS: its picture is served to the provider without a login under
    // the row's secret name.
    const std::string mms = "--m\r\nContent-Type: application/json\r\n\r\n" + text("look", 8888) +
                            "\r\n--m\r\nContent-Type: image/png\r\n\r\nPNG-MMS\r\n--m--\r\n";
    const std::string mms_row = post("a", chat_a + "?number=%2B4940555", "multipart/related; boundary=m", mms);
    ASSERT_GT(std::stoi(mms_row), 0) << mms_row;
    EXPECT_GE(server.log_count_within("MMS to +4940555 not sent: no SMS service", 10), 1);
    const std::string row_file =
        case_file_text(server.dir + "/" + std::string(row_file_path(str("chat"), std::stoi(mms_row)).view()));
    const std::string name(parse_row_file(str(row_file.data(), static_cast<int>(row_file.size())))[str("p")].view());
    ASSERT_EQ(name.size(), 16u) << row_file;
    EXPECT_EQ(run_command(curl("nobody") + url("/mms/" + mms_row + "/" + name + ".png")), "PNG-MMS");
    EXPECT_EQ(status("nobody", "GET", "/mms/" + mms_row + "/aaaaaaaaaaaaaaaa.png").substr(0, 3), "404");
    // A part the sender typed as a script is served as data: only the
    // system's own scripts go with a script's type.
    const std::string script_mms = "--m\r\nContent-Type: application/json\r\n\r\n" + text("run", 8889) +
                                   "\r\n--m\r\nContent-Type: Text/JavaScript; charset=utf-8\r\n\r\n"
                                   "alert(1)\r\n--m--\r\n";
    const std::string script_row =
        post("a", chat_a + "?number=%2B4940555", "multipart/related; boundary=m", script_mms);
    ASSERT_GT(std::stoi(script_row), 0) << script_row;
    const std::string script_file =
        case_file_text(server.dir + "/" + std::string(row_file_path(str("chat"), std::stoi(script_row)).view()));
    const std::string script_name(
        parse_row_file(str(script_file.data(), static_cast<int>(script_file.size())))[str("p")].view());
    const std::string served =
        run_command(curl("nobody") + "-D - " + url("/mms/" + script_row + "/" + script_name + ".js"));
    EXPECT_NE(served.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos) << served;
    EXPECT_NE(served.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << served;
    EXPECT_EQ(served.substr(served.find("\r\n\r\n") + 4), "alert(1)") << served;

    // Instant messages: every other extension matching, never the sender.
    EXPECT_EQ(post("e", "/rest/user/43@pbx.example/im", "application/json",
                   R"({"destination":["4[2-3]"],"message":"im-text-1"})"),
              "1");
    EXPECT_TRUE(file_holds(phone_dir("42") + ".log", "im-text-1", 10))
        << case_file_text(phone_dir("42") + ".log").substr(0, 4000);
    const std::string log42 = case_file_text(phone_dir("42") + ".log");
    EXPECT_TRUE(has(log42, "MESSAGE sip:42") && has(log42, "Subject: IM")) << log42.substr(0, 6000);
    EXPECT_FALSE(file_holds(phone_dir("43") + ".log", "MESSAGE sip:43", 1));

    // The system administrator empties push_url and lets conversations
    // keep 100 messages: B's away app gets no push; 60 messages to 42 are
    // paged by "last".
    ASSERT_EQ(log_in_super("super").size(), 22u);
    EXPECT_EQ(as("super", "POST", "/rest/system/config", R"({"push_url":"","chat_history_length":"100"})"), "{}");
    const int pushes = relay_count();
    EXPECT_GT(std::stoi(post("a", chat_a + "?number=41", "application/json", text("quiet", 9999))), 0);
    EXPECT_TRUE(relay_request(pushes + 1, 3).empty()) << "no push without push_url";
    std::string many = curl("a") + "-H 'Content-Type: application/json' --data-binary @" + write_body(text("n", 1)) +
                       " -w '\\n'";
    for (int i = 0; i < 60; ++i) many += " " + url(chat_a + "?number=42");
    std::vector<int> ids;
    const std::string answers = run_command(many);
    for (size_t at = 0, end; at < answers.size(); at = end + 1) {
        end = answers.find('\n', at);
        if (end == std::string::npos) end = answers.size();
        if (end > at) ids.push_back(std::stoi(answers.substr(at, end - at)));
    }
    ASSERT_EQ(ids.size(), 60u) << answers;
    auto listed = [&](const std::string& last) {
        const json_value page(str(as("a", "GET", chat_a + "?number=42&last=" + last).c_str()));
        std::vector<int> out;
        for (const json_value& item : page.get_array(str("content")).items()) out.push_back(item.get_int(str("id")));
        return out;
    };
    EXPECT_EQ(listed("-"), std::vector<int>(ids.begin() + 35, ids.end()));
    EXPECT_EQ(listed("-/10"), std::vector<int>(ids.begin() + 50, ids.end()));
    EXPECT_EQ(listed("%2B" + std::to_string(ids[2]) + "/2"), (std::vector<int>{ids[3], ids[4]}));
}
