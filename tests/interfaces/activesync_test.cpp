// The ActiveSync client: its state machine fed answers at the callbacks
// (what each answer sends next, read from the `webclient` queues), the
// import of contacts and meetings over tables of rendered commands, and a
// whole synchronisation against an ActiveSync server on loopback over HTTPS
// with the test authority.  No ActiveSync server is packaged in Debian: the
// peer is activesync_server.py, whose WBXML Debian's xml2wbxml writes and
// wbxml2xml reads; the invitations reach aiosmtpd.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/encoding.h"
#include "interfaces/connectors/activesync_client.h"
#include "interfaces/connectors/activesync_import.h"
#include "interfaces/connectors/activesync_object.h"
#include "interfaces/connectors/wbxml.h"
#include "net/webclient.h"
#include "rest/installs.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/interfaces/queued_requests.h"
#include "tests/web/served_peer.h"

namespace {

// The domain part yields the discovery host autodiscover.as.test, and the part before the @ is
// what the requests carry as User.
const char* const mailbox = "user@as.test";
// Holds characters that XML must escape and a colon, which also separates user and password in
// Basic credentials; the password therefore begins after the first colon, not the last.
const char* const secret = "s3cr&t:pass<word>-that-is-long-enough-to-need-more-than-one-base64-line";

// Most tests here play the server themselves: they call the client's callbacks with a status, a
// body and headers, then read from the web client queues what the client would send next. The
// client keeps its state in one object per account, found by key(), so a test can also set
// counters there instead of repeating requests or waiting. The last test lets the same client talk
// to a real peer.
class activesync : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(install_notice_senders({"email_conference.txt"}));
        set_log_level(log_category::webclient, str("9"));
        // These objects belong to the process, not to the fixture, so one left by an earlier test
        // could carry its attempts and elapsed time into this one.
        account_objects<activesync_object>().clear();
        create_domain({str("as.test")});
        domain = find_domain_exact(str("as.test"));
        user = mail_extension(domain, "40", mailbox);
        other = mail_extension(domain, "41", "other@as.test");
        room = conference_room(domain, "801");
        // start() passes the credentials directly, but the periodic run depends on these stored
        // settings: emptying the password cell is enough to stop it.
        set_setting("actsync_username", mailbox);
        set_setting("actsync_password", secret);
    }
    // Undoes what the tests added on top of email_fixture, whose own TearDown runs last as its
    // SetUp ran first.
    void TearDown() override {
        close_web_listeners();
        session_map().clear();
        account_objects<activesync_object>().clear();
        email_fixture::TearDown();
    }

    // Goes through two tables: the id cell of the users row names the row in extensions that holds
    // the account's settings.
    void set_setting(const char* name, const std::string& value) {
        int32_t row = memory_table(table_id::users).get(user, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(name), to_str(value), db_write::none);
    }
    // Domain and user as numbers, so domain 3 and user 7 give "3:7". The callbacks take this as
    // their first argument to find the object an answer belongs to.
    str key() const { return str("%d:%d", format_arg_int(domain), format_arg_int(user)); }
    activesync_object& object() { return account_objects<activesync_object>()[key()]; }
    // An empty address makes the client begin with discovery. The last argument is the interval in
    // minutes, as text: 15 means a periodic run after 900 s.
    void start(const char* address, bool calendar = false) {
        activesync_start(domain, user, str(mailbox), to_str(secret), str(address), true, calendar, str("801"),
                         str("15"));
    }

    // Taking empties the queues, so a result holds just the requests made since the previous call.
    // A bare call throws away requests that a later check must not see.
    static std::vector<queued_request> sent() { return take_queued_requests(); }
    // Turns a readable XML fixture into WBXML when the test runs. Errors are discarded, so without
    // the tool the result is empty; tests that need it check for xml2wbxml first and skip.
    static str wbxml_of(const std::string& fixture) {
        std::string out = run_command("xml2wbxml -v 1.3 -n -a -o - " +
                                      test_source_file("interfaces/activesync/" + fixture) + " 2>/dev/null");
        // The length is passed because WBXML contains zero bytes, at which a plain C string would
        // end.
        return str(out.data(), static_cast<int>(out.size()));
    }
    int adrbook_rows() const { return memory_table(table_id::adrbook).select(str("user"), str(user, 0)).size(); }
    // The import cases take the last id as the newest schedule, so they rely on the order in which
    // the selection yields its ids.
    std::vector<int32_t> schedules() const {
        std::vector<int32_t> out;
        for (int32_t id : memory_table(table_id::schedules).select(str("moderator"), str(user, 0))) out.push_back(id);
        return out;
    }
    std::string schedule_cell(int32_t id, const char* column) const {
        return to_std(memory_table(table_id::schedules).get(id, str(column)));
    }

    int32_t domain = 0, user = 0, other = 0, room = 0;
};

