// The handling of written media files; see written_files.h.
#include "apps/written_files.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/mailbox/fax_emails.h"
#include "apps/mailbox/message_store.h"
#include "apps/paging/stored_pages.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "apps/mailbox/voicemail_email.h"
#include "channel/audio_posters.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "db/row_references.h"
#include "media/wav_files.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/system_notice.h"

namespace {

constexpr int32_t soap_attempts = 1;

db_table& wf_messages() { return memory_table(table_id::messages); }

bool plain_relative_name(const str& name) { return !name.empty() && name.at(0) != '/' && name.find(str("..")) < 0; }

// Whole seconds from the row's start until now (0 without a start).
str seconds_since_start(int32_t message) {
    uint64_t start = parse_seconds_ms(wf_messages().get(message, str("start")));
    uint64_t now = now_ms();
    return str(static_cast<int>(start == 0 || now < start ? 0 : ms_diff_s(now, start)), 0);
}

// A comment recorded for a message: its audio goes in front of the message's.
void join_comment(int32_t message, const str& comment) {
    db_table& messages = wf_messages();
    str target = messages.get(message, str("filename"));
    if (!plain_relative_name(target)) {
        log_message(log_category::app, 4, "Comment %s not joined: message file %s is not a plain relative name",
                    format_arg_str(comment), format_arg_str(target));
        return;
    }
    if (wav_join(target, comment, target)) {
        post_delete_file(account_domain(messages.get(message, str("user")).to_int()), comment, false);
        post_audio_flush(target);
    }
    messages.set(message, str("comment"), str(), db_write::notify);
}

// A recording made on request: announced, and its wipe-list entry ends.
void announce_recording(const str& file_name) {
    db_table& wipers = memory_table(table_id::wipers);
    int32_t row = wipers.find(str("name"), file_name);
    if (row == 0 || !(wipers.get(row, str("context")) == "record")) return;
    int32_t domain = wipers.get(row, str("domain")).to_int();
    str call_id = wipers.get(row, str("info"));
    wipers.delete_row(row);
    send_soap_mailbox_file(domain, call_id, file_name, str("record"));
    send_system_notice(domain, setting_email_new_recording, str("Recording available"),
                       str("The call with the Call-ID %s has been recorded. The file was written to %s.\r\n",
                           format_arg_str(call_id), format_arg_str(file_name)),
                       str());
}

// Copies of a voicemail for the extensions named in the owner's setting.
void copy_for_members(int32_t message, int32_t owner, const char* setting, bool group) {
    db_table& messages = wf_messages();
    int32_t domain = account_domain(owner);
    bool owner_mailed = !get_account_setting(owner, str("email_address")).empty();
    for (const str& name : split_words(get_account_setting(owner, str(setting)), ' ')) {
        int32_t member = find_account(domain, name);
        if (member == 0 || member == owner || !account_is_extension(member)) continue;
        str copy_text;
        if (!group) {
            copy_text = messages.get(message, str("delcopy"));
            if (copy_text.empty()) {
                copy_text = get_account_setting(owner, str("delcopies"));
                messages.set(message, str("delcopy"), copy_text, db_write::notify);
            }
        }
        int32_t copy = copy_message_to_mailbox(member, message, !group, copy_text);
        if (!owner_mailed && copy != 0) send_voicemail_email(copy);
        update_mwi(member);
    }
}

void complete_message(int32_t message, const str& information, const str& file_name) {
    db_table& messages = wf_messages();
    int32_t owner = messages.get(message, str("user")).to_int();
    int32_t domain = account_domain(owner);
    // Nothing announces a message whose row is not on the disk.
    const bool announce = messages.get(message, str("when")) == "send";
    if (!messages.set(message, str("avail"), str("true"), db_write::none) ||
        !messages.set(message, str("when"), str(), db_write::notify)) {
        log_domain_message(log_category::app, 2, domain, "Message %d could not be stored: it is not announced",
                           format_arg_int(message));
        return;
    }
    send_soap_mailbox_file(domain, messages.get(message, str("callid")), file_name, str("mailbox"));
    if (announce) {
        send_voicemail_email(message);
        update_mwi(owner);
        start_voicemail_callbacks(owner);
    }
    if (!messages.exists(message)) return;
    str type = messages.get(message, str("type"));
    if (type == "rec") {
        // A call recording the user made is kept in the box, not waiting
        // for the user: it arrives heard and lights no message lamp.
        messages.set(message, str("new"), str("false"), db_write::notify);
        messages.set(message, str("duration"), seconds_since_start(message), db_write::notify);
        if (ctrl_read_registry(setting_send_recording) == "true") {
            send_voicemail_email(message);
            update_mwi(owner);
        } else {
            log_message(log_category::general, 5,
                        "Not sending email with recorded file %s because send_recording setting is false",
                        format_arg_str(file_name));
        }
    } else if (type == "msg") {
        messages.set(message, str("duration"), seconds_since_start(message), db_write::notify);
    } else if (type == "fax") {
        send_fax_email(information.to_int(), message);
    } else if (type == "page") {
        messages.set(message, str("duration"), seconds_since_start(message), db_write::notify);
        // A page that its group queued or played already keeps its state, so
        // the late file never makes it play twice.
        if (messages.get(message, str("new")) == "true")
            messages.set(message, str("new"), str("to_be_played"), db_write::notify);
        play_next_stored_page(owner, 0);
    } else if (type == "vmail") {
        copy_for_members(message, owner, "mailbox_access", false);
        copy_for_members(message, owner, "mailbox_group", true);
    }
}

}  // namespace

void handle_file_written(int32_t domain, const str& information, const str& file_name) {
    file_stored_hook(domain, file_name);
    if (file_name.ends_with(str(".pcap")) && file_name.left(5) == "pcap/") {
        log_message(log_category::general, 5, "Received PCAP file %s", format_arg_str(file_name));
        return;
    }
    if (!plain_relative_name(file_name)) {
        log_message(log_category::app, 4, "Written file %s ignored: not a plain relative name",
                    format_arg_str(file_name));
        return;
    }
    int32_t message = wf_messages().find(str("filename"), file_name);
    if (message != 0) {
        complete_message(message, information, file_name);
        return;
    }
    int32_t commented = wf_messages().find(str("comment"), file_name);
    if (commented != 0) join_comment(commented, file_name);
    announce_recording(file_name);
}

void send_soap_mailbox_file(int32_t domain, const str& call_id, const str& file_name, const str& purpose) {
    str url = ctrl_read_registry(setting_soap_mailbox_file);
    if (url.empty()) return;
    str envelope = soap_envelope(str("<sns:MailboxFile><CallID>%s</CallID><File>%s</File><Purpose>%s</Purpose>"
                                     "</sns:MailboxFile>",
                                     format_arg_str(xml_escape(call_id)), format_arg_str(xml_escape(file_name)),
                                     format_arg_str(xml_escape(purpose))));
    str scheme, host, path;
    split_url(url, scheme, host, path);
    log_attached_lazy(log_category::soap, 9, [&] {
        return log_attached_line{str("SOAP: File written %s", format_arg_str(url)), envelope};
    });
    http_header_list headers(str("SOAPAction"), str("MailboxFile"));
    headers.add(str("Content-Type"), str("text/xml"), false);
    webclient::send(domain, str(), scheme, host, path, str("POST"), envelope, headers, mailbox_web_callback, soap_attempts);
}
