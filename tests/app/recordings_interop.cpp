// The call recordings of the server program over HTTPS with curl, sox and
// soxi, and aiosmtpd receiving the deletion notice: the system
// administrator imports a recording of extension 40 of "pbx.example" (sox,
// 8000 Hz mono), which is then listed, played whole and in ranges (each
// playback from byte 0 one entry of the access log, with curl's
// User-Agent and 127.0.0.1), annotated and deleted with its file and
// notice; users see their own recordings only, other domains' and users'
// rows are refused, and the import refuses what it cannot take.  Rows
// written before the start add a GSM recording with an empty access list,
// a recording of an agent group whose recordings 41 may play through a
// group, and a recording of the other domain; last, baresip phones make
// real recordings in both domains.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "accounts/domain_creation.h"
#include "accounts/group_rows.h"
#include "accounts/user_creation.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/json.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "notice_peers.h"
#include "rest_over_https.h"

namespace {

// The rows written before the start.
struct recording_ids {
    std::string gsm, queue, foreign;
};
recording_ids stored_recs;

std::string recording_row(int32_t domain, std::initializer_list<std::pair<const char*, std::string>> cells) {
    disk_table& recs = disk_table_of(table_id::recs);
    const int32_t row = recs.new_row(false);
    recs.set(row, str("d"), str(domain, 0), false);
    for (const auto& [column, value] : cells) recs.set(row, str(column), str(value.c_str()), false);
    // Of now: the cleanup removes recordings past the domain's keeping time.
    const uint64_t now = now_ms();
    recs.set(row, str("t"), format_seconds_ms(now), false);
    recs.set(row, str("r"), format_local_date(static_cast<uint32_t>(now / 1000), domain_timezone(domain)), true);
    return std::to_string(row);
}

void recording_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    add_admin_row("adm", domain, "adm-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss", other, "boss-pw");
    // 41, and 51 of the other domain, record the calls they take.
    set_extension_column(a41, "rec_extension", "true");
    real_call_extension(other, "50", "secret50");
    set_extension_column(real_call_extension(other, "51", "secret51"), "rec_extension", "true");
    // Agent group 700, whose recordings 41 may play through a group.
    const int32_t queue = create_user(domain, 0, {str("700")}, str("acds"), true, false).to_int();
    memory_table(table_id::users)
        .set(queue, str("id"), str(memory_table(table_id::acds).new_row(true), 0), db_write::notify);
    const int32_t listeners = new_group(domain, str("listeners"));
    add_group_permission(listeners, str("playrec"));
    add_group_members(listeners, id_set{a41});
    set_group_access(listeners, id_set{queue});
    run_command(
        "mkdir -p archive && sox -n -r 8000 -c 1 -e gsm-full-rate archive/gsm.wav synth 2 sine 440 && "
        "sox -n -r 8000 -c 1 -b 16 archive/queue.wav synth 2 sine 500 && "
        "sox -n -r 8000 -c 1 -b 16 archive/other.wav synth 1 sine 600 2>&1");
    stored_recs.gsm = recording_row(domain, {{"f", "archive/gsm.wav"}, {"C", "gsm"}, {"l", "[]"}});
    stored_recs.queue =
        recording_row(domain, {{"f", "archive/queue.wav"}, {"C", "linear"}, {"a", std::to_string(queue)}});
    stored_recs.foreign = recording_row(other, {{"f", "archive/other.wav"}, {"C", "linear"}});
    disk_table_of(table_id::recs).save_next_id();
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
    peer_process phone40, phone41, phone50, phone51;
};

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The access list of a row in a list answer.
std::string access_list(const std::string& listed, const std::string& id) {
    const json_value list(str(listed.c_str()));
    for (const json_value& item : list.items())
        if (std::to_string(item.get_int(str("file"))) == id) return std::string(item.get_string(str("log")).view());
    return "<not listed>";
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

    // Lists: the imported recording, the GSM one and the agent group's.
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs"), "3");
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
    EXPECT_EQ(as("adm", "GET", "/rest/domain/pbx.example/recs"), "2");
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

    // The GSM recording: whole, decoded, as an attachment under its file's
    // name, whatever the range; its empty access list becomes a list of
    // one entry, then of two, the older first.
    head = fetch("adm", "-r 0-", "/rest/domain/pbx.example/recs?id=" + stored_recs.gsm, body);
    EXPECT_EQ(head.substr(0, 3), "200") << head;
    EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"gsm.wav\""), std::string::npos) << head;
    { std::ofstream(server.dir + "/gsm-download.wav", std::ios::binary) << body; }
    EXPECT_EQ(run_command("soxi -r " + server.dir + "/gsm-download.wav 2>&1"), "8000\n");
    EXPECT_EQ(run_command("soxi -s " + server.dir + "/gsm-download.wav 2>&1"),
              run_command("soxi -s " + server.dir + "/archive/gsm.wav 2>&1"));
    const std::string page = "/rest/domain/pbx.example/recs?page=1&size=10";
    const std::string once = access_list(as("adm", "GET", page), stored_recs.gsm);
    ASSERT_EQ(once.rfind("[{\"time\":", 0), 0u) << once;
    EXPECT_EQ(count_of(once, "\"time\":"), 1) << once;
    EXPECT_NE(once.find("\"user\":\"[adm@pbx.example]\",\"device\":\"curl/"), std::string::npos) << once;
    fetch("sys", "", "/rest/domain/pbx.example/recs?id=" + stored_recs.gsm, body);
    const std::string twice = access_list(as("adm", "GET", page), stored_recs.gsm);
    EXPECT_EQ(count_of(twice, "\"time\":"), 2) << twice;
    EXPECT_EQ(twice.rfind(once.substr(0, once.size() - 1) + ",{", 0), 0u) << "the older entry first: " << twice;

    // Several ids play the first only.
    const std::string queue_audio = case_file_text(server.dir + "/archive/queue.wav");
    head = fetch("adm", "-r 0-99", "/rest/domain/pbx.example/recs?id=" + stored_recs.queue + "%20" + stored_recs.gsm,
                 body);
    EXPECT_EQ(head.substr(0, 3), "206") << head;
    EXPECT_NE(head.find("Content-Range: bytes 0-99/" + std::to_string(queue_audio.size())), std::string::npos) << head;
    EXPECT_EQ(count_of(access_list(as("adm", "GET", page), stored_recs.gsm), "\"time\":"), 2);

    // 41 holds "playrec" on the agent group through a group: it lists and
    // plays the group's recording, 40 does neither.
    EXPECT_EQ(as("u41", "GET", "/rest/user/41@pbx.example/recs"), "1");
    const std::string mine = as("u41", "GET", "/rest/user/41@pbx.example/recs?page=1&size=10");
    EXPECT_NE(mine.find("{\"file\":" + stored_recs.queue + ","), std::string::npos) << mine;
    head = fetch("u41", "", "/rest/user/41@pbx.example/recs?id=" + stored_recs.queue, body);
    EXPECT_EQ(head.substr(0, 3), "200") << head;
    EXPECT_TRUE(body == queue_audio) << body.size();
    EXPECT_EQ(as("u40", "GET", "/rest/user/40@pbx.example/recs"), "0");
    EXPECT_EQ(status("u40", "GET", "/rest/user/40@pbx.example/recs?id=" + stored_recs.queue), "404 0");

    // The other domain's recording: listed and played there only.
    EXPECT_EQ(as("boss", "GET", "/rest/domain/other.example/recs"), "1");
    head = fetch("boss", "", "/rest/domain/other.example/recs?id=" + stored_recs.foreign, body);
    EXPECT_EQ(head.substr(0, 3), "200") << head;
    EXPECT_TRUE(body == case_file_text(server.dir + "/archive/other.wav")) << body.size();
    EXPECT_EQ(as("adm", "GET", page).find("{\"file\":" + stored_recs.foreign + ","), std::string::npos);
    EXPECT_EQ(status("adm", "GET", "/rest/domain/pbx.example/recs?id=" + stored_recs.foreign), "404 0");
    EXPECT_EQ(status("u41", "GET", "/rest/user/41@pbx.example/recs?id=" + stored_recs.foreign), "404 0");
    const std::string all = as("sys", "GET", "/rest/system/recs?page=1&size=10");
    EXPECT_NE(all.find("{\"file\":" + stored_recs.foreign + ","), std::string::npos) << all;
    EXPECT_NE(all.find("\"domain\":\"other.example\""), std::string::npos) << all;
    EXPECT_EQ(as("sys", "GET", "/rest/system/recs"), "3");

    // Real recordings: in each domain a baresip phone calls one that answers
    // and records its calls, with nine seconds of tone.
    if (run_command("command -v baresip").empty() || baresip_modules_dir().empty())
        GTEST_SKIP() << "baresip is not installed: no recorded calls";
    ASSERT_NO_FATAL_FAILURE(start_phone(phone41, 1, "41", "auto", 60));
    phone_domain = "other.example";
    ASSERT_NO_FATAL_FAILURE(start_phone(phone51, 3, "51", "auto", 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone50, 2, "50", "auto", 60, "51", false, 0, 9));
    phone_domain = "pbx.example";
    ASSERT_NO_FATAL_FAILURE(start_phone(phone40, 0, "40", "auto", 60, "41", false, 0, 9));
    std::string here, there;
    for (int n = 0; n < 300 && (here != "3" || there != "2"); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        here = as("adm", "GET", "/rest/domain/pbx.example/recs");
        there = as("boss", "GET", "/rest/domain/other.example/recs");
    }
    ASSERT_EQ(here + " " + there, "3 2") << as("sys", "GET", "/rest/system/recs?page=1&size=10") << server.call_lines();
    auto newest = [&](const std::string& who, const std::string& domain) {
        const json_value list(str(as(who, "GET", "/rest/domain/" + domain + "/recs?page=1&size=1").c_str()));
        return list.items().empty() ? std::string() : std::to_string(list.items()[0].get_int(str("file")));
    };
    const std::string recorded = newest("adm", "pbx.example"), recorded_there = newest("boss", "other.example");
    // The recording is complete once its file stops growing after the
    // call: then its range from byte 0 is the first 122880 bytes.
    std::string whole, before;
    for (int n = 0; n < 150; ++n) {
        before = whole;
        head = fetch("adm", "", "/rest/domain/pbx.example/recs?id=" + recorded, whole);
        if (whole.size() > 122880 && whole.size() == before.size() && server.log_count("Remove leg ") >= 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_GT(whole.size(), 122880u) << head;
    head = fetch("adm", "-r 0-", "/rest/domain/pbx.example/recs?id=" + recorded, body);
    EXPECT_EQ(head.substr(0, 3), "206") << head;
    EXPECT_NE(head.find("Content-Length: 122880\r\n"), std::string::npos) << head;
    EXPECT_TRUE(body == whole.substr(0, 122880));
    // Each domain's recording stays in its domain.
    EXPECT_EQ(status("boss", "GET", "/rest/domain/other.example/recs?id=" + recorded), "404 0");
    EXPECT_EQ(status("adm", "GET", "/rest/domain/pbx.example/recs?id=" + recorded_there), "404 0");
    EXPECT_EQ(as("adm", "GET", page).find("{\"file\":" + recorded_there + ","), std::string::npos);
    head = fetch("boss", "-r 0-99", "/rest/domain/other.example/recs?id=" + recorded_there, body);
    EXPECT_EQ(head.substr(0, 3), "206") << head;
    EXPECT_EQ(as("sys", "GET", "/rest/system/recs"), "5");
}
