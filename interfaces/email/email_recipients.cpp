/*
 * Works out who a system mail comes from and goes to, then hands each mail to `send_email`. Both
 * sending functions settle the sender first and return false with a log entry when the sender or
 * the recipient text is missing, before anything is sent. The template variables take their sender
 * from the same lookup, `sender_text`, so mail text and envelope follow nearly the same rule.
 */
#include "interfaces/email/email_recipients.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/email/email_addresses.h"
#include "interfaces/email/email_composition.h"
#include "system/registry.h"

namespace {

// The sender text of the domain's mails: the system's when email_global is
// "true" (or, with `cloud_too`, "cloud"), else the domain's own, else the
// system's.
str sender_text(int32_t domain, bool cloud_too) {
    str global = ctrl_read_registry(setting_email_global);
    if (global == "true" || (cloud_too && global == "cloud")) return ctrl_read_registry(setting_email_from);
    // System mail (domain 0) has no domain row to read, so it falls through to the system's
    // sender.
    str own = domain > 0 ? memory_table(table_id::domains).get(domain, str("email_from")) : str();
    return own.empty() ? ctrl_read_registry(setting_email_from) : own;
}

void recipients_log(int32_t domain, int level, const str& text) {
    log_domain_message_lazy(log_category::email, level, domain, [&] { return text; });
}

}  // namespace

bool send_email_to_user(int32_t account, const str& body, const email_header_list& headers,
                        const std::vector<email_attachment>& attachments) {
    int32_t domain = account_domain(account);
    if (account == 0 || domain == 0) {
        recipients_log(domain, 5, str("Cannot send email to user %s", format_arg_str(account_name(account))));
        return false;
    }
    str from = normalize_email_address(sender_text(domain, false));
    if (from.empty()) {
        recipients_log(
            domain, 6,
            str("Source address for sending email to user %s is empty", format_arg_str(account_name(account))));
        return false;
    }
    bool group = account_is_hunt_group(account) || account_is_hoot(account);
    std::list<str> pieces = split_words(get_account_setting(account, str(group ? "email" : "email_address")), ';');
    if (pieces.empty()) {
        recipients_log(domain, 8,
                       str("Email list for sending email to user %s is empty", format_arg_str(account_name(account))));
        return false;
    }
    // One refused mail does not stop the others. False can therefore mean that some recipients
    // were served, and repeating the whole call would send those a second copy.
    bool all_taken = true;
    for (const str& piece : pieces) {
        str display, address;
        if (!parse_email_address(normalize_email_address(piece), display, address)) continue;
        // A name written in the setting wins; the account's display name fills in where the piece
        // has none.
        if (display.empty()) display = account_display_name(account);
        if (!send_email(domain, from, format_email_address(display, address), body, headers, attachments))
            all_taken = false;
    }
    return all_taken;
}

bool send_email_to_address(int32_t domain, const str& address, const str& body, const email_header_list& headers,
                           const std::vector<email_attachment>& attachments) {
    str from = normalize_email_address(sender_text(domain, false));
    if (from.empty()) {
        recipients_log(domain, 6, str("No valid source address for sending email to user"));
        return false;
    }
    // Unlike an account's setting, the text is taken as one address and is not split at ";".
    str to = normalize_email_address(address);
    if (to.empty()) {
        recipients_log(domain, 8,
                       str("No valid destination address for sending email to address %s", format_arg_str(address)));
        return false;
    }
    return send_email(domain, from, to, body, headers, attachments);
}

void email_source_variables(int32_t domain, variable_map& variables) {
    str display, address;
    // Here "cloud" selects the system's sender too, unlike in the sending functions. Clearing
    // makes the result empty whatever a failed parse left behind.
    if (!parse_email_address(sender_text(domain, true), display, address)) address.clear();
    variables[str("email_source")] = address;
    variables[str("domain")] = domain_name(domain);
}
