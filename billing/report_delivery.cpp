/*
 * Turns a report_mail, its variables and the table text into one mail per usable recipient. The
 * body is expanded first because the subject comes from its title and the expansion takes part in
 * the header list; an optional SMS follows, then the recipients. The format steers the whole path:
 * "html" and "txt" send the table as an attachment, any other value sends the body alone with the
 * variable "inline" set to "true".
 */
#include "billing/report_delivery.h"

#include "accounts/account_names.h"
#include "apps/notices/sms_notices.h"
#include "apps/notices/text_emails.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/email_services.h"

namespace {

// The name appears only beside a display text: "Front Desk (desk): Calls" with both, "Front Desk:
// Calls" without a name, and the bare title when the display text is empty, even if a name is set.
str subject_of(const report_mail& mail, const str& title) {
    if (!mail.subject_display.empty() && !mail.subject_name.empty())
        return str("%s (%s): %s", format_arg_str(mail.subject_display), format_arg_str(mail.subject_name),
                   format_arg_str(title));
    if (!mail.subject_display.empty())
        return str("%s: %s", format_arg_str(mail.subject_display), format_arg_str(title));
    return title;
}

}  // namespace

bool report_is_inline(const str& format) { return !(format == "html" || format == "txt"); }

// The cells a and b give "a", a tab and "b" for "txt", and "<tr><td>a</td><td>b</td></tr>" for any
// other format, inline ones included. Cells go in as given and no line end is added, so both
// matters rest with the caller.
str report_row(const str& format, std::initializer_list<str> cells) {
    str out(format == "txt" ? "" : "<tr>");
    bool first = true;
    for (const str& cell : cells) {
        if (format == "txt") {
            if (!first) out += str("\t");
            out += cell;
        } else {
            out += str("<td>%s</td>", format_arg_str(cell));
        }
        first = false;
    }
    if (!(format == "txt")) out += str("</tr>");
    return out;
}

report_mail domain_cdr_mail(int32_t domain, const str& format, const str& recipients) {
    report_mail mail;
    mail.domain = domain;
    mail.template_name = str("email_cdr.htm");
    mail.format = format;
    mail.recipients = recipients;
    mail.remove_blanks = true;
    str display = memory_table(table_id::domains).get(domain, str("display"));
    // Without a display text both subject parts stay empty and the subject is the title alone.
    if (!display.empty()) {
        mail.subject_display = display;
        mail.subject_name = domain_name(domain);
    }
    mail.log_format = "Sending CDR email to %s";
    return mail;
}

// The variables are taken by value, so the entries added here do not reach the caller's map.
void deliver_report(const report_mail& mail, variable_map variables, const str& table) {
    const email_services& hooks = email_hooks();
    if (!mail.table_variable.empty()) variables[mail.table_variable] = table;
    variables[str("inline")] = str(report_is_inline(mail.format) ? "true" : "false");
    if (hooks.email_source_variables) hooks.email_source_variables(mail.domain, variables);
    email_header_list headers;
    // One hook supplies the text that the other expands, so both are needed; if either is absent
    // the body is empty.
    str body = hooks.template_file_text && hooks.expand_email_template
                   ? hooks.expand_email_template(
                         hooks.template_file_text(mail.template_name, mail.domain, mail.template_account), mail.domain,
                         variables, mail.template_name, headers)
                   : str();
    // Sent once per report, not per recipient, and before the subject is set, so it is given the
    // headers as the expansion left them.
    if (mail.sms_account > 0) send_template_sms(mail.sms_account, headers, str());
    str subject = subject_of(mail, html_title(body));
    email_set_header(str("Subject"), subject, headers, true);
    for (const str& field : split_words(mail.recipients, ';')) {
        // An address that comes back empty is passed over without stopping the rest; with no hook
        // installed none remains.
        str to = hooks.normalize_email_address
                     ? hooks.normalize_email_address(mail.remove_blanks ? recipient_without_blanks(field) : field)
                     : str();
        if (to.empty()) continue;
        log_domain_message(log_category::email, 6, mail.domain, mail.log_format, format_arg_str(to));
        if (mail.format == "html" || mail.format == "txt") {
            bool html = mail.format == "html";
            send_text_email_with_attachment(to, subject, body, str("text/html"), table,
                                            str(html ? "text/html" : "text/plain"), str(html ? "cdr.htm" : "cdr.txt"),
                                            headers);
        } else {
            // The content type goes into a copy, so the shared list is unchanged for the next
            // recipient.
            email_header_list inline_headers = headers;
            email_set_header(str("Content-Type"), str("text/html"), inline_headers, true);
            if (hooks.send_email_to_address) hooks.send_email_to_address(mail.domain, to, body, inline_headers, {});
        }
    }
}
