// The browser client's foundation in headless Chromium (client_shell.py):
// the sign-in with its refusal and hint, each role's menu and shell page,
// a user sent from the administrators' page to its own, the domain switch
// that stays after a reload, an address outside the menu, German texts
// throughout a German run, and the classic pages reached from the menu.
#include "client_suite.h"

namespace {

void shell_rows(int32_t domain, int32_t, int32_t) {
    const int32_t a101 = real_call_extension(domain, "101", "Sip-Pass-101");
    set_extension_column(a101, "web_pass", "Web-Pass-101x");
    set_extension_column(a101, "display_name", "<img src=x onerror=alert(1)>");
    add_admin_row("boss", domain, "Boss-Pass-19x");
    add_admin_row("ops", 0, "Ops-Pass-27x");
    create_domain({str("b.test")});
    add_admin_row("bee", find_domain_exact(str("b.test")), "Bee-Pass-33x");
}

using client_shell = client_suite;

}  // namespace

TEST_F(client_shell, sign_in_menus_domains_languages) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_shell", shell_rows));
    run_suite("client_shell.py");
}
