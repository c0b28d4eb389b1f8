/*
 * Reads server replies line by line and tells plain text from binary. `parse_smtp_reply` works on
 * the caller's buffer and hands capability lines to `note_capability`, which writes into the
 * caller's `caps`. Since the buffer may be emptied before the final line arrives, findings must be
 * kept by the caller between calls.
 */
#include "interfaces/email/smtp_reply.h"

namespace {

// "AUTH" and its mechanisms, or "STARTTLS", after "250-" or "250 ".
void note_capability(const str& words, smtp_capabilities& caps, bool starttls_wanted) {
    str upper = words.to_upper();
    str first = upper.field(0, ' ');
    if (first == "AUTH") {
        // A new AUTH line replaces the earlier choice, even when it lists neither known mechanism.
        caps.auth_mechanism.clear();
        for (int i = 1;; ++i) {
            str word = upper.field(i, ' ');
            if (word.empty()) break;
            // PLAIN overwrites and LOGIN only fills a gap, so "AUTH LOGIN PLAIN" and "AUTH PLAIN
            // LOGIN" both give PLAIN.
            if (word == "PLAIN") caps.auth_mechanism = "PLAIN";
            if (word == "LOGIN" && caps.auth_mechanism.empty()) caps.auth_mechanism = "LOGIN";
        }
    } else if (first == "STARTTLS") {
        caps.starttls_noted = starttls_wanted;
    }
}

}  // namespace

int32_t parse_smtp_reply(str& input, smtp_capabilities& caps, bool starttls_wanted) {
    int32_t code = 0;
    int at = 0;
    for (;;) {
        // `lf` counts from `at`, not from the start of `input`.
        int lf = input.mid(at).find_char('\n');
        str line = lf < 0 ? input.mid(at) : input.substr(at, lf);
        if (!line.empty() && line.at(line.length() - 1) == '\r') line = line.left(line.length() - 1);
        if (line.empty()) {
            // After the last line break (or at a blank line): read.
            input.clear();
            // "250-SIZE\r\n250 OK\r\n" gives 250 here; "250-SIZE\r\n" alone gives 0, with the
            // buffer emptied as well.
            return code;
        } else if (line.length() <= 3) {
            return 0;
        } else {
            if (line.left(3) == "250" && (line.at(3) == ' ' || line.at(3) == '-'))
                note_capability(line.mid(4), caps, starttls_wanted);
            if (line.at(3) == ' ') code = line.left(3).to_int();
        }
        // A cut line may already have set `code` or `caps`, but the text stays and is read again
        // from its start next time.
        if (lf < 0) return 0;
        at += lf + 1;
    }
}

bool looks_like_plain_text(const str& text) {
    // Shorter text is too little to judge by.
    if (text.length() < 16) return false;
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        // One byte below 0x20 decides, and a TLS record begins with one (0x16 for a handshake).
        if (c != '\r' && c != '\n' && (c < 0x20 || c > 0x7F)) return false;
    }
    return true;
}

bool holds_binary_byte(const str& text) {
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        // Not the opposite of `looks_like_plain_text`: for ten printable bytes both give false.
        if (c != '\r' && c != '\n' && (c < 0x20 || c > 0x7F)) return true;
    }
    return false;
}
