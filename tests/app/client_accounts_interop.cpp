// The domain administrators' account screens in headless Chromium
// (client_accounts.py): creating extensions with passwords drawn in the
// browser (baresip registers with them), the name in use and the domain's
// limit, the extension editor (password policy and history, forwarding,
// aliases, history, the app login code read by zbarimg, the cell-phone
// rule by the service flag "night"), the CSV import,
// update and export, the bulk actions (aiosmtpd takes the welcome
// e-mail), deletes, permission groups, and the refusals of users, of
// another domain's administrator and of "ac_dom_admin".
#include "client_suite.h"
#include "notice_peers.h"

namespace {

// The harness's 40 and 41 are disabled; 1000 is there for its name, which
// sorts before 101 as text.
void accounts_rows(int32_t domain, int32_t a40, int32_t a41) {
    for (int32_t a : {a40, a41}) memory_table(table_id::users).set(a, str("disabled"), str("true"), db_write::notify);
    real_call_extension(domain, "1000", "Sip-Pass-1000x");
    const int32_t a102 = real_call_extension(domain, "102", "Sip-Pass-102x");
    set_extension_column(a102, "web_pass", "Web-Pass-102x");
    add_admin_row("boss", domain, "Boss-Pass-19x");
    // The service flag that a cell-phone rule names.
    int32_t flag = 0;
    kind_account(domain, "night", "srvflags", flag);
    create_domain({str("b.test")});
    add_admin_row("bee", find_domain_exact(str("b.test")), "Bee-Pass-33x");
}

using client_accounts = client_suite;

}  // namespace

TEST_F(client_accounts, extensions_editor_csv_bulk_groups) {
    if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    if (run_command("command -v zbarimg").empty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start());
    ASSERT_NO_FATAL_FAILURE(start_server("client_accounts", accounts_rows,
                                         "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>pbx@example.com</email_from>"
                                             "<email_qrcode>600</email_qrcode>"));
    run_suite("client_accounts.py");
}
