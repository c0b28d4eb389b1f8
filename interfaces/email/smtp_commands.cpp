/*
 * Builds the client's SMTP text in two stages. `smtp_message_text` joins headers and body into the
 * plain message, and `smtp_data_text` then turns that result into its wire form; the order
 * matters, as dots and line breaks may come from either part. The envelope addresses are worked
 * out separately from the message headers.
 */
#include "interfaces/email/smtp_commands.h"

#include "core/date_text.h"
#include "core/encoding.h"
#include "core/format.h"
#include "interfaces/email/header_encoding.h"

namespace {

// Printable ASCII without ":" (RFC 5322 section 3.6.8).
bool is_field_name(const str& name) {
    if (name.empty()) return false;
    for (int i = 0; i < name.length(); ++i) {
        int c = name.at(i);
        // The lower bound 33 also shuts out the blank, so "X Y" is no field name.
        if (c < 33 || c > 126 || c == ':') return false;
    }
    return true;
}

}  // namespace

str ehlo_command(const str& host) { return str("EHLO %s\r\n", format_arg_str(host.empty() ? str("localhost") : host)); }

str helo_command(const str& host) { return str("HELO %s\r\n", format_arg_str(host.empty() ? str("localhost") : host)); }

str auth_plain_argument(const str& user, const str& password) {
    str plain;
    // The NUL bytes are appended as single characters, as a C string literal would end at them.
    // User "bob" with password "pw" gives 7 bytes before encoding.
    plain += '\0';
    plain += user;
    plain += '\0';
    plain += password;
    return base64_encode(plain, plain.length() + 1);
}

str bracket_address(const str& text) {
    if (text.empty() || text.at(0) == '<') return text;
    return str("<%s>", format_arg_str(text));
}

str envelope_address(const str& text) {
    if (text.empty()) return str();
    if (text.at(0) == '"') {
        // The search runs backwards to the closing quote, so a "<" inside the quoted name is not
        // taken for the address. It stops at index 1: a lone opening quote falls through to the
        // bracket search.
        for (int i = text.length() - 1; i >= 1; --i)
            if (text.at(i) == '"') return bracket_address(text.mid(i + 1).trim_set(whitespace_str));
    }
    // A ">" with no "<" before it closes nothing: "a>b" is put in brackets
    // whole rather than cut to "a>".
    int open = -1, close = -1;
    for (int i = 0; i < text.length(); ++i) {
        if (text.at(i) == '<') open = i;
        if (text.at(i) == '>' && close < 0 && open >= 0) close = i;
    }
    // For "Bob <a@b>" `open` is 4 and `close` is 8, which gives the five characters "<a@b>".
    if (open >= 0 && open < close) return text.substr(open, close - open + 1);
    return bracket_address(text);
}

str smtp_message_text(const email_message& message, uint32_t date) {
    str text;
    for (const str_pair& h : message.headers) {
        if (h.name.left(1) == "-" || h.name.to_lower() == "bcc" || !is_field_name(h.name)) continue;
        text += mime_encoded_header_line(h.name, h.value.trim_set(whitespace_str), false);
        text += "\r\n";
    }
    text += str("Date: %s\r\n", format_arg_str(format_mail_date(date)));
    text += "MIME-Version: 1.0\r\n";
    // Counts the body as stored, before `smtp_data_text` adds dots or changes line breaks.
    text += str("Content-Length: %d\r\n", format_arg_int(message.body.length()));
    text += "\r\n";
    text += message.body;
    return text;
}

str smtp_data_text(const str& message_text) {
    std::string_view v = message_text.view();
    str out;
    // Room for some doubled dots and the five closing bytes: 6400 bytes reserve 6508. More dots
    // only make the string grow.
    out.reserve(message_text.length() + message_text.length() / 64 + 8);
    size_t i = 0;
    while (i < v.size()) {
        size_t b = i;
        while (i < v.size() && v[i] != '\r' && v[i] != '\n') ++i;
        // The index is valid even for an empty line, where `v[b]` is the line break itself.
        if (v[b] == '.') out += '.';
        out.append(v.data() + b, static_cast<int>(i - b));
        if (i == v.size()) break;
        out += "\r\n";
        // CR LF is skipped as one break; taken singly it would produce an extra empty line.
        i += v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n' ? 2 : 1;
    }
    // ".a\nb" ends up as "..a\r\nb\r\n.\r\n".
    out += "\r\n.\r\n";
    return out;
}
