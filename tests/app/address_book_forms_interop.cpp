// The address-book and conference forms of the classic pages against the
// server program over HTTPS.
//
// curl: the domain administrator imports the shared book twice (entries
// updated, numbers written differently matched), each "clear" empties only
// its own book, the personal import reads five columns and needs a session
// account, a speed dial without "*" is not stored, a user's shared import
// changes nothing; "load_conf" streams the moderator's recording byte for
// byte and serves the page without one, for a PIN that is no number and
// for another user (who is not logged).
//
// Headless Chromium (address_book_forms.py): user 40 uploads a personal
// book, sees two entries as typed and narrows them with the keypad, and
// schedules a conference in room 800 with an invitee that aiosmtpd
// receives; the invitation downloads as text/calendar with one event and
// a 15-minute alarm.  41 asking for that invitation gets the page and a
// log line; 40's "delete_conf" removes the schedule.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "browser_peer.h"
#include "notice_peers.h"
#include "rest_over_https.h"

namespace {

struct schedule_ids {
    int32_t recorded = 0, unrecorded = 0, bad_pin = 0;
};
schedule_ids ids;

int32_t add_row(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
    db_table& table = memory_table(t);
    const int32_t id = table.new_row(false);
    for (const auto& [column, value] : cells) table.set(id, str(column), str(value.c_str()), db_write::none);
    table.write_row(id, true);
    return id;
}

// 40 and 41 sign in with "web40" and "web41", "boss" administers the
// domain, whose address-book list leaves its extensions out; room 800 and
// three schedules of 40 (recorded as "4711", without a recording, and with
// a PIN that is no number).
void book_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a40, "email_address", "forty@example.com");
    set_extension_column(a41, "web_pass", "web41");
    add_admin_row("boss", domain, "boss-pw");
    memory_table(table_id::domains).set(domain, str("include_local"), str("false"), db_write::notify);
    const int32_t room = create_user(domain, 0, {str("800")}, str("conferences"), true, false).to_int();
    const int32_t settings = add_row(table_id::conferences, {{"pin", "1234"}, {"upin", "99"}});
    memory_table(table_id::users).set(room, str("id"), str(settings, 0), db_write::notify);
    auto schedule = [&](const char* pin) {
        return add_row(table_id::schedules, {{"id", std::to_string(room)},
                                             {"moderator", std::to_string(a40)},
                                             {"name", "Old"},
                                             {"mpin", pin},
                                             {"upin", "1"},
                                             {"start", "1700000000"},
                                             {"end", "1700003600"}});
    };
    ids = {schedule("4711"), schedule("5555"), schedule("../x")};
}

class address_book_forms : public rest_over_https {
protected:
    // A multipart form of `who` to the page: "-F" options; the HTTP status.
    std::string upload(const std::string& who, const std::string& page, const std::string& fields) const {
        return run_command(curl(who) + "-o /dev/null -w '%{http_code}' " + fields + " " + url("/" + page));
    }
    std::string csv_file(const std::string& name, const std::string& text) const {
        const std::string path = server.dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string download() const { return run_command(curl("super") + url("/rest/system/domains/pbx.example")); }
};

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string line_of(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    return at == std::string::npos ? "" : out.substr(at + start.size(), out.find('\n', at) - at - start.size());
}

}  // namespace

