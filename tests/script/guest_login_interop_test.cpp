// system.guestLoginCallback against curl through the web server on
// loopback: a guest login waits for the script's answer and gets it once;
// the id of another curl connection, whose request still waits for its
// body, gets nothing from the script and later its own answer.  The
// "guest-login" event hands the connection id to the test instead of a
// script.  Where no script takes the event, the guest login is answered at
// once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../rest/rest_curl_fixture.h"
#include "script/installs.h"
#include "script/natives/account_event_natives.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"

namespace {

std::vector<int32_t>& guest_logins() {
    static std::vector<int32_t> ids;
    return ids;
}

struct guest_login : rest_curl_world {
    void SetUp() override {
        rest_curl_world::SetUp();
        install_script();
        guest_logins().clear();
        rest_services_to_install().emit_guest_login = [](const str&, int32_t id, const str&) {
            guest_logins().push_back(id);
            return true;
        };
        ctrl_run_mutex.lock("guest_login", 1);
        js_init();
        ctrl_run_mutex.unlock("guest_login", 1);
    }
    static void run(const std::string& text) {
        ctrl_run_mutex.lock("guest_login", 2);
        EXPECT_TRUE(js_run_rest_script(str(text.c_str()))) << text;
        ctrl_run_mutex.unlock("guest_login", 2);
    }
    static std::string reply_of(int32_t id) {
        http_request* c = find_connection(id);
        return c == nullptr ? "gone" : std::string(c->last_reply.view());
    }
};

}  // namespace

TEST_F(guest_login, only_the_waiting_guest_login_takes_the_script_answer) {
    const std::string code = " -w ' %{http_code} %{content_type}\\n'";
    // A PUT whose two bytes of body come from standard input.
    const std::string other = curl("-X PUT -T - -H 'Content-Length: 2' -H 'Transfer-Encoding:' -H 'Expect:'" + code,
                                   "/rest/domain/pbx.example/no_such_resource");
    const std::string alone = serve_while("printf ab | " + other);
    ASSERT_FALSE(alone.empty());
    connection_map().clear();  // that request's connection, answered

    ASSERT_EQ(mkfifo("body.fifo", 0600), 0);
    int body = open("body.fifo", O_RDWR | O_CLOEXEC);  // the only writer, open before curl reads
    ASSERT_GE(body, 0);
    int32_t guest = 0, waiting = 0;
    std::string guest_reply, waiting_reply;
    std::string out = serve_while(
        "(" + curl("-X POST --data '{\"guest\":1}'" + code, "/rest/system/guestlogin") + " > guest.out) & " + other +
            " < body.fifo > other.out; wait; cat guest.out other.out; rm -f guest.out other.out body.fifo",
        [&] {
            if (body < 0 || guest_logins().size() != 1 || connection_map().size() != 2) return;
            guest = guest_logins()[0];
            for (const auto& [id, connection] : connection_map())
                if (id != guest) waiting = id;
            run("system.guestLoginCallback(" + std::to_string(waiting) + ", '{\"wrong\":1}');"
                "system.guestLoginCallback(" + std::to_string(guest) + ", '{\"token\":\"t\"}');"
                "system.guestLoginCallback(" + std::to_string(guest) + ", '{\"second\":1}');");
            guest_reply = reply_of(guest);
            waiting_reply = reply_of(waiting);
            EXPECT_EQ(write(body, "ab", 2), 2);
            close(body);
            body = -1;
        });
    if (body >= 0) close(body);
    ASSERT_NE(guest, 0) << out;
    EXPECT_EQ(guest_reply, "{\"token\":\"t\"}");
    EXPECT_EQ(waiting_reply, "");
    EXPECT_EQ(out, "{\"token\":\"t\"} 200 application/json\n" + alone);
    EXPECT_EQ(guest_logins().size(), 1u);
}

// The engine runs, but no script defines system.emit: GET and POST are
// answered at once, 503 with the reason, never left waiting.
TEST_F(guest_login, a_guest_login_no_script_takes_is_answered_at_once) {
    rest_services_to_install().emit_guest_login = js_emit_guest_login;
    const std::string code = " -w ' %{http_code} %{content_type}\\n'";
    for (const char* method : {"GET", "POST"}) {
        const std::string out = serve_while(
            curl(std::string("-m 10 -X ") + method + " --data '{\"guest\":1}'" + code, "/rest/system/guestlogin"));
        EXPECT_EQ(out, "{\"error\":\"no_guest_login_script\"} 503 application/json\n") << method;
    }
}
