// The system administrator's views of the running server program over
// verified HTTPS with curl: the DNS cache after a name was resolved through
// dnsmasq, the audio cache after a prompt was played to a sipp phone, the
// global log, the numbers, trunks, status, software update, test e-mails at
// aiosmtpd, the access list against curl from another loopback address,
// the working-directory file editor; the syslog lines that `logger` sends
// from a registered phone's address, the agent groups of a user, the ring
// tones and the domains' logs; and who is refused which of them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../loopback_ports.h"
#include "../net/dns_test_util.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "core/json.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"
#include "rest_over_https.h"

namespace {

json_value parsed(const std::string& text) { return json_value(str(text.data(), static_cast<int>(text.size()))); }

std::string text_of(const str& s) { return std::string(s.view()); }

// An empty part is found in every text, so this holds for it too; callers pass the text they
// expect.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits (`seconds` at most) until the test holds.
bool eventually(const std::function<bool()>& test, int seconds) {
    // Ten tries a second: 10 seconds give 100 tries with a pause of 100 ms after each. The time
    // the test itself takes comes on top, so a test that runs curl can make the wait longer than
    // `seconds`.
    for (int n = 0; n < seconds * 10; ++n) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One more try after the last pause, so a condition that came true during that pause still
    // counts. With 0 seconds this is the only try.
    return test();
}

// A TCP port of 127.0.0.1 that accepts connections into its backlog and
// never answers them.
class silent_listener {
public:
    // Nothing here calls accept: the kernel completes the TCP handshake for the backlog, so a
    // client's connect succeeds and its TLS handshake then waits for an answer. That keeps a
    // download begun against this port unfinished. The result is true once the socket both is
    // bound and listens.
    bool open(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        // Must come before bind to have an effect; it lets the port be bound while old connections
        // on it are still in TIME_WAIT.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0;
    }
    // The socket stays open as long as the object lives, so the object has to outlive the checks
    // that need a hanging server. The test on the descriptor covers an object that was never
    // opened.
    ~silent_listener() {
        if (fd_ >= 0) close(fd_);
    }

private:
    // Minus one stands for no socket, because 0 is a valid descriptor.
    int fd_ = -1;
};

// The id of "pbx.example" in the server's rows.
int32_t& pbx_domain() {
    // Written by view_rows while the server's rows are made and read later by the test, which
    // needs the id for the trunk it expects. Before view_rows has run it is 0.
    static int32_t id = 0;
    return id;
}

// The prompt of "*78", three extensions with numbers as aliases, and two
// trunks.
void view_rows(int32_t domain, int32_t, int32_t) {
    pbx_domain() = domain;
    // The result is ignored, so a directory that already exists does no harm. The path is
    // relative, and the WAV file has to be in place before "*78" is dialled.
    mkdir("audio_en", 0755);
    write_tone_wav("audio_en/code_dnde.wav", 600, 1);
    // The three aliases probe the rule of the numbers view: "+49" is listed for its plus although
    // it has three characters, "123456" for its six characters, and "12345" with five is left out.
    real_call_extension(domain, "42", "secret42", "+49");
    real_call_extension(domain, "43", "secret43", "123456");
    real_call_extension(domain, "44", "secret44", "12345");
    // The flag is written in capitals on purpose: the trunks view has to report "disabled":true
    // for this spelling as well.
    add_trunk_row(domain, {{"name", "carrier"}, {"type", "gateway"}, {"dis", "TRUE"}});
    int32_t global = add_trunk_row(domain, {{"name", "shared"}, {"type", "register"}, {"global", "true"}});
    // The trunk was created within the domain; emptying the column afterwards makes it a trunk
    // without one, which the view has to show as the number 0.
    memory_table(table_id::trunks).set(global, str("domain"), str(), db_write::notify);
}

std::string mail_file(int n) { return case_file_text("mail/" + std::to_string(n) + ".eml"); }

// The number of the first mail the sink received that holds the text,
// waiting 10 s at most; 0 when none does.
int mail_with(const std::string& text) {
    // Set from inside the lambda, which captures it by reference. The result of eventually can
    // therefore be dropped: a value still 0 at the end says that the time ran out.
    int found = 0;
    eventually(
        [&] {
            // Each try starts again at mail 1 and stops at the first hit, so the lowest number
            // wins. Mails after the twentieth are not looked at.
            for (int n = 1; n <= 20 && found == 0; ++n)
                if (has(mail_file(n), text)) found = n;
            return found != 0;
        },
        10);
    return found;
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class system_views : public rest_over_https {};

}  // namespace

// In a network namespace of the case's own, so that dnsmasq may hold port
// 53 of 127.0.0.53: the software update's list at "update.test" is
// resolved there and fetched from a port that never answers.
TEST_F(system_views, caches_logs_mail_update_and_status) {
    std::string why;
    // Has to come before the peers and the server are started, since sockets and child processes
    // belong to the network namespace in which they are created. The skip also leaves the test at
    // once, so nothing below runs in the ordinary namespace.
    if (!enter_test_network(why)) GTEST_SKIP() << why;
    peer_process dnsmasq;
    ASSERT_TRUE(start_dnsmasq(dnsmasq, "127.0.0.53", {"--address=/update.test/127.0.0.1"}))
        << case_file_text("dnsmasq-127.0.0.53.log");
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const int update_port = claimed_loopback_port();
    silent_listener update_server;
    // A port of 0 means that none could be claimed. It is ruled out before open, because binding
    // to 0 would take an arbitrary port that the update's URL does not name.
    ASSERT_TRUE(update_port != 0 && update_server.open(update_port));
    // A fatal assertion inside start_server leaves just that function; the wrapper ends the test
    // as well. The settings tie the peers together: names go to dnsmasq, mails to the sink, and
    // the address in the performance list is the recipient checked below.
    ASSERT_NO_FATAL_FAILURE(start_server(
        "system_views", view_rows,
        "<dns_server>127.0.0.53</dns_server><log_event_webserver>8</log_event_webserver><email_smtp>127.0.0.1:" +
            notice_peers::mail_port +
            "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"
            "<email_list_performance>ops@example.com</email_list_performance>"));
    ASSERT_EQ(log_in_super("sys").size(), 22u) << "the super administrator's session id";

    // The update: an HTTP list is refused at once; an HTTPS one waits.
    const std::string update = "/rest/system/swupdate";
    // The POST answers "true" even for a list that is refused. The refusal shows in the next GET,
    // where "finished" is already true while "success" is false.
    EXPECT_EQ(as("sys", "POST", update, "{\"url\":\"http://update.test/list.xml\"}"), "true");
    EXPECT_EQ(as("sys", "GET", update),
              "{\"total\":0,\"done\":0,\"initiated\":true,\"finished\":true,\"success\":false}");
    EXPECT_EQ(
        as("sys", "POST", update, "{\"url\":\"https://update.test:" + std::to_string(update_port) + "/list.xml\"}"),
        "true");
    // Holds whether the name is still being resolved or the connection already hangs at the silent
    // listener: in both cases the update has begun and cannot have finished.
    EXPECT_EQ(as("sys", "GET", update),
              "{\"total\":0,\"done\":0,\"initiated\":true,\"finished\":false,\"success\":false}");

    // The name the update resolved is in the DNS cache.
    std::string dns;
    // The assignment inside the call keeps the latest answer in `dns`, so that the failure text
    // shows it and the entries below are read from the same answer that passed.
    EXPECT_TRUE(eventually([&] { return has(dns = as("sys", "GET", "/rest/system/dns"), "update.test"); }, 15)) << dns;
    bool listed = false;
    const json_value cached = parsed(dns);
    for (const json_value& entry : cached.items()) {
        // The cache may hold other names, which are passed over. Without `listed` a cache lacking
        // "update.test" would run through the loop with no check made and no failure.
        if (!(entry.get_string(str("name")) == "update.test")) continue;
        listed = true;
        EXPECT_EQ(text_of(entry.get_string(str("type"))), "A") << dns;
        EXPECT_EQ(text_of(entry.get_string(str("value"))), "127.0.0.1") << dns;
        EXPECT_GT(entry.get_int(str("duration")), 0) << dns;
    }
    EXPECT_TRUE(listed) << dns;

    // A prompt played to 40 is in the audio cache.
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    const int phone = claimed_loopback_port();
    // The scenario waits up to 20,000 ms for the server to hang up and then answers its BYE. So
    // sipp's exit comes after the server has ended the call, and the audio cache is read later
    // still.
    std::ofstream("dnd.xml") << ext_keyed_call("dnd", "*78", {},
                                               "  <recv request=\"BYE\" timeout=\"20000\"/>\n" + sipp_ok());
    // sipp's own output is discarded and "echo $?" prints its exit status, which makes that number
    // the command's whole output. The errors go to a file that is shown on failure.
    std::string called = run_command(
        "sipp -sf dnd.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri '*78@pbx.example' "
        "-i 127.0.0.1 -p " +
        std::to_string(phone) + sipp_media_option() + " 127.0.0.1:" + std::to_string(server.port) +
        " -nostdin -timeout 30s -trace_err -error_file dnd_errors.log >/dev/null 2>&1; "
        "echo $?");
    EXPECT_EQ(std::atoi(called.c_str()), 0) << case_file_text("dnd_errors.log") << server.call_lines();
    std::string cache = as("sys", "GET", "/rest/system/audiocache");
    EXPECT_TRUE(has(cache, "code_dnde.wav")) << cache;

    // The request's own log line comes last; the log empties.
    std::string log = as("sys", "GET", "/rest/system/log");
    json_value entries = parsed(log);
    ASSERT_FALSE(entries.items().empty()) << log;
    const json_value& last = entries.items().back();
    EXPECT_EQ(text_of(last.get_string(str("msg"))), "REST: GET /rest/system/log") << log;
    EXPECT_EQ(text_of(last.get_string(str("group"))), "WEBSERVER");
    // The raw text is searched because a parsed number would not keep trailing zeros. The last
    // "ts" belongs to the last entry; 5 is the length of the key with its quotes and colon. For
    // example, "ts":1700.120, gives the stamp 1700.120 with 8 characters and the point at 4, and 8
    // - 4 = 4 is the point plus three digits.
    const size_t ts = log.rfind("\"ts\":");
    ASSERT_NE(ts, std::string::npos);
    const std::string stamp = log.substr(ts + 5, log.find(',', ts) - ts - 5);
    EXPECT_EQ(stamp.size() - stamp.find('.'), 4u) << "three decimals: " << stamp;
    EXPECT_EQ(as("sys", "DELETE", "/rest/system/log"), "{}");
    // Only what was logged after the clearing: the DELETE's answer, its
    // connection's end, this GET.
    std::string cleared = as("sys", "GET", "/rest/system/log");
    EXPECT_LE(parsed(cleared).items().size(), 4u) << cleared;
    // The line for the DELETE request is written before the request is carried out, so it goes
    // with the entries that are cleared.
    EXPECT_FALSE(has(cleared, "REST: DELETE")) << cleared;

    // Numbers: "+" of any length, more than five characters.
    std::string numbers = as("sys", "GET", "/rest/system/numbers");
    EXPECT_TRUE(has(numbers, "{\"domain\":\"pbx.example\",\"number\":\"+49\",\"display\":")) << numbers;
    EXPECT_TRUE(has(numbers, "\"number\":\"123456\"")) << numbers;
    // The closing quote is part of the search: without it the listed "123456" would match too.
    EXPECT_FALSE(has(numbers, "\"number\":\"12345\"")) << numbers;

    // Trunks: "TRUE" disables, no domain is 0.
    std::string trunks = as("sys", "GET", "/rest/system/trunks");
    EXPECT_TRUE(has(trunks, "{\"name\":\"carrier\",\"type\":\"gateway\",\"domain\":" + std::to_string(pbx_domain()) +
                                ",\"disabled\":true,\"global\":false}"))
        << trunks;
    EXPECT_TRUE(
        has(trunks, "{\"name\":\"shared\",\"type\":\"register\",\"domain\":0,\"disabled\":false,\"global\":true}"))
        << trunks;

    // A test mail waits in its client while the mail server is held, then
    // arrives with its subject on one line.
    peers.mail.signal(SIGSTOP);
    // The doubled backslashes reach the server as JSON escapes, which decode to a real CR and LF
    // within the subject. The sink is stopped at this point: the kernel still accepts connections
    // for it, but no greeting comes, so the mail client stays visible until SIGCONT.
    EXPECT_EQ(as("sys", "POST", "/rest/system/testemail",
                 "{\"subject\":\"Test\\r\\nX-Injected: yes\",\"body\":\"Hello from the test\"}"),
              "true");
    std::string clients;
    EXPECT_TRUE(eventually(
        [&] {
            // A client is recognised by the mail sink's port, the one set as "email_smtp".
            return has(clients = as("sys", "GET", "/rest/system/testemail"), "\"port\":" + notice_peers::mail_port);
        },
        10))
        << clients;
    EXPECT_EQ(parsed(clients).items().size(), 1u) << clients;
    // Must come before the wait for the mail, which a stopped sink could not receive.
    peers.mail.signal(SIGCONT);
    // The blank after "Test" is part of the search: it is what stands in the mail where the CR
    // was.
    const int test_mail = mail_with("Subject: Test ");
    ASSERT_NE(test_mail, 0) << server.lines_with("mail");
    std::string body;
    json_value headers = notice_peers::message(test_mail, body);
    // CR and LF each become one blank, hence two blanks between "Test" and the rest.
    EXPECT_EQ(text_of(headers.get_string(str("Subject"))), "Test  X-Injected: yes");
    EXPECT_TRUE(has(text_of(headers.get_string(str("To"))), "ops@example.com"));
    EXPECT_TRUE(has(body, "Hello from the test")) << body;
    // Looks at the raw mail, since the parsed headers alone would not show whether a line of its
    // own begins with the text after the line break.
    EXPECT_FALSE(has(mail_file(test_mail), "\nX-Injected")) << mail_file(test_mail);
    EXPECT_EQ(as("sys", "POST", "/rest/system/testemail", "{\"type\":\"performance\"}"), "true");
    // The mail is found by the name of its picture. The log search leaves out the first letter so
    // that it matches "performance" and "Performance" alike.
    EXPECT_NE(mail_with("performance.bmp"), 0) << "the performance mail" << server.lines_with("erformance");

    // Status: the members in their order and kinds; no further segment.
    std::string status_text = as("sys", "GET", "/rest/system/status");
    // The order of this table is part of the check. A member added to the status answer has to be
    // added here at its place, or the count at the end fails.
    const std::vector<std::pair<const char*, json_type>> members = {{"version", json_type::string},
                                                                    {"build_date", json_type::string},
                                                                    {"cwd", json_type::string},
                                                                    {"mac", json_type::string},
                                                                    {"dns_servers", json_type::array},
                                                                    {"pbx_server_ip", json_type::array},
                                                                    {"obj_cdrs", json_type::number},
                                                                    {"trunk_cdrs", json_type::number},
                                                                    {"ext_cdr", json_type::number},
                                                                    {"ivr_cdr", json_type::number},
                                                                    {"total_calls", json_type::number},
                                                                    {"total_attempts", json_type::number},
                                                                    {"total_duration", json_type::number},
                                                                    {"current_calls", json_type::number},
                                                                    {"current_legs", json_type::number},
                                                                    {"sip_transmit", json_type::number},
                                                                    {"sip_receive", json_type::number},
                                                                    {"email_sent", json_type::number},
                                                                    {"email_rejected", json_type::number},
                                                                    {"email_alert", json_type::number},
                                                                    {"fsstat", json_type::string},
                                                                    {"http_client", json_type::string},
                                                                    {"uptime", json_type::number},
                                                                    {"memstat", json_type::string},
                                                                    {"http_sessions", json_type::number},
                                                                    {"http_requests", json_type::number},
                                                                    {"domains", json_type::number},
                                                                    {"users", json_type::number}};
    json_value status_value = parsed(status_text);
    size_t at = 0;
    for (const auto& [name, kind] : members) {
        // The order is checked in the raw text: each search begins where the previous member was
        // found. If one is missing, `at` stays put, so the members after it are still measured
        // against the last one found.
        size_t found = status_text.find(std::string("\"") + name + "\":", at);
        EXPECT_NE(found, std::string::npos) << name << " after the one before it: " << status_text;
        if (found != std::string::npos) at = found;
        // The kind comes from the parsed value. The assertion is fatal because the end iterator
        // must not be dereferenced in the check that follows.
        auto member = status_value.members().find(str(name));
        ASSERT_NE(member, status_value.members().end()) << name;
        EXPECT_EQ(member->second.type(), kind) << name;
    }
    // Together with the loop, which found each expected name, equal counts rule out further
    // members.
    EXPECT_EQ(status_value.members().size(), members.size());
    // The two are the test mail and the performance mail, both of which the sink has received by
    // now.
    EXPECT_GE(status_value.get_int(str("email_sent")), 2);
    EXPECT_EQ(text_of(status_value.get_array(str("dns_servers")).items().at(0).string_ref()), "127.0.0.53");
    EXPECT_TRUE(has(text_of(status_value.get_string(str("cwd"))), "system_views")) << status_text;
    EXPECT_EQ(status("sys", "GET", "/rest/system/status/now"), "404 0");
}

namespace {

// A system administrator of an "admins" row, "ops" ("ops-pw").
void editor_rows(int32_t, int32_t, int32_t) { add_admin_row("ops", 0, "ops-pw"); }

// The manual entries of the access list: "adr/mask" -> the entry.
std::map<std::string, json_value> manual_entries(const std::string& listing) {
    std::map<std::string, json_value> out;
    const json_value list = parsed(listing);
    for (const json_value& entry : list.items())
        if (entry.get_string(str("type")) == "manual")
            out[text_of(entry.get_string(str("adr"))) + "/" + std::to_string(entry.get_int(str("mask")))] = entry;
    return out;
}

// The stored "accesslist" rows as "adr/mask".
std::set<std::string> stored_access_rows(const std::string& dir) {
    std::set<std::string> out;
    // Reads the rows from the server's directory instead of asking the server, so it shows what
    // was stored while manual_entries shows what the server reports. The two can differ, as with a
    // mask of 31.
    for (auto& row : stored_rows(dir, "accesslist"))
        out.insert(text_of(row[str("adr")]) + "/" + text_of(row[str("mask")]));
    return out;
}

}  // namespace

TEST_F(system_views, access_list_and_file_editor) {
    ASSERT_NO_FATAL_FAILURE(start_server("access_editor", editor_rows));
    ASSERT_EQ(log_in_super("sys").size(), 22u) << "the super administrator's session id";
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u) << "the system administrator's session id";
    const std::string access = "/rest/system/access";

