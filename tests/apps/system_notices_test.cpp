// System notices: the channels of a kind's value, the recipients by domain
// (the system's lists, the admins rows of the system and the domains), the
// short e-mail of SMS gateways, and the hourly cap per kind on the hand
// clock.
#include "apps/notices/system_notices.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/apps/notice_fakes.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

namespace {

// Every test starts from the same two domains, settings and four admins rows. The fakes installed
// here record mails in sent_mails and texts in sent_texts, and the tests compare those two lists
// with what they expect.
class system_notices : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        init_tables();
        reset_registry_for_test();
        install_notice_fakes();
        // The counters are shared by the tests, so notices counted by an earlier one would use up
        // part of this test's cap.
        notice_rate_counters().clear();
        create_domain({str("d.example")});
        create_domain({str("other.example")});
        domain = find_domain_exact(str("d.example"));
        other = find_domain_exact(str("other.example"));
        // The display name becomes the prefix of texts to this domain's admin, as in "Dee: Body".
        memory_table(table_id::domains).set(domain, str("display"), str("Dee"), db_write::none);
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_list_performance, "ops@example.com");
        set(setting_sms_admin, "+111  gw@sms.example");
        set(setting_sms_default_ani, "+49 30-123");
        set(setting_sys_name, "Main");
        // The defaults of the settings file.
        set(setting_email_rate_limit, "100");
        set(setting_sms_default_enabled, "true");
        // An empty domain column marks a row of the system. One phone column can hold a number and
        // a gateway address side by side: the number gets an SMS, the address a mail.
        admin(str(), "sys@example.com", "+222 p@gw.example");
        admin(str(domain, 0), "dom@example.com", "+333");
        admin(str(other, 0), "oth@example.com", "+444");
        admin(str(), "", "+555");  // no e-mail: no SMS either (unless the kind is "sms")
    }
    static void set(int setting, const char* value) { ctrl_write_registry(setting, str(value), false); }
    static void admin(const str& d, const char* email, const char* phone) {
        db_table& admins = memory_table(table_id::admins);
        int row = admins.new_row(false);
        admins.set(row, str("domain"), d, db_write::none);
        admins.set(row, str("email"), str(email), db_write::none);
        admins.set(row, str("phone"), str(phone), db_write::none);
    }
    // A multiset leaves the order of sending open but still counts duplicates, so a recipient
    // served twice fails the comparison. A text is part of its entry because its prefix depends on
    // the recipient.
    static std::multiset<std::string> recipients() {
        std::multiset<std::string> out;
        for (const sent_mail& m : sent_mails) out.insert("mail " + m.to);
        for (const sent_sms& s : sent_texts) out.insert("sms " + s.to + " " + s.text);
        return out;
    }
    int32_t domain = 0, other = 0;
};

TEST_F(system_notices, channels_and_recipients) {
    struct notice_case {
        const char* mode;
        int which;  // 0: the domain, -1: all, 1: the system only
        std::multiset<std::string> expected;
    };
    // The setting has two spaces between number and address, which must not yield an empty
    // recipient. The system's own number gets the system name in front, while the phones of the
    // system's admins rows get the bare body.
    const std::string sys_sms = "sms +111 Main: Body";
    // +555 belongs to the row without e-mail: it is expected under "sms" and left out under
    // "true". An empty mode gives the same channels as "true". With -1 the admins of both domains
    // are added, with 1 neither.
    const notice_case cases[] = {
        {"false", 0, {}},
        {"email", 0, {"mail <ops@example.com>", "mail <sys@example.com>", "mail <dom@example.com>"}},
        {"sms",
         0,
         {sys_sms, "mail <gw@sms.example>", "sms +222 Body", "mail <p@gw.example>", "sms +333 Dee: Body",
          "sms +555 Body"}},
        {"true",
         0,
         {"mail <ops@example.com>", sys_sms, "mail <gw@sms.example>", "mail <sys@example.com>", "sms +222 Body",
          "mail <p@gw.example>", "mail <dom@example.com>", "sms +333 Dee: Body"}},
        {"",
         1,
         {"mail <ops@example.com>", sys_sms, "mail <gw@sms.example>", "mail <sys@example.com>", "sms +222 Body",
          "mail <p@gw.example>"}},
        {"email",
         -1,
         {"mail <ops@example.com>", "mail <sys@example.com>", "mail <dom@example.com>", "mail <oth@example.com>"}},
    };
    for (const notice_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " for " + std::to_string(c.which));
        // The fakes append, so the lists must be emptied or a case would also see the mails of the
        // one before.
        sent_mails.clear();
        sent_texts.clear();
        set(setting_email_cpu_limit, c.mode);
        // The call takes a domain id, with 0 for the system and -1 for all, so the table's 0 is
        // turned into the id found in SetUp.
        send_admin_notice(c.which == 0   ? domain
                          : c.which == 1 ? 0
                                         : -1,
                          setting_email_cpu_limit, str("Subject"), str("Body"), str());
        EXPECT_EQ(recipients(), c.expected);
        for (const sent_mail& m : sent_mails) {
            // The name "PBX" in the sender setting is dropped and the bracketed address kept.
            EXPECT_EQ(m.from, "<pbx@example.com>");
            EXPECT_EQ(m.content_type, "text/plain");
        }
        // The blank and the hyphen go: "+49 30-123" is sent as "+4930123".
        for (const sent_sms& s : sent_texts) EXPECT_EQ(s.from, "+4930123");
    }
}

