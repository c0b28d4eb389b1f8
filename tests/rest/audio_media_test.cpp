// The sound-file resources on the world of rest_fixture.h: byte ranges of
// files on disk and in memory (one table of Range values), the wave
// resources of call objects and of the music-on-hold and audio-file lists,
// the music-on-hold sources and the audio-file entries (tables of their
// edge cases), and the paging playback's answers.  The server program with
// curl and a baresip group member: tests/app/audio_media_interop.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/srv_commands.h"
#include "core/file.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "media/wav_reader.h"
#include "rest/audio_files.h"
#include "rest/audio_ranges.h"
#include "rest/moh_sources.h"
#include "rest/page_playback.h"
#include "rest/wave_prompts.h"
#include "rest_fixture.h"
#include "sound_answers.h"

namespace {

// Calls the range senders and the REST handlers on a prepared connection and compares what they
// leave behind: the bytes collected in sent(), the rows of the in-memory tables, files on disk and
// the deletion requests. The base fixture covers plain range sending; the fixture derived from it
// adds a bound session and rows for the call objects, and runs a handler so that answer and
// deletions come back as one value. The session bound last decides the scope of the next call, so
// tests rebind it before they change roles. Tables and captured output are shared between the
// steps of a test, so later expectations build on rows and ids made earlier.
class audio_media : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        // Deletion requests go to a recording handler, so tests compare the names a call asked to
        // delete. The list is emptied afterwards so that a test starts without entries left by an
        // earlier one.
        set_srv_command_handler(srv_command::soap_delete_file, keep_deletion);
        deletions().clear();
        rest_route_observer = nullptr;
    }
    // Sends the request with the Range header through `serve` and returns
    // what went out ("" when it declined).
    template <class F>
    std::string ranged(const char* range, F serve) {
        // Output piles up in sent(), so it is emptied first; otherwise a declined call could not
        // be told from an earlier answer.
        sent().clear();
        // The line end is added here, so the table gives bare header lines. The run() of the
        // derived fixture works the other way and expects its range text to bring its own line
        // end.
        c->request = str("GET /x HTTP/1.1\r\nHost: pbx.example\r\n") + str(range) + str("\r\n");
        // The return value of serve decides: false yields the empty string even if something had
        // been written.
        return serve() ? sent() : std::string();
    }
    // Reads a single column of a row as text, so expectations can compare it with a plain string.
    static std::string table_text(table_id t, int32_t row, const char* column) {
        return text(memory_table(t).get(row, str(column)));
    }
};

// Which of the two operations a case is for.
enum class range_on { both, disk, memory };

// One request with its expected answer. Both ends of a range count, so 0-99 has length 100. A 416
// row has a status and a Content-Range but length 0, while a declined row has an empty status and
// its remaining expectations are not looked at.
struct range_case {
    const char* what;
    const char* file;
    const char* range;  // the header line
    const char* status;  // "" when declined
    const char* content_range;
    int length;
    int first_byte;  // of the file in memory, of its whole download on disk
    // Rows that leave this out run against both operations and must give the same answer in both.
    range_on on = range_on::both;
};

// The body of the whole download of a stored sound file.
std::string whole_download(const char* file) {
    // The reader hands out the file in pieces and the loop ends once it is no longer open. If the
    // file could not be opened, the loop body does not run and the result is empty.
    wav_reader reader;
    reader.open(str(file));
    std::string out;
    while (reader.is_open()) out += text(reader.next_piece());
    return out;
}

