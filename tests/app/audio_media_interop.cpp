// The sound-file resources of the server program over HTTPS with curl, sox
// and soxi as peers: "pbx.example" (extension 40, web password "web40";
// the auto attendant 60, the agent group 73, the IVR node 70, the paging
// group 71; its administrator "adm") and "other.example" (its attendant 60
// and administrator "boss").
//  - Ranges (curl -r and raw Range headers) of an attendant prompt of about
//    a million bytes (sox, 8000 Hz mono), of a session's web files and of a
//    music-on-hold download: 206 slices, whole files for what is no
//    playable WAV from byte 0 and for unusable headers, the logged illegal
//    range, 416 past the end; the open ranges joined equal the file and
//    soxi reads them.
//  - Waves: files and columns by prompt number, an empty upload deleting
//    the file and one of 16 kHz or two channels refused, list rows without
//    a file, other domains' rows.
//  - Music-on-hold sources and audio-file entries by scope, names leaving
//    the working directory, and the refusals of users and other domains.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <string>
#include <vector>

#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

struct media_ids {
    int32_t attendant = 0, acd = 0, ivr = 0, page = 0, other_attendant = 0;
};
media_ids audio_ids;

void media_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "web40");
    int32_t row = 0;
    audio_ids.attendant = kind_account(domain, "60", "attendants", row);
    audio_ids.acd = kind_account(domain, "73", "acds", row);
    audio_ids.ivr = kind_account(domain, "70", "ivrnodes", row);
    audio_ids.page = kind_account(domain, "71", "hoots", row);
    add_admin_row("adm", domain, "adm-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    audio_ids.other_attendant = kind_account(other, "60", "attendants", row);
    add_admin_row("boss", other, "boss-pw");
}

// What curl got: the status code, the header block and the body.
struct fetched {
    std::string code, head, body;
    std::string header(const std::string& name) const {
        size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return "<none>";
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }
};

class audio_media : public rest_over_https {
protected:
    void SetUp() override {
        if (run_command("command -v sox").empty() || run_command("command -v soxi").empty())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_NO_FATAL_FAILURE(start_server("audio_media", media_rows, "<http_content>some</http_content>"));
        ASSERT_EQ(log_in_super("sys").size(), 22u);
        ASSERT_EQ(log_in("adm", "adm@pbx.example", "adm-pw").size(), 22u);
        ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
        ASSERT_EQ(log_in("user", "40@pbx.example", "web40").size(), 22u);
        const std::string at = server.dir + "/sox-";
        run_command("sox -n -r 8000 -c 1 -b 16 " + at + "big.wav synth 62.4 sine 440 2>&1");
        run_command("sox -n -r 16000 -c 1 -b 16 " + at + "wide.wav synth 1 sine 440 2>&1");
        run_command("sox -n -r 8000 -c 2 -b 16 " + at + "stereo.wav synth 1 sine 440 2>&1");
        run_command("sox -n -r 8000 -c 1 -e u-law " + at + "ulaw.wav synth 1 sine 440 2>&1");
        run_command("sox -n -r 8000 -c 1 -b 16 " + at + "small.wav synth 0.5 sine 440 2>&1");
        big = file("sox-big.wav");
        ASSERT_GT(big.size(), 990000u) << "sox made no WAV";
    }
    std::string file(const std::string& name) const { return case_file_text(server.dir + "/" + name); }
    bool exists(const std::string& name) const {
        struct stat st;
        return stat((server.dir + "/" + name).c_str(), &st) == 0;
    }
    // Waits up to five seconds for the server half to delete the file.
    bool gone(const std::string& name) const {
        for (int n = 0; n < 100 && exists(name); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !exists(name);
    }
    // A GET of `who` with the curl options (a range, a header).
    fetched get(const std::string& who, const std::string& options, const std::string& path) const {
        const std::string head = server.dir + "/head.txt", body = server.dir + "/body.bin";
        fetched f;
        f.code = run_command(curl(who) + options + " -D " + head + " -o " + body + " -w '%{http_code}' " + url(path));
        f.head = "\r\n" + case_file_text(head);
        f.body = case_file_text(body);
        return f;
    }
    std::string attendant_path(int n) const { return "/rest/attendant/60@pbx.example/wave/" + std::to_string(n); }
    std::string big;
};

struct range_row {
    const char* what;
    const char* options;
    const char* code;
    const char* content_range;  // "" for a whole answer
    size_t first, length;        // of the slice
};

}  // namespace

