// The system's e-mail as the folders below the e-mail client reach it: the
// shared types of a mail (its header list and attachments, the variables of
// a template) and the one record of e-mail services, which the e-mail client
// fills at start-up (interfaces/email).
//
// Who calls what:
//  - `send_email` sends one composed mail from a sender to a recipient,
//    both written as a display name directly followed by the address in
//    angle brackets, or the bracketed address alone (what
//    `normalize_email_address` makes).  The body's type is the value of the
//    list's "Content-Type" header ("text/html" or "text/plain"; set it with
//    `email_set_header`, or add the entry yourself).  True: taken for
//    delivery (queued for the mail server, or handed to the cloud relay);
//    false: refused and logged (no sender or recipient, too many headers, no
//    mail server).  The header list and attachments are copied; the caller
//    keeps its own.
//  - `send_email_to_user` mails the account's e-mail addresses (its setting
//    "email" for hunt and paging groups, "email_address" for the others,
//    ";"-separated), each recipient a mail of its own, from the sender of the
//    account's domain or of the system.  `send_email_to_address` mails one
//    address for a domain.  Both log and give false when no sender or no
//    recipient is left.
//  - `parse_email_address` reads the address forms of settings and account
//    fields ("Name <a@b>", "\"Name\" <a@b>", "Name [a@b]", "<a@b>", "a@b")
//    into the display name and the bare address; it refuses an address that
//    holds a control byte, so no address can smuggle a line into an SMTP
//    command.  `normalize_email_address` gives the written form, or empty.
//  - `expand_template_file` reads a template file of the e-mail templates
//    (the domain's copy first) and expands it with the variables; header
//    blocks of the template go into the list.  `template_file_text` reads
//    one without expanding it, an account's own copy first (for
//    `expand_email_template`).
//  - `email_source_variables` puts "email_source" (the sender address of the
//    domain's mails) and "domain" (its name) into a template's variables.
//
// Headers whose name begins with "-", and the header "sms", carry a
// template's notes to its caller; they never reach a mail.  An attachment
// whose file name begins with "cid:" is an inline part (an image that an
// HTML body shows as "cid:" and the rest of the name).
//
// A service that is not installed (a test of a lower folder, or a build
// without the e-mail client) does nothing: the callers test the pointer and
// treat an empty one as a refused mail or an address that does not parse.
//
// Hazards: control half only, under ctrl_run_mutex (the services read
// settings and table rows and queue on the e-mail client).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "core/variable_text.h"

// The headers of one e-mail in order, names matched without regard to case,
// duplicates allowed.
using email_header_list = std::vector<str_pair>;

// Sets the first header whose name equals `name` without regard to case
// (keeping that entry's own name text) when `replace` is set; leaves it when
// not; appends (name, value) when there is none.
void email_set_header(const str& name, const str& value, email_header_list& headers, bool replace);

struct email_attachment {
    str content;  // the bytes
    str file_name;
    str content_type;
};

struct email_services {
    bool (*send_email)(int32_t domain, const str& from, const str& to, const str& body,
                       const email_header_list& headers, const std::vector<email_attachment>& attachments) = nullptr;
    bool (*send_email_to_user)(int32_t account, const str& body, const email_header_list& headers,
                               const std::vector<email_attachment>& attachments) = nullptr;
    bool (*send_email_to_address)(int32_t domain, const str& address, const str& body, const email_header_list& headers,
                                  const std::vector<email_attachment>& attachments) = nullptr;
    bool (*parse_email_address)(const str& text, str& display_name, str& address) = nullptr;
    str (*normalize_email_address)(const str& text) = nullptr;
    void (*email_source_variables)(int32_t domain, variable_map& variables) = nullptr;
    str (*expand_template_file)(const str& name, int32_t domain, variable_map& variables,
                                email_header_list& headers) = nullptr;
    // The account's copy (account 0: none), else the domain's, else the
    // system's or the default; empty for a name that is no template's.
    str (*template_file_text)(const str& name, int32_t domain, int32_t account) = nullptr;
    // A template given as text (an account's own), its translations filed
    // under `file_name`.
    str (*expand_email_template)(const str& text, int32_t domain, variable_map& variables, const str& file_name,
                                 email_header_list& headers) = nullptr;
    // The SMTP clients as a JSON array: server, state, address, port,
    // queued mails and the mail in progress.
    str (*email_clients_json)() = nullptr;
};
// Filled once at start-up by the e-mail client.
email_services& email_services_to_install();
const email_services& email_hooks();
// The system's sender, setting "email_from" normalised; empty when it is
// unset or no e-mail client is installed.
str system_sender_address();