TEST_F(audio_media, ranges_of_files_on_disk_and_in_memory) {
    // The first file is far larger than the 122880 bytes an open range from 0 yields, so that row
    // shows the cut. The second differs by its 16000 Hz rate, which makes both operations decline
    // a range from 0.
    const std::string mono = wav(wav_linear_mono, 1000000), wide = wav(wav_linear_mono, 20000, 16000);
    ASSERT_TRUE(write_file(bytes(mono), str("mono.wav")));
    ASSERT_TRUE(write_file(bytes(wide), str("wide.wav")));
    ASSERT_TRUE(write_file(bytes(wav(wav_ulaw_mono, 5000)), str("ulaw.wav")));
    ASSERT_TRUE(write_file(bytes(wav(wav_linear_stereo, 5000)), str("stereo.wav")));
    // The size is a 60-byte header and 20 whole blocks of 65 bytes, 1360 bytes in all, so that the
    // GSM data ends on a block boundary.
    ASSERT_TRUE(write_file(bytes(wav(wav_gsm_mono, 60 + 65 * 20)), str("gsm.wav")));
    ASSERT_TRUE(write_file(bytes(std::string(9000, 'x')), str("text.txt")));
    // A stored file is sliced as its whole download sends it: the µ-law
    // file as 16-bit linear audio (44 + 2 × 4956 bytes).
    const range_case cases[] = {
        {"open from 0", "mono.wav", "Range: bytes=0-", "206 Partial Content", "bytes 0-122879/1000000", 122880, 0},
        {"closed from 0", "mono.wav", "Range: bytes=0-99", "206 Partial Content", "bytes 0-99/1000000", 100, 0},
        {"no WAV test inside", "text.txt", "Range: bytes=4096-8191", "206 Partial Content", "bytes 4096-8191/9000",
         4096, 4096, range_on::memory},
        {"inside a stored WAV", "mono.wav", "Range: bytes=4096-8191", "206 Partial Content", "bytes 4096-8191/1000000",
         4096, 4096, range_on::disk},
        {"no download inside a file that is no WAV", "text.txt", "Range: bytes=4096-8191", "", "", 0, 0,
         range_on::disk},
        {"lower-case name, blanks", "mono.wav", "range: bytes= 0 - 99", "206 Partial Content", "bytes 0-99/1000000",
         100, 0},
        {"cut at the end", "text.txt", "Range: bytes=8000-9999", "206 Partial Content", "bytes 8000-8999/9000", 1000,
         8000, range_on::memory},
        {"cut at the end of a stored WAV", "mono.wav", "Range: bytes=999000-1000999", "206 Partial Content",
         "bytes 999000-999999/1000000", 1000, 999000, range_on::disk},
        {"open near the end", "mono.wav", "Range: bytes=999990-", "206 Partial Content", "bytes 999990-999999/1000000",
         10, 999990},
        {"suffix read as from 0", "mono.wav", "Range: bytes=-500", "206 Partial Content", "bytes 0-500/1000000", 501,
         0},
        {"a list serves its first range", "mono.wav", "Range: bytes=0-99,200-299", "206 Partial Content",
         "bytes 0-99/1000000", 100, 0},
        {"µ-law", "ulaw.wav", "Range: bytes=0-", "206 Partial Content", "bytes 0-4999/5000", 5000, 0, range_on::memory},
        {"µ-law decoded", "ulaw.wav", "Range: bytes=0-", "206 Partial Content", "bytes 0-9955/9956", 9956, 0,
         range_on::disk},
        {"µ-law decoded from an odd byte", "ulaw.wav", "Range: bytes=45-54", "206 Partial Content", "bytes 45-54/9956",
         10, 45, range_on::disk},
        {"µ-law decoded to the end", "ulaw.wav", "Range: bytes=9950-", "206 Partial Content", "bytes 9950-9955/9956", 6,
         9950, range_on::disk},
        {"GSM decodes only in order", "gsm.wav", "Range: bytes=100-199", "", "", 0, 0, range_on::disk},
        {"stereo", "stereo.wav", "Range: bytes=0-9", "206 Partial Content", "bytes 0-9/5000", 10, 0},
        {"start at the end", "text.txt", "Range: bytes=9000-", "416 Range Not Satisfiable", "bytes */9000", 0, 0,
         range_on::memory},
        {"start beyond the end", "text.txt", "Range: bytes=20000-20010", "416 Range Not Satisfiable", "bytes */9000", 0,
         0, range_on::memory},
        {"start at the end of a download", "ulaw.wav", "Range: bytes=9956-", "416 Range Not Satisfiable",
         "bytes */9956", 0, 0, range_on::disk},
        {"16 kHz from 0", "wide.wav", "Range: bytes=0-", "", "", 0, 0},
        {"no WAV from 0", "text.txt", "Range: bytes=0-99", "", "", 0, 0},
        {"unit in capitals", "mono.wav", "Range: Bytes=0-99", "", "", 0, 0},
        {"blank before =", "mono.wav", "Range: bytes =0-99", "", "", 0, 0},
        {"no dash", "mono.wav", "Range: bytes=5", "", "", 0, 0},
        {"no Range", "mono.wav", "X-Other: 1", "", "", 0, 0},
        {"beyond 31 bits", "mono.wav", "Range: bytes=4294967296-", "", "", 0, 0},
        {"missing file", "gone.wav", "Range: bytes=0-", "", "", 0, 0, range_on::disk},
        {"outside the folder", "../mono.wav", "Range: bytes=4-9", "", "", 0, 0, range_on::disk},
    };
    // Some rows fix unusual readings: "-500" becomes first byte 0 and last byte 500, hence 501
    // bytes, and 4294967296, which is 2 to the power of 32, is declined instead of wrapping round
    // to 0.
    for (const range_case& r : cases) {
        // The stored bytes serve as the memory operation's input and as its expected content. Rows
        // for the missing file and the path outside the folder are limited to disk, so this value
        // is not used for them.
        const std::string file_content = text(read_file(str(r.file), true));
        for (bool on_disk : {true, false}) {
            // The comparison is with the opposite operation: the disk pass skips rows marked
            // memory and the memory pass skips rows marked disk. A row marked both matches neither
            // and runs twice.
            if (r.on == (on_disk ? range_on::memory : range_on::disk)) continue;
            const std::string answer = ranged(r.range, [&] {
                return on_disk ? send_audio_range(*c, str(r.file))
                               : send_file_range(*c, bytes(file_content), str("Tue, 14-Nov-2023 22:13:20 GMT"));
            });
            const std::string label = std::string(r.what) + (on_disk ? " (disk)" : " (memory)");
            // An empty status means the call must return false, which ranged() turns into an empty
            // string. There are no headers to check then, so the pass ends here.
            if (!*r.status) {
                EXPECT_EQ(answer, "") << label;
                continue;
            }
            EXPECT_EQ(status(answer), std::string("HTTP/1.1 ") + r.status) << label;
            EXPECT_EQ(header(answer, "Content-Range"), r.content_range) << label;
            EXPECT_EQ(header(answer, "Content-Length"), std::to_string(r.length)) << label;
            // Offsets of a disk range count in the decoded download, not in the stored file. For
            // the µ-law file the samples start at byte 44 with two bytes each, so a range from 45
            // begins in the middle of the first sample.
            const std::string served = on_disk ? whole_download(r.file) : file_content;
            // substr throws when its start lies past the end, so the start is capped at the size;
            // too short a download then shows up as a mismatch instead of an exception. For a 416
            // row the length 0 makes the expected body empty.
            EXPECT_EQ(body(answer), served.substr(std::min<size_t>(r.first_byte, served.size()), r.length)) << label;
            // The helper returns this marker for a header that is absent, so the line demands that
            // no Cache-Control is sent, with 416 answers included.
            EXPECT_EQ(header(answer, "Cache-Control"), "<none>") << label;
            // A 416 answer carries no sound data, so the type is checked just for answers with a
            // body.
            if (r.length > 0) {
                EXPECT_EQ(header(answer, "Content-Type"), "audio/wav") << label;
            }
            // The memory operation gets its date text from the caller and must pass it on
            // unchanged. The disk operation takes the file's own time, which the table cannot
            // know.
            if (!on_disk && r.length > 0) {
                EXPECT_EQ(header(answer, "Last-Modified"), "Tue, 14-Nov-2023 22:13:20 GMT") << label;
            }
        }
    }
    // The stored linear file is its own download.
    EXPECT_EQ(whole_download("mono.wav"), mono);
    // Without a last-modified text the line is left out; a disk file names
    // its modification time.
    std::string answer = ranged("Range: bytes=0-9", [&] { return send_file_range(*c, bytes(mono), str()); });
    EXPECT_EQ(header(answer, "Last-Modified"), "<none>");
    answer = ranged("Range: bytes=0-9", [&] { return send_audio_range(*c, str("mono.wav")); });
    // The modification time differs from run to run, so the check looks for the time zone at its
    // end and not for a fixed date.
    EXPECT_NE(header(answer, "Last-Modified").find(" GMT"), std::string::npos) << answer;
}

