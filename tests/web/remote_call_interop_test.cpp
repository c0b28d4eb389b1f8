// The remote call pages against curl on loopback: the credential forms
// (Basic, "password", Base64 "auth", the plain "auth" of "playpage.wav"),
// the bare name of a one-domain system, the MD5 token and its expiry, the
// extension that nothing can ring, and "call_state.htm" marking a user busy
// on an outside call.  The pages act on no call here (no "callrefid"):
// what is checked is who gets the confirmation page and who the challenge.
#include <gtest/gtest.h>

#include "served_accounts.h"
#include "accounts/number_form.h"
#include "core/clock.h"
#include "crypto/digest.h"
#include "web/http/script_hooks.h"

namespace {
int32_t reported_call = 0, reported_account = 0;

class remote_call_interop : public served_accounts {
protected:
    void SetUp() override {
        served_accounts::SetUp();
        set_ext(a40, "web_pass", "Web-pass1");
        set_ext(a40, "password", "Sip-pass2");
        web_page("answer_call.htm", "<html>answered</html>");
        web_page("hangup_call.htm", "<html>hung up</html>");
        web_page("remote_call.htm", "<html>calling</html>");
        web_page("playpage.wav", "<html>paging</html>");
        // A push token: the extension can take a call.
        row(table_id::fcmregs, {{"user", std::to_string(a40)}, {"token", "app-token-1"}});
        reported_call = reported_account = 0;
        web_script_services_to_install().js_emit_call_error_notavailable = [](int32_t call, int32_t account) {
            reported_call = call;
            reported_account = account;
        };
    }
    void TearDown() override {
        web_script_services_to_install() = web_script_services();
        served_accounts::TearDown();
    }
    // The status code and the body of one GET.
    std::string get(const std::string& path, const std::string& options = "") const {
        return serve_while(curl(options + " -w ' %{http_code}' " + url(path)));
    }
};
}  // namespace

