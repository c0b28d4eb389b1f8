// The call recordings of the server program over HTTPS with curl, sox and
// soxi, and aiosmtpd receiving the deletion notice: the system
// administrator imports a recording of extension 40 of "pbx.example" (sox,
// 8000 Hz mono), which is then listed, played whole and in ranges (each
// playback from byte 0 one entry of the access log, with curl's
// User-Agent and 127.0.0.1), annotated and deleted with its file and
// notice; users see their own recordings only, other domains' and users'
// rows are refused, and the import refuses what it cannot take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "accounts/domain_creation.h"
#include "notice_peers.h"
#include "rest_over_https.h"

namespace {

void recording_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    add_admin_row("adm", domain, "adm-pw");
    create_domain({str("other.example")});
    add_admin_row("boss", find_domain_exact(str("other.example")), "boss-pw");
}

class recordings : public rest_over_https {
protected:
    void SetUp() override {
        if (run_command("command -v sox").empty() || run_command("command -v soxi").empty())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
        ASSERT_NO_FATAL_FAILURE(start_server(
            "recordings", recording_rows,
            "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"
                "<email_list_performance>records@example.com</email_list_performance><email_rec_del>email</email_rec_del>"));
        ASSERT_EQ(log_in_super("sys").size(), 22u);
        ASSERT_EQ(log_in("adm", "adm@pbx.example", "adm-pw").size(), 22u);
        ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
        ASSERT_EQ(log_in("u40", "40@pbx.example", "web40").size(), 22u);
        ASSERT_EQ(log_in("u41", "41@pbx.example", "web41").size(), 22u);
    }
    std::string sox(const std::string& name, const std::string& options) const {
        const std::string path = server.dir + "/" + name;
        run_command("sox -n " + options + " " + path + " synth 10 sine 440 2>&1");
        return case_file_text(path);
    }
    // "STATUS BODY" of an import request of `who`.
    std::string import(const std::string& who, const std::string& domain, const std::string& type,
                       const std::string& query, const std::string& body) const {
        const std::string file = server.dir + "/import-body";
        {
            std::ofstream(file, std::ios::binary) << body;
        }
        return run_command(curl(who) + "-H 'Content-Type: " + type + "' --data-binary @" + file +
                           " -w ' %{http_code}' " + url("/rest/domain/" + domain + "/import" + query));
    }
    // The status, headers and body of a GET of `who` with the curl options.
    std::string fetch(const std::string& who, const std::string& options, const std::string& path,
                      std::string& body) const {
        const std::string head = server.dir + "/head.txt", out = server.dir + "/body.bin";
        const std::string code =
            run_command(curl(who) + options + " -D " + head + " -o " + out + " -w '%{http_code}' " + url(path));
        body = case_file_text(out);
        return code + "\n" + case_file_text(head);
    }
    bool exists(const std::string& name) const {
        struct stat st;
        return stat((server.dir + "/" + name).c_str(), &st) == 0;
    }
    notice_peers peers;
};

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(recordings, an_imported_recording_is_listed_played_annotated_and_deleted) {
    const std::string audio = sox("imported.wav", "-r 8000 -c 1 -b 16");
    ASSERT_GT(audio.size(), 150000u);
    const std::string meta =
        R"({"type":"recording","date":"20240102030405","from":"40","to":"+4930123456","notes":"xABCx"})";
    const std::string made = import("sys", "pbx.example", "application/json", "", meta);
    ASSERT_EQ(made.substr(made.size() - 4), " 200") << made;
    const std::string id = made.substr(0, made.size() - 4);
    EXPECT_EQ(import("sys", "pbx.example", "audio/wav", "?id=" + id, audio), "true 200");
    const std::string seconds = run_command("soxi -D " + server.dir + "/imported.wav");
    const std::string listed = as("adm", "GET", "/rest/domain/pbx.example/recs?page=1&size=10");
    EXPECT_NE(listed.find("{\"file\":" + id + ",\"from\":\"<sip:40@pbx.example>\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"agent\":\"40\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"duration\":" + std::to_string(std::stoi(seconds)) + "}"), std::string::npos)
        << listed << seconds;

    // Refusals of the import.
    EXPECT_EQ(import("sys", "pbx.example", "audio/wav", "?id=" + id, sox("wide.wav", "-r 16000 -c 1 -b 16")),
              "Unsupported WAV file 406");
    EXPECT_EQ(import("sys", "pbx.example", "audio/wav", "?id=" + id, sox("stereo.wav", "-r 8000 -c 2 -b 16")),
              "Unsupported WAV file 406");
    EXPECT_EQ(import("sys", "pbx.example", "application/json; charset=utf-8", "", meta), "Expected id 406");
    EXPECT_EQ(import("sys", "other.example", "audio/wav", "?id=" + id, audio), "Row does not match 406");
    EXPECT_EQ(import("adm", "pbx.example", "application/json", "", meta), " 403");

    // Lists.
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs"), "1");
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs?page=1"), "[]");
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs?callid=ABC"), "1");
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs?callid=nothing"), "0");
    EXPECT_NE(as("sys", "GET", "/rest/system/recs?page=1&size=5").find("\"to\":\"<sip:"), std::string::npos);
    EXPECT_NE(as("sys", "GET", "/rest/system/recs?page=1&size=5").find(",\"domain\":\"pbx.example\",\"agent\":"),
              std::string::npos);

    // Playback: whole, then ranges; one access per playback from byte 0.
    std::string body;
    std::string head = fetch("adm", "", "/rest/domain/pbx.example/recs?id=" + id, body);
    EXPECT_EQ(head.substr(0, 3), "200") << head;
    EXPECT_TRUE(body == audio) << body.size();
    {
        std::ofstream(server.dir + "/download.wav", std::ios::binary) << body;
    }
    EXPECT_EQ(run_command("soxi -r " + server.dir + "/download.wav"), "8000\n");
    head = fetch("adm", "-r 0-", "/rest/domain/pbx.example/recs?id=" + id, body);
    EXPECT_EQ(head.substr(0, 3), "206") << head;
    EXPECT_NE(head.find("Content-Range: bytes 0-122879/" + std::to_string(audio.size())), std::string::npos) << head;
    EXPECT_TRUE(body == audio.substr(0, 122880));
    head = fetch("adm", "-r 122880-", "/rest/domain/pbx.example/recs?id=" + id, body);
    EXPECT_EQ(head.substr(0, 3), "206") << head;
    head = fetch("adm", "-r " + std::to_string(audio.size() + 10) + "-", "/rest/domain/pbx.example/recs?id=" + id, body);
    EXPECT_EQ(head.substr(0, 3), "416") << head;
    const std::string log = as("adm", "GET", "/rest/domain/pbx.example/recs?page=1&size=1");
    EXPECT_EQ(count_of(log, "\\\"time\\\":"), 2) << "the whole download and the range from 0: " << log;
    EXPECT_NE(log.find("\\\"device\\\":\\\"curl/"), std::string::npos) << log;
    EXPECT_NE(log.find("\\\"adr\\\":\\\"127.0.0.1"), std::string::npos) << log;
    // The browser's download of the session enters the same list.
    head = fetch("adm", "", "/audio.wav?type=recording&id=" + id, body);
    EXPECT_EQ(head.substr(0, 3), "200") << head;
    EXPECT_EQ(count_of(as("adm", "GET", "/rest/domain/pbx.example/recs?page=1&size=1"), "\\\"time\\\":"), 3);

    // Rights: 40 sees its recording, 41 neither sees nor plays it; the
    // other domain's administrator and a domain administrator in the
    // system scope are refused.
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/recs"), "1");
    EXPECT_EQ(as("u41", "GET", "/rest/user/41@pbx.example/recs?user=40"), "0");
    EXPECT_EQ(status("u41", "GET", "/rest/user/41@pbx.example/recs?id=" + id), "404 0");
    EXPECT_EQ(status("boss", "GET", "/rest/domain/pbx.example/recs"), "403 0");
    EXPECT_EQ(status("boss", "GET", "/rest/domain/other.example/recs?id=" + id), "404 0");
    EXPECT_EQ(status("adm", "GET", "/rest/system/recs"), "403 0");

    // Notes, then deletion: refused without "manrec", done by the
    // administrator with the file and the notice.
    EXPECT_EQ(as("adm", "POST", "/rest/domain/pbx.example/recs?id=" + id, "\"Called back\""), "true");
    EXPECT_NE(as("adm", "GET", "/rest/domain/pbx.example/recs?page=1&size=1").find("\"notes\":\"Called back\""),
              std::string::npos);
    EXPECT_EQ(as("u41", "DELETE", "/rest/user/41@pbx.example/recs?id=" + id), "false");
    EXPECT_EQ(as("adm", "DELETE", "/rest/domain/pbx.example/recs?id=" + id), "1");
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs"), "0");
    // (the start of the system mails first)
    std::string mail, subject;
    for (int n = 1; n <= 4 && subject != "Call recording deletion"; ++n) {
        ASSERT_TRUE(notice_peers::arrived("mail/" + std::to_string(n) + ".json")) << server.lines_with("mail");
        subject = std::string(notice_peers::message(n, mail).get_string(str("Subject")).view());
    }
    EXPECT_EQ(subject, "Call recording deletion");
    EXPECT_NE(mail.find("ByUser:    [adm@pbx.example]"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Device:    curl/"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Notes:     Called back"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Start:     20240102 03:04:05"), std::string::npos) << mail;
    EXPECT_GE(server.log_count("Call recording deletion"), 1);
    bool gone = false;
    for (int n = 0; n < 100 && !gone; ++n) {
        gone = run_command("find " + server.dir + "/recordings -name '*.wav' | wc -l") == "0\n";
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << run_command("find " + server.dir + "/recordings");
}
