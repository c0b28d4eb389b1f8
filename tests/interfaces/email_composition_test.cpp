// The composition of a mail for the SMTP path: setting headers, the
// envelope from From, To, Cc and Bcc, the Message-ID, the Base64 body of a
// mail without attachments, the multipart body with inline and attached
// parts (read back with the MIME splitter), and the choice of the mail
// server for a domain.
#include "interfaces/email/email_composition.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "core/encoding.h"
#include "core/mime.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/email/email_client.h"
#include "system/installs.h"
#include "system/registry.h"
#include "tests/interfaces/email_test_util.h"

namespace {

std::string header(const email_message& m, const char* name) {
    for (const str_pair& h : m.headers)
        if (h.name == name) return to_std(h.value);
    return "<none>";
}

// Names match regardless of case, and the last argument says whether an existing value is
// replaced. A name not yet in the list is appended.
TEST(email_composition, set_header) {
    email_header_list list = {{str("subject"), str("old")}};
    email_set_header(str("Subject"), str("kept"), list, false);
    email_set_header(str("SUBJECT"), str("new"), list, true);
    email_set_header(str("Content-Type"), str("text/html"), list, true);
    // Two entries show that neither spelling of the subject was added as a second header.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(to_std(list[0].name), "subject") << "the entry keeps its own name";
    EXPECT_EQ(to_std(list[0].value), "new");
    EXPECT_EQ(to_std(list[1].name), "Content-Type");
}

TEST(email_composition, plain_mail_envelope_and_base64_body) {
    init_tables();
    reset_registry_for_test();
    install_system();
    // From stands near the end on purpose: the envelope must still begin with it, while Cc, Bcc
    // and To follow in list order. X-Empty must not enter the envelope.
    email_header_list headers = {{str("Content-Type"), str("text/html")},
                                 {str("Cc"), str("Carl <c@example.com>")},
                                 {str("Bcc"), str("d@example.com")},
                                 {str("To"), str("Bob <b@example.com>")},
                                 {str("From"), str("\"Ann, A.\" <a@example.com>")},
                                 {str("X-Empty"), str("no address")}};
    // 200 bytes become 268 Base64 characters, that is three full lines of 72 and a last one of 52,
    // so the line breaks are exercised.
    std::string body(200, 'x');
    email_message m = compose_email(7, to_str(body), headers, {});
    // The envelope holds bare addresses in angle brackets; display names such as "Ann, A." stay
    // behind in the headers.
    const std::pair<const char*, const char*> envelope[] = {
        {"From", "<a@example.com>"}, {"Cc", "<c@example.com>"}, {"Bcc", "<d@example.com>"}, {"To", "<b@example.com>"}};
    ASSERT_EQ(m.addresses.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(to_std(m.addresses[i].name), envelope[i].first);
        EXPECT_EQ(to_std(m.addresses[i].value), envelope[i].second);
    }
    ASSERT_EQ(m.to.size(), 1u) << "Cc and Bcc are no To";
    EXPECT_EQ(to_std(m.to[0]), "<b@example.com>");
    EXPECT_EQ(m.domain, 7);
    EXPECT_EQ(header(m, "Content-Type"), "text/html;charset=\"utf-8\"");
    EXPECT_EQ(header(m, "Bcc"), "d@example.com") << "the composition keeps it; the dialogue leaves it out";
    EXPECT_EQ(header(m, "Content-Transfer-Encoding"), "base64");
    std::string id = header(m, "Message-ID");
    // One opening bracket, an identifier of 36 characters and the 11 characters of "@localhost>"
    // make 48.
    EXPECT_EQ(id.size(), 1 + 36 + 11u) << id;
    EXPECT_EQ(id.substr(id.size() - 11), "@localhost>");
    EXPECT_EQ(to_std(m.headers[m.headers.size() - 2].name), "Message-ID");
    // 72-character lines, CR LF between them and none after the last.
    std::string b64 = to_std(m.body);
    EXPECT_EQ(b64.find("\r\n"), 72u);
    EXPECT_NE(b64.substr(b64.size() - 2), "\r\n");
    // Decoding has to pass over the line breaks to give the 200 bytes back.
    EXPECT_EQ(to_std(base64_decode(m.body)), body);
}

TEST(email_composition, multipart_with_inline_and_attached_parts) {
    init_tables();
    reset_registry_for_test();
    install_system();
    email_header_list headers = {{str("Content-Type"), str("text/html")}};
    // The "cid:" prefix of a name makes a part inline, with the rest of the name as its
    // Content-Id. Other names become attachments; the second one holds two non-ASCII bytes and a
    // double quote, each of which needs a backslash in the expected headers.
    std::vector<email_attachment> files = {{str("PNG"), str("cid:logo.png"), str("image/png")},
                                           {str("a,b"), str("r\xC3\xA9sum\"e.txt"), str("text/plain")}};
    email_message m = compose_email(0, str("<p>hi</p>"), headers, files);
    std::string type = header(m, "Content-Type");
    ASSERT_EQ(type.rfind("multipart/mixed;boundary=\"b-", 0), 0u) << type;
    // The text up to and including the opening quote is 26 characters long, so the boundary starts
    // at index 26. It is "b-" and 26 digits or lower-case letters, 28 in all.
    std::string boundary = type.substr(26, 28);
    ASSERT_EQ(boundary.size(), 28u);
    for (char c : boundary.substr(2)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << boundary;
    std::vector<str> parts = split_multipart(m.body, to_str(boundary), 10);
    ASSERT_EQ(parts.size(), 4u);  // the preamble and three parts
    EXPECT_EQ(to_std(parts[0]), "This is a multi-part message in MIME format.\r\n");
    // The mail's own text comes first, then the files in their given order. Every body is Base64,
    // text or not: "<p>hi</p>" gives PHA+aGk8L3A+, "PNG" gives UE5H and "a,b" gives YSxi.
    const char* expected[] = {
        "Content-Transfer-Encoding: base64\r\nContent-Type: text/html;charset=\"utf-8\"\r\n\r\nPHA+aGk8L3A+\r\n",
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: inline\r\nContent-Id: <logo.png>\r\n"
        "Content-Type: image/png\r\n\r\nUE5H\r\n",
        "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
        "filename=\"r\\\xC3\\\xA9sum\\\"e.txt\"\r\n"
        "Content-Type: text/plain; name=\"r\\\xC3\\\xA9sum\\\"e.txt\"\r\n\r\nYSxi\r\n",
    };
    // Index 0 is the preamble, so expected part i is found at i + 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(to_std(parts[static_cast<size_t>(i + 1)]), expected[i]) << i;
}

// A domain's own server is used unless the global setting is "true"; domain 0 takes the server of
// the system setting.
TEST(email_composition, mail_server_of_a_domain) {
    init_tables();
    reset_registry_for_test();
    install_system();
    create_domain({str("d.example")});
    int32_t domain = find_domain_exact(str("d.example"));
    // Both server settings carry blanks or line ends, which must be trimmed, since the name is the
    // key under which the client is looked up.
    memory_table(table_id::domains).set(domain, str("email_smtp"), str(" mail.d.example\r\n"), db_write::none);
    ctrl_write_registry(setting_email_smtp, str("\tmail.example "), false);
    struct server_case {
        int32_t domain;
        const char* global;
        const char* server;
    };
    for (const server_case& c : {server_case{domain, "", "mail.d.example"}, server_case{domain, "true", "mail.example"},
                                 server_case{0, "", "mail.example"}}) {
        // Without clearing, the client of the previous case would remain and begin() could name
        // the wrong server.
        email_clients().clear();
        ctrl_write_registry(setting_email_global, str(c.global), false);
        // True here means that the mail was taken over for a client; nothing in this test serves
        // the connection.
        EXPECT_TRUE(send_email(c.domain, str("<a@example.com>"), str("<b@example.com>"), str("x"), {}, {}));
        ASSERT_EQ(email_clients().size(), 1u);
        EXPECT_EQ(to_std(email_clients().begin()->first), c.server);
    }
    email_clients().clear();
    // A server name of blanks trims to nothing and counts as no server, so the mail is refused.
    ctrl_write_registry(setting_email_smtp, str(" "), false);
    EXPECT_FALSE(send_email(0, str("<a@example.com>"), str("<b@example.com>"), str("x"), {}, {}));
    EXPECT_FALSE(send_email(0, str(), str("<b@example.com>"), str("x"), {}, {}));
    // "Cloud" is not "cloud": the SMTP path, which has no server now.
    ctrl_write_registry(setting_email_global, str("Cloud"), false);
    EXPECT_FALSE(send_email(0, str("<a@example.com>"), str("<b@example.com>"), str("x"), {}, {}));
    // The clients are shared by the whole process, so none may be left for the next test.
    email_clients().clear();
}

}  // namespace
