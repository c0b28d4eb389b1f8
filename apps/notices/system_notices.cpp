// System notices to the administrators; see system_notices.h.
#include "apps/notices/system_notices.h"

#include "apps/notices/sms_notices.h"
#include "apps/notices/text_emails.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Counts the notice against its kind's window; false when it is over the cap.
bool within_rate(int kind) {
    // The setting's name is the key, so each kind has its own count, and it also names the kind in
    // the log line.
    str name = setting_name(kind);
    uint64_t now = clock_ns();
    auto [it, added] = notice_rate_counters().try_emplace(name, notice_rate_counter{0, now});
    notice_rate_counter& counter = it->second;
    // Adding half a second rounds to whole seconds: 3600.4 s after the window opened gives 3600
    // and stays in it, 3600.5 s gives 3601 and opens a new one.
    uint64_t elapsed_s = (now - counter.window_start_ns + 500000000) / 1000000000;
    if (elapsed_s > 3600) {
        counter.count = 0;
        counter.window_start_ns = now;
    }
    // Counted before the comparison, so with a limit of 5 the fifth notice still goes out (5 > 5
    // is false) and the sixth is dropped; a limit of 0 drops them all.
    ++counter.count;
    int32_t limit = ctrl_read_registry(setting_email_rate_limit).to_int();
    if (counter.count > limit) {
        log_message(log_category::email, 8, "Already sent %d messages within one hour for type %s",
                    format_arg_int(limit), format_arg_str(name));
        return false;
    }
    return true;
}

// Needs at least one character after the '@': "user@" has it at 4 with length 5, fails 5 < 5 and
// is treated as a phone number.
bool is_gateway_address(const str& entry) {
    int at = entry.find_char('@');
    return at >= 0 && at + 1 < entry.length();
}

void notify_row(int32_t row, const str& mode, const str& subject, const str& body, const str& attachment) {
    const db_table& admins = memory_table(table_id::admins);
    if (!(mode == "sms")) {
        str email = admins.get(row, str("email"));
        if (email.empty()) return;
        send_text_email(email, subject, body, attachment);
    }
    if (mode == "email") return;
    int32_t domain = admins.get(row, str("domain")).to_int();
    const db_table& domains = memory_table(table_id::domains);
    // A domain of 0 or one that no longer exists gives an empty name, and the text then goes
    // without the "name: " prefix.
    str display = domain > 0 && domains.exists(domain) ? domains.get(domain, str("display")) : str();
    str text = display.empty() ? body : str("%s: %s", format_arg_str(display), format_arg_str(body));
    str phones = admins.get(row, str("phone"));
    // Phones are separated by single blanks and the first empty field ends the list, so entries
    // after a double blank are not reached.
    for (int n = 0;; ++n) {
        str entry = phones.field(n, ' ');
        if (entry.empty()) break;
        if (is_gateway_address(entry))
            send_text_email(entry, subject, body, str());
        else
            send_sms_to_numbers(domain, entry, text);
    }
}

}  // namespace

// Built at the first call and shared by all later ones, so the counts start from nothing with each
// process.
std::map<str, notice_rate_counter>& notice_rate_counters() {
    static no_destroy<std::map<str, notice_rate_counter>> counters;
    return counters.value;
}

// The channel is checked before the rate, so a switched-off kind uses up nothing of its cap. The
// rate is counted once per notice, however many recipients follow.
void send_admin_notice(int32_t domain, int kind, const str& subject, const str& body, const str& attachment) {
    str mode = ctrl_read_registry(kind);
    if (mode == "false") return;
    if (!within_rate(kind)) return;
    if (!(mode == "sms"))
        send_text_email(ctrl_read_registry(setting_email_list_performance), subject, body, attachment);
    if (!(mode == "email")) {
        str name = ctrl_read_registry(setting_sys_name);
        str text = name.empty() ? body : str("%s: %s", format_arg_str(name), format_arg_str(body));
        str admin = ctrl_read_registry(setting_sms_admin);
        for (int n = 0;; ++n) {
            str entry = admin.field(n, ' ');
            if (entry.empty()) break;
            // The gateway's copy is cut to 16 characters of subject and 140 of body and has no
            // system name in front; a plain number gets the full text with the name.
            if (is_gateway_address(entry))
                send_text_email_without_attachment(entry, subject.left(16), body.left(140), str("text/plain"), false);
            else
                send_sms_to_numbers(0, entry, text);
        }
    }
    const db_table& admins = memory_table(table_id::admins);
    for (int32_t row : admins.all_rows()) {
        str row_domain = admins.get(row, str("domain"));
        // Compared as text. For domain 7, rows with an empty domain or "7" pass and "8" is
        // skipped; for 0 just the empty ones pass.
        if (!row_domain.empty() && !(domain < 0) && !(domain > 0 && row_domain == str(domain, 0))) continue;
        notify_row(row, mode, subject, body, attachment);
    }
}
