// The mail client against a real SMTP server, Debian's aiosmtpd
// (aiosmtpd_sink.py) on 127.0.0.1: plain, STARTTLS with AUTH PLAIN or LOGIN,
// and TLS from the first byte, the server named by address or as
// "localhost" (hosts file; the name is checked against its certificate).
// The received message is taken apart by Python's email package
// (read_message.py): headers, the HTML part and a WAV attachment must come
// back exactly as given, and the envelope is the bare addresses.  A server
// certificate that no trusted authority signed fails the attempt until
// email_certs is "false".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "interfaces/email/email_composition.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/run_command.h"
#include "tests/test_sources.h"

namespace {

const std::string user = "voicemail@example.com";
const std::string password = "Pw-For-The-Relay-42";
// Folds into several encoded words, umlauts included.
const std::string subject =
    "Neue Sprachnachricht f\xC3\xBCr J\xC3\xBCrgen: Gr\xC3\xBC\xC3\x9F"
    "e aus der Telefonanlage, 3 Sekunden";
const std::string html = "<html><body><p>A new message.</p>\n.\n.x\n<p>Caf\xC3\xA9</p></body></html>";

// Three seconds of a 8 kHz 16-bit mono tone in a RIFF/WAVE file.
std::string wav_file() {
    const uint32_t samples = 8000 * 3, data = samples * 2;
    std::string out = "RIFF";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i));
    };
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    out += "data";
    u32(data);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i * 2654435761u) >> 17));
    return out;
}

class smtp_interop : public email_fixture {
protected:
    static bool send_test_mail() {
        email_header_list headers;
        email_set_header(str("Content-Type"), str("text/html"), headers, true);
        email_set_header(str("Subject"), to_str(subject), headers, false);
        std::vector<email_attachment> files = {{to_str(wav_file()), str("greeting.wav"), str("audio/wav")}};
        return send_email(0, str("Ann Example<a@example.com>"), str("Bob<b@example.com>"), to_str(html), headers,
                          files);
    }
};

struct interop_case {
    const char* why;
    const char* mode;        // of the sink
    const char* host;        // how email_smtp names the server
    const char* starttls;    // setting smtp_starttls
    const char* mechanisms;  // offered by the sink; nullptr: no AUTH
};

const interop_case interop_cases[] = {
    {"plain, by address", "plain", "127.0.0.1", "false", nullptr},
    {"STARTTLS and AUTH PLAIN, by name", "starttls", "localhost", "true", "PLAIN,LOGIN"},
    {"STARTTLS and AUTH LOGIN", "starttls", "localhost", "true", "LOGIN"},
    {"TLS from the first byte with AUTH", "tls", "localhost", "tls", "PLAIN,LOGIN"},
};

TEST_F(smtp_interop, messages_arrive_whole_in_every_set_up) {
    trust_test_authority();
    const std::string wav = wav_file();
    int n = 0;
    for (const interop_case& c : interop_cases) {
        SCOPED_TRACE(c.why);
        std::string dir = "sink" + std::to_string(++n);
        peer_process sink;
        std::vector<std::string> auth;
        if (c.mechanisms) auth = {user, password, c.mechanisms};
        std::string port = start_sink(sink, c.mode, dir, auth);
        ASSERT_FALSE(port.empty());
        set(setting_email_smtp, std::string(c.host) + ":" + port);
        set(setting_smtp_starttls, c.starttls);
        set(setting_email_user, c.mechanisms ? user : "");
        set(setting_email_pass, c.mechanisms ? password : "");
        int32_t sent_before = emails_sent();
        ASSERT_TRUE(send_test_mail());
        EXPECT_TRUE(drive([&] { return received(dir) && emails_sent() == sent_before + 1; }))
            << log_text() << read_file(dir + "/sink.out");
        ASSERT_TRUE(received(dir));
        EXPECT_EQ(pending(), 0);

        json_value envelope(to_str(read_file(dir + "/1.json")));
        EXPECT_EQ(to_std(envelope.get_string(str("from"))), "a@example.com");
        const json_value::item_list& to = envelope.get_array(str("to")).items();
        ASSERT_EQ(to.size(), 1u);
        EXPECT_EQ(to_std(to[0].string_ref()), "b@example.com");
        EXPECT_EQ(to_std(envelope.get_string(str("auth"))), c.mechanisms ? user : "");

        std::string run = run_command(std::string(debian_python3) + " " +
                                      test_source_file("interfaces/read_message.py") + " " + dir + "/1.eml " + dir);
        json_value headers(to_str(read_file(dir + "/headers.json")));
        ASSERT_EQ(headers.type(), json_type::object) << run;
        EXPECT_EQ(to_std(headers.get_string(str("From"))), "Ann Example<a@example.com>");
        EXPECT_EQ(to_std(headers.get_string(str("To"))), "Bob<b@example.com>");
        EXPECT_EQ(to_std(headers.get_string(str("Subject"))), subject);
        std::string id = to_std(headers.get_string(str("Message-ID")));
        EXPECT_EQ(id.find("@localhost>"), id.size() - 11) << id;
        EXPECT_FALSE(headers.get_string(str("Date")).empty());
        EXPECT_EQ(to_std(headers.get_string(str("Content-Type"))).rfind("multipart/mixed;", 0), 0u);
        json_value parts(to_str(read_file(dir + "/parts.json")));
        ASSERT_EQ(parts.items().size(), 2u);
        EXPECT_EQ(to_std(parts.items()[0].get_string(str("type"))), "text/html");
        EXPECT_EQ(to_std(parts.items()[0].get_string(str("charset"))), "utf-8");
        EXPECT_EQ(read_file(dir + "/part-0.bin"), html);
        EXPECT_EQ(to_std(parts.items()[1].get_string(str("type"))), "audio/wav");
        EXPECT_EQ(to_std(parts.items()[1].get_string(str("file"))), "greeting.wav");
        EXPECT_EQ(read_file(dir + "/part-1.bin"), wav) << "the attachment differs";

        // The secret reached no log line.
        EXPECT_EQ(log_text().find(password), std::string::npos);
        EXPECT_EQ(log_text().find(to_std(base64_encode(to_str(password), 100))), std::string::npos);
        email_clients().clear();
        sink.stop();
    }
}

// A server certificate under an authority the system does not trust: the
// handshake fails and the e-mail waits; with email_certs "false" the next
// attempt delivers it.
TEST_F(smtp_interop, untrusted_certificate_fails_until_checks_are_off) {
    install_test_certificates();  // the files, but "Test Root" is not trusted
    peer_process sink;
    std::string port = start_sink(sink, "tls", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "localhost:" + port);
    set(setting_smtp_starttls, "tls");
    ASSERT_TRUE(send_test_mail());
    // The handshake ends (the server closes) or the client's time-out does.
    drive([&] { return logged("Connected") && idle("localhost:" + port); }, 5000);
    for (int i = 0; i < 2 && !logged("1 retries to"); ++i) {
        advance_clock_s(60);
        drive([&] { return logged("1 retries to"); }, 2000);
    }
    EXPECT_TRUE(logged("1 retries to")) << log_text();
    EXPECT_FALSE(received("sink"));
    EXPECT_EQ(pending(), 1);

    set(setting_email_certs, "false");
    for (int i = 0; i < 3 && !received("sink"); ++i) {
        advance_clock_s(60);
        drive([&] { return received("sink"); }, 5000);
    }
    EXPECT_TRUE(received("sink")) << log_text();
    EXPECT_TRUE(drive([&] { return pending() == 0; }));
}

}  // namespace
