// Welcome e-mails and two-step codes; see credential_notices.h.
#include "apps/notices/credential_notices.h"

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/click_to_dial_links.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "apps/notices/sms_notices.h"
#include "apps/notices/template_notices.h"
#include "calls/call_account_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setting_list.h"
#include "crypto/digest.h"
#include "db/db_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Filled by the wiring through credential_notice_services_to_install. A slot may stay null, so the
// code below tests each one before calling it.
credential_notice_services services;

// The account's numbers: aliases that begin with "+" or are longer than
// five characters, in display form.
str account_numbers(int32_t account, int32_t domain) {
    const db_table& aliases = memory_table(table_id::user_alias);
    str out;
    for (int32_t row : aliases.select(str("user"), str(account, 0))) {
        str name = aliases.get(row, str("name"));
        // An alias such as "12345" is taken for an internal number and skipped, while "123456"
        // passes by its length and "+123" by its plus sign.
        if (!(name.at(0) == '+' || name.length() > 5)) continue;
        // The blank goes in only between numbers, so a result without numbers stays empty. The
        // welcome e-mail derives "hasdid" from exactly that.
        if (!out.empty()) out.append(' ');
        str shown = call_format_number_display(domain, name);
        out.append(shown.c_str(), shown.length());
    }
    return out;
}

// The key is looked up without a language. With no help_link installed the result is empty and the
// template gets an empty link.
str help_page(const char* key) { return services.help_link ? services.help_link(str(key), str(), true) : str(); }

// The text of the app's login QR code: with `token_seconds` other than 0
// a new login token ({"h" or "s": host, "t": token}), else the app
// credentials ({"url", "user", "pass": MD5 of the app password}), the app
// password made first when the account has none; `link` is the web
// address of the e-mail's links.
str app_login_qr_text(int32_t account, int32_t token_seconds, const str& link) {
    int32_t domain = account_domain(account);
    if (token_seconds != 0) {
        bool plain = link.left(7) == "http://";
        str token = services.create_login_token ? services.create_login_token(account, token_seconds) : str();
        return str("{%j:%j,\"t\":%j}", format_arg_str(str(plain ? "h" : "s")), format_arg_str(link.mid(plain ? 7 : 8)),
                   format_arg_str(token));
    }
    // This call may create and store an app password, so building the text is not a pure read. The
    // code carries only the MD5 digest of the password, next to the login name in the form
    // extension@domain.
    str password = account_app_password(account);
    str user("%s@%s", format_arg_str(account_name(account)), format_arg_str(domain_name(domain)));
    return str("{\"url\":%j,\"user\":%j,\"pass\":%j}", format_arg_str(link), format_arg_str(user),
               format_arg_str(md5_hex(password)));
}

// The QR code of the app login as an inline image of the e-mail.
email_attachment app_login_qr_code(int32_t account, const str& qrcode_setting, const str& link) {
    // The setting's number selects the kind of login: 3600 asks for a token valid for 3600
    // seconds, 0 for the app credentials.
    str text = app_login_qr_text(account, qrcode_setting.to_int(), link);
    email_attachment image;
    image.content = services.js_qrcode ? services.js_qrcode(text, 128) : str();
    // HTML mail refers to inline parts by "cid:" addresses, so this name has to agree with the
    // image reference in the welcome template.
    image.file_name = str("cid:code.png");
    image.content_type = str("image/png");
    return image;
}

}  // namespace

credential_notice_services& credential_notice_services_to_install() { return services; }

