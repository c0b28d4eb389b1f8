// Recording stand-ins for the e-mail client and the SMS script binding, for
// the tests of notices: every mail and SMS is kept in order.
#pragma once

#include <string>
#include <vector>

#include "apps/notices/sms_notices.h"
#include "core/format.h"
#include "system/email_services.h"

// The texts are copied out of the arguments, so a record stays readable after the sending call has
// returned. Subject and content_type repeat values found in headers, for short comparisons;
// headers keeps the complete list.
struct sent_mail {
    int32_t domain;
    std::string from, to, body, subject, content_type;
    email_header_list headers;
    std::vector<email_attachment> attachments;
};
struct sent_sms {
    int32_t domain;
    std::string from, to, text, link;
};

// One pair of lists is shared by every source file that includes this header. The lists grow in
// sending order until install_notice_fakes empties them.
inline std::vector<sent_mail> sent_mails;
inline std::vector<sent_sms> sent_texts;

// Case is ignored and the first match wins. A header that is absent and one with an empty value
// both give "".
inline std::string header_of(const email_header_list& headers, const char* name) {
    for (const str_pair& h : headers)
        if (h.name.equals_nocase(name)) return std::string(h.value.view());
    return std::string();
}

// "Name <a@b>" and "a@b" give "<a@b>" (the display name is dropped); text
// without '@' is no address.
inline str fake_normalize(const str& text) {
    str t = text.trim_set(str(" "));
    if (!t.contains_char('@')) return str();
    int open = t.find_char('<');
    if (open >= 0) return t.mid(open);
    return str("<%s>", format_arg_str(t));
}

// Run this before the code under test sends anything: it drops earlier records and replaces the
// hooks assigned below, leaving other members of the two service tables as they were.
inline void install_notice_fakes() {
    sent_mails.clear();
    sent_texts.clear();
    email_services& mail = email_services_to_install();
    mail.normalize_email_address = fake_normalize;
    mail.parse_email_address = [](const str& text, str& name, str& address) {
        str bracketed = fake_normalize(text);
        // Cuts the brackets off: "<a@b>" has 5 characters, so the 3 from index 1 give "a@b". The
        // empty case comes first because its length minus 2 would be negative.
        address = bracketed.empty() ? str() : bracketed.substr(1, bracketed.length() - 2);
        name = str();
        return !address.empty();
    };
    mail.send_email = [](int32_t domain, const str& from, const str& to, const str& body,
                         const email_header_list& headers, const std::vector<email_attachment>& attachments) {
        sent_mails.push_back({domain, std::string(from.view()), std::string(to.view()), std::string(body.view()),
                              header_of(headers, "Subject"), header_of(headers, "Content-Type"), headers, attachments});
        // Success is reported for every mail, so a sender's failure branch is not reached through
        // this hook.
        return true;
    };
    // A mail to an account's addresses: "user" as its To, the account as
    // its domain.
    mail.send_email_to_user = [](int32_t account, const str& body, const email_header_list& headers,
                                 const std::vector<email_attachment>& attachments) {
        // No sender is passed to this hook, hence the empty from.
        sent_mails.push_back({account, "", "user", std::string(body.view()), header_of(headers, "Subject"),
                              header_of(headers, "Content-Type"), headers, attachments});
        return true;
    };
    sms_services& sms = sms_services_to_install();
    sms.js_send_sms = [](int32_t domain, const str& from, const str& to, const str& text) {
        // The empty link marks a plain text; the voice hook below records the link it was given.
        sent_texts.push_back(
            {domain, std::string(from.view()), std::string(to.view()), std::string(text.view()), std::string()});
        return true;
    };
    sms.js_send_sms_voice = [](int32_t domain, const str& from, const str& to, const str& text, const str& link) {
        sent_texts.push_back({domain, std::string(from.view()), std::string(to.view()), std::string(text.view()),
                              std::string(link.view())});
        return true;
    };
}
