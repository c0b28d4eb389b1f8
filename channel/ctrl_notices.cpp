// Handlers of the server half's messages that concern no single call.
#include "channel/ctrl_notices.h"

#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/format.h"
#include "core/line_break.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/control_loop.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {
// Plain integers, not atomics: the increments in `soap_admin_email` rely on ctrl_run_mutex, which
// is why it checks ownership just before them.
uint32_t rtp_timeout_count = 0;
uint32_t call_timeout_count = 0;

// Stores the value unless the column holds it already; the write saves
// the row's file without calling the table's change hook, which would hand
// the trunk to the server half again and so answer every report with a new
// set-up.
void store_trunk_column(db_table& trunks, int id, const char* column, const str& value) {
    if (!(trunks.get(id, str(column)) == value)) trunks.set(id, str(column), value, db_write::silent);
}
}  // namespace

uint32_t rtp_timeout_notices() { return rtp_timeout_count; }
uint32_t call_timeout_notices() { return call_timeout_count; }

void soap_admin_email(const str& payload) {
    msg_fields f(payload);
    str subject = f.text(msg_tag::subject);
    if (subject.empty()) return;
    int setting = setting_index(f.text(msg_tag::setting));
    // Returns before the notice is sent and before the counters, so a dropped message is not
    // counted either.
    if (setting < 0 || setting >= setting_count) return;
    send_system_notice(f.to_int(msg_tag::domain), setting, subject, f.text(msg_tag::body),
                       f.text(msg_tag::attachment));
    ctrl_run_mutex.must_own("soap_admin_email", 1);
    if (setting == setting_email_rtp_timeout) ++rtp_timeout_count;
    if (setting == setting_email_call_timeout) ++call_timeout_count;
}

void ctrl_on_rejected_certificate(const str& payload) {
    msg_fields f(payload);
    str subject = f.text(msg_tag::subject), type = f.text(msg_tag::setting);
    db_table& certificates = memory_table(table_id::certificates);
    // Subject and type together identify a certificate, so the same subject under another type
    // gets a row of its own. A repeated report ends here and leaves the listed row, with any
    // decision made on it, unchanged.
    if (certificates.find2(str("subject"), subject, str("type"), type) > 0) return;
    log_message(log_category::tls, 6, "Adding rejected certificate for %s to the certificate list for manual approval",
                format_arg_str(subject));
    int id = certificates.new_row(false);
    certificates.set(id, str("public"), f.text(msg_tag::certificate), db_write::none);
    certificates.set(id, str("subject"), subject, db_write::none);
    // Only this last write notifies, so whoever is told of the change finds the public part and
    // the subject already in the row.
    certificates.set(id, str("type"), type, db_write::notify);
}

void ctrl_on_connection_timeout(const str& payload) {
    msg_fields f(payload);
    str key = f.text(msg_tag::key);
    int colon = key.find_char(':');
    // For "tls:12" the kind is "tls" and the number after the colon, 12, selects the connection.
    // Keys of any other kind are ignored.
    str kind = colon < 0 ? key : key.left(colon);
    if (!(kind == "tcp") && !(kind == "tls")) return;
    const connection_table& connections = connection_table_to_install();
    // The connection table's hook is optional; until it is installed the request is dropped.
    if (connections.set_timeout) connections.set_timeout(key.mid(colon + 1).to_int(), f.to_int(msg_tag::duration));
}

void ctrl_on_trunk_status(const str& payload) {
    msg_fields f(payload);
    int id = f.to_int(msg_tag::trunk);
    db_table& trunks = memory_table(table_id::trunks);
    if (id <= 0 || !trunks.exists(id)) return;
    str send_email = trunks.get(id, str("send_email"));
    // Read before any write, because the comparison below needs the status from the previous
    // report.
    str stored = trunks.get(id, str("status"));
    str name = trunks.get(id, str("name"));
    int32_t domain = trunks.get(id, str("domain")).to_int();
    str status = f.text(msg_tag::text), detail = f.text(msg_tag::detail);
    str metrics = f.text(msg_tag::metrics);
    str addresses;
    // Joins the repeated items with single blanks into one column value: a and b become "a b", and
    // no items give an empty text.
    for (const str& a : f.all(msg_tag::address)) {
        if (!addresses.empty()) addresses += " ";
        addresses += a;
    }
    if (!(status == stored)) {
        // An empty status that differs from the stored one leaves that status in place and is
        // neither logged nor mailed; detail and addresses are still stored below.
        if (!status.empty()) {
            // The log and the mail share this text. Trunk 7 named Main, with status "Up" and
            // detail "ok", gives: Main (7) changed to "Up" (ok).
            str change = detail.empty()
                             ? str("%s (%d) changed to \"%s\"", format_arg_str(name), format_arg_int(id),
                                   format_arg_str(status))
                             : str("%s (%d) changed to \"%s\" (%s)", format_arg_str(name), format_arg_int(id),
                                   format_arg_str(status), format_arg_str(detail));
            log_domain_message(log_category::trunk, 2, domain, "Trunk status %s", format_arg_str(change));
            trunks.set(id, str("status"), status, db_write::none);
            // "true" asks for mails on status changes, "metrics" for metrics only, and "all" for
            // both; other values send nothing.
            if (send_email == "true" || send_email == "all")
                send_system_notice(domain, setting_email_trunk_change,
                                   str("Status change on trunk %s", format_arg_str(name)),
                                   break_lines(str("Trunk %s. This is a notification email. Do not reply.",
                                                   format_arg_str(change)),
                                               72),
                                   str());
        }
        trunks.set(id, str("minor"), detail, db_write::none);
        // The writes before this one use `none`; this one saves the row's file, so a change of
        // status costs one save. It is silent for the reason given at `store_trunk_column`.
        trunks.set(id, str("staadr"), addresses, db_write::silent);
    } else {
        // With the status unchanged, detail and addresses may still differ; each is written only
        // if it does, so a repeated identical report touches no file.
        store_trunk_column(trunks, id, "minor", detail);
        store_trunk_column(trunks, id, "staadr", addresses);
    }
    // Stands outside the status comparison, so metrics are mailed with each report that carries
    // them, even when the status stays the same.
    if (!metrics.empty() && (send_email == "metrics" || send_email == "all"))
        send_system_notice(domain, setting_email_trunk_change,
                           str("Registration Metrics for trunk %s", format_arg_str(name)), metrics, str());
}
