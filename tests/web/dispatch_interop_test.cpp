// The request dispatcher against curl and Python raw sockets on loopback,
// served by the main loop of this thread: the login form and its session
// cookie, a page fetched with Basic credentials ("auth=basic") and the 401
// of a wrong password, HTTP/1.0, the Origin check, the REST route, paths
// that try to leave the web root, and a large file of the "tftp" folder
// streamed.  Every peer runs under "timeout"; every wait is a bounded loop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../accounts/account_fixture.h"
#include "../run_command.h"
#include "captured_connection.h"
#include "served_peer.h"
#include "core/file.h"
#include "crypto/digest.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "web/http/request_routes.h"
#include "web/http/web_sessions.h"
#include "web/installs.h"

namespace {
void rest_echo(http_request& c, const str&, const str& path, const str&, const str&, const str&, const str&) {
    c.send_response(200, str("Ok"), str("text/plain"),
                    str("rest %s session=%s", format_arg_str(path), format_arg_str(c.has_session() ? "yes" : "no")));
}

class dispatch_interop : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        ipfilter_reset_for_test();
        install_web();
        request_dispatch_test_handler = nullptr;
        request_routes_to_install().rest_dispatch = rest_echo;
        set_ext(a40, "web_pass", "s3cret:pw");
        setting(setting_app_product, "calvorn");
        web_page("usr_index.htm", "<html>user index</html>");
        web_page("welcome.htm", "<html>welcome</html>");
        port = open_web_listener();
    }
    void TearDown() override {
        close_web_listeners();
        session_map().clear();
        request_routes_to_install() = request_routes();
        account_world::TearDown();
    }
    // Each request (Python bytes escapes) on a connection of its own, read
    // until the server closes it; the answers, then "closed by the server".
    std::string raw_requests(std::initializer_list<const char*> requests) const {
        const char* client = R"(
import ast, socket, sys
for request in sys.argv[2:]:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
    s.sendall(ast.literal_eval("b'" + request + "'"))
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    print(data.decode("latin-1"))
    print("closed by the server")
)";
        EXPECT_TRUE(write_file(str(client), str("raw.py")));
        std::string command = "timeout 60 python3 raw.py " + std::to_string(port);
        for (const char* r : requests) command += std::string(" '") + r + "'";
        return serve_while(command + " 2>&1");
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string curl(const std::string& options) const {
        return "timeout 60 curl -s -H 'Host: pbx.example' " + options;
    }
    int port = 0;
};
}  // namespace

// The login form of a session that the login page made: the extension's
// web password logs in, the answer redirects to the user's start page, and
// the same cookie then serves a logged-in page; a wrong password shows the
// login page again, without logging in.
TEST_F(dispatch_interop, login_form_and_its_session_cookie) {
    http_session waiting;  // what the login page leaves: a session of level 4
    session_map()[str("loginpage1")] = waiting;
    std::string out = serve_while(
        curl("-b session=loginpage1 -o /dev/null -w '%{http_code} %{redirect_url}\\n' --data "
             "'login_account=40&login_password=s3cret%3Apw&login=1' " + url("/dom_login.htm")) +
        "; " + curl("-b session=loginpage1 " + url("/usr_index.htm")));
    EXPECT_NE(out.find("302 http://127.0.0.1:" + std::to_string(port) + "/usr_index.htm"), std::string::npos) << out;
    EXPECT_NE(out.find("<html>user index</html>"), std::string::npos) << out;
    EXPECT_EQ(session_map()[str("loginpage1")].level, session_level_user);

    session_map()[str("loginpage2")] = waiting;
    out = serve_while(curl("-b session=loginpage2 --data 'login_account=40&login_password=wrong' " +
                           url("/usr_index.htm")));
    EXPECT_NE(out.find("<html>welcome</html>"), std::string::npos) << out;
    EXPECT_EQ(session_map()[str("loginpage2")].level, session_level_none);
    EXPECT_EQ(text_of(session_map()[str("loginpage2")].properties[str("wrong_password")]), "true");
}

// "auth=basic" with the extension's web password serves the page; a wrong
// password gets the Basic 401 of the product's realm (5 seconds late).
TEST_F(dispatch_interop, page_with_basic_credentials) {
    std::string out = serve_while(curl("-u '40:s3cret:pw' '" + url("/usr_index.htm?auth=basic") + "'") + "; echo; " +
                                  curl("-u 40:wrong -D - '" + url("/usr_index.htm?AUTH=Basic") + "'"));
    EXPECT_NE(out.find("<html>user index</html>"), std::string::npos) << out;
    EXPECT_NE(out.find("401 Unauthorized"), std::string::npos) << out;
    EXPECT_NE(out.find("WWW-Authenticate: Basic realm=\"calvorn\""), std::string::npos) << out;
}