    // Two networks of one POST, twice: the same two rows and entries.
    const std::string two = "{\"ip\":\"10.1.0.0  10.2.0.0\",\"netmask\":\"24\",\"type\":\"true\",\"comment\":\"two\"}";
    // The two networks are separated by two blanks, and the empty piece between them must not
    // become an entry.
    EXPECT_EQ(as("sys", "POST", access, two), "true");
    // PUT is expected to act like POST, and repeating the same networks must leave two entries and
    // two rows.
    EXPECT_EQ(as("sys", "PUT", access, two), "true");
    std::map<std::string, json_value> entries = manual_entries(as("sys", "GET", access));
    ASSERT_EQ(entries.size(), 2u) << as("sys", "GET", access);
    // Indexing the map with a missing key adds a default entry, which is why the size is asserted
    // before this loop.
    for (const char* key : {"10.1.0.0/24", "10.2.0.0/24"}) {
        EXPECT_TRUE(entries[key].get_bool(str("enabled"))) << key;
        EXPECT_EQ(text_of(entries[key].get_string(str("comment"))), "two") << key;
    }
    EXPECT_EQ(stored_access_rows(server.dir), (std::set<std::string>{"10.1.0.0/24", "10.2.0.0/24"}));

    // A number as netmask is prefix 0; 31 is stored without effect; 33 and
    // 129 add nothing.
    EXPECT_EQ(as("sys", "POST", access, "{\"ip\":\"10.3.0.0\",\"netmask\":24,\"type\":\"true\"}"), "true");
    EXPECT_EQ(as("sys", "POST", access, "{\"ip\":\"10.4.0.0\",\"netmask\":\"31\",\"type\":\"true\"}"), "true");
    EXPECT_EQ(as("sys", "POST", access, "{\"ip\":\"10.5.0.0 pbx.example\",\"netmask\":\"33\"}"), "true");
    EXPECT_EQ(as("sys", "POST", access, "{\"ip\":\"[2001:db8::]\",\"netmask\":\"129\"}"), "true");
    entries = manual_entries(as("sys", "GET", access));
    EXPECT_EQ(entries.size(), 3u) << as("sys", "GET", access);
    ASSERT_TRUE(entries.count("0.0.0.0/0")) << as("sys", "GET", access);
    EXPECT_EQ(stored_access_rows(server.dir),
              (std::set<std::string>{"10.1.0.0/24", "10.2.0.0/24", "10.3.0.0/0", "10.4.0.0/31"}));
    EXPECT_EQ(as("sys", "DELETE", access + "?id=" + std::to_string(entries["0.0.0.0/0"].get_int(str("id")))), "true");