// A reversed range must produce exactly one log line, while a range that cannot be read at all is
// declined silently.
TEST_F(audio_media, a_last_byte_before_the_first_is_logged_and_not_served) {
    ASSERT_TRUE(write_file(bytes(wav(wav_linear_mono, 5000)), str("mono.wav")));
    for (bool on_disk : {true, false}) {
        // The capture lives inside the loop body, so the second pass does not see the line logged
        // by the first.
        log_capture log(log_category::general, 3);
        // The memory content has just 3 bytes, so a start at 500 would otherwise be a 416. The
        // empty answer shows that the order of the two ends is checked before the start is
        // compared with the size.
        EXPECT_EQ(ranged("Range: bytes=500-100",
                         [&] {
                             return on_disk ? send_audio_range(*c, str("mono.wav"))
                                            : send_file_range(*c, str("abc"), str());
                         }),
                  "");
        // The missing dash is declined without a log line, which is why the text below still holds
        // the single line of the reversed range.
        EXPECT_EQ(ranged("Range: bytes=5", [&] { return send_audio_range(*c, str("mono.wav")); }), "");
        EXPECT_EQ(log.text(), "Illegal range bytes=500-100\n") << on_disk;
    }
}

// What a wave request answered: the status line, the body and the files
// it asked the server half to delete.
struct wave_answer {
    std::string status, body;
    std::vector<std::string> deleted;
};

// Adds what the wave and list handlers need: a session with rights over the domain, the size
// setting, and a row in the kind table of each call object whose number is kept in the "id" column
// of its user row.
class waves : public audio_media {
protected:
    void SetUp() override {
        audio_media::SetUp();
        // The default role of these tests is the domain's administrator; tests of the system
        // resources bind a higher level themselves.
        bind_session(session_level_domain_admin, 0, domain);
        // The music-on-hold list reports this value as "maxsize", so the expected listings depend
        // on it.
        setting(setting_max_tcp_length, "16777216");
        // The kind rows of the call objects.
        for (auto [account, table] : {std::pair{attendant, table_id::attendants}, {acd, table_id::acds},
                                      {ivr, table_id::ivrnodes}, {page, table_id::hoots}})
            memory_table(table_id::users).set(account, str("id"), str(memory_table(table).new_row(false), 0),
                                              db_write::none);
    }
    // Runs one handler call and collects its results. A range must come with its trailing line
    // end, since the text is appended as it stands.
    template <class F>
    wave_answer run(F call, const char* range = "") {
        sent().clear();
        c->request = str("GET /x HTTP/1.1\r\nHost: pbx.example\r\n") + str(range);
        call();
        // Must come before the results are read, so that what the call leaves to be worked off is
        // part of them.
        drain();
        wave_answer a{status(sent()), body(sent()), deletions()};
        // The list was copied into the result on the line before and is emptied so that the next
        // run reports its own requests. sent() is left alone, so a test can still read headers of
        // the last answer from it.
        deletions().clear();
        return a;
    }
    // The result is a row of the account's kind table, so it has to be paired with the matching
    // table_id.
    int32_t kind_row(int32_t account) const { return row_of(account); }
    // One channel at the default rate, which the upload check accepts; tests compare stored and
    // served bytes with it.
    const std::string mono = wav(wav_linear_mono, 3000);
};