TEST_F(audio_media, ranges_of_prompts_web_files_and_downloads) {
    ASSERT_EQ(as("adm", "POST", attendant_path(1), big), "true");
    const std::string size = std::to_string(big.size());
    const range_row rows[] = {
        {"open from 0", "-r 0-", "206", "bytes 0-122879/", 0, 122880},
        {"closed from 0", "-r 0-99", "206", "bytes 0-99/", 0, 100},
        {"inside", "-r 4096-8191", "206", "bytes 4096-8191/", 4096, 4096},
        {"lower case with blanks", "-H 'range: bytes= 0 - 99'", "206", "bytes 0-99/", 0, 100},
        {"unit in capitals", "-H 'Range: Bytes=0-99'", "200", "", 0, 0},
        {"blank before =", "-H 'Range: bytes =0-99'", "200", "", 0, 0},
        {"no dash", "-H 'Range: bytes=5'", "200", "", 0, 0},
        {"last before first", "-H 'Range: bytes=500-100'", "200", "", 0, 0},
    };
    for (const range_row& r : rows) {
        const fetched f = get("adm", r.options, attendant_path(1));
        EXPECT_EQ(f.code, r.code) << r.what << f.head;
        EXPECT_EQ(f.header("Content-Type"), "audio/wav") << r.what;
        if (*r.content_range) {
            EXPECT_EQ(f.header("Content-Range"), r.content_range + size) << r.what;
            EXPECT_EQ(f.header("Content-Length"), std::to_string(r.length)) << r.what;
            EXPECT_TRUE(f.body == big.substr(r.first, r.length)) << r.what;
        } else {
            EXPECT_TRUE(f.body == big) << r.what << " " << f.body.size();
        }
    }
    EXPECT_EQ(text_count(case_file_text(server.dir + "/server.log"), "Illegal range bytes=500-100"), 1);
    const fetched past = get("adm", "-r " + size + "-", attendant_path(1));
    EXPECT_EQ(past.code, "416");
    EXPECT_EQ(past.header("Content-Range"), "bytes */" + size);
    EXPECT_EQ(past.body, "");

    // The open ranges joined are the file, which soxi reads.
    std::string joined;
    for (size_t at = 0; at < big.size() && at < 2 * big.size(); at += 122880)
        joined += get("adm", "-r " + std::to_string(at) + "-", attendant_path(1)).body;
    EXPECT_TRUE(joined == big) << joined.size();
    {
        std::ofstream(server.dir + "/joined.wav", std::ios::binary) << joined;
    }
    EXPECT_EQ(run_command("soxi -r " + server.dir + "/joined.wav"), "8000\n");
    EXPECT_EQ(run_command("soxi -c " + server.dir + "/joined.wav"), "1\n");

    // A µ-law prompt is served in slices, and so is a stereo file put in
    // place (an upload must have one channel); a 16 kHz file put in place
    // is sent whole.
    ASSERT_EQ(as("adm", "POST", attendant_path(2), file("sox-ulaw.wav")), "true");
    EXPECT_EQ(get("adm", "-r 0-", attendant_path(2)).code, "206");
    const std::string id = std::to_string(audio_ids.attendant);
    ASSERT_EQ(run_command("cd " + server.dir + " && cp sox-stereo.wav recordings/att3_" + id +
                          ".wav && cp sox-wide.wav recordings/att4_" + id + ".wav && echo ok"),
              "ok\n");
    EXPECT_EQ(get("adm", "-r 0-", attendant_path(3)).code, "206");
    const fetched wide = get("adm", "-r 0-", attendant_path(4));
    EXPECT_EQ(wide.code, "200");
    EXPECT_EQ(wide.header("Content-Range"), "<none>");

    // A session's web files: a WAV in slices, a text whole.
    ASSERT_EQ(run_command("cd " + server.dir + " && mkdir -p pbxwebai && cp sox-big.wav pbxwebai/sound.wav && " +
                          "printf 'plain text' > pbxwebai/notes.txt && echo ok"),
              "ok\n");
    const fetched sound = get("adm", "-r 0-99", "/sound.wav");
    EXPECT_EQ(sound.code, "206") << sound.head;
    EXPECT_EQ(sound.header("Content-Range"), "bytes 0-99/" + size);
    EXPECT_NE(sound.header("Last-Modified"), "<none>");
    EXPECT_TRUE(sound.body == big.substr(0, 100));
    const fetched notes = get("adm", "-r 0-", "/notes.txt");
    EXPECT_EQ(notes.code, "200") << notes.head;
    EXPECT_EQ(notes.body, "plain text");

    // A music-on-hold download of the session.
    ASSERT_EQ(run_command("mkdir -p " + server.dir + "/audio_moh && cp " + server.dir + "/sox-big.wav " + server.dir +
                          "/audio_moh/moh1.wav && echo ok"),
              "ok\n");
    const std::string moh = as("adm", "POST", "/rest/domain/pbx.example/moh", "{\"type\":\"file\",\"file\":\"moh1.wav\"}");
    const fetched download = get("adm", "-r 0-", "/audio.wav?type=moh&id=" + moh);
    EXPECT_EQ(download.code, "206") << moh << download.head;
    EXPECT_EQ(download.header("Content-Range"), "bytes 0-122879/" + size);
}