    // A refused address gets no answer until its entry goes.
    const std::string from_2 = "timeout 20 curl -s --max-time 3 --interface 127.0.0.2 --cacert " + server.dir +
                               "/root_ca.pem --resolve localhost:" + std::to_string(https_port) +
                               ":127.0.0.2 -o /dev/null -w '%{http_code}' " + url("/rest/system/ringtones");
    EXPECT_EQ(run_command(from_2), "200");
    EXPECT_EQ(as("sys", "POST", access, "{\"ip\":\"127.0.0.2\",\"netmask\":\"32\",\"type\":\"false\"}"), "true");
    // curl prints 000 as the status when no response arrived; --max-time ends the attempt after 3
    // seconds.
    EXPECT_EQ(run_command(from_2), "000");
    entries = manual_entries(as("sys", "GET", access));
    ASSERT_TRUE(entries.count("127.0.0.2/32"));
    EXPECT_FALSE(entries["127.0.0.2/32"].get_bool(str("enabled")));
    EXPECT_EQ(as("sys", "DELETE", access + "?id=" + std::to_string(entries["127.0.0.2/32"].get_int(str("id")))),
              "true");
    EXPECT_EQ(run_command(from_2), "200");
    EXPECT_FALSE(stored_access_rows(server.dir).count("127.0.0.2/32"));
    std::string counters = as("sys", "GET", access + "?type=ipadr");
    EXPECT_EQ(parsed(counters).type(), json_type::array) << counters;
    EXPECT_FALSE(has(counters, "manual")) << counters;

