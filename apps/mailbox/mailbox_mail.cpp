// Attachments and recipients of the mailbox e-mails; see mailbox_mail.h.
#include "apps/mailbox/mailbox_mail.h"

#include "accounts/account_names.h"
#include "core/file.h"
#include "core/format.h"
#include "core/split_join.h"

email_attachment mailbox_file_attachment(const str& path, const str& content_type) {
    str name = path.field(1, '/');
    return email_attachment{read_file(path, false), name.empty() ? path : name, content_type};
}

void mail_owner_addresses(int32_t owner, int32_t domain, const str& addresses, const str& body,
                          const email_header_list& headers, const std::vector<email_attachment>& attachments) {
    const email_services& mail = email_hooks();
    if (!mail.parse_email_address || !mail.send_email_to_address) return;
    for (const str& entry : split_words(addresses, ';')) {
        str display, address;
        if (!mail.parse_email_address(entry, display, address)) continue;
        if (display.empty()) display = account_display_name(owner);
        // The written form of the e-mail client ("name<address>"), which it
        // reads back when it sends.
        mail.send_email_to_address(domain, str("%s<%s>", format_arg_str(display), format_arg_str(address)), body,
                                   headers, attachments);
    }
}
