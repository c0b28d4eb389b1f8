// Plain-text e-mails from the system's sender; see text_emails.h.
#include "apps/notices/text_emails.h"

#include <vector>

#include "core/format.h"
#include "core/line_break.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "system/registry.h"

namespace {

// Shared end of all the senders here: it sets the two headers once and then sends one mail per
// address with the same list.
void send_to_each(const str& addresses, const str& subject, const str& body, const str& content_type, bool prefix,
                  email_header_list& headers, const std::vector<email_attachment>& attachments) {
    const email_services& mail = email_hooks();
    str from = system_sender_address();
    // Checked before anything else is done; without a sender address no recipient gets a mail, and
    // the log line is the only trace.
    if (from.empty()) {
        log_message(log_category::email, 8, "No from address for sending text email");
        return;
    }
    str name = ctrl_read_registry(setting_sys_name);
    // With the name "Office" and the subject "Disk full" this gives "Office: Disk full"; an unset
    // name leaves the subject alone, without a stray colon.
    str full_subject = prefix && !name.empty() ? str("%s: %s", format_arg_str(name), format_arg_str(subject)) : subject;
    email_set_header(str("Content-Type"), content_type, headers, true);
    email_set_header(str("Subject"), full_subject, headers, true);
    // The first empty field ends the list, so in "a;;b" the last element is not reached.
    for (int n = 0;; ++n) {
        str element = addresses.field(n, ';');
        if (element.empty()) break;
        str to = mail.normalize_email_address(element);
        if (!to.empty() && mail.send_email) mail.send_email(0, from, to, body, headers, attachments);
    }
}

}  // namespace

str recipient_without_blanks(const str& text) {
    str out;
    for (int n = 0; n < text.length(); ++n) {
        // "Night Desk" becomes "NightDesk"; other characters, the ';' between addresses among
        // them, stay.
        char c = text.at(n);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out.append(&c, 1);
    }
    return out;
}

// An empty attachment means none. Just that path breaks the lines, so a caller with an attachment
// has to pass a body that reads well unbroken.
void send_text_email(const str& addresses, const str& subject, const str& body, const str& attachment) {
    if (attachment.empty()) {
        send_text_email_without_attachment(addresses, subject, break_lines(body, 72), str("text/plain"), true);
        return;
    }
    send_text_email_with_attachment(addresses, subject, body, str("text/plain"), attachment, str("text/plain"),
                                    str("att.txt"), email_header_list());
}

// `headers` is taken by value, so replacing its entries does not touch the caller's list.
void send_text_email_with_attachment(const str& addresses, const str& subject, const str& body, const str& content_type,
                                     const str& attachment, const str& attachment_type, const str& attachment_name,
                                     email_header_list headers) {
    // The attachment's fields are ordered content, name, type, while the parameters come as
    // content, type, name.
    send_to_each(addresses, subject, body, content_type, true, headers,
                 {email_attachment{attachment, attachment_name, attachment_type}});
}

void send_text_email_without_attachment(const str& addresses, const str& subject, const str& body,
                                        const str& content_type, bool prefix) {
    email_header_list headers;
    send_to_each(addresses, subject, body, content_type, prefix, headers, {});
}
