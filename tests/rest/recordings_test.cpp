// The recordings on the world of rest_fixture.h: the row's list object and
// access log, the lists by scope and right (count, pages, search, days),
// playing (ranges of linear recordings, whole files, 416 past the end,
// rows of other domains), notes, deletion with its notice, and the import.
// The server program with curl: tests/app/recordings_interop.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/group_rows.h"
#include "channel/srv_commands.h"
#include "core/file.h"
#include "db/disk_table.h"
#include "media/wav_files.h"
#include "rest/recording_import.h"
#include "rest/recording_records.h"
#include "rest/recordings.h"
#include "rest_fixture.h"
#include "sound_answers.h"

namespace {

// The size is that of the whole file, header included: linear_wav(200000) is served as
// ".../200000", and the 16044 bytes of the import test are a 44-byte header and 16000 bytes of
// samples.
std::string linear_wav(int size) { return wav(wav_linear_mono, size); }

// Tests call rest_recs() directly instead of going through the route, so the domain and the
// account of the path are plain arguments of get(), and the caller's rights come from the session
// that login() binds beforehand.
class recordings : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        rest_route_observer = nullptr;
        // Deletions of files go to keep_deletion, so a test can compare deletions() with the paths
        // it expects. The list is cleared here because it would otherwise carry paths from one
        // test into the next.
        set_srv_command_handler(srv_command::soap_delete_file, keep_deletion);
        deletions().clear();
        // This name comes back as "device" in the access log entries that playing writes.
        c->user_agent = str("curl/8");
    }
    static disk_table& recs() { return disk_table_of(table_id::recs); }
    // A recording row of the domain with its cells.
    int32_t rec(int32_t in, std::initializer_list<std::pair<const char*, std::string>> cells) {
        const int32_t r = disk_row(table_id::recs, {{"d", std::to_string(in)}});
        for (const auto& [column, value] : cells) recs().set(r, str(column), cell(value), true);
        return r;
    }
    // Runs one request and returns its whole answer, status line and headers included. The method
    // reaches the handler as an argument, so the request line reads GET even for POST and DELETE.
    // A range must bring its own "\r\n", because it is appended to the raw header text. The answer
    // stays in sent() until the next call, and some tests read it again from there.
    std::string get(int32_t in, int32_t account, const std::string& query, const char* method = "GET",
                    const std::string& request_body = "", const char* range = "") {
        sent().clear();
        c->request = str("GET /rest HTTP/1.1\r\nHost: pbx.example\r\n") + str(range);
        rest_recs(*c, in, account, str(method), bytes(request_body), bytes(query));
        // What the connection still has queued must go out before sent() is read, or a long answer
        // would be cut short.
        drain();
        return sent();
    }
    static std::string cell_of(int32_t row, const char* column) { return text(recs().get(row, str(column))); }
    // The name has to be set after bind_session(), since it is stored in the session bound there.
    // Playing writes it as "user" into the access log.
    void login(int32_t level, int32_t account, int32_t in, const char* name) {
        bind_session(level, account, in);
        c->get_session().properties[str("login_name")] = str(name);
    }
    // A public group of the domain giving the member the permission.
    int32_t grant(int32_t member, const char* permission, const char* scope = "public", int32_t target = 0) {
        // The permission needs the group, its permission entry and the member row together. For
        // the scope "specific" a target adds a group_access row, which names the account the
        // permission covers, such as the agent group acd. With target 0 no such row is made.
        const int32_t group = new_group(domain, str("g"));
        memory_table(table_id::groups).set(group, str("scope"), str(scope), db_write::none);
        add_group_permission(group, str(permission));
        row(table_id::group_members, {{"ref", std::to_string(group)}, {"user", std::to_string(member)}});
        if (target != 0) row(table_id::group_access, {{"ref", std::to_string(group)}, {"user", std::to_string(target)}});
        return group;
    }
};