// Fills the template's variables, stores a temporary password if the setting asks for one, then
// expands the template once and serves SMS and mail from that one expansion. An account without an
// e-mail address gets nothing at all: no SMS goes out and no temporary password is stored.
void send_welcome_email(int32_t account, const str& base_url) {
    str address = get_account_setting(account, str("email_address"));
    if (address.empty()) return;
    int32_t domain = account_domain(account);
    const db_table& users = memory_table(table_id::users);
    const db_table& domains = memory_table(table_id::domains);
    variable_map v;
    v[str("extension")] = account_name(account);
    v[str("name")] = account_display_name(account);
    v[str("domain")] = domain_name(domain);
    v[str("company")] = domains.get(domain, str("display"));
    v[str("email_address")] = address;
    v[str("position")] = get_account_setting(account, str("position"));
    v[str("department")] = users.get(account, str("department"));
    v[str("building")] = users.get(account, str("building"));
    // Only the value "false" in "mailbox_call" selects the domain's "code_govm". With any other
    // value, an empty one included, the user's own extension is shown as the mailbox number.
    v[str("mailbox")] = domains.get(domain, str("mailbox_call")) == "false" ? domains.get(domain, str("code_govm"))
                                                                            : account_name(account);
    v[str("pin")] = get_account_setting(account, str("mb_pin"));
    str numbers = account_numbers(account, domain);
    v[str("hasdid")] = str(numbers.empty() ? "false" : "true");
    v[str("did")] = numbers;
    const str link = base_url.empty() ? domain_base_url(domain) : base_url;
    v[str("link")] = link;
    v[str("useapp")] = str(link.left(8).equals_nocase("https://") ? "true" : "false");
    v[str("help")] = ctrl_read_registry(setting_app_doc);
    v[str("applink1")] = ctrl_read_registry(setting_app_store_link);
    v[str("applink2")] = ctrl_read_registry(setting_app_store_link2);
    for (const char* key : {"getting_start_link", "pbx_uguide_link", "pw_pin_change_link"})
        v[str(key)] = help_page(key);
    str qrcode = ctrl_read_registry(setting_email_qrcode);
    v[str("qrcode")] = str(qrcode == "false" ? "false" : "true");
    str show = ctrl_read_registry(setting_email_password);
    // The template always sees a value here: an unset setting reads as "false", and "temp" and
    // "true" pass through unchanged. Only those two also set the variable "password".
    v[str("showpass")] = show.empty() ? str("false") : show;
    if (show == "temp") {
        str password = random_token16();
        // The temporary password lasts 604800 seconds, which is 7 days. At now_ms 1700000000123
        // the expiry is 1700604800123, stored as "1700604800.123" after the password and followed
        // by the word "reset".
        uint64_t expiry_ms = now_ms() + 604800ull * 1000;
        str seconds(static_cast<unsigned long>(expiry_ms / 1000), 0);
        str millis(static_cast<unsigned long>(expiry_ms % 1000), 3);
        // The setting "web_recover" holds a single entry, so a second welcome e-mail replaces the
        // temporary password of the first.
        set_account_settings(
            account, str("web_recover"),
            str("%s %s.%s reset", format_arg_str(password), format_arg_str(seconds), format_arg_str(millis)));
        v[str("password")] = password;
    } else if (show == "true") {
        v[str("password")] = get_account_setting(account, str("web_pass"));
    }
    email_header_list headers;
    str body = expand_notice("email_welcome.htm", domain, account_notice_language(account), v, headers);
    // This has to follow the expansion, which puts the template's "sms" block into the headers,
    // and precede the mail, because it removes the blocks it has dealt with from that same list.
    send_template_sms(account, headers, str());
    std::vector<email_attachment> attachments;
    // The permission is tested before the code is built, so an account that may not use the app
    // gets neither a login token nor a newly made app password from here.
    if (!(qrcode == "false") && has_permission(account, str(permission_word::app)))
        attachments.push_back(app_login_qr_code(account, qrcode, link));
    mail_notice_to_user(account, body, headers, attachments);
}

// Expands the template for either channel, since the SMS text is the template's "sms" block, then
// hands the result to the channel asked for. False tells the caller that the code did not go out,
// also for a channel name that is neither "sms" nor "email".
bool deliver_two_step_code(int32_t account, const str& code, const str& channel) {
    int32_t domain = account_domain(account);
    str name = account_name(account);
    variable_map v;
    v[str("extension")] = name;
    v[str("name")] = account_display_name(account);
    v[str("domain")] = domain_name(domain);
    v[str("secret")] = code;
    v[str("help")] = ctrl_read_registry(setting_app_doc);
    email_header_list headers;
    str body = expand_notice("email_twofactor.htm", domain, account_notice_language(account), v, headers);
    if (channel == "sms") {
        str sender = memory_table(table_id::domains).get(domain, str("sms_ani"));
        // The sender is picked here and not through sms_sender_number, so the switch "sms_enabled"
        // plays no part for login codes. The domain's own number comes first, then the system's
        // default.
        sender = sender.empty() ? default_sms_number() : normalize_number(domain, sender);
        if (sender.empty()) {
            log_domain_message(log_category::email, 7, domain,
                               "No SMS ANI available for two-step authentication to user %s", format_arg_str(name));
            return false;
        }
        const db_table& cells = memory_table(table_id::cells);
        id_set phones = cells.select(str("user"), str(account, 0));
        // One phone accepted by the SMS service is enough for success. The flag stays false when
        // the template has no filled "sms" block, because the loop body then never gets as far as
        // sending.
        bool sent = false;
        for (const str_pair& h : headers) {
            if (!(h.name == "sms") || h.value.empty()) continue;
            for (int32_t row : phones)
                if (send_sms(domain, sender, cells.get(row, str("number")), h.value, str())) sent = true;
            if (sent)
                log_domain_message(log_category::email, 8, domain, "Sent two-step authentication SMS to user %s",
                                   format_arg_str(name));
            else
                log_domain_message(log_category::email, 5, domain,
                                   "No SMS number available for two-step authentication to user %s",
                                   format_arg_str(name));
        }
        return sent;
    }
    // The address is checked beforehand because the mail call below reports nothing back. True
    // therefore means that the mail was handed over, not that it arrived.
    if (channel == "email") {
        if (get_account_setting(account, str("email_address")).empty()) {
            log_domain_message(log_category::email, 7, domain,
                               "No email address for two-step authentication to user %s", format_arg_str(name));
            return false;
        }
        mail_notice_to_user(account, body, headers);
        return true;
    }
    return false;
}