// Walks each kind of call object through upload, download and refusal, and checks the answer, the
// file and the table column together, since the three have to agree.
TEST_F(waves, call_objects_store_serve_and_delete_their_prompts) {
    const std::string id = std::to_string(attendant);
    wave_answer a = run([&] { rest_attendant_wave(*c, attendant, str("2"), str("POST"), bytes(mono)); });
    EXPECT_EQ(a.body, "true");
    // The prompt number goes into both names: number 2 gives a file beginning with att2_ and the
    // column wf2.
    const std::string att2 = "recordings/att2_" + id + ".wav";
    EXPECT_EQ(text(read_file(str(att2.c_str()), true)), mono);
    EXPECT_EQ(table_text(table_id::attendants, kind_row(attendant), "wf2"), att2);
    a = run([&] { rest_attendant_wave(*c, attendant, str("2"), str("GET"), str()); });
    EXPECT_EQ(a.status, "HTTP/1.1 200 Ok");
    // run() does not empty sent() after the call, so the headers of the answer can still be read
    // here.
    EXPECT_EQ(header(sent(), "Content-Type"), "audio/wav");
    a = run([&] { rest_attendant_wave(*c, attendant, str("2"), str("GET"), str()); }, "Range: bytes=0-99\r\n");
    EXPECT_EQ(a.status, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(a.body, mono.substr(0, 100));

    // Zero, a text that is no number and a negative number all select the main prompt, whose file
    // name carries no number and whose column is "wavfile". PUT stores like POST.
    for (const char* main : {"0", "abc", "-3"}) {
        run([&] { rest_attendant_wave(*c, attendant, str(main), str("PUT"), bytes(mono)); });
        EXPECT_EQ(text(read_file(str(("recordings/att" + id + ".wav").c_str()), true)), mono) << main;
        EXPECT_EQ(table_text(table_id::attendants, kind_row(attendant), "wavfile"), "recordings/att" + id + ".wav");
    }
    {
        log_capture log(log_category::webserver, 4);
        for (const char* number : {"6", "7"}) {
            // Emptied per number, so that each refusal is seen to log its own single line.
            clear_log();
            EXPECT_EQ(run([&] { rest_attendant_wave(*c, attendant, str(number), str("POST"), bytes(mono)); }).status,
                      "HTTP/1.1 404 Not Found");
            // The number is checked before anything is stored, so a refused upload leaves no file
            // behind.
            EXPECT_FALSE(file_exists(str(("recordings/att" + std::string(number) + "_" + id + ".wav").c_str())));
            EXPECT_EQ(log.text(), "REST: Unsupported call for attendant wave\n") << number;
        }
        // DELETE is refused even for a prompt number in range.
        EXPECT_EQ(run([&] { rest_attendant_wave(*c, attendant, str("1"), str("DELETE"), str()); }).status,
                  "HTTP/1.1 404 Not Found");
    }

    // Here 0 is an ordinary number: it appears in the file name and in the column "wavfile0",
    // unlike the attendant's 0, which stands for the main prompt.
    const std::string acd_file = "recordings/acd0_" + std::to_string(acd) + ".wav";
    EXPECT_EQ(run([&] { rest_acd_wave(*c, acd, str("0"), str("POST"), bytes(mono)); }).body, "true");
    EXPECT_EQ(text(read_file(str(acd_file.c_str()), true)), mono);
    EXPECT_EQ(table_text(table_id::acds, kind_row(acd), "wavfile0"), acd_file);
    // Just outside the range on both sides. A negative number is refused here, whereas the
    // attendant handler maps it to the main prompt.
    for (const char* number : {"10", "-1"})
        EXPECT_EQ(run([&] { rest_acd_wave(*c, acd, str(number), str("POST"), bytes(mono)); }).status,
                  "HTTP/1.1 404 Not Found")
            << number;

    // An empty upload empties the column and deletes the file.
    const std::string ivr_file = "recordings/ivr" + std::to_string(ivr) + ".wav";
    run([&] { rest_ivrnode_wave(*c, ivr, str("POST"), bytes(mono)); });
    EXPECT_EQ(table_text(table_id::ivrnodes, kind_row(ivr), "wavfile"), ivr_file);
    EXPECT_EQ(run([&] { rest_ivrnode_wave(*c, ivr, str("GET"), str()); }).status, "HTTP/1.1 200 Ok");
    // The empty body is the way to remove a prompt; it still answers true, like an upload.
    a = run([&] { rest_ivrnode_wave(*c, ivr, str("POST"), str()); });
    EXPECT_EQ(a.body, "true");
    EXPECT_EQ(table_text(table_id::ivrnodes, kind_row(ivr), "wavfile"), "");
    EXPECT_EQ(a.deleted, std::vector<std::string>{ivr_file});
    // The column no longer names a file, so there is nothing to serve.
    EXPECT_EQ(run([&] { rest_ivrnode_wave(*c, ivr, str("GET"), str()); }).status, "HTTP/1.1 404 Not Found");

    // A body the calls cannot play is refused: the stored file, the column
    // and a list row without a file stay as they were.
    const std::string page_file = "recordings/page" + std::to_string(page) + ".wav";
    // A valid prompt is stored first, so that the refusals below have a file and a column that
    // must survive them.
    run([&] { rest_page_wave(*c, page, str("POST"), bytes(mono)); });
    // This entry has no name yet, which lets the loop show that a refused upload does not give it
    // one.
    const int32_t entry = row(table_id::audiofiles, {{"domain", std::to_string(domain)}});
    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"16 kHz", wav(wav_linear_mono, 3000, 16000)},
        {"two channels", wav(wav_linear_stereo, 3000)},
        {"no WAV", "RIFX nothing"},
    };
    // Each body goes to two handlers, a call object's and the audio-file list's, since both must
    // apply the same check before they write.
    for (const auto& k : refused) {
        log_capture log(log_category::webserver, 4);
        clear_log();
        a = run([&] { rest_page_wave(*c, page, str("POST"), bytes(k.body)); });
        EXPECT_EQ(a.status, "HTTP/1.1 400 Bad Request") << k.what;
        EXPECT_EQ(a.body, "{\"error\":\"wav_8000_mono\"}") << k.what;
        EXPECT_TRUE(a.deleted.empty()) << k.what;
        EXPECT_EQ(text(read_file(str(page_file.c_str()), true)), mono) << k.what;
        EXPECT_EQ(table_text(table_id::hoots, kind_row(page), "wavfile"), page_file) << k.what;
        // Compared before the second upload runs, so the text holds the line of the first refusal
        // alone.
        EXPECT_EQ(log.text(), "REST: Sound upload refused: not a WAV file of one channel at 8000 Hz\n") << k.what;
        a = run([&] { rest_domain_wave(*c, domain, str("PUT"), str("audio"), str(entry, 0), bytes(k.body)); });
        EXPECT_EQ(a.status, "HTTP/1.1 400 Bad Request") << k.what;
        EXPECT_EQ(table_text(table_id::audiofiles, entry, "name"), "") << k.what;
    }
}

