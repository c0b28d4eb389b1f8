// The registration status notices of an extension.
#include "apps/notices/registration_notices.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/notices/extension_status.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "system/system_notice.h"

void send_registration_status_email(int32_t account, const str& text) {
    if (!account_is_extension(account)) return;
    const str mode = get_account_setting(account, str("log_register"));
    // A number is settled first and ends the call: "7" writes the text at log level 7 and sends no
    // notice. An empty or unknown word passes on and matches neither flag below.
    if (mode.is_integer()) {
        log_domain_message(log_category::reg, mode.to_int(), account_domain(account), "%s", format_arg_str(text));
        return;
    }
    const bool admin = mode == "email_admin" || mode == "email_both";
    const bool user = mode == "email_user" || mode == "email_both";
    if (admin)
        send_system_notice(account_domain(account), setting_email_regstatus,
                           str("Registration status changed for %s", format_arg_str(account_address(account))), text,
                           str());
    // The report reads the extension's state afresh and does not carry `text`. Its second true is
    // `force`, so the mail goes out even if "email_status" is "false".
    if (user) send_extension_status(account, true, true);
}