    // The editor: write with missing directories, list, read, rename,
    // delete.
    const std::string edit = "/rest/system/textedit?path=";
    EXPECT_EQ(as("sys", "POST", edit + "notes/sub/a.txt", "0123456789"), "true");
    // "longer" is chosen as the longest name in the directory: it sets the width of the name
    // column in the listing below.
    EXPECT_EQ(as("sys", "POST", edit + "notes/sub/longer/x", "x"), "true");
    EXPECT_EQ(case_file_text(server.dir + "/notes/sub/a.txt"), "0123456789");
    struct stat dir_stat;
    ASSERT_EQ(stat((server.dir + "/notes/sub/longer").c_str(), &dir_stat), 0);
    char line[64];
    // A directory's size depends on the file system, so the expected line is built from stat.
    // Names are padded to the six characters of "longer", then come a blank and the size in seven
    // places: after "a.txt" that makes 1 + 1 + 5 = 7 blanks before "10". Directories begin with
    // "D", files with blanks.
    snprintf(line, sizeof line, "D longer %7d", static_cast<int>(dir_stat.st_size));
    EXPECT_EQ(as("sys", "GET", edit + "notes/sub"), std::string("  a.txt       10\n") + line);
    json_value listing = parsed(as("sys", "GET", edit + "notes/sub&format=json"));
    ASSERT_EQ(listing.items().size(), 2u);
    for (const json_value& e : listing.items())
        EXPECT_EQ(e.get_bool(str("dir")), e.get_string(str("name")) == "longer");
    EXPECT_EQ(as("sys", "GET", edit + "notes/sub/a.txt"), "0123456789");
    // A GET with "move" renames instead of reading; the target path is also taken from the working
    // directory.
    EXPECT_EQ(as("sys", "GET", edit + "notes/sub/a.txt&move=notes/b.txt"), "true");
    EXPECT_EQ(case_file_text(server.dir + "/notes/b.txt"), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(server.dir + "/notes/sub/a.txt"));
    // A POST without content deletes the file, whereas one with content, as above, writes it.
    EXPECT_EQ(status("sys", "POST", edit + "notes/b.txt"), "200 4");
    EXPECT_FALSE(std::filesystem::exists(server.dir + "/notes/b.txt"));

