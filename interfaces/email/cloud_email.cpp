/*
 * Turns a mail into one JSON document and hands it to the web client, without touching the SMTP
 * queue or its table. `send_cloud_email` sorts the headers into recipient arrays and single
 * values, adds the attachments, then builds path and document for one request. The first recipient
 * travels along as the context, which is how `cloud_email_callback` can name the mail when the
 * result arrives. The relay host sits in a function-local static that the setter writes and each
 * send reads, so a change takes effect with the next mail.
 */
#include "interfaces/email/cloud_email.h"

#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/setting_list.h"
#include "interfaces/email/email_addresses.h"
#include "net/webclient.h"
#include "sip/sip_output.h"
#include "system/registry.h"
#include "web/http/url_encode.h"

namespace {

constexpr int32_t relay_timeout_ms = 15000;
constexpr int32_t relay_attempts = 3;
// 18 groups turn 54 bytes into 72 characters per line.
constexpr int base64_groups_per_line = 18;

str& relay_host() {
    static no_destroy<str> host;
    return host.value;
}

}  // namespace

void set_cloud_email_relay_host(const str& host) { relay_host() = host; }

bool send_cloud_email(int32_t domain, const str& body, const email_header_list& headers,
                      const std::vector<email_attachment>& attachments) {
    if (relay_host().empty()) {
        log_domain_message(log_category::email, 3, domain, "Email: No cloud email relay configured, email ignored");
        return false;
    }
    std::vector<str> to, cc, bcc, parts;
    str subject, type;
    for (const str_pair& h : headers) {
        str kind = h.name.to_lower();
        if (kind == "to" || kind == "cc" || kind == "bcc") {
            str display, address;
            // Normalizing yields an empty text for an unreadable address, and an empty text does
            // not parse, so this one test covers both calls; the entry is skipped and the rest of
            // the mail goes on.
            if (!parse_email_address(normalize_email_address(h.value), display, address)) continue;
            str entry("{\"name\":%j,\"email\":%j}", format_arg_str(display), format_arg_str(address));
            (kind == "to" ? to : kind == "cc" ? cc : bcc).push_back(entry);
        } else if (kind == "subject") {
            // A repeated Subject or Content-Type replaces the earlier value, whereas recipients
            // accumulate.
            subject = h.value;
        } else if (kind == "content-type") {
            type = h.value;
        }
    }
    for (const email_attachment& a : attachments)
        parts.push_back(str("{\"content\":%j,\"type\":%j,\"name\":%j}",
                            format_arg_str(base64_encode(a.content, base64_groups_per_line)),
                            format_arg_str(a.content_type), format_arg_str(a.file_name)));
    // `to.front()` below needs an entry, so a mail without a readable To address ends here as
    // handled, even when Cc or Bcc hold some.
    if (to.empty()) return true;
    str code = url_encode(push_code());
    str path("/email?code=%s&auth=%s", format_arg_str(code),
             format_arg_str(url_encode(ctrl_read_registry(setting_token))));
    str document("{\"subject\":%j,\"type\":%j,\"to\":%j,\"cc\":%j,\"bcc\":%j,\"body\":%j,\"attachments\":%j}",
                 format_arg_str(subject), format_arg_str(type), format_arg_list(to), format_arg_list(cc),
                 format_arg_list(bcc), format_arg_str(base64_encode(body, base64_groups_per_line)),
                 format_arg_list(parts));
    webclient::send_request(domain, to.front(), str("https"), relay_host(), path, str("POST"), document,
                            http_header_list(str("Content-Type"), str("application/json")), cloud_email_callback,
                            relay_timeout_ms, relay_timeout_ms, relay_attempts, true, false,
                            str("/email?code=%s", format_arg_str(code)));
    return true;
}

void cloud_email_callback(const str& context, const str&, const str&, int32_t status, const str&,
                          const http_header_list&) {
    // Both outcomes end in a log line, at level 7 or 5: nothing here stores the mail or hands it
    // to SMTP after a failure.
    if (status >= 200 && status <= 299)
        log_message(log_category::email, 7, "Send email to %s", format_arg_str(context));
    else
        log_message(log_category::email, 5, "Email to %s failed", format_arg_str(context));
}