// An HTTP/1.0 request is answered and its connection closed; the REST route
// gets "//rest/..." with its slashes.
TEST_F(dispatch_interop, http_1_0_and_the_rest_route) {
    std::string out = raw_requests({"GET //rest/system/status HTTP/1.0\\r\\nHost: pbx.example\\r\\nConnection: "
                                    "keep-alive\\r\\n\\r\\n"});
    EXPECT_NE(out.find("HTTP/1.0 200 Ok"), std::string::npos) << out;
    EXPECT_NE(out.find("rest //rest/system/status session=no"), std::string::npos) << out;
    EXPECT_NE(out.find("closed by the server"), std::string::npos) << out;
}

// A session pinned to one Origin answers 403 with an empty body to
// another; "/rest/system/session" from another Origin is served without
// the session and does not re-pin it.
TEST_F(dispatch_interop, origin_of_a_session) {
    add_user_session("pinned", a40, domain, "https://good.example");
    std::string out =
        serve_while(curl("-b session=pinned -H 'Origin: https://evil.example' -w '%{http_code} %{size_download}\\n' " +
                         url("/usr_index.htm")) +
                    "; " + curl("-b session=pinned -H 'Origin: https://evil.example' " + url("/rest/system/session")) +
                    "; echo; " +
                    curl("-b session=pinned -H 'Origin: https://good.example' " + url("/rest/system/session")));
    EXPECT_NE(out.find("403 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rest /rest/system/session session=no\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rest /rest/system/session session=yes"), std::string::npos) << out;
    EXPECT_EQ(text_of(session_map()[str("pinned")].origin), "https://good.example");
}

// Paths that try to leave the web root never serve a file, whether curl
// sends them as written or a raw socket sends a NUL byte.
TEST_F(dispatch_interop, paths_that_leave_the_web_root) {
    ASSERT_TRUE(write_file(str("<secret/>"), str("pbx.xml")));
    ASSERT_TRUE(write_file(str("# root"), str("passwd")));
    std::string out;
    for (const char* path : {"/css/../pbx.xml", "/tftp/..%2fpbx.xml", "/%2e%2e/pbx.xml", "/js/../../etc/passwd",
                             "/tftp/../pbx.xml", "/img/../passwd"})
        out += serve_while(curl("--path-as-is " + url(path)));
    out += raw_requests({"GET /tftp/pbx.xml\\x00.txt HTTP/1.0\\r\\n\\r\\n", "GET /css/\\x00../pbx.xml HTTP/1.0\\r\\n\\r\\n",
                         "GET /pbx.xml\\x00 HTTP/1.0\\r\\n\\r\\n"});
    EXPECT_EQ(out.find("<secret/>"), std::string::npos) << out;
    EXPECT_EQ(out.find("# root"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "HTTP/1.0 302 Moved Temporarily") + occurrences(out, "HTTP/1.0 404 Not Found"), 3) << out;
}

// A file of the "tftp" folder above 239,999 bytes is streamed byte for
// byte; a small one is sent whole; a missing one gets the 404 page.
TEST_F(dispatch_interop, tftp_folder_files) {
    ASSERT_EQ(mkdir("tftp", 0755), 0);
    std::string big;
    for (int i = 0; big.size() < 1000000; ++i) big += std::to_string(i * 7919) + ",";
    ASSERT_TRUE(write_file(str(big.data(), static_cast<int>(big.size())), str("tftp/big.bin")));
    ASSERT_TRUE(write_file(str("small"), str("tftp/small.txt")));
    std::string out = serve_while(curl("-o got.bin " + url("/tftp/big.bin")) + "; cmp got.bin tftp/big.bin 2>&1 && echo same; " +
                                  curl(url("/tftp/small.txt")) + "; echo; " +
                                  curl("-w '%{http_code}' -o /dev/null " + url("/tftp/none.txt")));
    EXPECT_NE(out.find("same"), std::string::npos) << out;
    EXPECT_NE(out.find("small\n"), std::string::npos) << out;
    EXPECT_NE(out.find("404"), std::string::npos) << out;
}
