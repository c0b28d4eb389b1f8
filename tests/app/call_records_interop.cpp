// The call records of the server program over verified HTTPS with curl,
// from two sources: real calls between baresip phones on loopback (the
// caller 41 with packet capture on, and a private call of 42 that no list
// shows) and demonstration records that the system administrator posts.
// Counted, paged, filtered by day and text, read by id and by position,
// masked, deleted with their capture, and kept apart between the domains
// and the rights of their callers; the capture read back by tcpdump; the
// domain's report e-mailed to aiosmtpd; the current calls while the phones
// talk.  Then, without phones: CSTA requests over REST, the SMS numbers and
// the prepaid credit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "core/json.h"
#include "rest_over_https.h"

namespace {

int32_t ext40 = 0, ext41 = 0, ext43 = 0;
constexpr int other_records = 520;  // domain 2's stored records

// Domain 1 "pbx.example" (one hour east of UTC, last digits masked,
// credit 10): extensions 40 to 43 with web passwords and no mailboxes, 41
// capturing its calls and holding "viewcdr", 42 holding "privacy", 44 with
// its mailbox, SMS numbers for 40
// and 41 (40's conversation unread) and the administrator "boss1"; domain
// 2 "other.example" with extension 40, an SMS number, its administrator
// "boss2" and 520 stored call records.
void record_rows(int32_t domain, int32_t a40, int32_t a41) {
    ext40 = a40;
    ext41 = a41;
    db_table& domains = memory_table(table_id::domains);
    for (const auto& [column, value] : {std::pair{"tz", "Africa/Lagos"}, {"lastdigits", "true"}, {"credit", "10"}})
        domains.set(domain, str(column), str(value), db_write::notify);
    const int32_t a42 = real_call_extension(domain, "42", "secret42");
    const int32_t a43 = real_call_extension(domain, "43", "secret43");
    ext43 = a43;
    // 44's mailbox takes a call its phone has not answered within 3 s (an
    // internal caller is not offered a camp-on instead).
    set_extension_column(real_call_extension(domain, "44", "secret44"), "mb_timeout", "3");
    domains.set(domain, str("camp_enabled"), str("false"), db_write::notify);
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    set_extension_column(a41, "pcap", "true");
    for (int32_t a : {a40, a41, a42, a43}) set_extension_column(a, "mb_enable", "false");
    new_public_group(domain, str("viewers"), str("viewcdr"), id_set(a41));
    new_public_group(domain, str("private"), str("privacy"), id_set(a42));
    db_table& users = memory_table(table_id::users);
    users.set(a41, str("sani"), str("+15550001"), db_write::notify);
    users.set(a40, str("sani"), str("+15550002"), db_write::notify);
    disk_table& chats = disk_table_of(table_id::chist);
    const int chat = chats.new_row(false);
    chats.set(chat, str("e"), str("+15550002"), false);
    chats.set(chat, str("r"), str("true"), true);
    add_admin_row("boss1", domain, "boss1-pw");

    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    const int32_t o40 = real_call_extension(other, "40", "secret-o40");
    users.set(o40, str("sani"), str("+15550003"), db_write::notify);
    add_admin_row("boss2", other, "boss2-pw");
    disk_table& cdr = disk_table_of(table_id::cdr);
    for (int n = 0; n < other_records; ++n) {
        const int row = cdr.new_row(false);
        cdr.set(row, str("d"), str(other, 0), false);
        cdr.set(row, str("f"), str("<sip:40@other.example>"), false);
        cdr.set(row, str("t0"), str("1710000000.000"), false);
        cdr.set(row, str("y"), str("20240309"), false);
        cdr.set(row, str("i"), str("other-%d", format_arg_int(n)), true);
    }
}

class call_records : public rest_over_https {
protected:
    // The server with records and recordings kept for long, CSTA logged in full, and the
    // settings given; the callers logged in.
    void start(const char* name, const std::string& settings = "") {
        ASSERT_NO_FATAL_FAILURE(start_server(
            name, record_rows, "<cdr_keep>3000w</cdr_keep><rec_keep>3000w</rec_keep><log_event_csta>8</log_event_csta>" + settings));
        ASSERT_GT(log_in_super("super").size(), 2u);
        ASSERT_EQ(log_in("boss1", "boss1@pbx.example", "boss1-pw").size(), 22u);
        ASSERT_EQ(log_in("boss2", "boss2@other.example", "boss2-pw").size(), 22u);
        ASSERT_EQ(log_in("u41", "41@pbx.example", "web41").size(), 22u);
        ASSERT_EQ(log_in("u40", "40@pbx.example", "web40").size(), 22u);
    }
    // A demonstration record of "pbx.example" with the Call-ID, start (Unix
    // seconds), From and To, and the further members (JSON text after a
    // comma).
    void demo(const std::string& id, long start, const std::string& from = "<sip:40@pbx.example>",
              const std::string& to = "<sip:41@pbx.example>", const std::string& more = "") {
        const std::string body = "{\"i\":\"" + id + "\",\"t0\":\"" + std::to_string(start) +
                                 ".250\",\"t1\":\"\",\"t2\":\"" + std::to_string(start + 60) + ".000\",\"f\":\"" +
                                 from + "\",\"t\":\"" + to + "\",\"r\":\"0.10\"" + more + "}";
        ASSERT_EQ(as("super", "POST", "/rest/domain/pbx.example/demo/cdr", body), "true") << id;
    }
};

}  // namespace

