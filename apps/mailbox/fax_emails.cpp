// The fax e-mails; see fax_emails.h.
#include "apps/mailbox/fax_emails.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "apps/mailbox/mailbox_mail.h"
#include "apps/mailbox/message_store.h"
#include "apps/notices/sms_notices.h"
#include "apps/notices/template_notices.h"
#include "calls/call_account_services.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// Mails a fax to its owner, or a receipt for a sent one. Both senders fill a set of variables, let
// expand_notice() turn a template into the body and the headers, and pass these with the PDF to a
// common mailing step. For a received fax the mail goes first, and the stored message is then
// deleted or marked as no longer new.
void code_variables(int32_t domain, variable_map& v) {
    const db_table& domains = memory_table(table_id::domains);
    for (const char* code : {"code_return", "code_dndd", "code_dnde", "code_vmd", "code_vme", "code_clrvm"})
        v[str(code)] = domains.get(domain, str(code));
}

// The template's title as subject, its SMS sections sent, the PDF mailed.
void mail_fax(int32_t account, int32_t domain, const str& body, email_header_list& headers,
              const email_attachment& pdf) {
    // Runs before the subject and content type are set, so it gets the headers as expand_notice()
    // left them.
    send_template_sms(account, headers, str());
    email_set_header(str("Subject"), html_title(body), headers, true);
    email_set_header(str("Content-Type"), str("text/html"), headers, true);
    mail_owner_addresses(account, domain, get_account_setting(account, str("email_address")), body, headers, {pdf});
}

}  // namespace

void send_fax_email(int32_t pages, int32_t message) {
    db_table& messages = memory_table(table_id::messages);
    int32_t owner = messages.get(message, str("user")).to_int();
    int32_t domain = account_domain(owner);
    // Kept in a variable because the file name is needed again after the row has been deleted.
    str file = messages.get(message, str("filename"));
    str from = messages.get(message, str("from"));
    variable_map v;
    v[str("from")] = describe_caller(from, domain, str());
    v[str("to")] = describe_caller(messages.get(message, str("to")), domain, str());
    v[str("pages")] = str(pages, 0);
    // Despite its key, "dest" is the bare number of the sender, taken from "from"; the called side
    // is in "to" and "did".
    v[str("dest")] = name_addr(from).uri().get_user();
    v[str("did")] =
        call_format_number_display(domain, call_to_global_number(domain, messages.get(message, str("did"))));
    v[str("cid")] = messages.get(message, str("callid"));
    code_variables(domain, v);
    v[str("user")] = str(owner, 0);
    email_header_list headers;
    str body = expand_notice("email_fax.htm", domain, account_notice_language(owner), v, headers);
    mail_fax(owner, domain, body, headers, mailbox_file_attachment(file, str("application/pdf")));
    // The row may be gone once the mail step returns; there is then nothing left to delete or
    // mark.
    if (!messages.exists(message)) return;
    if (get_account_setting(owner, str("vmail_option")) == "delete") {
        // The row goes first, so that it no longer counts as a user of the file when
        // check_references() looks at it.
        messages.delete_row(message);
        check_references(domain, file, str());
    } else {
        messages.set(message, str("new"), str("false"), db_write::notify);
    }
}

void send_fax_receipt_email(int32_t account, const str& destination, int32_t pages, const str& pdf,
                            const str& report) {
    // Works from its arguments alone: no message row is read or changed, and the code variables of
    // the received-fax mail are not supplied to this template.
    int32_t domain = account_domain(account);
    variable_map v;
    v[str("destination")] = call_format_number_display(domain, destination);
    v[str("pages")] = str(pages, 0);
    v[str("user")] = str(account, 0);
    v[str("report")] = report;
    email_header_list headers;
    str body = expand_notice("email_faxreceipt.htm", domain, account_notice_language(account), v, headers);
    mail_fax(account, domain, body, headers, email_attachment{pdf, str("fax.pdf"), str("application/pdf")});
}
