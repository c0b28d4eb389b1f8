// The CardDAV link against Debian's radicale (TLS from the test authority,
// the user set by a forwarder through http_x_remote_user) and an OAuth 2.0
// token endpoint of our own (carddav_peers.py), all on loopback: the user
// hands in the e-mail and the code over REST with curl; the token request,
// the first synchronisation 5 s later, the changes made at radicale, the
// token refresh, a refused listing and the end of the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "core/setting_list.h"
#include "interfaces/connectors/carddav_link.h"
#include "rest/carddav_state.h"
#include "rest/installs.h"
#include "tests/hand_clock.h"
#include "tests/interfaces/address_book_lines.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/loopback_ports.h"
#include "tests/web/served_peer.h"
#include "web/installs.h"

namespace {

// Runs one CardDAV link through its whole life against real peer processes, in a single long test
// whose steps build on each other. Settings go in by curl through the web listener, the link then
// talks to the token endpoint and to the forwarder, and those two leave each request as a numbered
// file in "dav". The running number is the test's time line: a step waits until a given count is
// reached, then reads the records and the address book. Timers fire only when the test moves the
// clock of the http thread's queue.
const char* const email = "user@dav.test";
const char* const code = "4/a+b&c=d";

// Holds the account, the two ports and the helpers that drive the link. `web` and `radicale_port`
// stay 0 until the test sets them, so post() and radicale_call() work only after that.
class carddav_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_web();
        install_rest();
        install_interfaces();
        set_log_level(log_category::webclient, str("9"));
        // The links live in a global map that outlasts a test, so it is emptied before and after
        // each one.
        carddav_objects().clear();
        create_domain({str("dav.test")});
        domain = find_domain_exact(str("dav.test"));
        user = mail_extension(domain, "40", email);
    }
    void TearDown() override {
        close_web_listeners();
        session_map().clear();
        carddav_objects().clear();
        // Puts default endpoints back, since the test points this global at loopback ports that
        // close with its peers.
        carddav_endpoints_for_test() = carddav_endpoints();
        email_fixture::TearDown();
    }
    // Posts the settings as the user's own session; the HTTP status.
    std::string post(const std::string& settings) {
        // `settings` is pasted in as raw JSON objects, so the caller does the quoting. The file
        // stays on disk after the call, and the last step of the test sends it once more.
        write_peer_file(std::string("dav/settings.json"), "{\"table\":\"users\",\"settings\":[" + settings + "]}");
        return serve_while(
            "timeout 60 curl -s -o /dev/null -w '%{http_code}' -H 'Host: dav.test' -b session=u40 "
            "--data-binary @dav/settings.json 'http://127.0.0.1:" +
            std::to_string(web) + "/rest/domain/dav.test/account/40/user_settings'");
    }
    // A request to radicale itself as the user (setting up the book).
    std::string radicale_call(const std::string& options, const std::string& path) {
        // Goes to radicale's own port and sets the user header itself, bypassing the forwarder, so
        // these calls add nothing to the numbered records.
        return run_command("timeout 20 curl -s -o /dev/null -w '%{http_code}' --cacert root.pem -H 'X-Remote-User: " +
                           std::string(email) + "' " + options +
                           " 'https://localhost:" + std::to_string(radicale_port) + path + "'");
    }
    // Counts upwards from 1 and stops at the first gap: with 1, 2 and 4 present the result is 2.
    static int recorded() {
        int n = 0;
        while (std::filesystem::exists("dav/" + std::to_string(n + 1) + ".json")) ++n;
        return n;
    }
    static json_value request(int n) { return json_value(to_str(read_file("dav/" + std::to_string(n) + ".json"))); }
    static bool idle() {
        for (const auto& [name, client] : webclients())
            if (!client.queue.empty()) return false;
        return true;
    }
    // Serves until the peers recorded `n` requests and nothing is queued.
    bool until(int n) {
        // A recorded request does not show that its answer was handled, so the web clients' queues
        // must be empty as well before the link's state is checked.
        return drive([&] { return recorded() >= n && idle(); });
    }
    // The user's address book as "first last=display", sorted.
    std::vector<std::string> book() const {
        // Row order depends on how entries came in; sorting lets the test compare against a fixed
        // list.
        std::vector<std::string> out = address_book_lines(user);
        std::sort(out.begin(), out.end());
        return out;
    }

    int32_t domain = 0, user = 0;
    int web = 0, radicale_port = 0;
};

