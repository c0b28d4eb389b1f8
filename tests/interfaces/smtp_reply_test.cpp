// The SMTP client's pure parts: the reply reader with its capabilities, the
// envelope addresses, the AUTH PLAIN argument and the message text as DATA
// carries it (headers, transparency of leading dots and lone line ends).
#include "interfaces/email/smtp_reply.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "interfaces/email/smtp_commands.h"
#include "tests/interfaces/email_test_util.h"

namespace {

// Checks, without a network, the functions that read SMTP replies and build what the client sends,
// with input and expected text side by side, mostly in tables. parse_smtp_reply works on its
// arguments in place: it takes the lines it has read off the input and records what it learns in a
// capabilities object that the caller can keep between calls. The builders return their text, so
// comparing the result is enough for them.
struct reply_case {
    const char* why;
    const char* input;
    bool starttls_wanted;
    // Zero when no final line was read. That does not tell whether input was consumed: "25" stays
    // in the buffer, "hello world" is dropped.
    int32_t code;
    const char* left;  // input after the call
    // Compared only in rows whose input holds AUTH and a space; elsewhere the preset mechanism is
    // expected instead.
    const char* mechanism;
    bool starttls;
};

// A complete "250-a" line stays buffered while the final line behind it lacks its break, yet two
// complete continuation lines on their own are consumed with code 0. A leading blank line discards
// the reply after it as well.
const reply_case reply_cases[] = {
    {"greeting", "220 mail.example.com ESMTP\r\n", true, 220, "", "", false},
    {"LF alone ends a line", "250 OK\n", true, 250, "", "", false},
    {"no line break yet", "250 OK", true, 0, "250 OK", "", false},
    {"final line without its break", "250-a\r\n250 OK", true, 0, "250-a\r\n250 OK", "", false},
    {"short line: more to come", "25", true, 0, "25", "", false},
    {"short line before a break", "25\r\n", true, 0, "25\r\n", "", false},
    {"EHLO with AUTH and STARTTLS", "250-mail.example.com\r\n250-AUTH LOGIN PLAIN\r\n250-STARTTLS\r\n250 8BITMIME\r\n",
     true, 250, "", "PLAIN", true},
    {"STARTTLS while not wanted", "250-x\r\n250 STARTTLS\r\n", false, 250, "", "", false},
    {"LOGIN only", "250-x\r\n250 AUTH LOGIN\r\n", true, 250, "", "LOGIN", false},
    {"PLAIN before LOGIN", "250 AUTH PLAIN LOGIN CRAM-MD5\r\n", true, 250, "", "PLAIN", false},
    {"lower-case mechanisms", "250 auth login\r\n", true, 250, "", "LOGIN", false},
    {"old AUTH= form ignored", "250-AUTH=LOGIN\r\n250 OK\r\n", true, 250, "", "", false},
    {"other mechanisms only", "250 AUTH CRAM-MD5 XOAUTH2\r\n", true, 250, "", "", false},
    {"continuation lines only", "250-a\r\n250-b\r\n", true, 0, "", "", false},
    {"last final line wins", "250 OK\r\n354 go on\r\n", true, 354, "", "", false},
    {"a blank line ends the reading", "\r\n250 OK\r\n", true, 0, "", "", false},
    {"refusal", "550 5.1.1 no such user\r\n", true, 550, "", "", false},
    {"no digits", "hello world\r\n", true, 0, "", "", false},
};

TEST(smtp_reply, replies_and_capabilities) {
    for (const reply_case& c : reply_cases) {
        str input(c.input);
        smtp_capabilities caps;
        caps.auth_mechanism = "LOGIN";  // a mechanism from an earlier reply stays unless AUTH comes again
        // The space after AUTH matters: the AUTH=LOGIN row must not match, so it expects the
        // preset mechanism.
        bool has_auth = std::string(c.input).find("AUTH ") != std::string::npos ||
                        std::string(c.input).find("auth ") != std::string::npos;
        EXPECT_EQ(parse_smtp_reply(input, caps, c.starttls_wanted), c.code) << c.why;
        EXPECT_EQ(to_std(input), c.left) << c.why;
        // The row with CRAM-MD5 and XOAUTH2 expects an empty mechanism: an AUTH line offering
        // neither PLAIN nor LOGIN clears the earlier choice.
        EXPECT_EQ(to_std(caps.auth_mechanism), has_auth ? c.mechanism : "LOGIN") << c.why;
        EXPECT_EQ(caps.starttls_noted, c.starttls) << c.why;
    }
}

// A reply split anywhere is read only once its last line break arrived.
TEST(smtp_reply, every_split_of_a_reply) {
    const std::string reply = "250-mail\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n";
    // The cut runs from 1 to 39 of 40 bytes, so the first part lacks at least the last LF. At 39
    // it ends in CR, which alone does not end a line.
    for (size_t cut = 1; cut < reply.size(); ++cut) {
        str input = to_str(reply.substr(0, cut));
        smtp_capabilities caps;
        bool noted = false;
        int32_t first = parse_smtp_reply(input, caps, true);
        noted = caps.starttls_noted;
        // Appended to what the first call left, since unread bytes may still be waiting there.
        input += to_str(reply.substr(cut));
        // Cleared so that the second call's finding shows by itself. With the cut at 24 the first
        // call consumes both continuation lines, STARTTLS among them, and the second sees the AUTH
        // line alone.
        caps.starttls_noted = false;
        int32_t second = parse_smtp_reply(input, caps, true);
        EXPECT_EQ(first, 0) << cut;
        EXPECT_EQ(second, 250) << cut;
        EXPECT_TRUE(noted || caps.starttls_noted) << cut;
        EXPECT_EQ(to_std(caps.auth_mechanism), "PLAIN") << cut;
    }
}

TEST(smtp_reply, envelope_addresses) {
    // Bracketed text wins over what surrounds it. Without an opening bracket a quoted name is
    // dropped and the rest is wrapped, so "a>b" keeps its bracket as an ordinary character. Empty
    // text stays empty rather than becoming "<>".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"ann@example.com", "<ann@example.com>"},
        {"<ann@example.com>", "<ann@example.com>"},
        {"Ann <ann@example.com>", "<ann@example.com>"},
        {"\"Smith, Ann\" <ann@example.com>", "<ann@example.com>"},
        {"\"Ann\" ann@example.com", "<ann@example.com>"},
        {"Ann <ann@example.com> x", "<ann@example.com>"},
        {"a>b", "<a>b>"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(to_std(envelope_address(str(text))), expected) << text;
    EXPECT_EQ(to_std(bracket_address(str("<x"))), "<x");
    EXPECT_EQ(to_std(bracket_address(str())), "");
}

TEST(smtp_reply, auth_plain_and_greetings) {
    str arg = auth_plain_argument(str("user@example.com"), str("p\xC3\xA4ss word with a long tail of forty chars"));
    // The 60 bytes encode to 80 characters, more than the 76 of a MIME line, so an encoder that
    // folds lines would show here.
    EXPECT_EQ(arg.find(str("\r\n")), -1) << "one line";
    // An array with sizeof keeps the embedded NULs, where a plain C string would end at the first
    // one.
    const char plain[] = "\0user@example.com\0p\xC3\xA4ss word with a long tail of forty chars";
    EXPECT_EQ(to_std(base64_decode(arg)), std::string(plain, sizeof plain - 1));
    EXPECT_EQ(to_std(ehlo_command(str())), "EHLO localhost\r\n");
    EXPECT_EQ(to_std(helo_command(str("pbx.example.com"))), "HELO pbx.example.com\r\n");
}

TEST(smtp_reply, plain_text_and_binary_greetings) {
    EXPECT_FALSE(looks_like_plain_text(str("220 short\r\n")));  // under 16 bytes
    EXPECT_TRUE(looks_like_plain_text(str("220 mail.example.com ESMTP\r\n")));
    EXPECT_FALSE(looks_like_plain_text(str("\x16\x03\x03\x00\x4a\x02\x00\x00\x46\x03\x03 0123456789")));
    // CR and LF are control bytes but do not count as binary.
    EXPECT_FALSE(holds_binary_byte(str("220 ok\r\n")));
    EXPECT_TRUE(holds_binary_byte(str("\x16\x03\x01")));
}

// Leading dots are doubled and lone CR or LF become CR LF, so that no line
// of a message ends DATA; the text is closed by CR LF "." CR LF.
TEST(smtp_reply, data_transparency) {
    // The closing sequence brings its own CR LF even if the text ends in one, hence the blank line
    // after "a". A dot is doubled only at the start of a line: "..y" gains one, "x." none.
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\n.\r\n.x\r\n", "a\r\n..\r\n..x\r\n\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {"a\nb\rc", "a\r\nb\r\nc\r\n.\r\n"},
        {"a\r\n", "a\r\n\r\n.\r\n"},
        {"", "\r\n.\r\n"},
        {"x.\r\n..y", "x.\r\n...y\r\n.\r\n"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(to_std(smtp_data_text(str(text))), expected) << text;
}

TEST(smtp_reply, message_text_headers) {
    email_message m;
    m.body = "Ym9keQ==";
    // Subject is trimmed; the name with a leading dash, BCC and the names holding a space or a
    // line break are left out whole. Printing BCC would show the hidden recipient to the others.
    m.headers = {{str("Subject"), str("  Hello \r\n")},     {str("-note"), str("internal")},
                 {str("BCC"), str("<hidden@example.com>")}, {str("Bad Name"), str("x")},
                 {str("X\r\nInjected"), str("y")},          {str("To"), str("<to@example.com>")}};
    // The fixed time makes the Date line predictable. The generated headers follow the given ones,
    // and Content-Length counts the body as it stands, 8 characters.
    std::string text = to_std(smtp_message_text(m, 784111777));
    EXPECT_EQ(text,
              "Subject: Hello\r\n"
              "To: <to@example.com>\r\n"
              "Date: Sun, 06 Nov 1994 08:49:37 -0000\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Length: 8\r\n"
              "\r\n"
              "Ym9keQ==");
}

}  // namespace