TEST_F(address_book_forms, imports_and_recordings_over_curl) {
    ASSERT_NO_FATAL_FAILURE(start_server("address_book_forms", book_rows,
                                         "<log_event_webserver>5</log_event_webserver><log_event_app>5</log_event_app>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web40").size(), 22u);
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web41").size(), 22u);

    // The shared book twice: the second file writes the numbers with other
    // separators and updates the same two entries; "9" is no speed dial.
    const std::string shared = csv_file("shared.csv", "Ann;Berg;+1 555 010 1000;*5;;+1 555 010 1001;\r\n"
                                                      "Bo;;(555) 010-1002;9\r\n");
    const std::string again = csv_file("again.csv", "Ann;Berg;+1.555.010/1000;*5\nBo;;555 010 1002;9\n");
    const std::string domain_mode = "-F loadadrbook=1 -F mode=domain ";
    EXPECT_EQ(upload("boss", "dom_index.htm", domain_mode + "-F csv=@" + shared), "200");
    EXPECT_EQ(upload("boss", "dom_index.htm", domain_mode + "-F csv=@" + again), "200");
    std::string all = download();
    EXPECT_EQ(occurrences(all, "<adrbook>"), 2) << all.substr(0, 6000);
    EXPECT_EQ(occurrences(all, "<speed>*5</speed>"), 1) << all.substr(0, 6000);
    EXPECT_EQ(occurrences(all, "<speed>9</speed>"), 0);
    EXPECT_NE(all.find("<display_number>+1.555.010/1000</display_number>"), std::string::npos);

    // The personal book ignores columns six and seven; a user's shared
    // import changes nothing; without a session account nothing is read.
    const std::string own = csv_file("own.csv", "Cy;Dahl;555 010 2000;*6;42;555 010 2001;555 010 2002\n");
    EXPECT_EQ(upload("u40", "usr_index.htm", "-F loadadrbook=1 -F csv=@" + own), "200");
    EXPECT_EQ(upload("u40", "usr_index.htm", domain_mode + "-F clear=true -F csv=@" + own), "200");
    EXPECT_EQ(server.log_count_within("Address book: shared import refused", 5), 1);
    EXPECT_EQ(upload("super", "reg_index.htm", "-F loadadrbook=1 -F csv=@" + own), "200");
    all = download();
    EXPECT_EQ(occurrences(all, "<adrbook>"), 3) << all.substr(0, 6000);
    EXPECT_NE(all.find("<display_number>555 010 2000</display_number>"), std::string::npos);
    EXPECT_EQ(all.find("555 010 2001"), std::string::npos) << "the personal mobile";
    EXPECT_NE(all.find("<speed>*6</speed>"), std::string::npos);

    // Each "clear" empties its own book only.
    const std::string empty = csv_file("empty.csv", "\n");
    EXPECT_EQ(upload("boss", "dom_index.htm", domain_mode + "-F clear=true -F csv=@" + empty), "200");
    all = download();
    EXPECT_EQ(occurrences(all, "<adrbook>"), 1) << all.substr(0, 6000);
    EXPECT_NE(all.find("555 010 2000"), std::string::npos);
    EXPECT_EQ(upload("boss", "dom_index.htm", domain_mode + "-F csv=@" + shared), "200");
    EXPECT_EQ(upload("u40", "usr_index.htm", "-F loadadrbook=1 -F clear=true -F csv=@" + empty), "200");
    all = download();
    EXPECT_EQ(occurrences(all, "<adrbook>"), 2) << all.substr(0, 6000);
    EXPECT_EQ(all.find("555 010 2000"), std::string::npos);

    // The moderator's recording, byte for byte; the page without one, for a
    // PIN that is no number and for 41, who is not logged.
    ASSERT_EQ(system(("mkdir -p " + server.dir + "/recordings && head -c 48044 /dev/urandom > " + server.dir +
                      "/recordings/conference4711.wav")
                         .c_str()),
              0);
    const std::string fetched = server.dir + "/fetched.wav";
    const std::string type = run_command(curl("u40") + "-o " + fetched + " -w '%{content_type}' " +
                                         url("/usr_index.htm?load_conf=" + std::to_string(ids.recorded)));
    EXPECT_EQ(type, "audio/wav");
    EXPECT_EQ(run_command("cmp " + fetched + " " + server.dir + "/recordings/conference4711.wav && echo same"),
              "same\n");
    for (int32_t id : {ids.unrecorded, ids.bad_pin}) {
        EXPECT_EQ(run_command(curl("u40") + "-o /dev/null -w '%{content_type}' " +
                              url("/usr_index.htm?load_conf=" + std::to_string(id))),
                  "text/html")
            << id;
    }
    const std::string refusal = "Cannot delete conference because ID does not match moderator ID";
    EXPECT_EQ(run_command(curl("u41") + "-o /dev/null -w '%{content_type}' " +
                          url("/usr_index.htm?load_conf=" + std::to_string(ids.recorded))),
              "text/html");
    EXPECT_EQ(server.log_count(refusal), 0);
}

TEST_F(address_book_forms, the_user_page_in_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    ASSERT_NO_FATAL_FAILURE(start_server("address_book_browser", book_rows,
                                         "<log_event_app>5</log_event_app><email_smtp>127.0.0.1:" +
                                             notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string csv = server.dir + "/book.csv";
    std::ofstream(csv) << ";;5550102009;*4\r\nJasmin;Larsen;+1 (555) 010-2000;*5\r\nJo;;5550102001\r\nNone;;--\r\n";
    const std::string out = run_command("timeout 150 " + std::string(debian_python3) +
                                        " " CALVORN_SOURCE_DIR "/tests/app/address_book_forms.py https://localhost:" +
                                        std::to_string(https_port) + " '" + spki + "' 40@pbx.example web40 " + csv +
                                        " guest@example.org 2>&1");
    const std::string failure = out + "\n" + server.lines_with("onference");
    EXPECT_EQ(line_of(out, "landed "), "usr_index.htm") << failure;
    // By last name: Jo has none.
    EXPECT_EQ(line_of(out, "contacts "), "Jo=5550102001|Jasmin Larsen=+1 (555) 010-2000") << failure;
    EXPECT_EQ(line_of(out, "found "), "Jasmin Larsen=+1 (555) 010-2000") << failure;
    const std::string listed = line_of(out, "schedules ");
    const std::string made = listed.substr(listed.rfind('|') + 1);
    ASSERT_FALSE(made.empty()) << failure;
    EXPECT_EQ(occurrences(listed, "|"), 3) << "the fixture's three and the new one: " << failure;
    EXPECT_EQ(line_of(out, "calendar "), "text/calendar;method=REQUEST;charset=\"utf-8\" 1 1 -900") << failure;

    // aiosmtpd received the invitation.
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail") << failure;
    std::string body;
    const json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("guest@example.org"), std::string::npos);

    // 41 gets the page and the log line; 40 deletes the schedule.
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web41").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web40").size(), 22u);
    const std::string refusal = "Cannot delete conference because ID does not match moderator ID";
    EXPECT_EQ(run_command(curl("u41") + "-o /dev/null -w '%{content_type}' " + url("/usr_index.htm?sched_conf=" + made)),
              "text/html");
    EXPECT_EQ(server.log_count_within(refusal, 5), 1);
    EXPECT_NE(run_command(curl("u40") + url("/usr_classic.htm")).find("data-id=\"" + made + "\""), std::string::npos);
    EXPECT_EQ(run_command(curl("u40") + "-o /dev/null -w '%{http_code}' --data 'delete_conf=" + made + "' " +
                          url("/usr_index.htm")),
              "200");
    EXPECT_EQ(run_command(curl("u40") + url("/usr_classic.htm")).find("data-id=\"" + made + "\""), std::string::npos);
}