// Lives at namespace scope because the steps table below keeps its c_str(), which must stay valid
// while the table is used.
const std::string folder_sync_path =
    "/Microsoft-Server-ActiveSync?Cmd=FolderSync&User=user&DeviceId=v140Device&DeviceType=SmartPhone";

// Follows discovery from the unauthenticated GET through the POST with credentials, then feeds
// single answers to see which of them lead to another request and where it goes.
TEST_F(activesync, discovery_answers) {
    start("");
    std::vector<queued_request> r = sent();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].client, "http:autodiscover.as.test:80");
    EXPECT_EQ(r[0].path, "/autodiscover/autodiscover.xml");
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].authorization, "") << "the first GET carries no credentials";
    EXPECT_EQ(r[0].body, "");

    // 401: one POST over HTTPS to the same host and path, then the end.
    activesync_on_discover(key(), str(), str(), 401, str(), http_header_list());
    r = sent();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].client, "https:autodiscover.as.test:443");
    EXPECT_EQ(r[0].path, "/autodiscover/autodiscover.xml");
    EXPECT_EQ(r[0].method, "POST");
    // Cuts off the six characters of "Basic " and decodes the rest.
    EXPECT_EQ(base64_decode(to_str(r[0].authorization.substr(6))), to_str(std::string(mailbox) + ":" + secret));
    // A line break would end the header early. Mailbox, colon and password make 84 bytes, or 112
    // characters in Base64, more than the 76 at which MIME encoders wrap.
    EXPECT_EQ(r[0].authorization.find('\n'), std::string::npos) << "long credentials stay on one line";
    EXPECT_NE(r[0].body.find("<EMailAddress>user@as.test</EMailAddress>"), std::string::npos);
    EXPECT_NE(r[0].headers.find("Content-Type: text/xml"), std::string::npos);
    activesync_on_discover(key(), str(), str(), 404, str(), http_header_list());
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(logged("Activesync: Discovery failed."));
    // A periodic run goes to the last discovery URL's host.
    EXPECT_EQ(to_std(object().server_url), "https://autodiscover.as.test/autodiscover/autodiscover.xml");

    // One answer to a discovery request and the request expected to follow it. The rows do not
    // build on one another.
    struct step {
        const char* what;
        int status;
        const char* location;  // the Location header
        const char* body;
        const char* client;  // where the next request goes; "" for none
        const char* path;
    } steps[] = {
        {"200 with an HTTPS Url", 200, "",
         "<?xml version=\"1.0\"?><Autodiscover><Response><Culture>en</Culture><Action><Settings><Server><Type>"
         "MobileSync</Type><Url>https://mail.as.test/Microsoft-Server-ActiveSync</Url></Server></Settings>"
         "</Action></Response></Autodiscover>",
         "https:mail.as.test:443", folder_sync_path.c_str()},
        {"200 with a plain-HTTP Url", 200, "",
         "<Autodiscover><Response><Action><Settings><Server><Url>http://mail.as.test/x</Url></Server></Settings>"
         "</Action></Response></Autodiscover>",
         "", ""},
        {"302 to HTTPS with a path", 302, "https://redirect.as.test/some/path.xml", "", "https:redirect.as.test:443",
         "/"},
        {"302 to plain HTTP", 302, "http://redirect.as.test/", "", "", ""},
        {"302 without Location", 302, "", "", "", ""},
        {"500", 500, "", "", "", ""},
    };
    for (const step& s : steps) {
        // Redirections are counted across answers. Without the reset the rows would add up to the
        // third in a row, which lists folders instead of continuing discovery.
        object().attempts = 0;
        http_header_list headers;
        // The header is left out altogether for an empty location, which is how the row without
        // Location gets its case.
        if (*s.location) headers.add(str("Location"), str(s.location));
        activesync_on_discover(key(), str(), str(), s.status, str(s.body), headers);
        r = sent();
        // An empty client string means that the answer must end discovery, so the expected number
        // of requests is 0 instead of 1.
        ASSERT_EQ(r.size(), *s.client ? 1u : 0u) << s.what;
        if (r.empty()) continue;
        EXPECT_EQ(r[0].client, s.client) << s.what;
        // For the HTTPS redirection the expected path is "/" although Location names
        // /some/path.xml: the host is taken over, the path is not.
        EXPECT_EQ(r[0].path, s.path) << s.what;
    }
    EXPECT_TRUE(logged("Activesync: Discovery failed. Error code = 500"));
    // The third redirection in a row lists the folders on that host.
    object().attempts = 2;
    http_header_list third(str("Location"), str("https://third.as.test:8443/x"));
    // With attempts already at 2 this answer is the third redirection. It uses 301 where the rows
    // above use 302, and the port 8443 has to survive into the next request.
    activesync_on_discover(key(), str(), str(), 301, str(), third);
    r = sent();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].client, "https:third.as.test:8443");
    EXPECT_EQ(r[0].path, folder_sync_path);
    EXPECT_NE(r[0].headers.find("MS-ASProtocolVersion: 14.0"), std::string::npos);
    EXPECT_NE(r[0].headers.find("User-Agent: QAMR"), std::string::npos);
    // WBXML ends an inline string with a zero byte, so the full 13 bytes show that the body was
    // not cut at the first zero.
    EXPECT_EQ(to_std(str(r[0].body.data(), static_cast<int>(r[0].body.size()))).size(), 13u);
    EXPECT_EQ(log_text().find(secret), std::string::npos);
}