TEST_F(call_records, lists_rights_ranges_captures_reports_and_current_calls) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    if (run_command("command -v tcpdump").empty()) GTEST_FAIL() << "tcpdump is not installed";
    if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_FAIL() << "python3-aiosmtpd is not installed";
    // The mail server first: its port goes into the settings.
    char home[PATH_MAX];
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    const std::string mail = std::string(home) + "/call_records_mail";
    run_command("rm -rf '" + mail + "' && mkdir -p '" + mail + "'");
    peer_process smtp;
    ASSERT_TRUE(smtp.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/aiosmtpd_sink.py",
                            "plain", mail + "/port", mail},
                           mail + "/sink.out"));
    for (int n = 0; n < 100 && case_file_text(mail + "/port").empty(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string smtp_port = case_file_text(mail + "/port");
    ASSERT_FALSE(smtp_port.empty()) << case_file_text(mail + "/sink.out");
    ASSERT_NO_FATAL_FAILURE(start("call_records", "<email_smtp>127.0.0.1:" + smtp_port +
                                                      "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));

    // The domain's first record: 23:30 UTC on 31 December 2023 is 1 January
    // in the domain; its legs in every table.
    const std::string e40 = std::to_string(ext40), e41 = std::to_string(ext41);
    ASSERT_NO_FATAL_FAILURE(demo("demo-new-year", 1704065400, "<sip:40@pbx.example>", "<sip:41@pbx.example>",
                                 ",\"ext\":[{\"u\":\"" + e40 + "\",\"cmc\":\"111\",\"sd\":\"sd-1\",\"ua\":\"demo-ua\"},"
                                 "{\"u\":\"" + e41 + "\",\"cmc\":\"\"},{\"u\":\"" + e40 + "\",\"cmc\":\"222\"}],"
                                 "\"trunk\":[{\"i\":\"7\"},{\"i\":\"trunk-x\"},{\"i\":\"7\"}],"
                                 "\"ivr\":[{\"y\":\"acd\",\"s\":\"1704065401\"},5],"
                                 "\"recs\":[{\"t\":\"1704065402\",\"f\":\"recordings/demo.wav\"}]"));

    // Two calls at once: 42's private call to 43, then 41 (capturing) to 40.
    peer_process p40, p43, p41, p42;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 90, "", false, 0, 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(p43, 1, "43", "auto", 90, "", false, 0, 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(p42, 3, "42", "auto", 90, "43", false, 0, 12));
    ASSERT_EQ(server.log_count_within("as private", 15), 1) << case_file_text(server.dir + "/phone_42.log");
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 2, "41", "auto", 90, "40", false, 0, 8));
    std::string calls;
    for (int n = 0; n < 150; ++n) {
        calls = as("boss1", "GET", "/rest/domain/pbx.example/calls");
        if (calls.find("\"state\":\"connected\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    {
        const std::vector<json_value> current = json_items(calls);
        ASSERT_EQ(current.size(), 1u) << calls << server.call_lines();
        EXPECT_EQ(server.log_count("Last leg disconnected"), 0) << "the private call is still up" << server.call_lines();
        EXPECT_NE(json_text(current[0], "from").find("41@pbx.example"), std::string::npos) << calls;
        EXPECT_NE(json_text(current[0], "to").find("40@pbx.example"), std::string::npos) << calls;
        EXPECT_FALSE(json_text(current[0], "start").empty()) << calls;
        EXPECT_EQ(json_text(current[0], "state"), "connected") << calls;
        EXPECT_FALSE(json_text(current[0], "id").empty()) << calls;
    }
    EXPECT_EQ(status("boss2", "GET", "/rest/domain/pbx.example/calls"), "403 0");
    for (int n = 0; n < 300 && server.log_count("Last leg disconnected") < 2; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(server.log_count_within("Last leg disconnected", 10, 2), 2) << server.call_lines();

    // The other records, newest last: a month of February, two days of
    // March, the parties with 491, masked numbers.
    for (int n = 0; n < 3; ++n) ASSERT_NO_FATAL_FAILURE(demo("feb-" + std::to_string(n), 1706781600 + n * 86400 * 9));
    ASSERT_NO_FATAL_FAILURE(demo("mar-from", 1709294400, "<sip:4915550491@pbx.example>"));
    ASSERT_NO_FATAL_FAILURE(demo("mar-to", 1709380800, "<sip:40@pbx.example>", "\\\"Sales\\\" <sip:491@pbx.example>"));
    for (int n = 0; n < 16; ++n) ASSERT_NO_FATAL_FAILURE(demo("apr-" + std::to_string(n), 1712000000 + n * 3600));
    ASSERT_NO_FATAL_FAILURE(demo("masked", 1712100000, "\\\"+4930123456\\\" <sip:+4930123456@pbx.example>",
                                 "<sip:123456@pbx.example>"));
    const int listed = 1 + 1 + 3 + 2 + 16 + 1;  // the private call is not listed

    // Counts and pages.
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs"), std::to_string(listed));
    const std::string first_page = as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
    const std::vector<json_value> first = json_items(first_page);
    const std::vector<json_value> second = json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=2&size=10"));
    const std::vector<json_value> twenty = json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=20"));
    ASSERT_EQ(first.size(), 10u) << first_page;
    ASSERT_EQ(second.size(), 10u);
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(json_text(first[0], "call_id"), "masked");
    for (size_t n = 0; n < 20; ++n) {
        const json_value& r = n < 10 ? first[n] : second[n - 10];
        EXPECT_EQ(r.get_int(str("id")), twenty[n].get_int(str("id"))) << n;
        if (n > 0) {
            EXPECT_LT(twenty[n].get_int(str("id")), twenty[n - 1].get_int(str("id")));
        }
        EXPECT_FALSE(r.has_number(str("domain"))) << "no domain member in a domain's list";
    }
    EXPECT_EQ(json_items(as("super", "GET", "/rest/system/cdrs?page=1&size=900")).size(), 500u);

    // Days and text.
    auto call_ids = [&](const std::string& query) {
        std::string ids;
        for (const json_value& r : json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=50&" + query)))
            ids += json_text(r, "call_id") + " ";
        return ids;
    };
    EXPECT_EQ(call_ids("start=20240201&end=20240229"), "feb-2 feb-1 feb-0 ");
    EXPECT_EQ(call_ids("start=20240229&end=20240201"), "");
    EXPECT_EQ(call_ids("start=20240101&end=20240101"), "demo-new-year ");
    EXPECT_EQ(call_ids("end=20240229"), "feb-2 feb-1 feb-0 demo-new-year ");
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?start=2024&end=20240229"), std::to_string(listed));
    EXPECT_EQ(call_ids("callid=491"), "mar-to mar-from ");
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?callid=491"), "2");

    // One record by id: legs bare where they are integers, the last cmc.
    const std::vector<json_value> oldest = json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=" +
                                                                           std::to_string(listed) + "&size=1"));
    ASSERT_EQ(oldest.size(), 1u);
    const std::string new_year_id = std::to_string(oldest[0].get_int(str("id")));
    const std::string new_year = as("boss1", "GET", "/rest/domain/pbx.example/cdrs?id=" + new_year_id);
    EXPECT_NE(new_year.find("\"cmc\":\"222\",\"pcap\":false,\"extensions\":[" + e40 + "," + e41 +
                            "],\"trunks\":[7,\"trunk-x\"],\"referred_by\":\"\"}"),
              std::string::npos)
        << new_year;
    const std::string document = as("boss1", "GET", "/rest/domain/pbx.example/cdr?id=" + new_year_id);
    EXPECT_NE(document.find("\"ua\":\"demo-ua\""), std::string::npos) << document;
    EXPECT_NE(document.find("recordings/demo.wav"), std::string::npos) << document;
    EXPECT_NE(document.find("\"type\":\"acd\""), std::string::npos) << document;

    // Another domain's record under this domain's path: missing, and kept.
    const std::string foreign = as("super", "GET", "/rest/system/cdrs?page=" + std::to_string(listed + 2) + "&size=1");
    const std::vector<json_value> foreign_record = json_items(foreign);
    ASSERT_EQ(foreign_record.size(), 1u) << foreign;
    ASSERT_EQ(json_text(foreign_record[0], "call_id").rfind("other-", 0), 0u) << foreign;
    const std::string foreign_id = std::to_string(foreign_record[0].get_int(str("id")));
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?id=" + foreign_id),
              "[{\"id\":" + foreign_id +
                  ",\"call_id\":\"\",\"from\":\"\",\"to\":\"\",\"start\":\"\",\"connect\":\"\",\"end\":\"\","
                  "\"rating\":\"\",\"cmc\":\"\",\"pcap\":false,\"extensions\":[],\"trunks\":[],"
                  "\"referred_by\":\"\"}]");
    EXPECT_EQ(as("boss1", "DELETE", "/rest/domain/pbx.example/cdrs?id=" + foreign_id), "0");
    EXPECT_NE(as("super", "GET", "/rest/system/cdrs?id=" + foreign_id).find("\"call_id\":\"other-"),
              std::string::npos);
    EXPECT_EQ(status("boss1", "GET", "/rest/domain/pbx.example/cdr?id=" + foreign_id), "404 0");

    // Rights.
    EXPECT_EQ(as("u41", "GET", "/rest/user/41@pbx.example/cdrs"), std::to_string(listed));
    EXPECT_EQ(status("u41", "DELETE", "/rest/user/41@pbx.example/cdrs?id=" + new_year_id), "403 0");
    EXPECT_EQ(status("u40", "GET", "/rest/user/40@pbx.example/cdrs"), "403 0");
    for (const char* path : {"/rest/domain/pbx.example/cdrs", "/rest/domain/pbx.example/cdr/count",
                             "/rest/domain/pbx.example/cdr/0-5", "/rest/system/cdr/count"})
        EXPECT_EQ(status("boss2", "GET", path), "403 0") << path;

    // Counts and ranges.
    EXPECT_EQ(as("super", "GET", "/rest/system/cdr/count"), std::to_string(other_records + listed + 1));
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdr/count"), std::to_string(listed));
    const std::vector<json_value> newest = json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdr/0-5"));
    ASSERT_EQ(newest.size(), 5u);
    EXPECT_EQ(json_text(newest[0], "from"), "\"+493012XXXX\" <sip:+493012XXXX@pbx.example>");
    EXPECT_EQ(json_text(newest[0], "to"), "<sip:123456@pbx.example>");
    EXPECT_EQ(json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdr/1-3")).size(), 2u);

    // The captured call: its capture as tcpdump reads it, then deleted
    // with it.
    std::string captured_id;
    for (const json_value& r : json_items(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=50")))
        if (r.get_bool(str("pcap"))) captured_id = std::to_string(r.get_int(str("id")));
    ASSERT_FALSE(captured_id.empty()) << "no captured call among the newest";
    const std::string file = run_command("find " + server.dir + "/pcap -name '*.pcap' | head -1");
    ASSERT_FALSE(file.empty()) << "no capture file";
    const std::string stored = file.substr(0, file.size() - 1);
    const std::string fetched = server.dir + "/fetched.pcap";
    EXPECT_EQ(run_command(curl("super") + "-o " + fetched + " -w '%{http_code} %{content_type}' " +
                          url("/rest/system/pcap?id=" + captured_id)),
              "200 application/vnd.tcpdump.pcap");
    EXPECT_EQ(case_file_text(fetched), case_file_text(stored));
    const std::string packets = run_command("tcpdump -nr " + fetched + " 2>/dev/null | wc -l");
    EXPECT_GT(std::atoi(packets.c_str()), 10) << packets;
    EXPECT_EQ(status("super", "GET", "/rest/system/pcap"), "404 0");
    EXPECT_EQ(status("boss1", "GET", "/rest/system/pcap?id=" + captured_id), "403 0");
    EXPECT_EQ(as("boss1", "DELETE", "/rest/domain/pbx.example/cdrs?id=" + captured_id), "1");
    for (int n = 0; n < 50 && access(stored.c_str(), F_OK) == 0; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(access(stored.c_str(), F_OK), 0) << "the capture stays";
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs"), std::to_string(listed - 1));

    // The report of the last day: nothing for no recipient, then a mail to
    // each of two with the list as cdr.txt.
    EXPECT_EQ(as("boss1", "POST", "/rest/domain/pbx.example/email", "{\"email_cdr\":\"\",\"cdr_as_att\":\"txt\"}"),
              "true");
    EXPECT_EQ(as("boss1", "POST", "/rest/domain/pbx.example/email",
                 "{\"email_cdr\":\"a@x.test; b@x.test\",\"cdr_as_att\":\"txt\"}"),
              "true");
    EXPECT_EQ(status("boss1", "GET", "/rest/domain/pbx.example/email"), "404 0");
    for (int n = 0; n < 100 && access((mail + "/2.json").c_str(), F_OK) != 0; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string envelopes = case_file_text(mail + "/1.json") + case_file_text(mail + "/2.json");
    EXPECT_NE(envelopes.find("[\"a@x.test\"]"), std::string::npos) << envelopes << server.lines_with("mail");
    EXPECT_NE(envelopes.find("[\"b@x.test\"]"), std::string::npos) << envelopes;
    for (const char* message : {"/1.eml", "/2.eml"})
        EXPECT_NE(case_file_text(mail + message).find("filename=\"cdr.txt\""), std::string::npos)
            << case_file_text(mail + message);
    EXPECT_NE(access((mail + "/3.json").c_str(), F_OK), 0) << "a third mail";
}

// 41 calls 40 (baresip phones), and one of them transfers the other blind
// to 43 (its console's /transfer); 43 answers and talks with the party
// transferred until that one hangs up.  While they talk, the domain's live
// calls (its REST list and the call-state snapshots that its
// administrator's WebSocket gets) show the party transferred and 43.  Each
// talk is a call with its own record: 41 with 40, from its start to the
// transfer, and the party transferred with 43, from the transfer on, which
// names the one who transferred them.  Each history has a row per talk:
// the transferring one's and 43's one, the party transferred's two (with
// the other side, then with 43, the second from the end of the first and
// its talk from 43's answer);
// and the lines of the CDR file ("$(referred_by)") name who transferred
// each talk after the transfer.
TEST_F(call_records, a_blind_transfer_names_its_new_parties_and_who_transferred) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    for (const bool by_caller : {false, true}) {
        SCOPED_TRACE(by_caller ? "41 transfers 40" : "40 transfers 41");
        const std::string moved = by_caller ? "40" : "41", transferor = by_caller ? "41" : "40";
        const int web_port = claimed_loopback_port();
        ASSERT_NE(web_port, 0);
        ASSERT_NO_FATAL_FAILURE(start(by_caller ? "caller_transfers" : "called_transfers",
                                      "<ip_http_port>" + std::to_string(web_port) +
                                          "</ip_http_port><soap_cdr_adr>file:transfers.txt</soap_cdr_adr>"
                                          "<file_format>$e|$F|$T|$(referred_by)</file_format>"));
        const std::string session = log_in("live", "boss1@pbx.example", "boss1-pw");
        ASSERT_EQ(session.size(), 22u) << session;
        peer_process p40, p41, p43, live;
        ASSERT_NO_FATAL_FAILURE(start_phone(p43, 1, "43", "auto", 120));
        ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 120, "", !by_caller));
        ASSERT_NO_FATAL_FAILURE(start_phone(p41, 2, "41", "auto", 120, "40", by_caller));
        ASSERT_TRUE(file_holds(phone_log("40"), "Call established", 15)) << server.call_lines();
        ASSERT_TRUE(file_holds(phone_log("41"), "Call established", 15)) << server.call_lines();
        const std::string frames = server.dir + "/live.txt";
        ASSERT_TRUE(listen_on_websocket(live, web_port, session.substr(1, 20), 120, frames,
                                        {R"({"action":"domain-calls","subscribe":true})"}))
            << case_file_text(frames);
        phone_console console(console_port(by_caller ? 2 : 0));
        console.send("/transfer sip:43@pbx.example\n");
        ASSERT_TRUE(file_holds(phone_log("43"), "Call established", 15))
            << case_file_text(phone_log(by_caller ? "41" : "40")) << server.call_lines();
        EXPECT_EQ(server.log_count_within("Redirecting call to 43", 10), 1) << server.call_lines();

        // The live calls while the party transferred talks with 43.
        const std::string calls = as("boss1", "GET", "/rest/domain/pbx.example/calls");
        const std::vector<json_value> listed = json_items(calls);
        ASSERT_EQ(listed.size(), 1u) << calls;
        EXPECT_NE(json_text(listed[0], "from").find("sip:" + moved + "@pbx.example"), std::string::npos) << calls;
        EXPECT_NE(json_text(listed[0], "to").find("sip:43@pbx.example"), std::string::npos) << calls;
        const auto pushed_now = [&] {
            std::istringstream lines(case_file_text(frames));
            for (std::string line; std::getline(lines, line);)
                if (line.find("\"call-state\"") != std::string::npos &&
                    line.find("\"from-number\":\"" + moved + "\"") != std::string::npos &&
                    line.find("\"to-number\":\"43\"") != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_TRUE(wait_seen(pushed_now, 15).found) << "no snapshot of the new parties: " << case_file_text(frames);

        (by_caller ? p40 : p41).stop();
        ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 2; }, 30).found)
            << server.call_lines();
        ASSERT_EQ(server.log_count_within("Last leg disconnected", 10, 2), 2) << server.call_lines();
        const std::string records_text = as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
        const std::vector<json_value> records = json_items(records_text);
        ASSERT_EQ(records.size(), 2u) << records_text << server.call_lines();
        // Newest first: the talk with 43, then the call before the transfer.
        const json_value &after = records[0], &before = records[1];
        EXPECT_NE(json_text(before, "from").find("sip:41@pbx.example"), std::string::npos) << records_text;
        EXPECT_NE(json_text(before, "to").find("sip:40@pbx.example"), std::string::npos) << records_text;
        EXPECT_EQ(json_text(before, "referred_by"), "") << records_text;
        EXPECT_NE(json_text(after, "from").find("sip:" + moved + "@pbx.example"), std::string::npos) << records_text;
        EXPECT_NE(json_text(after, "to").find("sip:43@pbx.example"), std::string::npos) << records_text;
        EXPECT_NE(json_text(after, "referred_by").find("sip:" + transferor + "@pbx.example"), std::string::npos)
            << records_text;
        EXPECT_EQ(json_text(after, "referred_by").find(";tag="), std::string::npos) << records_text;
        const auto at = [](const json_value& r, const char* name) { return std::atof(json_text(r, name).c_str()); };
        // The talk with 43 starts at the transfer, while the call before
        // still stood, and is answered after it; the call before ends then.
        EXPECT_GT(at(after, "start"), at(before, "connect")) << records_text;
        EXPECT_LE(at(after, "start"), at(before, "end")) << records_text;
        EXPECT_GE(at(after, "connect"), at(after, "start")) << records_text;
        EXPECT_GE(at(after, "end"), at(after, "connect")) << records_text;
        const auto extensions_of = [](const json_value& r) {
            std::set<int64_t> out;
            for (const json_value& e : r.get_array(str("extensions")).items()) out.insert(static_cast<int64_t>(e.number()));
            return out;
        };
        const int64_t moved_ext = by_caller ? ext40 : ext41;
        EXPECT_EQ(extensions_of(before), (std::set<int64_t>{ext40, ext41})) << records_text;
        EXPECT_EQ(extensions_of(after), (std::set<int64_t>{moved_ext, ext43})) << records_text;
        EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?user=43"), "1") << server.call_lines();

        // Each history, newest first: a row per talk with who the person
        // talked with in it.
        const struct {
            const std::string& extension;
            std::vector<std::array<std::string, 3>> rows;  // from, to, referred_by
        } histories[] = {{transferor, {{"41", "40", ""}}},
                         {moved, {{moved, "43", transferor}, {"41", "40", ""}}},
                         {"43", {{moved, "43", transferor}}}};
        for (const auto& h : histories) {
            SCOPED_TRACE("the history of " + h.extension);
            const std::string history = as("super", "GET", "/rest/user/" + h.extension + "@pbx.example/history");
            const json_value data = json_value(str(history.c_str())).get_array(str("data"));
            ASSERT_EQ(data.items().size(), h.rows.size()) << history;
            for (size_t n = 0; n < h.rows.size(); ++n) {
                const json_value& r = data.items()[n];
                EXPECT_EQ(json_text(r, "from-number"), h.rows[n][0]) << history;
                EXPECT_EQ(json_text(r, "to-number"), h.rows[n][1]) << history;
                if (h.rows[n][2].empty())
                    EXPECT_EQ(json_text(r, "referred_by"), "") << history;
                else
                    EXPECT_NE(json_text(r, "referred_by").find("sip:" + h.rows[n][2] + "@"), std::string::npos)
                        << history;
                EXPECT_FALSE(json_text(r, "connect").empty()) << "talked: " << history;
            }
            if (h.rows.size() == 2) {
                // The second row from the end of the first, its talk from
                // 43's answer, as the record of that talk has it.
                const json_value &second = data.items()[0], &first = data.items()[1];
                EXPECT_NEAR(at(second, "start"), at(first, "end"), 0.5) << history;
                EXPECT_NEAR(at(second, "connect"), at(after, "connect"), 0.2) << history << records_text;
                EXPECT_GE(at(second, "connect"), at(second, "start")) << history;
                EXPECT_GE(at(first, "end"), at(first, "connect")) << history;
            }
        }
        // One line per leg (after the file's header): extension, calling,
        // called, who transferred.
        const std::string file = server.dir + "/transfers.txt";
        std::set<std::string> lines;
        const auto read_lines = [&] {
            lines.clear();
            std::istringstream text(case_file_text(file));
            for (std::string line; std::getline(text, line);)
                if (line.find('|') != std::string::npos) lines.insert(line.substr(0, line.find('\r')));
            return lines.size() >= 4;
        };
        ASSERT_TRUE(wait_seen(read_lines, 15).found) << case_file_text(file);
        EXPECT_EQ(lines, (std::set<std::string>{transferor + "|41|40|", moved + "|41|40|",
                                                moved + "|" + moved + "|43|" + transferor,
                                                "43|" + moved + "|43|" + transferor}))
            << case_file_text(file);
        for (peer_process* phone : {&p40, &p41, &p43, &live}) phone->stop();
        server.stop();
    }
}

// 40 (baresip) calls 44, whose mailbox takes the call: at once when 44 has
// no phone, after 3 s when 44's phone rang unanswered.  40 hangs up after
// hearing the box.  44's history shows the call from 40, received and
// never connected, taken by the mailbox ("type" "mailbox"); so does the
// domain's record list 44 among its extensions, and 40's history its own
// row of the call, dialled by 40 to 44 and taken by the mailbox.
TEST_F(call_records, calls_the_mailbox_took_are_in_the_called_extensions_history) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    for (const bool rang : {false, true}) {
        SCOPED_TRACE(rang ? "44's phone rang" : "44 has no phone");
        ASSERT_NO_FATAL_FAILURE(start(rang ? "box_after_ringing" : "box_at_once"));
        peer_process p40, p44;
        if (rang) {
            ASSERT_NO_FATAL_FAILURE(start_phone(p44, 1, "44", "manual", 60));
        }
        ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 60, "44", true));
        ASSERT_TRUE(file_holds(phone_log("40"), "Call established", 20)) << server.call_lines();
        if (rang) {
            EXPECT_NE(case_file_text(phone_log("44")).find("Incoming call"), std::string::npos) << phone_logs();
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        phone_console(console_port(0)).send("/hangup\n");
        ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 1; }, 30).found)
            << server.call_lines();
        const std::string history = as("super", "GET", "/rest/user/44@pbx.example/history");
        const json_value data = json_value(str(history.c_str())).get_array(str("data"));
        ASSERT_EQ(data.items().size(), 1u) << history << server.call_lines();
        const json_value& row = data.items()[0];
        EXPECT_EQ(json_text(row, "type"), "mailbox") << history << server.call_lines();
        EXPECT_EQ(json_text(row, "from-number"), "40") << history;
        EXPECT_EQ(json_text(row, "to-number"), "44") << history;
        EXPECT_EQ(json_text(row, "direction"), "O") << history;
        EXPECT_EQ(json_text(row, "call_type"), "r") << history;
        EXPECT_EQ(json_text(row, "connect"), "") << history;
        EXPECT_FALSE(json_text(row, "start").empty()) << history;
        EXPECT_GE(std::atof(json_text(row, "end").c_str()), std::atof(json_text(row, "start").c_str())) << history;
        EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/cdrs?user=44"), "1") << server.call_lines();
        // The caller's own row: its call to 44, which the mailbox took
        // (the History screen reads it as outgoing, from 40's own number).
        const std::string own = as("super", "GET", "/rest/user/40@pbx.example/history");
        const json_value calls = json_value(str(own.c_str())).get_array(str("data"));
        ASSERT_EQ(calls.items().size(), 1u) << own << server.call_lines();
        EXPECT_EQ(json_text(calls.items()[0], "from-number"), "40") << own;
        EXPECT_EQ(json_text(calls.items()[0], "to-number"), "44") << own;
        EXPECT_EQ(json_text(calls.items()[0], "type"), "mailbox") << own;
        EXPECT_EQ(json_text(calls.items()[0], "call_type"), "d") << own;
        EXPECT_FALSE(json_text(calls.items()[0], "start").empty()) << own;
        for (peer_process* phone : {&p40, &p44}) phone->stop();
        server.stop();
    }
}