    // Outside the working directory: refused, nothing touched.
    const std::string outside = std::filesystem::current_path().string() + "/outside";
    std::filesystem::create_directory(outside);
    std::ofstream(outside + "/kept") << "kept";
    // A path through this link contains no ".." and does not begin with a slash, so it is the
    // link's target that shows that it leaves the working directory.
    std::filesystem::create_directory_symlink(outside, server.dir + "/out");
    // Opening a FIFO for reading blocks until a writer comes, and there is none here, so the
    // request has to be refused without waiting on it.
    mkfifo((server.dir + "/pipe").c_str(), 0644);
    std::ofstream(server.dir + "/notes/c.txt") << "c";
    // The cases cover absolute paths, "..", also behind an existing directory, new and existing
    // files behind the link, the FIFO, and renames whose source is allowed but whose target is
    // not.
    for (const auto& [method, path] : std::vector<std::pair<const char*, std::string>>{
             {"GET", "/etc/passwd"},
             {"POST", "../x"},
             {"POST", "notes/../../x"},
             {"POST", "out/new"},
             {"GET", "out/kept"},
             {"POST", "out/kept"},
             {"GET", "pipe"},
             {"GET", "notes/c.txt&move=/tmp/c.txt"},
             {"GET", "notes/c.txt&move=out/c.txt"},
         })
        EXPECT_EQ(status("sys", method, edit + path, "changed"), "403 0") << method << " " << path;
    EXPECT_EQ(case_file_text(outside + "/kept"), "kept");
    EXPECT_FALSE(std::filesystem::exists(outside + "/new"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));
    EXPECT_EQ(case_file_text(server.dir + "/notes/c.txt"), "c");
    // Two refusals name this path: the GET and the POST in the table above.
    EXPECT_EQ(server.times_logged("REST: Refused path out/kept"), 2);
    // Only the super administrator.
    EXPECT_EQ(status("ops", "GET", edit + "notes/c.txt"), "403 0");
    EXPECT_EQ(status("ops", "GET", access).substr(0, 4), "200 ");
}