// Both kinds of retry, to another host after 451 and with another protocol version after 400,
// share the attempts counter, and each must stop when it passes 4.
TEST_F(activesync, folder_listing_answers_and_limits) {
    start("https://mail.as.test");
    ASSERT_EQ(sent().size(), 1u);
    // 451: the suggested HTTPS location until attempts pass 4.
    http_header_list suggested(str("X-MS-Location"), str("https://eu.as.test/Microsoft-Server-ActiveSync"));
    // Four answers bring the counter from 0 to 4 and each gets a retry; the fifth, after the loop,
    // makes it 5 and ends the run with a log line.
    for (int i = 1; i <= 4; ++i) {
        activesync_on_folder_sync(key(), str(), str(), 451, str(), suggested);
        std::vector<queued_request> r = sent();
        ASSERT_EQ(r.size(), 1u) << i;
        EXPECT_EQ(r[0].client, "https:eu.as.test:443");
    }
    activesync_on_folder_sync(key(), str(), str(), 451, str(), suggested);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(logged("Activesync: Syncing failed 1. Error code = 451. Suggested location failed."));
    // Starts again from zero so that the next answer is refused for its plain-HTTP location and
    // not because the limit was reached.
    object().attempts = 0;
    activesync_on_folder_sync(key(), str(), str(), 451, str(),
                              http_header_list(str("X-MS-Location"), str("http://eu.as.test/")));
    EXPECT_TRUE(sent().empty()) << "credentials never go to a suggested plain-HTTP server";
    // 400: version 12.1 until attempts pass 4.
    object().attempts = 0;
    for (int i = 1; i <= 4; ++i) {
        activesync_on_folder_sync(key(), str(), str(), 400, str(), http_header_list());
        std::vector<queued_request> r = sent();
        ASSERT_EQ(r.size(), 1u) << i;
        // The run began with 14.0; each retry after a 400 has to state the older version.
        EXPECT_NE(r[0].headers.find("MS-ASProtocolVersion: 12.1"), std::string::npos);
    }
    activesync_on_folder_sync(key(), str(), str(), 400, str(), http_header_list());
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(logged("Activesync: Syncing failed 1. Error code = 400. Other version failed."));
    activesync_on_folder_sync(key(), str(), str(), 503, str(), http_header_list());
    EXPECT_TRUE(logged("Activesync: Syncing failed 1. Error code = 503"));
    // An HTTP status of 200 is not enough: the three bytes hold no folder listing, so the client
    // has to report a failure of the response itself.
    activesync_on_folder_sync(key(), str(), str(), 200, str("\x03\x01\x6A", 3), http_header_list());
    EXPECT_TRUE(logged("Activesync Error: Failure in response level 1."));
}

