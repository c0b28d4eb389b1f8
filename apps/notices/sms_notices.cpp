// The SMS side of notices; see sms_notices.h.
#include "apps/notices/sms_notices.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The installed SMS services. Their slots may be null, so each is tested before its call.
sms_services sms_installed;

}  // namespace

// A link selects the voice variant of the service, and there is no fallback to the plain one if
// that slot is empty or refuses. The result says that the service took the message, not that a
// phone received it.
bool send_sms(int32_t domain, const str& from, const str& to, const str& text, const str& link) {
    bool taken = !link.empty()
                     ? sms_installed.js_send_sms_voice && sms_installed.js_send_sms_voice(domain, from, to, text, link)
                     : sms_installed.js_send_sms && sms_installed.js_send_sms(domain, from, to, text);
    if (!taken) log_message(log_category::email, 4, "SMS to %s not sent: no SMS service", format_arg_str(to));
    return taken;
}

bool send_mms(int32_t domain, const str& from, const str& to, const str& text, const str& content_type,
              const str& data, const str& media_address, const str& filename) {
    // An empty slot and a service that answers false both give false and the same log line.
    bool taken = sms_installed.js_send_sms_ex &&
                 sms_installed.js_send_sms_ex(domain, from, to, text, content_type, data, media_address, filename);
    if (!taken) log_message(log_category::email, 4, "MMS to %s not sent: no SMS service", format_arg_str(to));
    return taken;
}

str default_sms_number() {
    str number = ctrl_read_registry(setting_sms_default_ani);
    if (number.empty()) return str();
    // Separators are stripped before the conversion, which is given the system's setting_ccdef
    // because no domain is known here.
    return call_to_global_number_cc(ctrl_read_registry(setting_ccdef), str(), strip_number_separators(number));
}

sms_services& sms_services_to_install() { return sms_installed; }

// An empty result means that no SMS may or can be sent, and callers stop on it. The domain's
// "false" always wins, its "true" always allows, and any other value follows the system's default.
// The number is then the account's own, the domain's or the system's, the first that is set;
// account 0 skips the first step.
str sms_sender_number(int32_t domain, int32_t account) {
    const db_table& domains = memory_table(table_id::domains);
    str enabled = domains.get(domain, str("sms_enabled"));
    if (enabled == "false") return str();
    if (!(enabled == "true") && !(ctrl_read_registry(setting_sms_default_enabled) == "true")) return str();
    if (account > 0) {
        str own = memory_table(table_id::users).get(account, str("sani"));
        if (!own.empty()) return normalize_number(domain, own);
    }
    str ani = domains.get(domain, str("sms_ani"));
    if (!ani.empty()) return normalize_number(domain, ani);
    return default_sms_number();
}

void send_template_sms(int32_t account, email_header_list& headers, const str& audio_link) {
    // Only extensions have this switch consulted; other kinds of account go straight on to the
    // domain's rules.
    if (account_is_extension(account) && get_account_setting(account, str("sms_enabled")) == "false") return;
    int32_t domain = account_domain(account);
    // Account 0 makes notices come from the domain's or the system's number, never from the
    // account's own "sani".
    str sender = sms_sender_number(domain, 0);
    if (sender.empty()) return;
    const db_table& cells = memory_table(table_id::cells);
    id_set phones = cells.select(str("user"), str(account, 0));
    for (size_t i = 0; i < headers.size();) {
        if (!(headers[i].name == "sms") || headers[i].value.empty()) {
            ++i;
            continue;
        }
        for (int32_t row : phones)
            send_sms(domain, sender, cells.get(row, str("number")), headers[i].value, audio_link);
        // Erasing moves the next header into position i, so i must not advance here: with "sms" at
        // 0 and "subject" at 1, "subject" is at 0 afterwards and is looked at next. The block goes
        // even if the account has no cell phone, which keeps its text out of the headers left for
        // the mail.
        headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void send_sms_to_numbers(int32_t domain, const str& numbers, const str& text) {
    if (numbers.empty()) return;
    str sender = sms_sender_number(domain, 0);
    if (sender.empty()) return;
    // Split at single blanks: empty fields are kept (and send nothing).
    int start = 0;
    // Running up to the length itself lets the end of the text close the last field like a blank
    // does. In "111 222" the blank at 3 yields "111" and the end at 7 yields "222".
    for (int i = 0; i <= numbers.length(); ++i) {
        // The length test has to come first, as there is no character to look at in the last
        // round.
        if (i < numbers.length() && numbers.at(i) != ' ') continue;
        str number = call_to_global_number(domain, numbers.substr(start, i - start));
        if (!number.empty()) send_sms(domain, sender, number, text, str());
        start = i + 1;
    }
}
