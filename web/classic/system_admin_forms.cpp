// The system administrator's forms (see the header).
#include "web/classic/system_admin_forms.h"

#include "accounts/value_checks.h"
#include "apps/notices/text_emails.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "db/schema.h"
#include "system/builtin_certificates.h"
#include "system/config_backup.h"
#include "system/process.h"
#include "system/registry.h"
#include "trunks/edit_form_fills.h"
#include "web/classic/form_permissions.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

// Handles the system administrator's forms: each function reads its fields from the request
// parameters, checks them and hands the work to the backup, table, certificate, log or mail code.
// Input that fails a check ends the function without a change, and the page is not told. The two
// certificate functions share the "certificates" table and the certificate store, where an entry
// is addressed by its kind and subject together.
void restore_configuration(http_request& c) {
    const str archive = form_value(c.params, "tar");
    if (archive.empty()) return;
    host_syslog_notice(
        str("Restore config (%d bytes, session=%s)", format_arg_int(archive.length()), format_arg_cstr(log_mask)));
    config_restore(archive);
}

void save_pnp_parameters(http_request& c) {
    db_table& parameters = memory_table(table_id::pnp_parms);
    // The whole form is checked before the first row is written, so one refused value leaves all
    // parameters as they were.
    for (const auto& [name, value] : c.params)
        if (logged_refusal({refused_parameter_value(name, value), name}, 0, "Parameters form")) return;
    for (const auto& [name, value] : c.params) {
        const int32_t row = parameters.find(str("name"), name);
        // Row 0 means that no parameter has this name; other fields of the same form are passed
        // over here.
        if (row == 0) continue;
        parameters.set(row, str("value"), value, db_write::none);
        parameters.write_row(row, true);
    }
}

void import_certificate(http_request& c) {
    const str key = form_value(c.params, "private"), chain = form_value(c.params, "public");
    const str type = form_value(c.params, "type");
    certificate read;
    if (!read.read_pem(str("default"), chain, key)) return;
    // The subject becomes the key of the row and of the store entry, so a certificate that yields
    // none cannot be filed and is dropped.
    const str subject = x509_name_cn_ou(read.subject_der());
    if (subject.empty() || x509_name_display(read.subject_der()).empty()) return;
    save_certificate_row(type, subject, chain, key);
}

void delete_certificate(http_request& c) {
    db_table& certificates = memory_table(table_id::certificates);
    const int32_t row = form_value(c.params, "deletecert").to_int();
    if (row <= 0 || !certificates.exists(row)) return;
    const str subject = certificates.get(row, str("subject"));
    if (subject.empty()) return;
    // Kind and subject are read from the row, so the store entry has to go before the row does.
    certificate_store_delete(certificates.get(row, str("type")), subject);
    certificates.delete_row(row);
}

void open_moh_entry(http_request& c, int id) { fill_moh_form(c.get_session().properties, id); }

void clear_in_memory_log(http_request& c) {
    const int32_t domain = form_value(c.params, "clearlog").to_int();
    if (domain > 0 && memory_table(table_id::domains).exists(domain) && c.get_session().is_admin_of(domain))
        clear_log(domain);
    else
        clear_log();
}

void send_test_email(http_request&) {
    send_text_email(ctrl_read_registry(setting_email_list_performance), str("Test"), str("This is a test email."),
                    str());
}