TEST_F(system_notices, gateway_mail_is_short_and_attachments_unbroken) {
    set(setting_email_list_performance, "");
    set(setting_email_cpu_limit, "sms");
    // Spaces at 10, 21, 32 and so on up to 197 leave words of ten letters, so a line can be broken
    // before column 72.
    std::string body(200, 'b');
    for (size_t i = 10; i < body.size(); i += 11) body[i] = ' ';
    send_admin_notice(0, setting_email_cpu_limit, str("A subject longer than sixteen"), str(body.c_str()), str());
    bool gateway = false, admin_gateway = false;
    for (const sent_mail& m : sent_mails) {
        if (m.to == "<gw@sms.example>") {
            gateway = true;
            EXPECT_EQ(m.subject, "A subject longer");  // 16 bytes, no system name
            // The gateway of the system's list gets the first 140 of the 200 bytes, with no line
            // break put in.
            EXPECT_EQ(m.body, body.substr(0, 140));
        }
        // A gateway address from an admins row gets the ordinary mail instead: the full subject
        // behind the system name, and a wrapped body.
        if (m.to == "<p@gw.example>") {
            admin_gateway = true;
            EXPECT_EQ(m.subject, "Main: A subject longer than sixteen");
            EXPECT_NE(m.body.find("\r\n"), std::string::npos);  // broken at 72 columns
        }
    }
    // Without the flags the test would pass if neither address had been mailed at all.
    EXPECT_TRUE(gateway && admin_gateway);

    sent_mails.clear();
    set(setting_email_cpu_limit, "email");
    // A last argument that is not empty becomes the attachment, and the body then goes out without
    // added line breaks.
    send_admin_notice(0, setting_email_cpu_limit, str("S"), str(body.c_str()), str("detail"));
    ASSERT_FALSE(sent_mails.empty());
    EXPECT_EQ(sent_mails[0].body, body);
    ASSERT_EQ(sent_mails[0].attachments.size(), 1u);
    EXPECT_EQ(sent_mails[0].attachments[0].file_name, str("att.txt"));
    EXPECT_EQ(sent_mails[0].attachments[0].content, str("detail"));

    // Without a sender nothing goes out, with one log line per call.
    sent_mails.clear();
    set(setting_email_from, "");
    log_capture log(log_category::email, 8);
    send_admin_notice(0, setting_email_cpu_limit, str("S"), str("B"), str());
    EXPECT_TRUE(sent_mails.empty());
    EXPECT_NE(log.text().find("No from address for sending text email"), std::string::npos);
}

TEST_F(system_notices, hourly_cap_per_kind) {
    set(setting_email_list_performance, "ops@example.com");
    set(setting_sms_admin, "");
    // With no admins rows and no SMS recipient a notice makes exactly one mail, so the size of
    // sent_mails counts the notices let through.
    memory_table(table_id::admins).delete_all();
    set(setting_email_rate_limit, "100");
    set(setting_email_cpu_limit, "email");
    log_capture log(log_category::email, 8);
    for (int i = 0; i < 100; ++i) {
        // The two domains take turns but fill one window: the cap counts per kind, not per domain.
        send_admin_notice(i % 2 ? domain : other, setting_email_cpu_limit, str("S"), str("B"), str());
        advance_clock_s(30);  // 99 x 30 s: still within the hour
    }
    EXPECT_EQ(sent_mails.size(), 100u);
    // The clock stands at 3000 s, so this 101st notice still falls into the first window and is
    // dropped.
    send_admin_notice(domain, setting_email_cpu_limit, str("S"), str("B"), str());
    EXPECT_EQ(sent_mails.size(), 100u);
    EXPECT_NE(log.text().find("Already sent 100 messages within one hour for type email_cpu_limit"), std::string::npos);
    // Another kind has its own window.
    set(setting_email_trunk_change, "email");
    send_admin_notice(domain, setting_email_trunk_change, str("S"), str("B"), str());
    EXPECT_EQ(sent_mails.size(), 101u);
    // The window does not slide: it ends 3600 s after its first notice.
    advance_clock_s(3600 - 100 * 30);  // exactly 3600 s after the first
    // The end is exclusive: at 3600 s the notice still meets the full window, and one second later
    // it opens a new one.
    send_admin_notice(domain, setting_email_cpu_limit, str("S"), str("B"), str());
    EXPECT_EQ(sent_mails.size(), 101u);
    advance_clock_s(1);
    send_admin_notice(domain, setting_email_cpu_limit, str("S"), str("B"), str());
    EXPECT_EQ(sent_mails.size(), 102u);
    // The count restarts with the notice that opened the window.
    EXPECT_EQ(notice_rate_counters()[str("email_cpu_limit")].count, 1);

    // An empty or zero cap drops every notice.
    for (const char* cap : {"", "0"}) {
        set(setting_email_rate_limit, cap);
        // This kind has sent one notice in its window, far below 100, so it is the cap's value
        // that stops these two.
        send_admin_notice(domain, setting_email_trunk_change, str("S"), str("B"), str());
    }
    EXPECT_EQ(sent_mails.size(), 102u);
}

}  // namespace