// 40 sends a fax over REST (curl) to 43, whose phone is not registered:
// the answer is the fax's Call-ID, as for any fax; the server logs that
// the call could not be placed and that the fax failed, and the record
// names 40 and 43, lists 40 as the sender and gives the outcome (no page
// of one sent) as its client matter code; 40's history holds it, never
// connected.
TEST_F(call_records, a_fax_to_an_extension_without_a_phone_is_logged_and_recorded) {
    ASSERT_NO_FATAL_FAILURE(start("fax_without_phone"));
    const std::string page = run_command("head -c 4320 /dev/zero | base64 -w0");
    const std::string answer =
        as("u40", "POST", "/rest/user/40@pbx.example/fax", R"({"to":"43","pages":[")" + page + R"("]})");
    const std::string call_id = json_text(json_value(str(answer.c_str())), "callid");
    ASSERT_FALSE(call_id.empty()) << answer;
    EXPECT_TRUE(wait_seen([&] { return server.log_count("FAX to 43 failed, no email will be sent") == 1; }, 10).found)
        << server.lines_with("FAX");
    EXPECT_EQ(server.log_count_within("FAX to 43: the call could not be placed", 10, 1), 1) << server.lines_with("FAX");
    const std::string listed = as("boss1", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
    const std::vector<json_value> records = json_items(listed);
    ASSERT_EQ(records.size(), 1u) << listed;
    EXPECT_EQ(json_text(records[0], "call_id"), call_id) << listed;
    EXPECT_NE(json_text(records[0], "from").find("sip:40@pbx.example"), std::string::npos) << listed;
    EXPECT_NE(json_text(records[0], "to").find("sip:43@pbx.example"), std::string::npos) << listed;
    EXPECT_EQ(json_text(records[0], "connect"), "") << listed;
    EXPECT_EQ(json_text(records[0], "cmc"), "FAX: 0/1") << listed;
    const std::vector<json_value> extensions = records[0].get_array(str("extensions")).items();
    ASSERT_EQ(extensions.size(), 1u) << listed;
    EXPECT_EQ(static_cast<int64_t>(extensions[0].number()), ext40) << listed;
    const std::string history = as("u40", "GET", "/rest/user/40@pbx.example/history");
    const json_value data = json_value(str(history.c_str())).get_array(str("data"));
    ASSERT_EQ(data.items().size(), 1u) << history;
    const json_value& row = data.items()[0];
    EXPECT_EQ(json_text(row, "to-number"), "43") << history;
    EXPECT_EQ(json_text(row, "call_type"), "d") << history;
    EXPECT_EQ(json_text(row, "connect"), "") << history;
    EXPECT_EQ(json_text(row, "cmc"), "FAX: 0/1") << history;
}

TEST_F(call_records, demonstration_records_csta_sms_and_credit) {
    ASSERT_NO_FATAL_FAILURE(start("call_records_csta"));

    // Demonstration records are the system administrator's.
    EXPECT_EQ(status("boss1", "POST", "/rest/domain/pbx.example/demo/cdr", "{\"i\":\"x\"}"), "403 0");
    EXPECT_EQ(status("super", "POST", "/rest/domain/pbx.example/demo/other", "{\"i\":\"x\"}"), "404 0");
    EXPECT_EQ(status("super", "POST", "/rest/domain/pbx.example/demo/cdr", "{\"f\":\"x\"}"), "404 0");

    // One CSTA request, and a second over the same connection, each run
    // for the domain; too long a request, and a domain administrator.
    const std::string request = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetCSTAFeatures "
                                "xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\"/>";
    std::ofstream(server.dir + "/csta.xml") << request;
    const std::string target = url("/rest/system/csta?domain=pbx.example");
    EXPECT_EQ(run_command(curl("super") + "-w ' %{http_code} %{num_connects}\\n' --data-binary @" + server.dir +
                          "/csta.xml " + target + " " + target),
              "true 200 1\ntrue 200 0\n");
    EXPECT_EQ(server.log_count_within("Processing getcstafeatures", 10), 2) << server.lines_with("CSTA");
    EXPECT_GE(server.log_count("<GetCSTAFeatures xmlns"), 2) << "the request in the log";
    EXPECT_EQ(status("super", "POST", "/rest/system/csta?domain=pbx.example", std::string(70000, 'x')), "400 0");
    EXPECT_EQ(status("boss1", "POST", "/rest/system/csta?domain=pbx.example", request), "403 0");

    // SMS numbers in byte order; a domain's own only.
    EXPECT_EQ(as("super", "GET", "/rest/system/sms"),
              "[{\"number\":\"+15550001\",\"domain\":\"pbx.example\",\"account\":\"41\",\"unread\":false},"
              "{\"number\":\"+15550002\",\"domain\":\"pbx.example\",\"account\":\"40\",\"unread\":true},"
              "{\"number\":\"+15550003\",\"domain\":\"other.example\",\"account\":\"40\",\"unread\":false}]");
    EXPECT_EQ(as("boss1", "GET", "/rest/domain/pbx.example/sms"),
              "[{\"number\":\"+15550001\",\"account\":\"41\",\"unread\":false},"
              "{\"number\":\"+15550002\",\"account\":\"40\",\"unread\":true}]");
    EXPECT_EQ(status("boss2", "GET", "/rest/domain/pbx.example/sms"), "403 0");
    EXPECT_EQ(status("boss1", "GET", "/rest/system/sms"), "403 0");

    // Credit.
    const std::string credit = "/rest/domain/pbx.example/credit";
    EXPECT_EQ(as("super", "GET", credit), "\"10\"");
    const std::pair<const char*, const char*> steps[] = {{"{\"add\":\"true\",\"value\":\"2.5\"}", "\"12.5\""},
                                                         {"{\"value\":\"20\"}", "\"20\""},
                                                         {"{\"add\":true,\"value\":\"5\"}", "\"5\""}};
    for (const auto& [body, after] : steps) {
        EXPECT_EQ(as("super", "POST", credit, body), "true") << body;
        EXPECT_EQ(as("super", "GET", credit), after) << body;
    }
    EXPECT_EQ(status("super", "POST", credit, "{\"value\":\"abc\"}"), "400 0");
    EXPECT_EQ(as("super", "GET", credit), "\"5\"");
    EXPECT_EQ(as("super", "POST", credit + "?account=40", "{\"add\":\"true\",\"value\":\"-1.25\"}"), "true");
    EXPECT_EQ(as("super", "GET", credit + "?account=40"), "\"-1.25\"");
    EXPECT_EQ(as("super", "GET", credit + "?month=3&year=2024"), "false");
    EXPECT_EQ(status("super", "GET", credit + "?account=nobody"), "404 0");
    EXPECT_EQ(status("super", "POST", credit + "?account=nobody", "{\"value\":\"1\"}"), "404 0");
    for (const char* method : {"GET", "POST", "DELETE"})
        EXPECT_EQ(status("boss1", method, credit, "{\"value\":\"1\"}"), "403 0") << method;
    EXPECT_EQ(as("super", "GET", credit), "\"5\"");

    // The invoice runs of the system administrator: a test run opens the
    // month's readout row (in the domain's time zone), whose totals the
    // credit resource then shows; a provider run without a billing plan
    // answers 404 at once.
    const std::string month = run_command("TZ=Africa/Lagos date +%-m"), year = run_command("TZ=Africa/Lagos date +%Y");
    const std::string readouts =
        credit + "?month=" + month.substr(0, month.find('\n')) + "&year=" + year.substr(0, year.find('\n'));
    EXPECT_EQ(as("super", "GET", readouts), "false");
    EXPECT_EQ(status("boss1", "POST", "/rest/system/billing?test=pbx.example", ""), "403 0");
    EXPECT_EQ(as("super", "POST", "/rest/system/billing?test=pbx.example", ""), "true");
    EXPECT_EQ(as("super", "GET", readouts).substr(0, 24), "{\"readouts\":0,\"prorate\":") << readouts;
    EXPECT_EQ(status("super", "GET", "/rest/system/billing?domain=pbx.example"), "404 0");
}