TEST_F(recordings, the_access_log_grows_by_one_entry_per_access) {
    const int32_t r = rec(domain, {{"l", "[]"}});
    // The clock counts milliseconds and the log whole seconds: 1700000000000 becomes
    // "time":1700000000.
    hand_wall_ms = 1700000000000;
    log_recording_access(r, str("40@pbx.example"), str("curl/8"), str("127.0.0.1"));
    EXPECT_EQ(cell_of(r, "l"), R"([{"time":1700000000,"user":"40@pbx.example","device":"curl/8","adr":"127.0.0.1"}])");
    hand_wall_ms = 1700000005000;
    // The quotes in the device name must come out escaped, or the cell would no longer parse as a
    // list at the next access. The second entry is appended and the first stays as it was.
    log_recording_access(r, str("41"), str("baresip \"x\""), str("[::1]:5060"));
    EXPECT_EQ(cell_of(r, "l"), R"([{"time":1700000000,"user":"40@pbx.example","device":"curl/8","adr":"127.0.0.1"},)"
                               R"({"time":1700000005,"user":"41","device":"baresip \"x\"","adr":"[::1]:5060"}])");
    // A cell that does not parse as a list is not kept: the new entry starts a fresh list, so a
    // damaged log cannot block later ones.
    recs().set(r, str("l"), str("garbage"), true);
    log_recording_access(r, str("a"), str("b"), str("c"));
    EXPECT_EQ(cell_of(r, "l"), R"([{"time":1700000005,"user":"a","device":"b","adr":"c"}])");
    // Logging an access to a row that does not exist must not create that row.
    log_recording_access(999, str("a"), str("b"), str("c"));
    EXPECT_FALSE(recs().exists(999));
}

TEST_F(recordings, lists_count_page_search_and_limit_days) {
    login(session_level_system_admin, 0, 0, "admin");
    // The cells "e" and "a" hold account ids, while the list shows the accounts' names, here "40"
    // and "73". The log cell is itself JSON text, so it appears in the list as an escaped string
    // and not as a nested array.
    const int32_t first = rec(domain, {{"F", "\"Alice\" <sip:40@pbx.example>"}, {"T", "<sip:41@pbx.example>"},
                                       {"e", std::to_string(a40)}, {"a", std::to_string(acd)}, {"r", "20240101"},
                                       {"t", "1704100000.123"}, {"D", "12"}, {"l", "[{\"time\":1}]"}});
    const int32_t second = rec(domain, {{"n", "xABCx"}, {"r", "20240105"}, {"e", std::to_string(a41)}});
    rec(other, {{"r", "20240103"}});
    // Without a page the answer is the bare number of matching rows. The row of the other domain
    // is left out here, but counted in the system scope, which is domain 0.
    EXPECT_EQ(body(get(domain, 0, "")), "2");
    // The text is found inside the notes "xABCx", so this search also matches part of a cell other
    // than the Call-ID.
    EXPECT_EQ(body(get(domain, 0, "callid=ABC")), "1");
    // A page without a size is empty, and so is page 0, because pages count from 1.
    EXPECT_EQ(body(get(domain, 0, "page=1")), "[]");
    EXPECT_EQ(body(get(domain, 0, "page=0&size=10")), "[]");
    const std::string d = std::to_string(domain);
    // The newest row comes first: page 1 of size 1 is the second recording, although it was made
    // after the first. Cells never set appear as empty strings, and the duration as the number 0.
    EXPECT_EQ(body(get(domain, 0, "page=1&size=1")),
              "[{\"file\":" + std::to_string(second) +
                  ",\"from\":\"\",\"to\":\"\",\"agent\":\"41\",\"group\":\"\",\"status\":\"\",\"notes\":\"xABCx\","
                  "\"log\":\"\",\"time\":\"\",\"duration\":0}]");
    // Three rows in the system scope at one row a page put the oldest on page 3. In this scope
    // each object also names its domain.
    EXPECT_EQ(body(get(0, 0, "page=3&size=1")),
              "[{\"file\":" + std::to_string(first) +
                  ",\"from\":\"\\\"Alice\\\" <sip:40@pbx.example>\",\"to\":\"<sip:41@pbx.example>\","
                  "\"domain\":\"pbx.example\",\"agent\":\"40\",\"group\":\"73\",\"status\":\"\",\"notes\":\"\","
                  "\"log\":\"[{\\\"time\\\":1}]\",\"time\":\"1704100000.123\",\"duration\":12}]");
    // "end" alone runs from the scope's first day; a day that is no date
    // stops nothing.
    EXPECT_EQ(body(get(domain, 0, "end=20240104")), "1");
    // The rows of January 1 and 3 match here. The same query in the domain above finds only
    // January 1, since the row of January 3 belongs to the other domain.
    EXPECT_EQ(body(get(0, 0, "end=20240104")), "2");
    // Both ends of the span are included: January 3 lies inside it and January 5 is its last day.
    EXPECT_EQ(body(get(0, 0, "start=20240102&end=20240105")), "2");
    EXPECT_EQ(body(get(0, 0, "start=00000000&end=99999999")), "3");
    EXPECT_EQ(body(get(domain, 0, "start=2024")), "2") << "no day filter";
    // Pages hold at most 500.
    for (int n = 0; n < 520; ++n) rec(domain, {});
    // There are 522 rows by now, more than the limit, and the asked size of 2000 is cut to it.
    // Counting "{" counts rows only because the page holds the newest ones, whose cells are empty;
    // the log cell of the very first row would add a brace of its own.
    const std::string page = body(get(domain, 0, "page=1&size=2000"));
    EXPECT_EQ(std::count(page.begin(), page.end(), '{'), recordings_page_limit);
}

