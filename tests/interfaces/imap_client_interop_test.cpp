// The IMAP inbox reader against Debian's dovecot-imapd, started by the test
// with a configuration, a base directory and a passwd-file user of its own,
// TLS from the first byte on a loopback port with the test authority's
// certificate for "localhost".  One server for every step.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/log.h"
#include "core/setting_list.h"
#include "crypto/certificate_store.h"
#include "interfaces/email/imap_client.h"
#include "interfaces/installs.h"
#include "system/installs.h"
#include "system/registry.h"
#include "tests/crypto/tls_test_util.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"
#include "tests/loopback_ports.h"
#include "tests/net/peer_wait.h"
#include "tests/peer_process.h"

namespace {

// The blank, quote and backslash make the client quote and escape the password in LOGIN. It holds
// no colon, which would end the password field in the passwd file written below.
const std::string password = "p w\"x\\y";

// Port 0 turns the plain IMAP listener off, leaving only the TLS one on the given port.
// first_valid_uid is lowered because Dovecot's default refuses the low uids of system accounts,
// and the mail here belongs to the dovecot user. The debug category yields the "Command finished"
// lines that the test waits for.
std::string dovecot_config(const std::string& dir, int port) {
    return "base_dir = " + dir + "/run\nstate_dir = " + dir + "/state\nlog_path = " + dir +
           "/dovecot.log\n"
           "protocols = imap\nlisten = 127.0.0.1\nssl = required\n"
           "ssl_cert = <" +
           dir + "/chain.pem\nssl_key = <" + dir +
           "/leaf.key\n"
           "first_valid_uid = 100\nmail_location = maildir:" +
           dir +
           "/home/%u/Maildir\n"
           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
           dir +
           "/passwd\n}\n"
           "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=" +
           dir +
           "/home/%u\n}\n"
           "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n"
           "  inet_listener imaps {\n    port = " +
           std::to_string(port) +
           "\n    ssl = yes\n  }\n}\n"
           "log_debug = category=imap\n";
}

// Runs the client's poll loop until done() holds or the limit passes. The condition is tested
// before each round, so one that already holds returns without serving the client, and once more
// at the end, so that a change made by the last round still counts.
bool drive(imap_client& c, const std::function<bool()>& done, uint64_t limit_ms = 15000) {
    uint64_t end = real_ms() + limit_ms;
    while (!done() && real_ms() < end) {
        poll_set set;
        c.fill(set);
        set.wait(10);
        c.serve(set);
    }
    return done();
}

// The steps share one server and one growing server log, and later steps count lines that earlier
// ones left there, so their order matters.
TEST(imap_interop, login_select_refusal_and_a_certificate_for_another_name) {
    if (!std::filesystem::exists("/usr/sbin/dovecot")) GTEST_SKIP() << "dovecot-imapd is not installed";
    reset_registry_for_test();
    install_system();
    install_interfaces();
    install_test_certificates();
    // The server's certificate comes from the test authority, so its root has to be in the store
    // before the first connection.
    ASSERT_FALSE(
        certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str()).chain_empty());
    log_capture log(log_category::email, 9);
    // The mail processes run as the dovecot user: it may pass through the
    // test program's directory and the case's into its home.
    const std::string dir = std::filesystem::current_path().string() + "/imap";
    // Only home is made here; the user's own directory and Maildir below it are left to Dovecot,
    // which is why home is handed to the dovecot user further down.
    std::filesystem::create_directories(dir + "/home");
    // 0711 lets other users pass through a directory without listing it.
    ASSERT_EQ(chmod(std::filesystem::current_path().parent_path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(std::filesystem::current_path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    const passwd* mail_user = getpwnam("dovecot");
    // getpwnam returns null for an unknown user, and the next line reads through the pointer.
    ASSERT_TRUE(mail_user);
    ASSERT_EQ(chown((dir + "/home").c_str(), mail_user->pw_uid, mail_user->pw_gid), 0);
    std::filesystem::copy_file("chain.pem", dir + "/chain.pem");
    std::filesystem::copy_file("leaf.key", dir + "/leaf.key");
    write_peer_file(dir + "/passwd", "pbx:{PLAIN}" + password + "\n");
    int port = claimed_loopback_port();
    ASSERT_GT(port, 0);
    write_peer_file(dir + "/dovecot.conf", dovecot_config(dir, port));
    peer_process dovecot;
    // -F keeps Dovecot in the foreground, so the process started here stays the server itself
    // instead of a parent that exits at once.
    ASSERT_TRUE(dovecot.start({"/usr/sbin/dovecot", "-F", "-c", dir + "/dovecot.conf"}, dir + "/out"));
    ASSERT_TRUE(wait_for_listening(port, dovecot)) << read_file(dir + "/out") << read_file(dir + "/dovecot.log");
    // Reads the file anew on each call, because the server keeps appending to it while the client
    // is driven.
    auto server_log = [&] { return read_file(dir + "/dovecot.log"); };
    {
        SCOPED_TRACE("a password with a blank, a quote and a backslash logs in; the inbox is selected");
        imap_client c;
        c.user = "pbx";
        c.password = to_str(password);
        c.connect(str("127.0.0.1"), port, str("localhost"));
        // Waits on the server's log rather than the client's state, which proves that the SELECT
        // reached the server and was carried out.
        ASSERT_TRUE(drive(c, [&] { return server_log().find("Command finished: select inbox") != std::string::npos; }))
            << log.text() << server_log();
        // The server may log the command before the client has read the answer, so the client is
        // driven on until it has consumed its input.
        ASSERT_TRUE(drive(c, [&] { return c.input.empty() && c.state == imap_state::selected; }));
        // LOGIN went out as a051, as the refused session below shows, so SELECT is the next tag.
        EXPECT_EQ(to_std(c.tag), "a052");
        EXPECT_NE(server_log().find("Login: user=<pbx>"), std::string::npos);
    }
    {
        SCOPED_TRACE("a wrong password stops after the tagged NO");
        imap_client c;
        c.user = "pbx";
        c.password = "wrong";
        c.connect(str("127.0.0.1"), port, str("localhost"));
        ASSERT_TRUE(drive(c, [&] { return c.state == imap_state::ended; })) << log.text();
        // The tag is still that of LOGIN: after the refusal no further command was sent.
        EXPECT_EQ(to_std(c.tag), "a051");
        EXPECT_NE(log.text().find("IMAP: Session ended (a051: a051 NO"), std::string::npos) << log.text();
        // The server may write its log line later than its reply, so this waits up to 5 seconds
        // for it; the client has ended by then and drive only passes the time.
        ASSERT_TRUE(drive(
            c, [&] { return server_log().find("auth failed") != std::string::npos; }, 5000))
            << server_log();
        // The first and the last match being the same position means a single match; the first
        // step has already shown that there is one.
        std::string after = server_log();
        // Only the first session selected.
        EXPECT_EQ(after.find("Command finished: select"), after.rfind("Command finished: select")) << after;
    }
    {
        SCOPED_TRACE("a certificate for another name: no LOGIN is sent");
        // The log already holds the login of the first step, so the number before the connection
        // is compared with the number after it.
        size_t logins = 0;
        for (size_t at = 0; (at = server_log().find("Login: ", at)) != std::string::npos; ++at) ++logins;
        imap_client c;
        c.user = "pbx";
        c.password = to_str(password);
        // The address is the same server, but the name expected in the certificate differs from
        // the "localhost" it was issued for.
        c.connect(str("127.0.0.1"), port, str("mail.example.org"));
        ASSERT_TRUE(drive(c, [&] { return c.state == imap_state::ended; })) << log.text();
        // No command was given a tag, in contrast to the a051 of a session that got as far as
        // LOGIN.
        EXPECT_EQ(to_std(c.tag), "*");
        size_t after = 0;
        for (size_t at = 0; (at = server_log().find("Login: ", at)) != std::string::npos; ++at) ++after;
        EXPECT_EQ(after, logins);
    }
    // The password reaches no log line.
    EXPECT_EQ(log.text().find(password), std::string::npos);
}

TEST(imap_client, quoted_strings) {
    struct quoted_case {
        std::string value;
        const char* quoted;
    };
    // An IMAP quoted string cannot carry CR, LF or NUL, and such values give an empty result. That
    // differs from the empty value, which gives a pair of quotes, so a caller can tell the two
    // apart. The NUL case states its length of 8 to keep the bytes behind the NUL.
    const quoted_case cases[] = {
        {"plain", "\"plain\""}, {"", "\"\""},      {"a b\"c\\d", "\"a b\\\"c\\\\d\""},
        {"line\r\nbreak", ""},  {"new\nline", ""}, {std::string("nul\0byte", 8), ""},
    };
    for (const quoted_case& c : cases) EXPECT_EQ(to_std(imap_quoted(to_str(c.value))), c.quoted) << c.value;
}

}  // namespace
