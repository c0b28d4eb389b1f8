// The voicemail e-mail; see voicemail_email.h.
#include "apps/mailbox/voicemail_email.h"

#include <vector>

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "apps/call_history.h"
#include "apps/mailbox/mailbox_mail.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/sms_notices.h"
#include "apps/notices/template_notices.h"
#include "calls/call_account_services.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/variable_text.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/row_references.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "net/webclient.h"
#include "sip/name_addr.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

// The speech-to-text script receives at most this much audio.
constexpr int32_t transcription_sample_bytes = 960000;
constexpr int32_t transcode_timeout_ms = 15000;
constexpr int32_t transcode_attempts = 3;

db_table& ve_messages() { return memory_table(table_id::messages); }

str column(int32_t message, const char* name) { return ve_messages().get(message, str(name)); }

int32_t owner_of(int32_t message) { return column(message, "user").to_int(); }

str transcription_key(int32_t domain) {
    str key = memory_table(table_id::domains).get(domain, str("google_voice2text_key"));
    return key.empty() ? ctrl_read_registry(setting_google_voice2text_key) : key;
}

bool transcription_enabled(int32_t domain) {
    str flag = memory_table(table_id::domains).get(domain, str("voice2text"));
    return flag == "true" || (!(flag == "false") && !(ctrl_read_registry(setting_google_voice2text_default) == "false"));
}

// The owner's cell phones that may be called, in row order, as local numbers.
str cell_numbers(int32_t owner, int32_t domain) {
    const db_table& cells = memory_table(table_id::cells);
    str out;
    for (int32_t row : cells.select(str("user"), str(owner, 0))) {
        if (cells.get(row, str("out")) == "false") continue;
        str number = call_to_local_number(domain, cells.get(row, str("number")));
        out = out.empty() ? number : str("%s %s", format_arg_str(out), format_arg_str(number));
    }
    return out;
}

void fill_variables(int32_t message, int32_t owner, int32_t domain, variable_map& v) {
    const db_table& domains = memory_table(table_id::domains);
    str from = column(message, "from");
    v[str("from")] = describe_caller(from, domain, str());
    v[str("ext")] = account_name(owner);
    v[str("cell")] = cell_numbers(owner, domain);
    v[str("to")] = account_display_name(owner);
    v[str("duration")] = column(message, "duration");
    v[str("vmail_style")] = get_account_setting(owner, str("email_vmail"));
    v[str("vmail_option")] = get_account_setting(owner, str("vmail_option"));
    v[str("dest")] = name_addr(from).uri().get_user();
    v[str("did")] = call_format_number_display(domain, call_to_global_number(domain, column(message, "did")));
    v[str("cid")] = column(message, "callid");
    // The finished call's stages, from its call-detail row (none: no table).
    v[str("history")] = call_history_html(disk_table_of(table_id::cdr).find(str("i"), column(message, "callid")),
                                          account_notice_language(owner), false);
    for (const char* code : {"code_return", "code_dndd", "code_dnde", "code_vmd", "code_vme", "code_clrvm"})
        v[str(code)] = domains.get(domain, str(code));
    v[str("dom-adr")] = domains.get(domain, str("name"));
    v[str("dom-name")] = domains.get(domain, str("display"));
    v[str("user")] = str(owner, 0);
    str text = column(message, "text");
    v[str("transscript")] = str(text.empty() ? "false" : "true");
    v[str("text")] = text;
}

// The subject that the template set (the last entry of that name), with
// every "Subject" and "Recording" entry taken out of the list.
str take_template_subject(email_header_list& headers, bool recording) {
    const char* wanted = recording ? "Recording" : "Subject";
    str subject;
    bool found = false;
    for (size_t i = 0; i < headers.size();) {
        const str& name = headers[i].name;
        if (!name.equals_nocase("Recording") && !name.equals_nocase("Subject")) {
            ++i;
            continue;
        }
        if (name.equals_nocase(wanted)) {
            subject = headers[i].value;
            found = true;
        }
        headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return found ? subject : str();
}

// The MP3 copy lies beside the WAV: the last '.'-field of the name becomes "mp3".
str mp3_path(const str& wav) {
    int dot = wav.find_last(str("."));
    return dot < 0 ? str("%s.mp3", format_arg_str(wav)) : str("%s.mp3", format_arg_str(wav.left(dot)));
}

}  // namespace

transcription_services& transcription_services_to_install() {
    static transcription_services services;
    return services;
}