// Covers when a run may begin: a start too soon after the last, a periodic run that is due, and
// accounts whose credentials or row have gone.
TEST_F(activesync, sync_status_starts_and_stops) {
    // Checked before anything is started, because wbxml_of would otherwise hand the callbacks an
    // empty body.
    if (!std::filesystem::exists("/usr/bin/xml2wbxml")) GTEST_SKIP() << "libwbxml2-utils is not installed";
    start("https://mail.as.test");
    EXPECT_EQ(sent().size(), 1u);
    // A second start within 59 s stores the settings and sends nothing.
    activesync_start(domain, user, str(mailbox), str("new"), str("https://mail.as.test"), true, false, str("801"),
                     str("0"));
    EXPECT_TRUE(sent().empty());
    // The early start sent no request, yet its password and its interval of 0 have to be in the
    // object.
    EXPECT_EQ(to_std(object().password), "new");
    EXPECT_EQ(object().interval, 0);
    // Sets the client's own count of seconds instead of waiting a minute. The start that follows
    // also puts the right password and the 15-minute interval back.
    object().elapsed = 60;
    start("https://mail.as.test");
    EXPECT_EQ(sent().size(), 1u) << "60 s after the last start a new run begins";

    // Status 3 in a Sync: logged, nothing imported.
    activesync_on_sync(key(), str(), str(), 200, wbxml_of("status_3.xml"), http_header_list());
    // The HTTP status was 200; the failure stands inside the Sync document, so it must be read
    // from there.
    EXPECT_TRUE(logged("Activesync Status Error: Failure 3. Status = 3"));
    EXPECT_EQ(adrbook_rows(), 0);
    EXPECT_TRUE(sent().empty());

    // An answer for a key that holds no configured object: one line, global only.
    clear_log();
    // The log was cleared just before, so the count of exactly one is for this answer alone.
    activesync_on_sync(str("99:99"), str(), str(), 200, str(), http_header_list());
    EXPECT_EQ(count_of(log_text(), "Activesync: Could not find valid response object for corresponding request."), 1);

    // Periodic runs: on the tick that reaches 900 s, while the account keeps
    // its credentials; a cleared or deleted account stops.
    object().elapsed = 0;
    // 59 ticks of 15 s make 885 s, short of the 900 s of the interval; the single tick after the
    // loop reaches it.
    for (int tick = 0; tick < 59; ++tick) activesync_timer_sync(15);
    EXPECT_TRUE(sent().empty());
    activesync_timer_sync(15);
    std::vector<queued_request> r = sent();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].path, folder_sync_path);
    // The object still holds the old password. When 60 more ticks make the run due, the empty
    // setting must win, and the object ends up unconfigured.
    set_setting("actsync_password", "");
    for (int tick = 0; tick < 60; ++tick) activesync_timer_sync(15);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(object().is_configured());
    set_setting("actsync_password", secret);
    start("https://mail.as.test");
    // Discards the request of the start itself, so that the check after the deletion sees nothing
    // but the periodic run.
    sent();
    memory_table(table_id::users).delete_row(user);
    for (int tick = 0; tick < 60; ++tick) activesync_timer_sync(15);
    EXPECT_TRUE(sent().empty()) << "a deleted account's periodic run sends nothing";
    // An answer may still arrive for a run begun before the account was deleted; it must not leave
    // contacts for an account that is gone.
    activesync_on_sync(key(), str(), str(), 200, wbxml_of("contacts_2.xml"), http_header_list());
    EXPECT_EQ(adrbook_rows(), 0);
}