namespace {

// Ids of the rows that the agent-group checks name.
struct agent_ids {
    // Filled by device_rows and read by the test to build the answer it expects: `listed` is the
    // account of group 73, `logged_out` that of group 74.
    int32_t a40 = 0, listed = 0, logged_out = 0;
};
agent_ids& ids() {
    static agent_ids i;
    return i;
}

int32_t group_of(int32_t domain, const char* name, const char* agents, const char* display = "") {
    int32_t row = 0;
    // Two ids are in play: `row` receives the group's row in the "acds" table, which holds the
    // display name and the agents, while the returned account id is the one used for columns of
    // the "users" table such as "ani" and "disabled".
    int32_t group = kind_account(domain, name, "acds", row);
    memory_table(table_id::acds).set(row, str("display"), str(display), db_write::none);
    memory_table(table_id::acds).set(row, str("all_agents"), str(agents), db_write::notify);
    return group;
}

// 40 (web password "web-40", its devices' syslog kept) is an agent of 73
// ("Sales", its outbound group, with caller numbers) and of 74 (logged out), of
// the disabled 75, not of 76; "pbx.example" logs its REST requests and has
// the administrator "boss"; "other.example" has the administrator "bob"
// and its own extension 40 ("web-o40").
void device_rows(int32_t domain, int32_t a40, int32_t) {
    ids().a40 = a40;
    set_extension_column(a40, "web_pass", "web-40");
    set_extension_column(a40, "syslog", "true");
    db_table& users = memory_table(table_id::users);
    ids().listed = group_of(domain, "73", "40", "Sales");
    // Out of this value the view has to report "+15550002": not the entry with the "Sales:"
    // prefix, not the empty piece between the two blanks, and not the number after it.
    users.set(ids().listed, str("ani"), str("Sales:+15550001  +15550002 +15550003"), db_write::notify);
    ids().logged_out = group_of(domain, "74", "40 41");
    // The star would take in 40 as well, so it is the disabled flag that keeps 75 out of the
    // answer.
    users.set(group_of(domain, "75", "*"), str("disabled"), str("true"), db_write::notify);
    group_of(domain, "76", "41");
    // Naming 73 here is what gives that group "outbound":true in the answer, while 74 shows false.
    users.set(a40, str("acdani"), str(ids().listed, 0), db_write::notify);
    // 40 stays in the agent list of 74; this column turns its "login" to false without removing
    // the group from the answer.
    set_extension_column(a40, "loggedout", std::to_string(ids().logged_out));
    // Without the web server's level the domain's log would lack the REST lines that the test
    // looks for.
    memory_table(table_id::domains).set(domain, str("log_level"), str("webserver=8 length=100"), db_write::notify);
    add_admin_row("boss", domain, "boss-pw");
    create_domain({str("other.example")});
    int32_t other = find_domain_exact(str("other.example"));
    set_extension_column(real_call_extension(other, "40", "secret-o40"), "web_pass", "web-o40");
    add_admin_row("bob", other, "bob-pw");
    // Domain 0 makes a system administrator; the two rows above with a domain's id make
    // administrators of that domain.
    add_admin_row("ops", 0, "ops-pw");
}

}  // namespace