// Each credential form on "answer_call.htm", which needs no "dest"; wrong
// credentials and a "remote_call.htm" without "dest" get the Basic
// challenge of the user's domain.
TEST_F(remote_call_interop, credential_forms) {
    struct {
        std::string options, path, expected;
    } cases[] = {
        {"-u 40@pbx.example:Web-pass1", "/answer_call.htm?user=40@pbx.example", "<html>answered</html> 200"},
        {"-u 40@pbx.example:Sip-pass2", "/answer_call.htm?user=40@pbx.example", "<html>answered</html> 200"},
        {"", "/answer_call.htm?user=40@pbx.example&password=Web-pass1", "<html>answered</html> 200"},
        {"", "/answer_call.htm?user=40@pbx.example&auth=" + base64("40@pbx.example:Web-pass1"),
         "<html>answered</html> 200"},
        {"", "/answer_call.htm?user=40@pbx.example&auth=40@pbx.example:Web-pass1", "Unauthorized request\r\n 401"},
        {"", "/playpage.wav?user=40@pbx.example&auth=40@pbx.example:Web-pass1", "<html>paging</html> 200"},
        {"", "/playpage.wav?user=40@pbx.example&password=Web-pass1", "Unauthorized request\r\n 401"},
        {"-u 40@pbx.example:wrong", "/answer_call.htm?user=40@pbx.example", "Unauthorized request\r\n 401"},
        {"", "/answer_call.htm?user=40@pbx.example&password=Web-pass", "Unauthorized request\r\n 401"},
        {"", "/remote_call.htm?user=40@pbx.example&password=Web-pass1", "Unauthorized request\r\n 401"},
        // Two domains: the bare name is no user of the request.
        {"-u 40:Web-pass1", "/answer_call.htm?user=40@pbx.example", "Unauthorized request\r\n 401"},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.path, c.options), c.expected) << c.options << " " << c.path;

    std::string head = serve_while(curl("-D - -o /dev/null " + url("/hangup_call.htm?user=40@pbx.example")));
    EXPECT_NE(head.find("WWW-Authenticate: Basic realm=\"pbx.example\""), std::string::npos) << head;
    // A realm that is no host name is left empty.
    head = serve_while(curl("-D - -o /dev/null " + url("/hangup_call.htm?user=40@pbx.example%22%0d%0aX:%20y")));
    EXPECT_NE(head.find("WWW-Authenticate: Basic realm=\"\"\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("X: y"), std::string::npos) << head;
}

// With one domain left, Basic credentials with the bare extension name
// stand for the "user" given as name@domain.
TEST_F(remote_call_interop, bare_name_in_a_one_domain_system) {
    memory_table(table_id::domains).delete_row(other);
    EXPECT_EQ(get("/answer_call.htm?user=40@pbx.example", "-u 40:Web-pass1"), "<html>answered</html> 200");
    EXPECT_EQ(get("/answer_call.htm?user=40@pbx.example", "-u 41:Web-pass1"), "Unauthorized request\r\n 401");
}

// The token: MD5 of user, web password, destination, time and duration;
// refused once time plus duration lies in the past, even with the right
// MD5, and refused without a destination.
TEST_F(remote_call_interop, md5_token_and_its_expiry) {
    str dest = normalize_number(domain, str("41"));
    auto token = [&](int64_t time, int64_t duration) {
        std::string t = std::to_string(time), d = std::to_string(duration);
        std::string md5 = text_of(md5_hex(str("40@pbx.example") + str("Web-pass1") + dest + str(t.c_str()) +
                                          str(d.c_str())));
        return "/hangup_call.htm?user=40@pbx.example&extension=true&dest=41&time=" + t + "&duration=" + d +
               "&auth=" + md5;
    };
    int64_t now = static_cast<int64_t>(now_ms() / 1000);
    EXPECT_EQ(get(token(now - 10, 60)), "<html>hung up</html> 200");
    EXPECT_EQ(get(token(now - 100, 60)), "Unauthorized request\r\n 401");
    EXPECT_EQ(get(token(now - 60, 60)), "Unauthorized request\r\n 401");
    std::string wrong = token(now, 60);
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(get(wrong), "Unauthorized request\r\n 401");
}

// An extension that nothing can ring: the scripts hear of it through a call
// object that is gone again, and the caller gets the 404 page at once.
TEST_F(remote_call_interop, extension_not_reachable) {
    set_ext(a41, "web_pass", "Web-pass1");
    uint32_t calls = memory_table(table_id::cobjs).size();
    std::string out = get("/remote_call.htm?user=41@pbx.example&password=Web-pass1&dest=40");
    EXPECT_NE(out.find("Extension not reachable"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 4), " 404");
    EXPECT_EQ(reported_account, a41);
    EXPECT_NE(reported_call, 0);
    EXPECT_EQ(memory_table(table_id::cobjs).size(), calls);
}

// "call_state.htm": the number and its end (the domain's maximum call
// duration for "expires" 0), the shared token, the end cleared with an
// empty number, and the hint page for anything wrong.
TEST_F(remote_call_interop, call_state_marks_a_user_busy) {
    memory_table(table_id::domains).set(domain, str("max_call_duration"), str("900"), db_write::none);
    // The end lies the duration after the request.
    auto ends_after = [&](const char* path, uint64_t seconds) {
        uint64_t before = clock_ns();
        EXPECT_EQ(get(path), " 200") << path;
        uint64_t after = clock_ns(), until = hex_to_u64(str(ext(a40, "extts").c_str()));
        EXPECT_GE(until, before + seconds * 1000000000ULL) << path;
        EXPECT_LE(until, after + seconds * 1000000000ULL) << path;
    };
    ends_after("/call_state.htm?domain=pbx.example&user=40&password=Web-pass1&number=%2B4930123&expires=0", 900);
    EXPECT_EQ(ext(a40, "extcall"), "+4930123");
    ends_after("/call_state.htm?domain=pbx.example&user=40&password=Web-pass1&number=77", 900);
    ends_after("/call_state.htm?domain=pbx.example&user=40&password=Web-pass1&number=77&expires=30", 30);

    setting(setting_presence_auth_token, "shared-7");
    EXPECT_EQ(get("/call_state.htm?domain=pbx.example&user=40&token=shared-7"), " 200");
    EXPECT_EQ(ext(a40, "extcall"), "");
    EXPECT_EQ(ext(a40, "extts"), "");

    for (const char* path : {"/call_state.htm?domain=pbx.example&user=40&password=wrong&number=1",
                             "/call_state.htm?domain=pbx.example&user=40&token=shared-8&number=1",
                             "/call_state.htm?domain=none.example&user=40&password=Web-pass1&number=1",
                             "/call_state.htm?user=40&password=Web-pass1&number=1"}) {
        std::string out = get(path);
        EXPECT_NE(out.find("Please provide the parameters"), std::string::npos) << path << out;
        EXPECT_EQ(out.substr(out.size() - 4), " 404") << path;
    }
    EXPECT_EQ(ext(a40, "extcall"), "");
}
