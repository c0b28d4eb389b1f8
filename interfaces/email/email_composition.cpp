/*
 * Checks a mail, builds its MIME text and envelope, and stores it with the client of the right
 * server. `send_email` first sets From and To in a copy of the headers, then either passes the
 * mail to the cloud relay or calls `compose_email` and queues the result. `compose_email` keeps
 * two views of the addresses: the headers with display names for the reader, and bare bracketed
 * addresses for the SMTP dialogue. A true result therefore means accepted for sending, not
 * delivered.
 */
#include "interfaces/email/email_composition.h"

#include "channel/ctrl_posters.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/mime.h"
#include "core/quoted_text.h"
#include "core/random.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/email/cloud_email.h"
#include "interfaces/email/email_addresses.h"
#include "interfaces/email/email_client.h"
#include "system/registry.h"

namespace {

// Base64 lines of 72 characters.
constexpr int base64_groups_per_line = 18;

void email_log(int32_t domain, int level, const str& text) {
    log_domain_message_lazy(log_category::email, level, domain, [&] { return text; });
}

// The mail server of the domain's mail: the domain's own unless the system
// serves every domain.
str mail_server(int32_t domain) {
    str server = ctrl_read_registry(setting_email_smtp).trim_set(whitespace_str);
    if (domain == 0 || ctrl_read_registry(setting_email_global) == "true") return server;
    str own = memory_table(table_id::domains).get(domain, str("email_smtp")).trim_set(whitespace_str);
    // An own server of blanks alone counts as none, since it was trimmed above.
    return own.empty() ? server : own;
}

str base64_lines(const str& bytes) { return base64_encode(bytes, base64_groups_per_line); }

}  // namespace

email_message compose_email(int32_t domain, const str& body, const email_header_list& headers,
                            const std::vector<email_attachment>& attachments) {
    email_message m;
    m.domain = domain;
    m.headers = headers;
    str part_type, boundary;
    for (str_pair& h : m.headers) {
        str kind = h.name.to_lower();
        if (kind == "from" || kind == "to" || kind == "cc" || kind == "bcc") {
            str display, address;
            // An unreadable address stays in the headers but gets no envelope entry.
            if (!parse_email_address(normalize_email_address(h.value), display, address)) continue;
            str bracketed = format_email_address(str(), address);
            // The sender goes to the front wherever its header stands, so it precedes the
            // recipients in the envelope.
            if (kind == "from")
                m.addresses.insert(m.addresses.begin(), {h.name, bracketed});
            else
                m.addresses.push_back({h.name, bracketed});
            if (kind == "to") m.to.push_back(bracketed);
        } else if (kind == "content-type") {
            // Given "text/html", the text is labelled `text/html;charset="utf-8"`. Without
            // attachments that is the mail's own type; with them the header becomes multipart and
            // this type moves to the first part.
            part_type = str("%s;charset=\"utf-8\"", format_arg_str(h.value));
            if (attachments.empty()) {
                h.value = part_type;
            } else {
                boundary = mime_boundary();
                h.value = str("multipart/mixed;boundary=\"%s\"", format_arg_str(boundary));
            }
        }
    }
    // An empty boundary means that no Content-Type header was met, so the text counts as plain and
    // the multipart header is added here. Without attachments no such default is added.
    if (!attachments.empty() && boundary.empty()) {
        part_type = str("text/plain;charset=\"utf-8\"");
        boundary = mime_boundary();
        m.headers.push_back({str("Content-Type"), str("multipart/mixed;boundary=\"%s\"", format_arg_str(boundary))});
    }
    // Only the right-hand side of the Message-ID; the random UUID in front of it makes the id
    // unique.
    str host = ctrl_read_registry(setting_email_domain);
    if (host.empty()) host = "localhost";
    m.headers.push_back(
        {str("Message-ID"), str("<%s@%s>", format_arg_str(make_uuid(random_bytes(16))), format_arg_str(host))});
    if (attachments.empty()) {
        // Base64 keeps lines short and holds no dot, so no line of the text can look like the lone
        // dot that ends DATA.
        m.body = base64_lines(body);
        m.headers.push_back({str("Content-Transfer-Encoding"), str("base64")});
        return m;
    }
    str& out = m.body;
    // Text ahead of the first boundary, which only readers without MIME support show.
    out = "This is a multi-part message in MIME format.\r\n\r\n";
    mime_part_start(out, boundary);
    mime_header_line(out, str("Content-Transfer-Encoding"), str("base64"));
    mime_part_body(out, part_type, base64_lines(body), true);
    for (const email_attachment& a : attachments) {
        mime_part_start(out, boundary);
        mime_header_line(out, str("Content-Transfer-Encoding"), str("base64"));
        str type = a.content_type;
        // "cid:logo" becomes an inline part with the id `<logo>`, which an HTML text can show
        // through the same "cid:logo" reference. Any other name makes an ordinary attachment.
        if (a.file_name.left(4) == "cid:") {
            mime_header_line(out, str("Content-Disposition"), str("inline"));
            mime_header_line(out, str("Content-Id"), str("<%s>", format_arg_str(a.file_name.mid(4))));
        } else {
            // One quoted form serves both headers, so a name with blanks or quotes stays a single
            // parameter value.
            str quoted = quote_string(a.file_name);
            type += str("; name=%s", format_arg_str(quoted));
            mime_header_line(out, str("Content-Disposition"), str("attachment; filename=%s", format_arg_str(quoted)));
        }
        mime_part_body(out, type, base64_lines(a.content), true);
    }
    mime_part_end(out, boundary);
    return m;
}

bool send_email(int32_t domain, const str& from, const str& to, const str& body, const email_header_list& headers,
                const std::vector<email_attachment>& attachments) {
    if (from.empty() || to.empty()) {
        email_log(domain, 8, str("Dont send email because To/From header is empty"));
        return false;
    }
    email_header_list copy = headers;
    email_set_header(str("From"), from, copy, true);
    email_set_header(str("To"), to, copy, true);
    // Counted after From and To are set, so they use up part of the limit: 1000 entries pass, 1001
    // do not. The headers that `compose_email` adds later are not counted.
    if (static_cast<int32_t>(copy.size()) > email_entry_limit) {
        email_log(domain, 1, str("Email: Too many headers, email ignored"));
        return false;
    }
    // Decided before the server lookup, so the relay path works without any SMTP server set.
    if (ctrl_read_registry(setting_email_global) == "cloud") return send_cloud_email(domain, body, copy, attachments);
    email_message m = compose_email(domain, body, copy, attachments);
    str server = mail_server(domain);
    if (server.empty()) {
        email_log(domain, 5, str("SMTP: No email server specified"));
        return false;
    }
    email_client_for(server).queue(m);
    return true;
}