// Shows how a list row leads to a file name: a name derived from the row number when the column is
// empty, the stored name otherwise. It then shows which rows and names a session may use.
TEST_F(waves, the_lists_name_files_by_row_and_scope_and_keep_inside_the_working_directory) {
    bind_session(session_level_system_admin, 0, 0);
    const int32_t moh = row(table_id::mohs, {{"type", "file"}, {"file", ""}});
    // The name a row gets when its column is empty: folder, kind and row number, so row 5 would
    // give moh-5.wav.
    const std::string upload = "audio_upload/moh-" + std::to_string(moh) + ".wav";
    // The file is put there by hand, so the GET succeeds through the derived name although the
    // column is still empty. The POST further down is what writes the name into the column.
    ASSERT_TRUE(write_file(bytes(mono), str(upload.c_str())));
    const str moh_id(moh, 0);
    wave_answer a = run([&] { rest_system_wave(*c, str("GET"), str("moh"), moh_id, str()); });
    EXPECT_EQ(a.status, "HTTP/1.1 200 Ok");
    EXPECT_EQ(table_text(table_id::mohs, moh, "file"), "") << "a GET writes no name";
    EXPECT_EQ(run([&] { rest_system_wave(*c, str("POST"), str("moh"), moh_id, bytes(mono)); }).body, "true");
    EXPECT_EQ(table_text(table_id::mohs, moh, "file"), upload);

    // A bare name of a "file" source lies in audio_moh/.
    const int32_t bare = row(table_id::mohs, {{"type", "file"}, {"file", "moh1.wav"}});
    ASSERT_TRUE(write_file(bytes(mono), str("audio_moh/moh1.wav")));
    a = run([&] { rest_system_wave(*c, str("GET"), str("moh"), str(bare, 0), str()); }, "Range: bytes=0-9\r\n");
    EXPECT_EQ(a.body, mono.substr(0, 10));

    // Names that leave the working directory are neither served nor
    // written nor deleted.
    ASSERT_TRUE(write_file(bytes(mono), str("x.wav")));
    // Three ways out of the folder: a leading parent step, an absolute path, and a path that goes
    // down one level but up two.
    for (const char* name : {"../x.wav", "/tmp/x.wav", "audio_moh/../../x.wav"}) {
        const int32_t bad = row(table_id::mohs, {{"type", "rtp"}, {"file", name}});
        log_capture log(log_category::webserver, 4);
        EXPECT_EQ(run([&] { rest_system_wave(*c, str("GET"), str("moh"), str(bad, 0), str()); }).status,
                  "HTTP/1.1 404 Not Found")
            << name;
        // An empty upload would normally clear the column and ask for the file's deletion. For
        // such a name it still answers true, but the column keeps its text and no deletion is
        // requested.
        a = run([&] { rest_system_wave(*c, str("POST"), str("moh"), str(bad, 0), str()); });
        EXPECT_EQ(a.body, "true") << name;
        EXPECT_TRUE(a.deleted.empty()) << name;
        EXPECT_EQ(table_text(table_id::mohs, bad, "file"), name);
    }

    // A domain reaches only its own rows; the others answer 404 unlogged.
    const int32_t system_entry = row(table_id::audiofiles, {{"name", ""}});
    const int32_t foreign = row(table_id::audiofiles, {{"domain", std::to_string(other)}});
    const int32_t own = row(table_id::audiofiles, {{"domain", std::to_string(domain)}});
    bind_session(session_level_domain_admin, 0, domain);
    {
        log_capture log(log_category::webserver, 4);
        // The system's entry, another domain's entry and a number without a row get the same
        // answer, so a domain cannot tell them apart.
        for (int32_t entry : {system_entry, foreign, 999})
            EXPECT_EQ(run([&] { rest_domain_wave(*c, domain, str("GET"), str("audio"), str(entry, 0), str()); }).status,
                      "HTTP/1.1 404 Not Found")
                << entry;
        EXPECT_EQ(run([&] { rest_domain_wave(*c, domain, str("GET"), str("music"), str(own, 0), str()); }).status,
                  "HTTP/1.1 404 Not Found");
        // Checked before the DELETE that follows, because an unsupported method is logged while an
        // unreachable row or an unknown kind is not.
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(run([&] { rest_domain_wave(*c, domain, str("DELETE"), str("audio"), str(own, 0), str()); }).status,
                  "HTTP/1.1 404 Not Found");
        EXPECT_EQ(log.text(), "REST: Unsupported call\n");
    }
    EXPECT_EQ(run([&] { rest_domain_wave(*c, domain, str("PUT"), str("audio"), str(own, 0), bytes(mono)); }).body,
              "true");
    // Same pattern as for music on hold, with the kind "audio" and the row number, and the upload
    // writes it into the "name" column.
    const std::string audio_file = "audio_upload/audio-" + std::to_string(own) + ".wav";
    EXPECT_EQ(table_text(table_id::audiofiles, own, "name"), audio_file);
    EXPECT_EQ(text(read_file(str(audio_file.c_str()), true)), mono);
    // This request goes through the routes and not straight to the handler. The session is still
    // the domain administrator's, which is not enough for a system path.
    EXPECT_EQ(route_answer("/rest/system/wave/moh/" + std::string(moh_id.view()), "GET"), "HTTP/1.1 403 Permission Denied");
}