TEST_F(system_views, devices_agents_ringtones_logs_and_rights) {
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    if (run_command("command -v logger").empty()) GTEST_FAIL() << "logger (bsdutils) is not installed";
    const int syslog_port = claimed_loopback_port();
    ASSERT_NE(syslog_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("devices_agents", device_rows,
                                         "<ip_syslog_port>" + std::to_string(syslog_port) + "</ip_syslog_port>"));
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("bob", "bob@other.example", "bob-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    ASSERT_EQ(log_in("o40", "40@other.example", "web-o40").size(), 22u);

    // A line that `logger` sends from the registered phone's address.
    const std::string syslog = "/rest/user/40@pbx.example/syslog";
    // The list is empty before `logger` runs, so the line found later is the one sent here.
    EXPECT_EQ(as("sys", "GET", syslog), "[]");
    const int phone = claimed_loopback_port();
    std::ofstream("register.xml") << ext_scenario(sipp_register("40", phone));
    std::string registered =
        run_command("sipp" + sipp_media_option() + " -sf register.xml -m 1 -t u1 -au 40 -ap secret40 -i 127.0.0.1 -p " +
                    std::to_string(phone) + " 127.0.0.1:" + std::to_string(server.port) +
                    " -nostdin -timeout 10s -trace_err -error_file register_errors.log "
                    ">/dev/null 2>&1; echo $?");
    // The registration has to succeed first: the sender's address is what ties a syslog line to an
    // extension, and phone and `logger` both use 127.0.0.1.
    ASSERT_EQ(std::atoi(registered.c_str()), 0) << case_file_text("register_errors.log");
    // The option -d sends over UDP. The priority "local0.warning" is facility 16 and severity 4,
    // on the wire 16 * 8 + 4 = 132, and the server has to split it into the two numbers checked
    // below.
    run_command("logger -n 127.0.0.1 -P " + std::to_string(syslog_port) +
                " -d -p local0.warning -t phone 'boot finished'");
    std::string lines;
    EXPECT_TRUE(eventually([&] { return has(lines = as("sys", "GET", syslog), "boot finished"); }, 10)) << lines;
    // Taking the last item of an empty list would be undefined, so an empty value stands in and
    // the checks below fail instead. The item is copied before the parsed list, a temporary, is
    // gone.
    json_value line = parsed(lines).items().empty() ? json_value() : parsed(lines).items().back();
    EXPECT_EQ(line.get_int(str("level")), 4) << lines;
    EXPECT_EQ(line.get_int(str("facility")), 16) << lines;
    // Even the administrator of the user's own domain is refused the syslog.
    EXPECT_EQ(status("boss", "GET", syslog), "403 0");

    // The agent groups of 40.
    const std::string expected =
        "[{\"type\":\"acd\",\"name\":\"\\\"Sales\\\" <sip:73@pbx.example>\",\"number\":\"+15550002\",\"id\":" +
        std::to_string(ids().listed) +
        ",\"login\":true,\"outbound\":true},"
        "{\"type\":\"acd\",\"name\":\"sip:74@pbx.example\",\"number\":\"\",\"id\":" +
        std::to_string(ids().logged_out) + ",\"login\":false,\"outbound\":false}]";
    // The whole array is compared, which also proves that 75 and 76 are absent and that 73 comes
    // before 74. A group with a display name shows it in quotes before the bracketed address; 74
    // has none and shows the bare address.
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/acd"), expected);
    EXPECT_EQ(as("boss", "GET", "/rest/user/40@pbx.example/acd"), expected);
    EXPECT_EQ(status("u40", "DELETE", "/rest/user/40@pbx.example/acd"), "404 0");

    // Ring tones: the system's list for anyone, the user's with its session.
    std::string tones = as("none", "GET", "/rest/system/ringtones");
    const json_value tone_list = parsed(tones);
    ASSERT_FALSE(tone_list.items().empty()) << tones;
    for (const json_value& tone : tone_list.items())
        EXPECT_EQ(text_of(tone.get_string(str("text"))), text_of(tone.get_string(str("value")))) << tones;
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/ringtones"), tones);
    // Compares the first ten characters, enough to show the same kind of list without demanding
    // the same entries for "en".
    EXPECT_EQ(as("boss", "GET", "/rest/domain/pbx.example/ringtones/en").substr(0, 10), tones.substr(0, 10));
    EXPECT_EQ(status("o40", "GET", "/rest/user/40@pbx.example/ringtones"), "403 0");
    EXPECT_EQ(status("none", "GET", "/rest/user/40@pbx.example/ringtones"), "403 0");

    // The domain's log for its administrators only.
    const std::string domain_log = "/rest/domain/pbx.example/log";
    std::string log = as("boss", "GET", domain_log);
    ASSERT_FALSE(parsed(log).items().empty()) << log;
    EXPECT_EQ(text_of(parsed(log).items().back().get_string(str("msg"))), "REST: GET " + domain_log) << log;
    EXPECT_FALSE(has(log, "\"domain\":")) << log;
    // "bob" is a domain administrator too, but of the other domain, so the role alone must not
    // open this log.
    EXPECT_EQ(status("bob", "GET", domain_log), "403 0");
    EXPECT_EQ(status("bob", "DELETE", domain_log), "403 0");
    EXPECT_EQ(as("boss", "DELETE", domain_log), "{}");
    EXPECT_LE(parsed(as("boss", "GET", domain_log)).items().size(), 2u);

    // The script resource: a script that does not compile answers "false";
    // never for an "admins" row.
    EXPECT_EQ(as("sys", "POST", "/rest/system/script", "1 +"), "false");
    // The headers are included with -i because the reason phrase is checked as well as the code.
    std::string refused = run_command(curl("ops") + "-i -X POST -d 'x' " + url("/rest/system/script"));
    EXPECT_TRUE(has(refused, " 403 Permission denied\r\n")) << refused;

    // Every system resource refuses a domain administrator and a caller
    // without credentials; the ring tones serve anyone.
    for (const char* word : {"dns", "audiocache", "log", "access", "numbers", "testemail", "status", "textedit",
                             "trunks", "swupdate", "script"})
        for (const char* who : {"boss", "none"})
            for (const char* method : {"GET", "POST"})
                EXPECT_EQ(status(who, method, std::string("/rest/system/") + word), "403 0")
                    << who << " " << method << " " << word;
    // These are paths of a user and of a domain, which the loop over the system's resources does
    // not cover.
    for (const std::string& path : {syslog, std::string("/rest/user/40@pbx.example/acd"), domain_log,
                                    std::string("/rest/domain/pbx.example/ringtones")})
        EXPECT_EQ(status("none", "GET", path), "403 0") << path;
    // The code alone is compared. A language after the path must not close the list to callers
    // without a session.
    EXPECT_EQ(status("none", "GET", "/rest/system/ringtones/de").substr(0, 4), "200 ");
}
