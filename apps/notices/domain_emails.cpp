/*
 * Builds plain-text e-mails about a domain and mails them one by one to a list of addresses
 * separated by semicolons. The status e-mail first has its text composed, which also yields the
 * subject and the date, and then carries that text as the attachment of a short body. The
 * notification takes its texts from the caller and its recipients from the domain's row. Both end
 * in the same helper, which cleans, logs and sends each address by itself, so an unusable address
 * does not hold up the others.
 */
#include "apps/notices/domain_emails.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "apps/notices/text_emails.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

// Each address of the list, blanks removed, logged and mailed.
void mail_each(int32_t domain, const str& recipients, const char* log_format, const str& subject, const str& body,
               const str& attachment) {
    const email_services& mail = email_hooks();
    for (const str& field : split_words(recipients, ';')) {
        // An address that normalizes to nothing is passed over without a log line. The same
        // happens to all of them while no normalize_email_address is installed, so then no mail
        // goes out.
        str to = mail.normalize_email_address ? mail.normalize_email_address(recipient_without_blanks(field)) : str();
        if (to.empty()) continue;
        log_domain_message(log_category::email, 6, domain, log_format, format_arg_str(to));
        send_text_email(to, subject, body, attachment);
    }
}

struct counted_kind {
    const char* type;
    const char* line;
};
// The order here is the order of the lines in the text. The last entry ends in an additional CR LF
// that sets off the registrations line, so new kinds belong before it.
constexpr counted_kind counted_kinds[] = {
    {"extensions", "Extensions: %d\r\n"},     {"attendants", "Attendants: %d\r\n"},
    {"conferences", "Conferences: %d\r\n"},   {"orbits", "Park Orbits: %d\r\n"},
    {"hunts", "HuntGroups: %d\r\n"},          {"acds", "ACDs: %d\r\n"},
    {"callingcards", "CallingCards: %d\r\n"}, {"hoots", "Paging: %d\r\n"},
    {"srvflags", "ServiceFlags: %d\r\n"},     {"ivrnodes", "IVRnodes: %d\r\n"},
    {"colines", "COlines: %d\r\n\r\n"},
};

}  // namespace

str domain_status_text(int32_t domain, str& subject, str& date) {
    str d(domain, 0);
    // 43200 seconds are 12 hours, so a run shortly after midnight reports under the day that has
    // just ended: at 02:00 on 5 March 2024 the day is "20240304" and the date "2024/03/04". The
    // domain's time zone decides where the day changes.
    str day = format_local_date(static_cast<uint32_t>(now_ms() / 1000 - 43200), domain_timezone(domain));
    date = str("%s/%s/%s", format_arg_str(day.left(4)), format_arg_str(day.substr(4, 2)),
               format_arg_str(day.substr(6, 2)));
    str display = memory_table(table_id::domains).get(domain, str("display"));
    str label = display.empty() ? domain_name(domain)
                                : str("%s (%s)", format_arg_str(display), format_arg_str(domain_name(domain)));
    subject = str("Status of %s", format_arg_str(label));
    // Subject and date must be set by now, as they form the first line. The total counts the
    // domain's enabled accounts of whatever type, the lines after it one type each.
    str text("%s on %s\n\nDomain Name: %s\r\n\r\nTotal: %d\r\n\r\n", format_arg_str(subject), format_arg_str(date),
             format_arg_str(label),
             format_arg_int(static_cast<int32_t>(select_enabled_accounts(str("domain"), d).size())));
    for (const counted_kind& k : counted_kinds)
        text += str(k.line, format_arg_int(static_cast<int32_t>(
                                select_enabled_accounts2(str("domain"), d, str("type"), str(k.type)).size())));
    text += str("Registrations: %d\r\n", format_arg_int(count_domain_registrations(domain)));
    return text;
}

void send_domain_status_email(int32_t domain, const str& recipients) {
    str subject, date;
    // Fills subject and date as well, so it has to run before the body is composed.
    str text = domain_status_text(domain, subject, date);
    str body("Please find the attached text file for the accounts & registration status on %s", format_arg_str(date));
    mail_each(domain, recipients, "Sending CDR email to %s", subject, body, text);
}

void send_domain_notification_email(int32_t domain, const str& subject, const str& body, const str& attachment) {
    db_table& domains = memory_table(table_id::domains);
    // A domain that no longer exists ends the call here, before its row is read for the
    // recipients.
    if (!domains.exists(domain)) return;
    mail_each(domain, domains.get(domain, str("e911_emails")), "Sending domain notification email to %s", subject, body,
              attachment);
}