TEST_F(waves, only_administrators_of_the_objects_domain_reach_the_waves) {
    // Asks one call-object wave, the paging playback, both domain lists and a system route under
    // the session currently bound; the caller binds it first.
    const auto refused = [&](const char* what) {
        EXPECT_EQ(run([&] { rest_attendant_wave(*c, attendant, str("1"), str("GET"), str()); }).status,
                  "HTTP/1.1 403 Permission Denied")
            << what;
        EXPECT_EQ(run([&] { rest_page_playback(*c, page, str("GET"), str(), str()); }).status,
                  "HTTP/1.1 403 Permission Denied")
            << what;
        EXPECT_EQ(run([&] { rest_domain_moh(*c, domain, str("GET"), str(), str()); }).status,
                  "HTTP/1.1 403 Permission Denied")
            << what;
        EXPECT_EQ(run([&] { rest_domain_audio(*c, domain, str("GET"), str(), str()); }).status,
                  "HTTP/1.1 403 Permission Denied")
            << what;
        EXPECT_EQ(route_answer("/rest/system/moh", "GET"), "HTTP/1.1 403 Permission Denied") << what;
    };
    // Belonging to the right domain does not suffice: the level is that of a user.
    bind_session(session_level_user, a40, domain);
    refused("an extension");
    // Here the level is sufficient but the domain differs from the one that owns the objects.
    bind_session(session_level_domain_admin, 0, other);
    refused("another domain's administrator");
}

// The rows of "mohs" and "audiofiles" as "id:column=value,...".
std::string rows_of(table_id t, std::initializer_list<const char*> columns) {
    db_table& table = memory_table(t);
    std::string out;
    // Row number 0 means no row, so an empty table gives an empty string. Every column ends with a
    // comma and every row with a blank: "1:name=sys, ".
    for (int32_t r = table.first(); r != 0; r = table.next(r)) {
        out += std::to_string(r) + ":";
        for (const char* column : columns) out += std::string(column) + "=" + text(table.get(r, str(column))) + ",";
        out += " ";
    }
    return out;
}

