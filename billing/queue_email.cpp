/*
 * Fills the variables of a group's statistics mail and hands them, with the call rows as the
 * table, to deliver_report. The "charts" format leaves early and passes the whole job to the
 * billing script. The statistics have to be written first, since the rows are read back out of the
 * variable map.
 */
#include "billing/queue_email.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/acd/acd_statistics.h"
#include "billing/billing_script.h"
#include "billing/report_delivery.h"
#include "calls/call_state_services.h"
#include "core/format.h"
#include "db/schema.h"

void send_queue_email(int32_t group, const str& recipients, int32_t days, const str& period, const str& format) {
    if (recipients.empty()) return;
    if (format == "charts") {
        if (billing_script().send_acd_statistics_email)
            billing_script().send_acd_statistics_email(group, recipients, days, period);
        return;
    }
    variable_map variables;
    write_acd_statistics(group, variables, days, format);
    int32_t domain = account_domain(group);
    const call_state_services& calls = call_state_hooks();
    variables[str("lang")] = calls.domain_language ? calls.domain_language(domain) : str();
    // The id cell of the group's user row is the key of its acds row; without a display text
    // there, the account name is used.
    str name =
        memory_table(table_id::acds).get(memory_table(table_id::users).get(group, str("id")).to_int(), str("display"));
    variables[str("name")] = name.empty() ? account_name(group) : name;
    const str& rows = variables[str("calls")];
    // Only "html" gets a page of its own around the rows, as that text becomes an attached
    // document.
    str table = format == "html" ? str("<html>\r\n<table>\r\n%s</table>\r\n</html>\r\n", format_arg_str(rows)) : rows;
    report_mail mail;
    mail.domain = domain;
    mail.sms_account = group;
    mail.template_name = str("email_queue.htm");
    mail.format = format;
    mail.recipients = recipients;
    mail.subject_display = memory_table(table_id::domains).get(domain, str("display"));
    mail.log_format = "Sending queue email to %s";
    // Empty, so deliver_report stores no second copy of the table: the rows are already in the
    // variable "calls".
    mail.table_variable = str();
    deliver_report(mail, variables, table);
}
