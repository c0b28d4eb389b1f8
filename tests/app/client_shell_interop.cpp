// The browser client's foundation in headless Chromium (client_shell.py):
// the sign-in with its refusal and hint, the second factor and the
// forgotten password by e-mail (aiosmtpd as the mail server), the move to
// HTTPS of a page asked for over HTTP at a mapped host, each role's menu
// and shell page, a user sent from the administrators' page to its own,
// the domain switch that stays after a reload, an address outside the
// menu, Login as with its one-time links, Edit texts, German texts
// throughout a German run and in a browser started German, a display name
// with mark-up shown as text, the WebSocket lost while the server is
// stopped and back with its subscription after it continues, the session
// ended by a restart, and the classic pages reached from the menu.
#include "../loopback_ports.h"
#include "client_suite.h"
#include "notice_peers.h"

namespace {

// 101's web password is exempt from the second factor (16 characters of
// its set, more than 8 distinct); 102 has an e-mail address and needs it.
void shell_rows(int32_t domain, int32_t, int32_t) {
    const int32_t a101 = real_call_extension(domain, "101", "Sip-Pass-101");
    set_extension_column(a101, "web_pass", "Wb7-Kq2_Zx9*Mn4!");
    const int32_t a102 = real_call_extension(domain, "102", "Sip-Pass-102");
    set_extension_column(a102, "web_pass", "Web-Pass-102x");
    set_extension_column(a102, "email_address", "102@pbx.test");
    add_admin_row("boss", domain, "Boss-Pass-19x");
    add_admin_row("ops", 0, "Ops-Pass-27x");
    create_domain({str("b.test")});
    add_admin_row("bee", find_domain_exact(str("b.test")), "Bee-Pass-33x");
}

using client_shell = client_suite;

}  // namespace

TEST_F(client_shell, sign_in_menus_domains_languages_sessions) {
    if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start());
    const int http_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0) << "no free local port for plain HTTP";
    ASSERT_NO_FATAL_FAILURE(start_server(
        "client_shell", shell_rows,
        "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port><http_tls_web>true</http_tls_web>" +
            "<email_smtp>127.0.0.1:" + notice_peers::mail_port + "</email_smtp><email_from>pbx@pbx.test</email_from>" +
            "<two_step_auth>email</two_step_auth>"));
    std::ofstream(server.dir + "/http.port") << http_port << "\n";
    run_suite("client_shell.py", "localhost pbx.test");
}