// Rendered commands of one appointment.
std::string meeting(const char* subject, const char* start, const char* end, const char* location,
                    const char* organizer, const char* attendee = "other@as.test") {
    // The second attendee matches no account in the test domain, so it should be missing from the
    // emails cell in each case. The arguments go in unescaped and must therefore be valid XML
    // text.
    return std::string("<Add><ServerId>1</ServerId><ApplicationData><Subject>") + subject + "</Subject><StartTime>" +
           start + "</StartTime><EndTime>" + end + "</EndTime><Location>" + location +
           "</Location><OrganizerName>U</OrganizerName><OrganizerEmail>" + organizer +
           "</OrganizerEmail><Attendees><Attendee><Email>" + attendee +
           "</Email><Name>A</Name></Attendee><Attendee><Email>nobody@example.com</Email><Name>N</Name></Attendee>"
           "</Attendees></ApplicationData></Add>";
}

TEST_F(activesync, meeting_import_cases) {
    // The import needs no connection: domain, account and room on a local object are enough, all
    // three as text.
    activesync_object o;
    o.domain = str(domain, 0);
    o.account = str(user, 0);
    o.room = str("801");
    struct import_case {
        const char* what;
        std::string commands;
        const char* room;
        // A running total, not the number that the row adds, because the schedules of earlier rows
        // stay in the table.
        int schedules;          // of the account afterwards
        // Null skips the cell checks: such a row adds no schedule, so the newest one would belong
        // to an earlier row.
        const char* auto_call;  // of the newest
        const char* emails;
    } cases[] = {
        {"PBX AUTOCALL", meeting("Weekly", "20300304T100000Z", "20300304T110000Z", "PBX  AUTOCALL", mailbox), "801", 1,
         "true", "40; 41;"},
        {"the same again", meeting("Weekly", "20300304T100000Z", "20300304T110000Z", "PBX AUTOCALL", mailbox), "801", 1,
         "true", "40; 41;"},
        {"moved an hour", meeting("Weekly", "20300304T110000Z", "20300304T120000Z", "PBX", mailbox), "801", 2, "false",
         "40; 41;"},
        {"lower case", meeting("L", "20300304T100000Z", "20300304T110000Z", "pbx", mailbox), "801", 2, nullptr, ""},
        {"word before PBX", meeting("W", "20300304T100000Z", "20300304T110000Z", "Room PBX", mailbox), "801", 2,
         nullptr, ""},
        {"another organiser", meeting("O", "20300304T100000Z", "20300304T110000Z", "PBX", "other@as.test"), "801", 2,
         nullptr, ""},
        {"no room", meeting("R", "20300304T100000Z", "20300304T110000Z", "PBX", mailbox), "", 2, nullptr, ""},
        {"room not a number", meeting("R", "20300304T100000Z", "20300304T110000Z", "PBX", mailbox), "abc", 2, nullptr,
         ""},
        {"only the organiser matches",
         meeting("Solo", "20300305T100000Z", "20300305T110000Z", "PBX", mailbox, "x@example.com"), "801", 3, "false",
         "40;"},
        {"23:00 to 01:00 ends before it starts",
         meeting("Late", "20300306T230000Z", "20300307T010000Z", "PBX", mailbox), "801", 4, "false", "40; 41;"},
        {"cancelled", meeting("Canceled: Weekly", "20300304T100000Z", "20300304T110000Z", "PBX", mailbox), "801", 2,
         nullptr, ""},
    };
    // The order of the rows matters. Weekly makes 1 schedule and its repeat leaves it at 1, the
    // moved one makes 2, Solo 3 and Late 4; cancelling Weekly removes both of its schedules and
    // leaves 2.
    for (const import_case& c : cases) {
        o.room = str(c.room);
        activesync_import_calendar(o, to_str(c.commands));
        std::vector<int32_t> ids = schedules();
        EXPECT_EQ(static_cast<int>(ids.size()), c.schedules) << c.what << "\n" << log_text();
        // A failed EXPECT does not stop the loop, so an empty list must not reach back().
        if (!c.auto_call || ids.empty()) continue;
        EXPECT_EQ(schedule_cell(ids.back(), "initiate_call"), c.auto_call) << c.what;
        // The organiser's extension 40 comes first, then the attendees that have an account. For
        // Solo no attendee matches and "40;" remains.
        EXPECT_EQ(schedule_cell(ids.back(), "emails"), c.emails) << c.what;
        // The id cell holds the account id of the conference room, which is not the text "801"
        // given in the command.
        EXPECT_EQ(schedule_cell(ids.back(), "id"), std::to_string(room)) << c.what;
    }
    // The cancellation removed both "Weekly (Synched)" and left the others;
    // the late meeting ends on its start's date, before its start.
    std::vector<int32_t> left = schedules();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(schedule_cell(left[0], "name"), "Solo (Synched)");
    EXPECT_EQ(schedule_cell(left[1], "name"), "Late (Synched)");
    EXPECT_LT(std::stoll(schedule_cell(left[1], "end")), std::stoll(schedule_cell(left[1], "start")));
    // The start is 23:00 on 6 March and the end is stored as 01:00 of the same day: 23 - 1 = 22
    // hours.
    EXPECT_EQ(std::stoll(schedule_cell(left[1], "start")) - std::stoll(schedule_cell(left[1], "end")), 22 * 3600);
}