TEST_F(audio_media, waves_name_their_files_by_object_number_and_row) {
    const std::string id = std::to_string(audio_ids.attendant), mono = file("sox-small.wav");
    ASSERT_EQ(as("adm", "POST", attendant_path(2), big), "true");
    EXPECT_TRUE(file("recordings/att2_" + id + ".wav") == big);
    EXPECT_TRUE(get("adm", "", attendant_path(2)).body == big);
    for (const char* main : {"0", "abc"}) {
        ASSERT_EQ(as("adm", "POST", std::string("/rest/attendant/60@pbx.example/wave/") + main, mono), "true");
        EXPECT_TRUE(file("recordings/att" + id + ".wav") == mono) << main;
        run_command("rm -f " + server.dir + "/recordings/att" + id + ".wav");
    }
    ASSERT_EQ(as("adm", "POST", "/rest/acd/73@pbx.example/wave/0", mono), "true");
    EXPECT_TRUE(file("recordings/acd0_" + std::to_string(audio_ids.acd) + ".wav") == mono);
    EXPECT_EQ(status("adm", "POST", attendant_path(7), mono), "404 0");
    EXPECT_FALSE(exists("recordings/att7_" + id + ".wav"));

    // An empty upload deletes the file; one of 16 kHz or of two channels
    // is refused and the stored prompt stays.
    const std::string ivr = "recordings/ivr" + std::to_string(audio_ids.ivr) + ".wav";
    ASSERT_EQ(as("adm", "POST", "/rest/ivrnode/70@pbx.example/wave", mono), "true");
    ASSERT_TRUE(exists(ivr));
    EXPECT_EQ(as("adm", "POST", "/rest/ivrnode/70@pbx.example/wave"), "true");
    EXPECT_TRUE(gone(ivr));
    EXPECT_EQ(status("adm", "GET", "/rest/ivrnode/70@pbx.example/wave"), "404 0");
    const std::string page = "recordings/page" + std::to_string(audio_ids.page) + ".wav";
    ASSERT_EQ(as("adm", "POST", "/rest/page/71@pbx.example/wave", mono), "true");
    ASSERT_TRUE(exists(page));
    for (const char* refused : {"sox-wide.wav", "sox-stereo.wav"}) {
        EXPECT_EQ(as("adm", "POST", "/rest/page/71@pbx.example/wave", file(refused)), R"({"error":"wav_8000_mono"})")
            << refused;
        EXPECT_TRUE(get("adm", "", "/rest/page/71@pbx.example/wave").body == mono) << refused;
    }
    EXPECT_TRUE(file(page) == mono);

    // A list row without a file serves the upload folder's name and keeps
    // its column empty.
    const std::string moh = as("sys", "POST", "/rest/system/moh", "{\"name\":\"upload\",\"type\":\"file\"}");
    ASSERT_EQ(run_command("cd " + server.dir + " && mkdir -p audio_upload && cp sox-small.wav audio_upload/moh-" + moh +
                          ".wav && echo ok"),
              "ok\n");
    EXPECT_TRUE(get("sys", "", "/rest/system/wave/moh/" + moh).body == mono);
    EXPECT_NE(as("sys", "GET", "/rest/system/moh").find("\"" + moh + "\":{\"name\":\"upload\",\"file\":\"\""),
              std::string::npos);

    // Another domain's or the system's audio entry is not the domain's.
    const std::string system_entry = as("sys", "POST", "/rest/system/audio", "{\"type\":\"x\"}");
    const std::string foreign = as("boss", "POST", "/rest/domain/other.example/audio", "{\"type\":\"x\"}");
    const std::string own = as("adm", "POST", "/rest/domain/pbx.example/audio", "{\"type\":\"x\"}");
    const int unsupported = server.log_count("REST: Unsupported call");
    for (const std::string& entry : {system_entry, foreign})
        EXPECT_EQ(status("adm", "GET", "/rest/domain/pbx.example/wave/audio/" + entry), "404 0") << entry;
    EXPECT_EQ(server.log_count("REST: Unsupported call"), unsupported);
    EXPECT_EQ(status("adm", "DELETE", "/rest/domain/pbx.example/wave/audio/" + own), "404 0");
    EXPECT_EQ(server.log_count("REST: Unsupported call"), unsupported + 1);
    ASSERT_EQ(as("adm", "PUT", "/rest/domain/pbx.example/wave/audio/" + own, mono), "true");
    EXPECT_TRUE(file("audio_upload/audio-" + own + ".wav") == mono);
}