TEST_F(recordings, users_see_their_own_and_what_playrec_gives_them) {
    const int32_t own = rec(domain, {{"e", std::to_string(a40)}});
    const int32_t theirs = rec(domain, {{"e", std::to_string(a41)}});
    const int32_t queue = rec(domain, {{"a", std::to_string(acd)}});
    // The file has to exist, because the test later plays this row and expects 200.
    ASSERT_TRUE(write_file(bytes(linear_wav(3000)), str("recordings/q.wav")));
    recs().set(queue, str("f"), str("recordings/q.wav"), true);
    recs().set(queue, str("C"), str("linear"), true);
    login(session_level_user, a40, domain, "40");
    // Only the start of the list is compared, enough to show that the newest row listed is the
    // user's own. The count below shows that it is the only one.
    const std::string own_list = "[{\"file\":" + std::to_string(own);
    EXPECT_EQ(body(get(domain, a40, "page=1&size=10")).substr(0, own_list.size()), own_list);
    EXPECT_EQ(body(get(domain, a40, "")), "1");
    EXPECT_EQ(body(get(domain, a40, "user=41")), "0") << "another user's rows stay hidden";
    // A row the user may not see answers 404, just like a row that does not exist, whereas a path
    // of another account is refused with 403.
    EXPECT_EQ(status(get(domain, a40, "id=" + std::to_string(theirs))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status(get(domain, a41, "")), "HTTP/1.1 403 Permission Denied") << "another account's path";
    // "playrec" on the agent group: its rows are listed and played.
    grant(a40, "playrec", "specific", acd);
    // The user's own row and the row of the agent group make 2. The row of extension 41 belongs to
    // neither and stays hidden.
    EXPECT_EQ(body(get(domain, a40, "")), "2");
    EXPECT_EQ(status(get(domain, a40, "id=" + std::to_string(queue))), "HTTP/1.1 200 Ok");
    EXPECT_EQ(status(get(domain, a40, "id=" + std::to_string(theirs))), "HTTP/1.1 404 Not Found");
    // Administrators of another domain, and domain administrators in the
    // system scope, are refused.
    login(session_level_domain_admin, 0, other, "boss");
    EXPECT_EQ(status(get(domain, 0, "")), "HTTP/1.1 403 Permission Denied");
    login(session_level_domain_admin, 0, domain, "adm");
    EXPECT_EQ(status(get(0, 0, "")), "HTTP/1.1 403 Permission Denied");
    // This row names a file that does exist, so the 404 comes from the row's domain and not from
    // missing audio.
    const int32_t foreign = rec(other, {{"f", "recordings/q.wav"}});
    EXPECT_EQ(status(get(domain, 0, "id=" + std::to_string(foreign))), "HTTP/1.1 404 Not Found");
}

TEST_F(recordings, playing_serves_ranges_of_linear_files_and_logs_each_playback_once) {
    login(session_level_domain_admin, 0, domain, "adm@pbx.example");
    // The file is longer than one answer to an open range may be, so that playing it takes two
    // requests.
    const std::string audio = linear_wav(200000);
    ASSERT_TRUE(write_file(bytes(audio), str("recordings/a.wav")));
    ASSERT_TRUE(write_file(bytes(linear_wav(5000)), str("recordings/g.wav")));
    const int32_t linear = rec(domain, {{"f", "recordings/a.wav"}, {"C", "linear"}});
    // The audio is linear as well; it is the "C" cell, not the file's content, that makes the
    // handler treat the row as gsm.
    const int32_t gsm = rec(domain, {{"f", "recordings/g.wav"}, {"C", "gsm"}});
    const int32_t second = rec(domain, {{"f", "recordings/a.wav"}, {"C", "linear"}});
    const int32_t outside = rec(domain, {{"f", "../x.wav"}, {"C", "linear"}});
    const std::string id = "id=" + std::to_string(linear);
    std::string a = get(domain, 0, id, "GET", "", "Range: bytes=0-\r\n");
    EXPECT_EQ(status(a), "HTTP/1.1 206 Partial Content");
    // An open range is answered with at most 122880 bytes, so the first piece ends at byte 122879.
    // The next request starts at 122880 and gets the remaining 77120 bytes, up to 199999.
    EXPECT_EQ(header(a, "Content-Range"), "bytes 0-122879/200000");
    EXPECT_TRUE(body(a) == audio.substr(0, 122880));
    // Kept for comparison with the log after the second range, which must not add an entry.
    const std::string log = cell_of(linear, "l");
    EXPECT_NE(log.find("\"user\":\"adm@pbx.example\",\"device\":\"curl/8\",\"adr\":\"192.0.2.1"), std::string::npos)
        << log;
    a = get(domain, 0, id, "GET", "", "Range: bytes=122880-\r\n");
    EXPECT_EQ(header(a, "Content-Range"), "bytes 122880-199999/200000");
    EXPECT_EQ(cell_of(linear, "l"), log) << "a further range is the same playback";
    // The last byte is 199999, so 200000 is the first offset outside the file. The 416 names no
    // range, only the full size.
    a = get(domain, 0, id, "GET", "", "Range: bytes=200000-\r\n");
    EXPECT_EQ(status(a), "HTTP/1.1 416 Range Not Satisfiable");
    EXPECT_EQ(header(a, "Content-Range"), "bytes */200000");
    a = get(domain, 0, id, "GET", "", "Range: bytes=-100\r\n");
    EXPECT_EQ(header(a, "Content-Range"), "bytes 0-100/200000");

    // A codec other than linear ignores the range: the whole file goes out with 200, as an
    // attachment under its base name.
    a = get(domain, 0, "id=" + std::to_string(gsm), "GET", "", "Range: bytes=0-\r\n");
    EXPECT_EQ(status(a), "HTTP/1.1 200 Ok");
    EXPECT_EQ(header(a, "Content-Disposition"), "attachment; filename=\"g.wav\"");
    EXPECT_NE(cell_of(gsm, "l").find("\"user\":\"adm@pbx.example\""), std::string::npos);

    // "17 18" plays the first id only.
    get(domain, 0, "id=" + std::to_string(second) + "%20" + std::to_string(linear), "GET", "", "Range: bytes=0-99\r\n");
    EXPECT_EQ(header(sent(), "Content-Range"), "bytes 0-99/200000");
    // This row had no log before, so any text in the cell shows that the first id was the one
    // played.
    EXPECT_NE(cell_of(second, "l"), "");
    EXPECT_EQ(status(get(domain, 0, "id=" + std::to_string(outside))), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(status(get(domain, 0, "id=999")), "HTTP/1.1 404 Not Found");
}

TEST_F(recordings, notes_and_deletion_keep_to_the_domain_and_the_rights) {
    // The rows cover the cases of the rights: the user's own, one of an agent group, one of
    // another domain, and one of this domain whose file path leads out of the recordings folder.
    const int32_t own = rec(domain, {{"e", std::to_string(a40)}, {"f", "recordings/1.wav"}});
    const int32_t queue = rec(domain, {{"a", std::to_string(acd)}, {"f", "recordings/2.wav"}});
    const int32_t foreign = rec(other, {{"f", "recordings/3.wav"}});
    const int32_t outside = rec(domain, {{"f", "../x.wav"}, {"c", "call-x"}});
    login(session_level_domain_admin, 0, domain, "adm");
    const std::string ids = "id=" + std::to_string(own) + "%20" + std::to_string(foreign);
    // The answer is "true" although one of the two ids belongs to another domain. That row is
    // passed over without a word, as its unchanged cell shows below.
    EXPECT_EQ(body(get(domain, 0, ids, "POST", "\"Called back\"")), "true");
    EXPECT_EQ(cell_of(own, "n"), "Called back");
    EXPECT_EQ(cell_of(foreign, "n"), "");
    get(domain, 0, ids, "POST", "{\"notes\":\"x\"}");
    // The notes are taken from a body that is a JSON string. An object is none, so the note is
    // emptied instead of taking the member's value.
    EXPECT_EQ(cell_of(own, "n"), "");

    login(session_level_user, a40, domain, "40");
    // Without "manrec" a user may not delete even the user's own recording. The refusal still
    // carries a JSON body, "false".
    EXPECT_EQ(status(get(domain, a40, "id=" + std::to_string(own), "DELETE")), "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(header(sent(), "Content-Type"), "application/json");
    EXPECT_EQ(body(sent()), "false");
    EXPECT_TRUE(recs().exists(own));
    // With this permission on the agent group, the user can delete the rows of that group and also
    // the user's own.
    grant(a40, "manrec", "specific", acd);
    log_capture log(log_category::general, 2);
    // A plus sign is no blank: "1+2" names row 1.
    EXPECT_EQ(body(get(domain, a40, "id=" + std::to_string(outside) + "+" + std::to_string(own), "DELETE")), "0");
    const std::string both = "id=" + std::to_string(own) + "%20" + std::to_string(queue) + "&id=" + std::to_string(foreign);
    // The number counts the rows deleted: own and queue make 2, and the foreign row survives.
    EXPECT_EQ(body(get(domain, a40, both, "DELETE")), "2");
    EXPECT_FALSE(recs().exists(own));
    EXPECT_FALSE(recs().exists(queue));
    EXPECT_TRUE(recs().exists(foreign));
    // The files are handed over in the order of the ids.
    EXPECT_EQ(deletions(), (std::vector<std::string>{"recordings/1.wav", "recordings/2.wav"}));
    EXPECT_NE(log.text().find("Call recording deletion"), std::string::npos);

    // The paths of the deletions above must go first, or the check for an empty list below would
    // fail.
    deletions().clear();
    login(session_level_domain_admin, 0, domain, "adm");
    // The row is deleted and counted, but its path is not handed on for deletion because it leads
    // out of the recordings folder.
    EXPECT_EQ(body(get(domain, 0, "id=" + std::to_string(outside), "DELETE")), "1");
    EXPECT_TRUE(deletions().empty());
    EXPECT_FALSE(recs().exists(outside));
}

TEST_F(recordings, the_deletion_record_names_every_column) {
    // Each cell differs from the others, so that a mix-up of two columns would show in the
    // attachment. The start time loses its fraction: 1700000000.250 becomes 20231114 22:13:20.
    const int32_t r = rec(domain, {{"F", "<sip:40@pbx.example>"}, {"T", "<sip:41@pbx.example>"}, {"t", "1700000000.250"},
                                   {"D", "7"}, {"c", "abc"}, {"f", "recordings/r.wav"}, {"a", std::to_string(acd)},
                                   {"e", std::to_string(a40)}, {"s", "r"}, {"C", "gsm"}, {"n", "note"}, {"l", "[]"}});
    log_capture log(log_category::general, 2);
    // The notice is built from the cells of the row, so it has to be made while the row still
    // exists.
    notify_recording_deletion(r, str("adm"), str("curl/8"), str("127.0.0.1"));
    // An assertion and not an expectation, since back() on an empty list is undefined.
    ASSERT_FALSE(global_log().entries.empty());
    const log_entry& e = global_log().entries.back();
    EXPECT_EQ(text(e.text), "Call recording deletion");
    EXPECT_EQ(text(e.attachment),
              "ByUser:    adm\nDevice:    curl/8\nAddress:   127.0.0.1\nDomain:    pbx.example\n"
              "From:      <sip:40@pbx.example>\nTo:        <sip:41@pbx.example>\nStart:     20231114 22:13:20\n"
              "Duration:  7\nCall-ID:   abc\nFile:      recordings/r.wav\nAccount:   73\nExtension: 40\n"
              "Status:    r\nCodec:     gsm\nNotes:     note\nAccessLog: []\n");
}

TEST_F(recordings, the_import_makes_a_row_and_takes_its_audio) {
    login(session_level_system_admin, 0, 0, "admin");
    setting(setting_record_location, "$r/$o/$a/$d-$t-$i-$n.wav");
    // An import takes two requests, told apart by their content type: JSON metadata makes the row
    // and answers its id, then the WAV body with that id adds the audio.
    const auto import = [&](int32_t in, const std::string& request_body, const char* type, const std::string& query) {
        sent().clear();
        c->request = str("POST /rest HTTP/1.1\r\nContent-Type: ") + str(type) + str("\r\n");
        rest_domain_import(*c, in, str("POST"), bytes(request_body), bytes(query));
        return sent();
    };
    const std::string meta = R"({"type":"recording","date":"20240102030405","from":"40","to":"+15551234","notes":"n1"})";
    const std::string made = import(domain, meta, "application/json", "");
    // The test stops here on a refusal, because std::stoi would throw on a body that is no number.
    ASSERT_EQ(status(made), "HTTP/1.1 200 Ok") << made;
    const int32_t r = std::stoi(body(made));
    // The plain number "40" is matched to the extension of the domain, which gives the row its
    // account; below it is also written out as a SIP address.
    EXPECT_EQ(cell_of(r, "e"), std::to_string(a40));
    // The day is the first eight digits of the date 20240102030405.
    EXPECT_EQ(cell_of(r, "r"), "20240102");
    EXPECT_EQ(cell_of(r, "d"), std::to_string(domain));
    EXPECT_EQ(cell_of(r, "n"), "n1");
    // The metadata has no Call-ID, so the import makes one of 8 characters.
    EXPECT_EQ(cell_of(r, "c").size(), 8u);
    EXPECT_EQ(cell_of(r, "F"), "<sip:40@pbx.example>");
    const std::string file = cell_of(r, "f");
    // "$d-$t" is the time of the import, "$i" the direction.
    EXPECT_EQ(file.rfind("recordings/", 0), 0u) << file;
    EXPECT_NE(file.find("/20231114-221320-o-40.wav"), std::string::npos) << file;

    // 16044 bytes less the header of 44 leave 16000, which is one second at 8000 samples of two
    // bytes. That is the duration checked next.
    const std::string audio = linear_wav(16044);
    EXPECT_EQ(body(import(domain, audio, "audio/wav", "id=" + std::to_string(r))), "true");
    EXPECT_EQ(cell_of(r, "D"), "1");
    EXPECT_EQ(cell_of(r, "C"), "linear");
    // The audio is stored byte for byte at the path that the first request put into the row.
    EXPECT_EQ(text(read_file(str(file.c_str()), true)), audio);

    struct refusal {
        const char* what;
        std::string request_body;
        const char* type;
        std::string query;
        const char* reason;
    };
    // Bytes 24 and 25 are the low half of the sample rate in a WAV header, lowest byte first: 0x80
    // 0x3e is 0x3e80, or 16000. The rest of the file stays valid, so the rate alone causes the
    // refusal.
    std::string wide = audio;
    wide[24] = static_cast<char>(0x80);
    wide[25] = static_cast<char>(0x3e);
    // The first four cases each leave out one required member. A content type with a charset is
    // not taken for JSON, so the metadata is handled like audio and the missing id is reported.
    const refusal cases[] = {
        {"no type", R"({"date":"1","from":"1","to":"2"})", "application/json", "", "Expected valid type"},
        {"no date", R"({"type":"recording","from":"1","to":"2"})", "application/json", "", "Expected date"},
        {"no from", R"({"type":"recording","date":"1","to":"2"})", "application/json", "", "Expected from"},
        {"no to", R"({"type":"recording","date":"1","from":"1"})", "application/json", "", "Expected to"},
        {"a charset", meta, "application/json; charset=utf-8", "", "Expected id"},
        {"another domain's row", audio, "audio/wav", "id=" + std::to_string(r), "Row does not match"},
        {"16 kHz", wide, "audio/wav", "id=" + std::to_string(r), "Unsupported WAV file"},
    };
    for (const refusal& k : cases) {
        // Only the name "another domain's row" starts with "an", and this picks the other domain
        // for it. A new case whose name starts that way would be sent there too.
        const std::string a = import(k.what[0] == 'a' && k.what[1] == 'n' ? other : domain, k.request_body, k.type, k.query);
        EXPECT_EQ(status(a), "HTTP/1.1 406 Not Acceptable") << k.what;
        EXPECT_EQ(header(a, "Content-Type"), "plain/text") << k.what;
        EXPECT_EQ(body(a), k.reason) << k.what;
    }
    // A Call-ID or client code with path characters stays inside the folder.
    const std::string sly = R"({"type":"recording","date":"20240102030405","from":"40","to":"41","callid":"../../x"})";
    const int32_t r2 = std::stoi(body(import(domain, sly, "application/json", "")));
    EXPECT_EQ(cell_of(r2, "f").find(".."), std::string::npos) << cell_of(r2, "f");
    // The imports above ran as system administrator. A domain administrator is refused even for
    // the own domain, here asked through the route.
    login(session_level_domain_admin, 0, domain, "adm");
    EXPECT_EQ(route_answer("/rest/domain/pbx.example/import", "POST"), "HTTP/1.1 403 Permission Denied");
}

}  // namespace