TEST_F(activesync, contact_import_cases) {
    activesync_object o;
    o.domain = str(domain, 0);
    o.account = str(user, 0);
    // The last command lacks its end tag, as in a continued batch.
    activesync_import_contacts(
        o, str("<Add><ApplicationData><FirstName>Mo</FirstName><MobilePhoneNumber>+1 555 0102</MobilePhoneNumber>"
               "</ApplicationData></Add><Add><ApplicationData><MobilePhoneNumber>123</MobilePhoneNumber>"
               "</ApplicationData></Add><Delete><ServerId>2</ServerId></Delete><Add><ApplicationData><FirstName>"
               "Al</FirstName><LastName>B &amp; C</LastName><BusinessPhoneNumber>+1 555 0100</BusinessPhoneNumber>"
               "</ApplicationData>"));
    // Mo and Al make the two rows. The entry with a number but no name and the Delete command add
    // none.
    EXPECT_EQ(adrbook_rows(), 2);
    db_table& book = memory_table(table_id::adrbook);
    id_set mo = book.select2(str("user"), str(user, 0), str("first"), str("Mo"));
    ASSERT_EQ(mo.size(), 1);
    EXPECT_EQ(to_std(book.get(*mo.begin(), str("display_number"))), "+1 555 0102");
    // The text was sent as "B &amp; C", so a match shows that the entity was decoded before the
    // name was stored.
    EXPECT_EQ(book.select2(str("user"), str(user, 0), str("name"), str("B & C")).size(), 1);
    activesync_import_contacts(o, str("<Change><ApplicationData><FirstName>Mo</FirstName><MobilePhoneNumber>+1 555 "
                                      "0109</MobilePhoneNumber></ApplicationData></Change>"));
    EXPECT_EQ(adrbook_rows(), 2) << "the same names update their entry";
    // Reads through the row id found before the change, which proves that the same row was updated
    // and not replaced.
    EXPECT_EQ(to_std(book.get(*mo.begin(), str("display_number"))), "+1 555 0109");
}