const std::string book_path = "/carddav/v1/principals/user@dav.test/lists/default/";

// Each line in `lines` must end in CRLF, because END:VCARD follows directly. FN is just the uid,
// so "Ann Doe" in the address book can only come from the N line, not from FN "ann".
std::string vcard(const std::string& uid, const std::string& version, const std::string& lines) {
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nUID:" + uid + "\r\nFN:" + uid + "\r\n" + lines + "END:VCARD\r\n";
}

TEST_F(carddav_interop, links_synchronises_refreshes_and_ends) {
    if (!std::filesystem::exists("/usr/bin/radicale")) GTEST_SKIP() << "radicale is not installed";
    trust_test_authority();
    std::filesystem::create_directory("dav");
    const std::string here = std::filesystem::absolute(".").string();
    // The port is chosen before the start because it has to be written into radicale's
    // configuration; the python peers instead report theirs through files.
    radicale_port = claimed_loopback_port();
    write_peer_file(std::string("dav/rights"), std::string("[all]\nuser: .+\ncollection: .*\npermissions: RrWw\n"));
    write_peer_file(std::string("dav/radicale.conf"), "[server]\nhosts = 127.0.0.1:" + std::to_string(radicale_port) +
                                                     "\nssl = True\ncertificate = " + here +
                                                     "/chain.pem\nkey = " + here +
                                                     "/leaf.key\n[auth]\ntype = http_x_remote_user\n[rights]\ntype = "
                                                     "from_file\nfile = " +
                                                     here + "/dav/rights\n[storage]\nfilesystem_folder = " + here +
                                                     "/dav/collections\n[logging]\nlevel = warning\n");
    peer_process radicale;
    ASSERT_TRUE(radicale.start({debian_python3, "-m", "radicale", "--config", here + "/dav/radicale.conf"},
                               "dav/radicale.out"));
    peer_process peers;
    ASSERT_TRUE(peers.start({debian_python3, test_source_file("interfaces/carddav_peers.py"), "dav", "chain.pem",
                             "leaf.key", "root.pem", "https://localhost:" + std::to_string(radicale_port), email},
                            "dav/peers.out"));
    std::string token_port = wait_for_file("dav/token_port", peers);
    std::string dav_port = wait_for_file("dav/dav_port", peers);
    ASSERT_FALSE(dav_port.empty()) << read_file("dav/peers.out");
    // The address book and its four cards, made at radicale directly.
    std::string status;
    // Retries while radicale comes up: at most 100 tries with 50 ms between them, so about 5 s of
    // sleep plus the time of the calls. A 201 ends the loop, so the collection is not made twice.
    for (int tries = 0; tries < 100 && status != "201"; ++tries) {
        status = radicale_call("-X MKCOL", "/carddav/");
        if (status != "201") std::this_thread::sleep_for(std::chrono::milliseconds(50));  // radicale starting
    }
    ASSERT_EQ(status, "201") << read_file("dav/radicale.out");
    // Parents come first, since MKCOL does not create missing collections above the one it is
    // asked for.
    for (const char* path : {"/carddav/v1/", "/carddav/v1/principals/", "/carddav/v1/principals/user@dav.test/",
                             "/carddav/v1/principals/user@dav.test/lists/"})
        ASSERT_EQ(radicale_call("-X MKCOL", path), "201") << path;
    // A plain MKCOL would make an ordinary collection; this body gives it the addressbook resource
    // type.
    write_peer_file(
        std::string("dav/mkcol.xml"),
        std::string("<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                    "<D:set><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop>"
                    "</D:set></D:mkcol>"));
    ASSERT_EQ(radicale_call("-X MKCOL --data-binary @dav/mkcol.xml", book_path), "201");
    // Each card tests one rule for the number. Ann has WORK and CELL and WORK must win; Carl has
    // only CELL, which is then used; Lea has lower-case names and a space before the number, which
    // must be trimmed; Fay is version 4.0 and is expected to stay out of the address book.
    const std::vector<std::pair<std::string, std::string>> cards = {
        {"ann", vcard("ann", "3.0", "N:Doe;Ann;;;\r\nTEL;TYPE=WORK:+1 555 0110\r\nTEL;TYPE=CELL:+1 555 0111\r\n")},
        {"carl", vcard("carl", "3.0", "N:Cell;Carl;;;\r\nTEL;TYPE=CELL:+1 555 0120\r\n")},
        {"lea", vcard("lea", "3.0", "N:Low;Lea;;;\r\ntel;type=work: +1 555 0100\r\n")},
        {"fay", vcard("fay", "4.0", "N:Four;Fay;;;\r\nTEL;TYPE=WORK:+1 555 0140\r\n")},
    };
    for (const auto& [name, card] : cards) {
        write_peer_file("dav/" + name + ".vcf", card);
        ASSERT_EQ(radicale_call("-X PUT -H 'Content-Type: text/vcard' --data-binary @dav/" + name + ".vcf",
                                book_path + name + ".vcf"),
                  "201")
            << name;
    }
    // A hand-made entry of the user stays whatever the link does.
    int32_t own = memory_table(table_id::adrbook).new_row(false);
    for (auto [column, value] : {std::pair{"domain", str(domain, 0)},
                                 {"user", str(user, 0)},
                                 {"first", str("Own")},
                                 {"name", str("Entry")},
                                 {"display_number", str("123")}})
        memory_table(table_id::adrbook).set(own, str(column), value, db_write::none);

    // Set before the first post, because the code handed in there triggers the token request at
    // once.
    carddav_endpoints_for_test() = {to_str("https://localhost:" + token_port + "/o/oauth2/token"),
                                    to_str("https://localhost:" + dav_port + "/carddav/v1/principals")};
    set(setting_cdav_scope, "https://www.googleapis.com/auth/carddav");
    set(setting_cdav_clientid, "client-1");
    set(setting_cdav_clientsecret, "");
    set(setting_cdav_redirect, "urn:ietf:wg:oauth:2.0:oob");
    web = open_web_listener();
    add_user_session("u40", user, domain, "");
    // The code contains "/", "+", "&" and "=", which have a meaning of their own in a form body.
    // It arrives whole in the token request only if the link percent-encodes it.
    ASSERT_EQ(post("{\"name\":\"carddav_email\",\"value\":\"" + std::string(email) +
                   "\"},{\"name\":\"carddav_authcode\",\"value\":\"" + code + "\"}"),
              "200");
    ASSERT_TRUE(until(1)) << log_text() << read_file("dav/peers.out");
    json_value fields = request(1).get_object(str("fields"));
    EXPECT_EQ(to_std(fields.get_string(str("code"))), code);
    EXPECT_EQ(to_std(fields.get_string(str("grant_type"))), "authorization_code");
    EXPECT_EQ(to_std(fields.get_string(str("client_id"))), "client-1");
    EXPECT_EQ(to_std(fields.get_string(str("client_secret"))), "");
    EXPECT_EQ(to_std(fields.get_string(str("scope"))), "https://www.googleapis.com/auth/carddav");
    EXPECT_EQ(to_std(fields.get_string(str("redirect_uri"))), "urn:ietf:wg:oauth:2.0:oob");

    // 5 s later: the listing, the multiget of the listed cards, the token.
    ASSERT_TRUE(drive([] { return false; }, 50) || true);
    // Real time has passed here but the queue's clock has not moved, so the synchronisation must
    // still be waiting.
    EXPECT_EQ(recorded(), 1) << "nothing before 5 s";
    run_clock_s(http_thread_queue, 5);
    ASSERT_TRUE(until(4)) << log_text() << read_file("dav/peers.out");
    std::vector<std::string> order;
    // Record 1 is the token request, so the CardDAV requests begin at 2.
    for (int n = 2; n <= recorded(); ++n) order.push_back(to_std(request(n).get_string(str("method"))));
    EXPECT_EQ(order, (std::vector<std::string>{"PROPFIND", "REPORT", "PROPFIND"}));
    std::string multiget = to_std(request(3).get_string(str("body")));
    // All four listed cards are asked for, Fay's too; hers is missing only from the address book,
    // so it is dropped after the fetch.
    EXPECT_EQ(count_of(multiget, "<d:href>"), 4) << multiget;
    // The empty element in a PROPFIND asks for the current value of the sync token, which later
    // serves as the starting point for changes.
    EXPECT_NE(to_std(request(4).get_string(str("body"))).find("<d:sync-token />"), std::string::npos);
    EXPECT_EQ(book(), (std::vector<std::string>{"Ann Doe=+1 555 0110", "Carl Cell=+1 555 0120", "Lea Low=+1 555 0100",
                                                "Own Entry=123"}));
    // A reference into the global map: it is good only until the logout below erases the entry, so
    // later checks look the user up again.
    carddav_object& link = carddav_objects().at(user);
    std::string first_token = to_std(link.sync_token);
    EXPECT_NE(first_token.find("radicale.org/ns/sync/"), std::string::npos);

    // Changes at radicale, then an empty code: sync-collection with the
    // stored token, a multiget of the changed card only.
    write_peer_file(std::string("dav/ann.vcf"), vcard("ann", "3.0", "N:Doe;Ann;;;\r\nTEL;TYPE=WORK:+1 555 0199\r\n"));
    ASSERT_EQ(radicale_call("-X PUT -H 'Content-Type: text/vcard' --data-binary @dav/ann.vcf", book_path + "ann.vcf"),
              "201");
    ASSERT_EQ(radicale_call("-X DELETE", book_path + "carl.vcf"), "200");
    ASSERT_EQ(post("{\"name\":\"carddav_authcode\",\"value\":\"\"}"), "200");
    // Four records so far plus the sync-collection and the multiget make six.
    ASSERT_TRUE(until(6)) << log_text();
    std::string sync = to_std(request(5).get_string(str("body")));
    EXPECT_NE(sync.find("<d:sync-token>" + first_token + "</d:sync-token>"), std::string::npos) << sync;
    multiget = to_std(request(6).get_string(str("body")));
    // Carl's deletion needs no fetch, so Ann's card is the only one asked for. In the address book
    // Carl's line goes, Ann's number changes, and Lea's and the hand-made entry stay.
    EXPECT_EQ(count_of(multiget, "<d:href>"), 1);
    EXPECT_NE(multiget.find("ann.vcf"), std::string::npos);
    EXPECT_EQ(book(), (std::vector<std::string>{"Ann Doe=+1 555 0199", "Lea Low=+1 555 0100", "Own Entry=123"}));
    EXPECT_NE(to_std(link.sync_token), first_token);

    // The refresh 3,590 s after the token answer keeps "ref-1"; the
    // forwarder admits the new token.
    run_clock_s(http_thread_queue, 3585);
    ASSERT_TRUE(until(7)) << recorded() << log_text();
    int refresh = 0;
    // Other requests may be recorded alongside the refresh, so it is found by its peer name rather
    // than by a fixed number.
    for (int n = 7; n <= recorded(); ++n)
        if (to_std(request(n).get_string(str("peer"))) == "token") refresh = n;
    ASSERT_NE(refresh, 0);
    EXPECT_EQ(to_std(request(refresh).get_object(str("fields")).get_string(str("refresh_token"))), "ref-1");
    ASSERT_TRUE(until(refresh)) << log_text();
    EXPECT_EQ(to_std(link.refresh_token), "ref-1");
    EXPECT_EQ(to_std(link.access_token), "tok-2");
    // The next steps count from here, because the number of records is no longer fixed after the
    // refresh.
    int before = recorded();
    // "4%2fa" is the start of the code in its percent-encoded form, so the log is searched for
    // both spellings.
    for (const char* secret : {code, "4%2fa", "tok-1", "tok-2", "ref-1"})
        EXPECT_EQ(log_text().find(secret), std::string::npos) << secret;
    // Emptied so that the check for "Error code" sees only the synchronisation that follows, the
    // first to use "tok-2".
    clear_log();
    ASSERT_EQ(post("{\"name\":\"carddav_authcode\",\"value\":\"\"}"), "200");
    ASSERT_TRUE(until(before + 1)) << log_text();
    EXPECT_FALSE(logged("Error code")) << log_text();

    // "yes" does nothing; "logout" erases the link.
    ASSERT_EQ(post("{\"name\":\"carddav_logout\",\"value\":\"yes\"}"), "200");
    EXPECT_EQ(carddav_objects().size(), 1u);
    ASSERT_EQ(post("{\"name\":\"carddav_logout\",\"value\":\"logout\"}"), "200");
    EXPECT_TRUE(carddav_objects().empty());

    // A new link whose listing the forwarder refuses arms no timer.
    write_peer_file(std::string("dav/deny"), std::string("1"));
    ASSERT_EQ(post("{\"name\":\"carddav_authcode\",\"value\":\"4/again\"}"), "200");
    // One more record for the synchronisation above and one for this token request; token requests
    // are still answered, as only the listing is refused.
    ASSERT_TRUE(until(before + 2)) << log_text();
    run_clock_s(http_thread_queue, 5);
    ASSERT_TRUE(drive([&] { return logged("Carddav: Initial sync failed. Error code = 401"); })) << log_text();
    // The link itself stays in the map after the refusal; at() would throw if it had been removed.
    EXPECT_FALSE(carddav_objects().at(user).periodic_sync_timer.is_armed());

    // An answer under way when the link ends finds nothing and sends nothing.
    std::filesystem::remove("dav/deny");
    // Both settings travel in one request: the empty code starts a synchronisation, and the logout
    // then erases the link before the answer is handled. The log line awaited below shows that the
    // answer did arrive and found no link.
    ASSERT_EQ(post("{\"name\":\"carddav_authcode\",\"value\":\"\"},{\"name\":\"carddav_logout\",\"value\":"
                   "\"logout\"}"),
              "200");
    EXPECT_TRUE(carddav_objects().empty());
    ASSERT_TRUE(drive([&] { return logged("Carddav: new sync token response: No carddav object found.") && idle(); }))
        << log_text();
    int last = recorded();
    // 4000 s is more than the 3,590 s of a token refresh, so a timer left over from the erased
    // link would fire here and add a record.
    run_clock_s(http_thread_queue, 4000);
    ASSERT_TRUE(drive([] { return false; }, 200) || true);
    EXPECT_EQ(recorded(), last);

    // A user's session cannot post another account's settings.
    mail_extension(domain, "41", "other@dav.test");
    // Sends the body of the last post again with the session of account 40, but to the path of
    // account 41.
    EXPECT_EQ(serve_while("timeout 60 curl -s -o /dev/null -w '%{http_code}' -H 'Host: dav.test' -b session=u40 "
                          "--data-binary @dav/settings.json 'http://127.0.0.1:" +
                          std::to_string(web) + "/rest/domain/dav.test/account/41/user_settings'"),
              "403");
    // Covers everything logged since the log was emptied, so the second code "4/again" is searched
    // for as well.
    std::string log = log_text();
    for (const char* secret : {code, "4%2fa", "4/again", "tok-1", "tok-2", "ref-1"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