void send_voicemail_email(int32_t message) {
    int32_t owner = owner_of(message);
    int32_t domain = account_domain(owner);
    log_domain_message(log_category::app, 8, domain, "Check for sending voicemail message");
    str key = transcription_key(domain);
    const auto transcribe = transcription_services_to_install().js_transcribe;
    if (key.empty() || !transcription_enabled(domain) || get_account_setting(owner, str("voice2text")) == "false" ||
        column(message, "type") == "rec" || !transcribe) {
        log_domain_message(log_category::email, 8, domain, "Sending voicemail message");
        transcode_voicemail(message, str());
        return;
    }
    int32_t duration = column(message, "duration").to_int();
    int32_t limit = ctrl_read_registry(setting_google_voice2text_max).to_int();
    if (limit < duration) {
        log_domain_message(log_category::email, 8, domain,
                           "Voicemail message is too long for transcription: %ds (limit is %ds)",
                           format_arg_int(duration), format_arg_int(limit));
        transcode_voicemail(message, str());
        return;
    }
    bool cut = false;
    str samples = wav_to_linear(read_file(column(message, "filename"), true), transcription_sample_bytes, cut);
    transcribe(message, key, samples, cut, get_account_audio_language(owner, domain),
               memory_table(table_id::domains).get(domain, str("country_code")));
}

void transcode_voicemail(int32_t message, const str& transcript) {
    if (!transcript.empty()) ve_messages().set(message, str("text"), transcript, db_write::notify);
    str url = ctrl_read_registry(setting_transcode_url);
    if (url.empty()) {
        compose_voicemail_email(message);
        return;
    }
    int32_t domain = account_domain(owner_of(message));
    variable_map map;
    map[str("domain")] = domain_name(domain);
    str scheme, host, path;
    split_url(expand_variables(url, map), scheme, host, path);
    webclient::send_request(domain, str(message, 0), scheme, host, path, str("POST"),
                            read_file(column(message, "filename"), true),
                            http_header_list(str("Content-Type"), str("audio/wav")), transcode_callback,
                            transcode_timeout_ms, transcode_timeout_ms, transcode_attempts, true, false, str(), true,
                            is_guarded_url(url));
}

void transcode_callback(const str& context, const str&, const str&, int32_t status, const str& body,
                        const http_header_list&) {
    int32_t message = context.to_int();
    if (status >= 200 && status <= 299 && !body.empty() && ve_messages().exists(message)) {
        str path = mp3_path(column(message, "filename"));
        if (write_file(body, path)) {
            file_stored_hook(account_domain(owner_of(message)), path);
            ve_messages().set(message, str("mp3"), path, db_write::notify);
            log_message(log_category::app, 6, "Wrote %d bytes for to %s", format_arg_int(body.length()),
                        format_arg_str(path));
        }
    }
    compose_voicemail_email(message);
}

void compose_voicemail_email(int32_t message) {
    int32_t owner = owner_of(message);
    int32_t domain = account_domain(owner);
    str style = get_account_setting(owner, str("email_vmail"));
    str option = get_account_setting(owner, str("vmail_option"));
    bool recording = column(message, "type") == "rec";
    log_domain_message(log_category::email, 8, domain, "Preparing to send voicemail message");
    variable_map variables;
    fill_variables(message, owner, domain, variables);
    email_header_list headers;
    str body = expand_notice("email_voicemail.htm", domain, account_notice_language(owner), variables, headers);
    str subject = take_template_subject(headers, recording);
    if (subject.empty()) subject = html_title(body);
    send_template_sms(owner, headers, message_audio_url(domain, owner, message));
    const str transcript = column(message, "text");
    send_mailbox_action_url(domain, message, transcript,
                            memory_table(table_id::users).get(owner, str("acturl_mailbox")));
    send_mailbox_action_url(domain, message, transcript,
                            memory_table(table_id::domains).get(domain, str("acturl_mailbox")));
    if (style == "attach" || recording) {
        email_set_header(str("Subject"), subject, headers, true);
        email_set_header(str("Content-Type"), str("text/html"), headers, true);
        str addresses = recording ? get_account_setting(owner, str("email_recadr")) : str();
        if (addresses.empty()) addresses = get_account_setting(owner, str("email_address"));
        str mp3 = column(message, "mp3");
        email_attachment audio = mp3.empty() ? mailbox_file_attachment(column(message, "filename"), str("audio/wav"))
                                             : mailbox_file_attachment(mp3, str("audio/mp3"));
        mail_owner_addresses(owner, domain, addresses, body, headers, {audio});
    } else if (!(style == "none")) {
        email_set_header(str("Content-Type"), str("text/html"), headers, true);
        email_set_header(str("Subject"), subject, headers, true);
        const email_services& mail = email_hooks();
        if (mail.send_email_to_user) mail.send_email_to_user(owner, body, headers, {});
    }
    if (style == "none" || !ve_messages().exists(message)) return;
    if (option == "delete") {
        add_message_flag(message, str("deleted"));
        update_mwi(owner);
    } else if (option == "read") {
        ve_messages().set(message, str("new"), str("false"), db_write::notify);
        update_mwi(owner);
    }
}