TEST_F(audio_media, music_on_hold_and_audio_files_by_scope_and_right) {
    // Sources: the system's before the domain's; a domain ignores "domain"
    // and changes no system row.
    const std::string system_source = as("sys", "POST", "/rest/system/moh", "{\"name\":\"sys\",\"type\":\"rtp\"}");
    const std::string own = as("adm", "POST", "/rest/domain/pbx.example/moh",
                               "{\"name\":\"own\",\"type\":\"file\",\"file\":\"moh1.wav\",\"domain\":\"\"}");
    ASSERT_LT(std::stoi(system_source), std::stoi(own));
    const std::string listed = as("adm", "GET", "/rest/domain/pbx.example/moh");
    EXPECT_EQ(listed.find("{\"maxsize\":"), 0u) << listed;
    EXPECT_LT(listed.find("\"" + system_source + "\":{\"name\":\"sys\""), listed.find("\"" + own + "\":{\"name\":\"own\""))
        << listed;
    EXPECT_NE(listed.find("\"name\":\"own\",\"file\":\"moh1.wav\",\"volume\":\"\",\"seek\":\"\",\"type\":\"file\","
                          "\"domain\":\"1\""),
              std::string::npos)
        << listed;
    EXPECT_EQ(as("adm", "POST", "/rest/domain/pbx.example/moh?id=" + system_source, "{\"name\":\"taken\"}"),
              system_source);
    EXPECT_EQ(as("boss", "GET", "/rest/domain/other.example/moh").find("\"own\""), std::string::npos);
    EXPECT_NE(as("sys", "GET", "/rest/system/moh").find("\"name\":\"sys\""), std::string::npos);

    // DELETE: the "file" source's file goes, the "rtp" source only loses
    // its row, names outside the working directory are left alone.
    ASSERT_EQ(run_command("cd " + server.dir + " && mkdir -p audio_moh && cp sox-ulaw.wav audio_moh/moh1.wav && " +
                          "cp sox-ulaw.wav ../x.wav && echo ok"),
              "ok\n");
    EXPECT_EQ(as("adm", "DELETE", "/rest/domain/pbx.example/moh?id=" + own), own);
    EXPECT_TRUE(gone("audio_moh/moh1.wav"));
    EXPECT_EQ(as("sys", "DELETE", "/rest/system/moh?id=" + system_source), system_source);
    EXPECT_EQ(as("sys", "DELETE", "/rest/system/moh?id=999"), "0");
    for (const char* name : {"../x.wav", "/etc/hostname"}) {
        const std::string outside = as("sys", "POST", "/rest/system/moh",
                                       std::string("{\"type\":\"file\",\"file\":\"") + name + "\"}");
        EXPECT_EQ(status("sys", "GET", "/rest/system/wave/moh/" + outside), "404 0") << name;
        EXPECT_EQ(as("sys", "DELETE", "/rest/system/moh?id=" + outside), outside) << name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server half's deletions come after the answer
    EXPECT_TRUE(exists("../x.wav"));
    EXPECT_EQ(run_command("test -s /etc/hostname && echo kept"), "kept\n");

    // Audio files: a domain's PUT on the system's entry makes its own;
    // "string" reads back as "description"; only the system writes "domain".
    const std::string system_entry = as("sys", "POST", "/rest/system/audio", "{\"type\":\"moh\",\"string\":\"Jingle\"}");
    const std::string made = as("adm", "PUT", "/rest/domain/pbx.example/audio/" + system_entry,
                                "{\"string\":\"Mine\",\"domain\":\"2\"}");
    EXPECT_NE(made, system_entry);
    const std::string entries = as("adm", "GET", "/rest/domain/pbx.example/audio");
    EXPECT_NE(entries.find("\"" + system_entry + "\":{\"file\":\"\",\"type\":\"moh\",\"description\":\"Jingle\","
                           "\"domain\":\"\"}"),
              std::string::npos)
        << entries;
    EXPECT_NE(entries.find("\"" + made + "\":{\"file\":\"\",\"type\":\"\",\"description\":\"Mine\",\"domain\":\"1\"}"),
              std::string::npos)
        << entries;
    EXPECT_EQ(as("boss", "DELETE", "/rest/domain/other.example/audio/" + made), "0");
    EXPECT_EQ(as("sys", "PUT", "/rest/system/audio/" + made, "{\"domain\":\"2\"}"), made);
    EXPECT_NE(as("boss", "GET", "/rest/domain/other.example/audio").find("\"Mine\""), std::string::npos);

    // Refusals: a user everywhere here, the other domain's administrator
    // on this domain's resources and on the system's.
    const std::vector<std::string> paths = {
        attendant_path(1), "/rest/acd/73@pbx.example/wave/0", "/rest/ivrnode/70@pbx.example/wave",
        "/rest/page/71@pbx.example/wave", "/rest/page/71@pbx.example/playback", "/rest/domain/pbx.example/moh",
        "/rest/domain/pbx.example/audio", "/rest/domain/pbx.example/wave/audio/" + system_entry,
        "/rest/system/moh", "/rest/system/audio", "/rest/system/wave/moh/1"};
    for (const char* who : {"user", "boss"})
        for (const std::string& line : statuses(who, "GET", paths)) EXPECT_EQ(line.substr(0, 6), "403 0 ") << who << line;
}