// Follows a few rows through create, list, change and delete under changing sessions. The ids in
// the expectations rest on the order in which the rows are made.
TEST_F(waves, music_on_hold_sources_by_scope) {
    bind_session(session_level_system_admin, 0, 0);
    // Without rows the list still holds the size limit.
    EXPECT_EQ(run([&] { rest_system_moh(*c, str("GET"), str(), str()); }).body, "{\"maxsize\":16777216}");
    const std::string d = std::to_string(domain);
    // A new source is answered with its row number. The empty domain makes it a system row, which
    // the domain listing below shows as well.
    EXPECT_EQ(run([&] { rest_system_moh(*c, str("POST"), str("{\"name\":\"sys\",\"domain\":\"\",\"act1\":\"x\"}"), str()); })
                  .body,
              "1");
    bind_session(session_level_domain_admin, 0, domain);
    // The body asks for domain 77, but a domain administrator's row gets the domain of the
    // request, as the row dump below shows.
    EXPECT_EQ(run([&] {
                  rest_domain_moh(*c, domain, str("POST"),
                                  str("{\"name\":\"own\",\"domain\":\"77\",\"type\":\"file\",\"file\":\"moh1.wav\"}"), str());
              }).body,
              "2");
    EXPECT_EQ(rows_of(table_id::mohs, {"name", "domain", "act1"}), "1:name=sys,domain=,act1=x, 2:name=own,domain=" + d + ",act1=, ");
    const std::string listed = run([&] { rest_domain_moh(*c, domain, str("GET"), str(), str()); }).body;
    // A position of 0 means that the body starts with this text: the size limit comes first, then
    // the rows by number, with unset columns written as empty strings.
    EXPECT_EQ(listed.find("{\"maxsize\":16777216,\"1\":{\"name\":\"sys\",\"file\":\"\",\"volume\":\"\",\"seek\":\"\",\"type\":\"\",\"domain\":\"\",\"act0\":\"\",\"act1\":\"x\""), 0u) << listed;
    EXPECT_LT(listed.find("\"1\":{"), listed.find("\"2\":{"));
    EXPECT_NE(listed.find("\"keys\":\"\",\"keyp\":\"\"}}"), std::string::npos) << listed;

    // A domain changes only its own rows and answers the id asked for.
    EXPECT_EQ(run([&] { rest_domain_moh(*c, domain, str("POST"), str("{\"name\":\"taken\"}"), str("id=1")); }).body, "1");
    EXPECT_EQ(run([&] { rest_domain_moh(*c, domain, str("POST"), str("{\"name\":\"renamed\"}"), str("id=2")); }).body, "2");
    EXPECT_EQ(rows_of(table_id::mohs, {"name"}), "1:name=sys, 2:name=renamed, ");
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(run([&] { rest_domain_moh(*c, other, str("GET"), str(), str()); }).body.find("\"2\":"), std::string::npos);

    // DELETE: a "file" source's file goes, an "rtp" source only loses its
    // row, an unknown or foreign id answers 0.
    bind_session(session_level_system_admin, 0, 0);
    const int32_t rtp = row(table_id::mohs, {{"type", "rtp"}, {"file", "239.0.0.1:5000"}});
    // The stored name leads out of the folder, which must not keep the row itself from being
    // deleted.
    const int32_t outside = row(table_id::mohs, {{"type", "file"}, {"file", "../x.wav"}});
    bind_session(session_level_domain_admin, 0, domain);
    // Domain administrators see the system's row in their list but cannot delete it, so the answer
    // is 0.
    EXPECT_EQ(run([&] { rest_domain_moh(*c, domain, str("DELETE"), str(), str("id=1")); }).body, "0");
    wave_answer a = run([&] { rest_domain_moh(*c, domain, str("DELETE"), str(), str("id=2")); });
    EXPECT_EQ(a.body, "2");
    // The row holds the bare name moh1.wav; the deletion request carries the folder that such
    // names belong to.
    EXPECT_EQ(a.deleted, std::vector<std::string>{"audio_moh/moh1.wav"});
    bind_session(session_level_system_admin, 0, 0);
    a = run([&] { rest_system_moh(*c, str("DELETE"), str(), bytes("id=" + std::to_string(rtp))); });
    EXPECT_EQ(a.body, std::to_string(rtp));
    EXPECT_TRUE(a.deleted.empty());
    a = run([&] { rest_system_moh(*c, str("DELETE"), str(), bytes("id=" + std::to_string(outside))); });
    EXPECT_EQ(a.body, std::to_string(outside));
    // The streamed text is evaluated just when the check fails, and then the list has at least one
    // element, so the index is valid.
    EXPECT_TRUE(a.deleted.empty()) << a.deleted[0];
    EXPECT_EQ(run([&] { rest_system_moh(*c, str("DELETE"), str(), str("id=99")); }).body, "0");
    // The system's row has survived the domain's rename and delete attempts, and the other rows
    // are gone.
    EXPECT_EQ(rows_of(table_id::mohs, {"name"}), "1:name=sys, ");
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(run([&] { rest_system_moh(*c, str("PUT"), str(), str()); }).status, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(log.text(), "REST: Unsupported call for domain admins\n");
}

// Entries of the system and of domains share one table. The JSON names differ from the columns:
// "type" is kept in atype, "string" in desc, and the list shows desc as "description" and name as
// "file".
TEST_F(waves, audio_file_entries_by_scope) {
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(run([&] { rest_system_audio(*c, str("GET"), str(), str()); }).body, "{}");
    EXPECT_EQ(run([&] { rest_system_audio(*c, str("POST"), str("{\"type\":\"moh\",\"string\":\"Jingle\"}"), str()); }).body,
              "1");
    // A PUT on an entry that does not exist answers the number asked for but creates no row.
    EXPECT_EQ(run([&] { rest_system_audio(*c, str("PUT"), str("{\"type\":\"x\"}"), str("9")); }).body, "9");
    EXPECT_FALSE(memory_table(table_id::audiofiles).exists(9));
    bind_session(session_level_domain_admin, 0, domain);
    const std::string d = std::to_string(domain);
    // A PUT on the system's entry makes a new entry of the domain.
    EXPECT_EQ(run([&] { rest_domain_audio(*c, domain, str("PUT"), str("{\"string\":\"Mine\",\"domain\":\"\"}"), str("1")); }).body,
              "2");
    // The system's entry is unchanged, and the new one carries the domain of the request although
    // the body gave an empty one.
    EXPECT_EQ(rows_of(table_id::audiofiles, {"atype", "desc", "domain", "name"}),
              "1:atype=moh,desc=Jingle,domain=,name=, 2:atype=,desc=Mine,domain=" + d + ",name=, ");
    EXPECT_EQ(run([&] { rest_domain_audio(*c, domain, str("GET"), str(), str()); }).body,
              "{\"1\":{\"file\":\"\",\"type\":\"moh\",\"description\":\"Jingle\",\"domain\":\"\"},"
              "\"2\":{\"file\":\"\",\"type\":\"\",\"description\":\"Mine\",\"domain\":\"" + d + "\"}}");
    bind_session(session_level_domain_admin, 0, other);
    // The entry exists but belongs to a different domain, so nothing is deleted and the answer is
    // 0.
    EXPECT_EQ(run([&] { rest_domain_audio(*c, other, str("DELETE"), str(), str("2")); }).body, "0");
    EXPECT_EQ(run([&] { rest_domain_audio(*c, other, str("GET"), str(), str()); }).body.find("Mine"), std::string::npos);
    bind_session(session_level_system_admin, 0, 0);
    // A system administrator may choose the domain, so the value from the body is kept here.
    EXPECT_EQ(run([&] { rest_system_audio(*c, str("POST"), str("{\"domain\":\"7\"}"), str()); }).body, "3");
    EXPECT_EQ(table_text(table_id::audiofiles, 3, "domain"), "7");
    // The names are set directly in the table, since no upload has been made: one is a file in the
    // upload folder, the other an absolute path outside it.
    memory_table(table_id::audiofiles).set(2, str("name"), str("audio_upload/audio-2.wav"), db_write::none);
    memory_table(table_id::audiofiles).set(3, str("name"), str("/etc/passwd"), db_write::none);
    bind_session(session_level_domain_admin, 0, domain);
    wave_answer a = run([&] { rest_domain_audio(*c, domain, str("DELETE"), str(), str("2")); });
    EXPECT_EQ(a.body, "2");
    EXPECT_EQ(a.deleted, std::vector<std::string>{"audio_upload/audio-2.wav"});
    bind_session(session_level_system_admin, 0, 0);
    a = run([&] { rest_system_audio(*c, str("DELETE"), str(), str("3")); });
    EXPECT_EQ(a.body, "3");
    // The row is removed, but no deletion is requested for a name outside the working directory.
    EXPECT_TRUE(a.deleted.empty());
    // One capture spans both calls, so the expected text also fixes their order and the different
    // wording per scope.
    log_capture log(log_category::webserver, 4);
    run([&] { rest_system_audio(*c, str("PATCH"), str(), str()); });
    bind_session(session_level_domain_admin, 0, domain);
    run([&] { rest_domain_audio(*c, domain, str("PATCH"), str(), str()); });
    EXPECT_EQ(log.text(), "REST: Unsupported call for system admins\nREST: Unsupported call for domain admins\n");
}

// The first half checks which messages count as waiting pages, the second that a refused request
// leaves no message behind.
TEST_F(waves, paging_playback_lists_its_pages_and_refuses_what_it_cannot_play) {
    EXPECT_EQ(run([&] { rest_page_playback(*c, page, str("GET"), str(), str()); }).body, "[]");
    row(table_id::messages, {{"type", "page"}, {"user", std::to_string(page)}, {"from", "<sip:71@pbx.example>"},
                             {"to", "t"}, {"new", "to_be_played"}, {"filename", "recordings/msg1.wav"},
                             {"callid", "abcdefgh@pbx"}});
    // This row has the right user but the wrong type, the next one the right type but a different
    // user. Neither may appear, so both columns have to match.
    row(table_id::messages, {{"type", "voicemail"}, {"user", std::to_string(page)}});
    row(table_id::messages, {{"type", "page"}, {"user", std::to_string(a40)}});
    EXPECT_EQ(run([&] { rest_page_playback(*c, page, str("GET"), str(), str()); }).body,
              "[{\"from\":\"<sip:71@pbx.example>\",\"to\":\"t\",\"new\":\"to_be_played\",\"urgent\":\"\","
              "\"filename\":\"recordings/msg1.wav\",\"callid\":\"abcdefgh@pbx\"}]");
    // Emptied so that the row count at the end speaks for the refused requests alone.
    memory_table(table_id::messages).delete_all();
    log_capture log(log_category::webserver, 4);
    // Each case breaks one condition: the content type must match without parameters, the language
    // may hold neither blanks nor slashes nor 17 letters, the text may not be empty or a number,
    // and a sound must pass the same format check as an upload.
    const struct {
        const char* what;
        const char* content_type;
        std::string body;
    } cases[] = {
        {"a charset", "application/json; charset=utf-8", "{\"lang\":\"en\",\"text\":\"Hello\"}"},
        {"a language with a blank", "application/json", "{\"lang\":\"en /x.wav\",\"text\":\"Hello\"}"},
        {"a language with a slash", "application/json", "{\"lang\":\"../en\",\"text\":[\"a\"]}"},
        {"a long language", "application/json", "{\"lang\":\"abcdefghijklmnopq\",\"text\":\"Hello\"}"},
        {"an empty text", "application/json", "{\"lang\":\"en\",\"text\":\"\"}"},
        {"a number as text", "application/json", "{\"lang\":\"en\",\"text\":5}"},
        {"16 kHz", "audio/wav", wav(wav_linear_mono, 3000, 16000)},
        {"no WAV", "audio/wav", "RIFX nothing"},
    };
    for (const auto& k : cases) {
        clear_log();
        // run() sets a request without a Content-Type, so this loop builds its own and has to
        // empty the captured output itself.
        sent().clear();
        c->request = str("POST /x HTTP/1.1\r\nContent-Type: ") + str(k.content_type) + str("\r\n");
        rest_page_playback(*c, page, str("POST"), bytes(k.body), str());
        EXPECT_EQ(status(sent()), "HTTP/1.1 404 Not Found") << k.what;
        EXPECT_EQ(log.text(), "REST: Unsupported call for page\n") << k.what;
    }
    // None of the refused bodies has queued a page.
    EXPECT_EQ(memory_table(table_id::messages).row_count(), 0u);
}

}  // namespace