// The whole road against the ActiveSync server: a FolderSync answered 400
// (the client retries with 12.1), two contact batches, one calendar batch,
// the invitation by e-mail, the next periodic run, and a cancellation.
TEST_F(activesync, synchronises_with_the_server) {
    if (!std::filesystem::exists("/usr/bin/xml2wbxml")) GTEST_SKIP() << "libwbxml2-utils is not installed";
    // The peer serves HTTPS with a certificate from the test authority, so the client has to trust
    // that authority before the first request.
    trust_test_authority();
    peer_process sink;
    std::string smtp_port = start_sink(sink, "plain", "sink");
    set(setting_email_smtp, "127.0.0.1:" + smtp_port);
    std::filesystem::create_directory("as");
    write_peer_file(std::string("as/answer_400"), std::string("1"));
    peer_process server;
    ASSERT_TRUE(server.start({debian_python3, test_source_file("interfaces/activesync_server.py"), "as/port", "as",
                              "chain.pem", "leaf.key", test_source_file("interfaces/activesync"), mailbox, secret},
                             "as/server.out"));
    std::string port = wait_for_file("as/port", server);
    ASSERT_FALSE(port.empty()) << read_file("as/server.out");
    // The peer writes 1.json, 2.json and so on; counting stops at the first number without a file.
    auto recorded = [] {
        int n = 0;
        while (std::filesystem::exists("as/" + std::to_string(n + 1) + ".json")) ++n;
        return n;
    };
    auto request = [](int n) { return json_value(to_str(read_file("as/" + std::to_string(n) + ".json"))); };
    // The peer's count can reach its goal before the client has dealt with the last answer, so the
    // waits below also ask that no web client has a request queued.
    auto idle = [] {
        for (const auto& [name, client] : webclients())
            if (!client.queue.empty()) return false;
        return true;
    };
    // The user saves the settings over REST (the server's certificate names
    // "localhost").
    install_rest();
    int web = open_web_listener();
    add_user_session("u40", user, domain, "");
    write_peer_file(std::string("as/settings.json"),
               "{\"table\":\"users\",\"settings\":[{\"name\":\"actsync_username\",\"value\":\"" + std::string(mailbox) +
                   "\"},{\"name\":\"actsync_password\",\"value\":\"" + secret +
                   "\"},{\"name\":\"actsync_address\",\"value\":\"https://localhost:" + port +
                   "\"},{\"name\":\"actsync_calendar\",\"value\":\"true\"},{\"name\":\"actsync_room\","
                   "\"value\":\"801\"},{\"name\":\"actsync_timer\",\"value\":\"15\"}]}");
    // The listener is part of this process, so curl can get its answer only while the test keeps
    // serving. The body comes from a file, which keeps the password's special characters away from
    // the shell.
    EXPECT_EQ(serve_while("timeout 60 curl -s -o /dev/null -w '%{http_code}' -H 'Host: as.test' -b session=u40 "
                          "--data-binary @as/settings.json 'http://127.0.0.1:" +
                          std::to_string(web) + "/rest/domain/as.test/account/40/user_settings'"),
              "200");
    ASSERT_TRUE(drive([&] { return recorded() >= 8 && idle(); })) << log_text() << read_file("as/server.out");
    // The wait accepts 8 or more; this line makes a surplus request fail the test.
    EXPECT_EQ(recorded(), 8);
    std::vector<std::string> order;
    for (int n = 1; n <= recorded(); ++n) {
        json_value r = request(n);
        EXPECT_TRUE(r.get_bool(str("auth_ok"))) << n;
        json_value headers = r.get_object(str("headers"));
        EXPECT_EQ(to_std(headers.get_string(str("User-Agent"))), "QAMR");
        // Just the first request states 14.0. After the 400 the client stays with 12.1, also for
        // the second folder listing of the run.
        EXPECT_EQ(to_std(headers.get_string(str("MS-ASProtocolVersion"))), n == 1 ? "14.0" : "12.1") << n;
        EXPECT_EQ(to_std(r.get_object(str("query")).get_string(str("User"))), "user");
        // Builds entries such as "Sync 2:1", command, collection and sync key; a FolderSync names
        // no collection, hence "FolderSync :0".
        order.push_back(to_std(r.get_object(str("query")).get_string(str("Cmd"))) + " " +
                        to_std(r.get_string(str("collection"))) + ":" + to_std(r.get_string(str("sync_key"))));
    }
    // The first FolderSync is refused and repeated. Collection 2, the contacts, opens with key 0
    // and fetches its two batches with keys 1 and 2; after another listing, collection 3, the
    // calendar, opens with key 0 and needs a single batch.
    EXPECT_EQ(order, (std::vector<std::string>{"FolderSync :0", "FolderSync :0", "Sync 2:0", "Sync 2:1", "Sync 2:2",
                                               "FolderSync :0", "Sync 3:0", "Sync 3:1"}));
    EXPECT_NE(to_std(request(1).get_string(str("body"))).find("<FolderSync xmlns=\"FolderHierarchy:\"><SyncKey>0"),
              std::string::npos);

    // Contacts: the business number shown, a mobile-only contact, the last
    // command of the continued batch, nothing for a contact without names.
    db_table& book = memory_table(table_id::adrbook);
    EXPECT_EQ(adrbook_rows(), 3) << log_text();
    // Gives "-" for a contact that is missing, so the comparison fails with a readable value
    // instead of reading past an empty selection.
    auto display = [&](const char* first) {
        id_set ids = book.select2(str("user"), str(user, 0), str("first"), str(first));
        return ids.empty() ? std::string("-") : to_std(book.get(*ids.begin(), str("display_number")));
    };
    EXPECT_EQ(display("Ann"), "+1 555 0100");
    EXPECT_EQ(display("Mo"), "+1 555 0102");
    EXPECT_EQ(display("Zed"), "+1 555 0103");
    EXPECT_EQ(book.select2(str("user"), str(user, 0), str("name"), str("Smith & <Co>")).size(), 1);

    // Calendar: one conference in room 801, its invitation delivered.
    std::vector<int32_t> ids = schedules();
    ASSERT_EQ(ids.size(), 1u) << log_text();
    EXPECT_EQ(schedule_cell(ids[0], "name"), "Weekly (Synched)");
    EXPECT_EQ(schedule_cell(ids[0], "id"), std::to_string(room));
    EXPECT_EQ(schedule_cell(ids[0], "initiate_call"), "true");
    EXPECT_EQ(schedule_cell(ids[0], "emails"), "40; 41;");
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text();

    // The next run, on the tick that reaches 900 s, adds nothing.
    for (int tick = 0; tick < 60; ++tick) activesync_timer_sync(15);
    // A later run takes 7 requests, one fewer than the first because no 400 has to be repeated: 8
    // + 7 = 15.
    ASSERT_TRUE(drive([&] { return recorded() >= 15 && idle(); })) << log_text();
    EXPECT_EQ(adrbook_rows(), 3);
    // The peer offered the same contacts and the same meeting again, so unchanged counts show that
    // the import recognises its own entries.
    EXPECT_EQ(schedules().size(), 1u);

    // "Canceled: Weekly" deletes the conference.
    write_peer_file(std::string("as/calendar"), std::string("calendar_canceled.xml"));
    for (int tick = 0; tick < 60; ++tick) activesync_timer_sync(15);
    // One more run of 7 requests, 15 + 7 = 22, this time with the cancellation as the calendar.
    ASSERT_TRUE(drive([&] { return recorded() >= 22 && idle(); })) << log_text();
    EXPECT_TRUE(schedules().empty());
    EXPECT_TRUE(logged("Activesync: Syncing calendar complete."));
    std::string log = log_text();
    EXPECT_EQ(log.find(secret), std::string::npos);
    // The Authorization header carries the password in Base64, where a search for the plain text
    // would miss it.
    EXPECT_EQ(log.find(to_std(base64_encode(to_str(std::string(mailbox) + ":" + secret), -1))), std::string::npos);
}

}  // namespace
