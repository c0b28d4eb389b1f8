// A user's mailbox, login tokens, aliases and greetings over REST of the
// server program, with curl as the apps over verified HTTPS.  40's baresip
// phone calls 41, which has no phone, and leaves a real voicemail; the
// rows written before the start add copies of two calls in 41's and 42's
// mailboxes (one with delcopy), a heard message and a fax with a small PDF,
// all with sox-made audio.  42's baresip phone subscribes to its message
// summary; aiosmtpd takes the e-mails.  Cases skip without curl, baresip or
// sox.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "../run_command.h"
#include "accounts/domain_creation.h"
#include "apps/mailbox/message_store.h"
#include "core/encoding.h"
#include "core/json.h"
#include "crypto/digest.h"
#include "db/row_file.h"
#include "deposit_files.h"
#include "notice_peers.h"
#include "rest_over_https.h"
#include "summary_subscriber.h"

namespace {

using namespace std::chrono_literals;

const std::string pdf_bytes = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

struct mailbox_ids {
    int32_t a41 = 0, a42 = 0, delcopy41 = 0, delcopy42 = 0, keep41 = 0, keep42 = 0, heard41 = 0, fax41 = 0, own42 = 0;
};
mailbox_ids ids;

int32_t stored_message(int32_t owner, const char* type, const char* call_id, const char* delcopy, const char* heard) {
    const int32_t row = new_message_row(owner, str(type), str(std::string(type) == "fax" ? ".pdf" : ".wav"),
                                        str("\"Anna\" <sip:40@pbx.example>"), str("<sip:41@pbx.example>"), str(call_id));
    db_table& messages = memory_table(table_id::messages);
    messages.set(row, str("delcopy"), str(delcopy), db_write::none);
    messages.set(row, str("new"), str(heard), db_write::notify);
    const std::string file(messages.get(row, str("filename")).view());
    if (std::string(type) == "fax")
        std::ofstream(file, std::ios::binary) << pdf_bytes;
    else
        run_command("sox -n -r 8000 -c 1 -b 16 " + file + " synth 1 sine 600 2>&1");
    return row;
}

// 41 with its mailbox (e-mail ann@example.com), 42 with its mailbox, both
// with web passwords; the messages; "chief" administers "pbx.example",
// "boss" "other.example" (whose extension 77 holds a "+" number).
void mailbox_rows(int32_t domain, int32_t, int32_t a41) {
    ids = mailbox_ids();
    ids.a41 = a41;
    ids.a42 = real_call_extension(domain, "42", "secret42");
    for (const auto& [account, password] : {std::pair{a41, "web-41"}, {ids.a42, "web-42"}}) {
        set_extension_column(account, "mb_enable", "");
        set_extension_column(account, "web_pass", password);
    }
    set_extension_column(a41, "email_address", "ann@example.com");
    write_deposit_prompts(a41, "0.3");
    ids.delcopy41 = stored_message(a41, "vmail", "copy-1", "true", "true");
    ids.delcopy42 = stored_message(ids.a42, "vmail", "copy-1", "true", "true");
    ids.keep41 = stored_message(a41, "vmail", "copy-2", "", "true");
    ids.keep42 = stored_message(ids.a42, "vmail", "copy-2", "", "false");
    ids.heard41 = stored_message(a41, "vmail", "heard-1", "", "false");
    ids.fax41 = stored_message(a41, "fax", "fax-1", "", "true");
    ids.own42 = stored_message(ids.a42, "vmail", "own-42", "", "false");
    // 42's lamp as the box last counted it: one new, two heard.
    set_extension_column(ids.a42, "vm_indicator", "1/2 (0/0)");
    add_admin_row("chief", domain, "chief-pw");
    create_domain({str("other.example")});
    const int32_t other = find_domain_exact(str("other.example"));
    add_admin_row("boss", other, "boss-pw");
    real_call_extension(other, "77", "secret77", "+15550100999");
}

class voicemail_rest : public rest_over_https {
protected:
    void SetUp() override {
        if (run_command("command -v baresip").empty() || baresip_modules_dir().empty())
            GTEST_SKIP() << "baresip is not installed";
        if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
        ASSERT_NO_FATAL_FAILURE(start_server("voicemail_rest", mailbox_rows,
                                             "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                                 "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"
                                                 "<email_qrcode>600</email_qrcode>"));
        ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);
        ASSERT_EQ(log_in("u42", "42@pbx.example", "web-42").size(), 22u);
        ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
        ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
    }
    // The stored row of a table, empty once it is gone.
    std::map<str, str> stored_row(const std::string& table, const std::string& id) const {
        const std::string text = case_file_text(server.dir + "/" + table + "/" + id + ".xml");
        if (text.empty()) return {};
        return parse_row_file(str(text.data(), static_cast<int>(text.size())));
    }
    std::map<str, str> message(int32_t id) const { return stored_row("messages", std::to_string(id)); }
    // The newest message of 41 that the rows did not hold; 0 for none.
    int32_t recorded_message() const {
        for (int32_t id = ids.own42 + 30; id > ids.own42; --id) {
            std::map<str, str> row = message(id);
            if (row[str("user")].to_int() == ids.a41 && row[str("type")] == "vmail") return id;
        }
        return 0;
    }
    bool gone(int32_t id) const {
        for (int n = 0; n < 50; ++n) {
            if (access((server.dir + "/messages/" + std::to_string(id) + ".xml").c_str(), F_OK) != 0) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // "STATUS CONTENT-TYPE" of a GET (or another method) saved to `file`.
    std::string fetch(const std::string& who, const std::string& path, const std::string& file,
                      const std::string& method = "GET", const std::string& options = "") const {
        return run_command(curl(who) + options + " -X " + method + " -o " + file +
                           " -w '%{http_code} %{content_type}' " + url(path));
    }
    // A GET of bytes 0-99 answers 206 with the first 100 bytes of the whole
    // download saved in `whole`, and its Content-Range names that
    // download's size: a player that seeks stays in the file it started.
    void expect_range_of_download(const std::string& who, const std::string& path, const std::string& whole) const {
        const std::string part = server.dir + "/part.bin", head = server.dir + "/part.head";
        EXPECT_EQ(run_command(curl(who) + "-r 0-99 -D " + head + " -o " + part + " -w '%{http_code}' " + url(path)),
                  "206");
        const std::string full = case_file_text(whole);
        ASSERT_GT(full.size(), 100u) << path;
        EXPECT_NE(case_file_text(head).find("Content-Range: bytes 0-99/" + std::to_string(full.size()) + "\r\n"),
                  std::string::npos)
            << case_file_text(head);
        EXPECT_EQ(case_file_text(part), full.substr(0, 100)) << path;
    }
    notice_peers peers;
    peer_process phone40, phone42;
};

const std::string box41 = "/rest/user/41@pbx.example";

}  // namespace

TEST_F(voicemail_rest, the_mailbox_of_apps_and_signed_links) {
    // 42's phone subscribes to its box's summary (sipp: baresip's own
    // subscriber may resubscribe in a loop that never waits for an answer).
    const int port42 = claimed_loopback_port();
    ASSERT_NE(port42, 0);
    const std::string summary42 = server.dir + "/summary42";
    std::ofstream(summary42 + ".xml") << summary_subscriber("42");
    ASSERT_TRUE(phone42.start(
        summary_subscriber_command("42", summary42 + ".xml", port42, server.port, summary42 + ".log", 120),
        summary42 + ".out"));
    ASSERT_TRUE(file_holds(summary42 + ".log", "Messages-Waiting: yes", 10)) << case_file_text(summary42 + ".log");

    // The real voicemail: 40 calls 41, whose box answers, and hangs up after
    // a tone of three seconds.
    ASSERT_NO_FATAL_FAILURE(start_phone(phone40, 0, "40", "auto", 60, "41", false, 0, 3));
    int32_t recorded = 0;
    for (int n = 0; n < 300 && (recorded = recorded_message()) == 0; ++n) std::this_thread::sleep_for(100ms);
    ASSERT_NE(recorded, 0) << case_file_text(phone_log("40")) << server.lines_with("ailbox");

    // Counts and pages.
    EXPECT_EQ(as("u41", "GET", box41 + "/messages"), "5");
    EXPECT_EQ(as("u41", "GET", box41 + "/messages?api=2"), "{\"total\":5,\"new\":3}");
    const json_value page(str(as("u41", "GET", box41 + "/messages?page=1&size=2&api=2").c_str()));
    ASSERT_EQ(page.get_array(str("data")).items().size(), 2u);
    EXPECT_EQ(page.get_array(str("data")).items()[0].get_int(str("id")), recorded);
    EXPECT_EQ(page.get_array(str("data")).items()[1].get_int(str("id")), ids.fax41);
    EXPECT_EQ(as("u41", "GET", box41 + "/messages?page=0&size=2&api=2"),
              "{\"total\":5,\"page\":0,\"size\":2,\"data\":[]}");

    // The recorded audio as soxi reads it; the fax byte for byte.
    const std::string wav = server.dir + "/download.wav", pdf = server.dir + "/download.pdf";
    EXPECT_EQ(fetch("u41", box41 + "/message/" + std::to_string(recorded), wav), "200 audio/wav");
    EXPECT_EQ(run_command("soxi -r " + wav + " 2>&1"), "8000\n");
    EXPECT_EQ(run_command("soxi -c " + wav + " 2>&1"), "1\n");
    expect_range_of_download("u41", box41 + "/message/" + std::to_string(recorded), wav);
    EXPECT_EQ(fetch("u41", box41 + "/message/" + std::to_string(ids.fax41), pdf), "200 application/pdf");
    EXPECT_EQ(case_file_text(pdf), pdf_bytes);

    // Marking heard with delcopy takes 42's copy, whose lamp turns off.
    EXPECT_EQ(fetch("u41", box41 + "/message/" + std::to_string(ids.delcopy41) + "?mark=read", wav), "200 audio/wav");
    EXPECT_EQ(message(ids.delcopy41)[str("new")], "false");
    EXPECT_TRUE(gone(ids.delcopy42));
    EXPECT_TRUE(file_holds(summary42 + ".log", "Messages-Waiting: no", 10)) << case_file_text(summary42 + ".log");
    // DELETE of one copy removes both.
    EXPECT_EQ(as("u41", "DELETE", box41 + "/message/" + std::to_string(ids.keep41)), "true");
    EXPECT_TRUE(gone(ids.keep41));
    EXPECT_TRUE(gone(ids.keep42));
    // The message's e-mail.
    EXPECT_EQ(as("u41", "POST", box41 + "/messages", "{\"id\":\"" + std::to_string(ids.heard41) + "\",\"email\":true}"),
              "true");
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail");
    std::string body;
    const json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("ann@example.com"), std::string::npos);

    // Signed links, made as the notices make them from the app password
    // that login_cred hands out.
    const json_value cred(str(as("u41", "GET", "/rest/domain/pbx.example/account/41/login_cred").c_str()));
    const std::string password(cred.get_string(str("loginhash")).view());
    ASSERT_EQ(password.size(), 16u);
    auto link = [&](int32_t id, int64_t expiry_s, const std::string& app_pass) {
        const std::string expiry = std::to_string(expiry_s) + ".000";
        const std::string text = "41@pbx.example:" + app_pass + ":" + std::to_string(id) + ":" + expiry;
        const std::string digest(hex_encode(sha256_raw(str(text.c_str())), false).view());
        return box41 + "/message/" + std::to_string(id) + "/" + expiry + "/" + digest + ".wav";
    };
    const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(fetch("anyone", link(recorded, now_s + 1800, password), wav), "200 audio/wav");
    EXPECT_EQ(run_command("soxi -r " + wav + " 2>&1"), "8000\n");
    EXPECT_EQ(status("anyone", "GET", link(recorded, now_s - 10, password)), "403 0");
    EXPECT_EQ(status("anyone", "DELETE", link(recorded, now_s + 1800, password)), "403 0");
    EXPECT_FALSE(message(recorded).empty());
    EXPECT_EQ(status("anyone", "GET", link(recorded, now_s + 1800, "another-password")), "403 0");
    // The link followed from a webmail (another site) by a browser signed
    // in as 41 or as 42: the signature decides; the session does nothing
    // there, as it does nothing for another site's request of the box.
    const std::string webmail = "-H 'Sec-Fetch-Site: cross-site'";
    for (const char* who : {"u41", "u42"})
        EXPECT_EQ(fetch(who, link(recorded, now_s + 1800, password), wav, "GET", webmail), "200 audio/wav") << who;
    EXPECT_EQ(fetch("u41", link(recorded, now_s - 10, password), wav, "GET", webmail).substr(0, 4), "403 ");
    EXPECT_EQ(fetch("u41", box41 + "/messages", wav, "GET", webmail).substr(0, 4), "403 ");
    EXPECT_EQ(fetch("u41", link(recorded, now_s + 1800, password), wav, "DELETE", webmail).substr(0, 4), "403 ");
    EXPECT_FALSE(message(recorded).empty());

    // Another user's data: 42's message through 41's path is not found and
    // stays as it was.
    const std::string own42 = box41 + "/message/" + std::to_string(ids.own42);
    EXPECT_EQ(status("u41", "GET", own42 + "?mark=read"), "404 0");
    EXPECT_EQ(status("u41", "DELETE", own42), "404 0");
    EXPECT_EQ(message(ids.own42)[str("new")], "false");
    EXPECT_EQ(status("u41", "GET", "/rest/user/42@pbx.example/messages"), "403 0");
    EXPECT_EQ(status("boss", "GET", box41 + "/messages"), "403 0");
}

// Login tokens from login_cred redeemed by an app without credentials, the
// app password logging the app in; aliases as the domain's administrator;
// greetings as the user.
TEST_F(voicemail_rest, tokens_aliases_and_greetings) {
    const std::string cred = "/rest/domain/pbx.example/account/41/login_cred";
    const json_value issued(str(as("u41", "GET", cred + "?token=true").c_str()));
    const std::string token(issued.get_string(str("token")).view());
    ASSERT_EQ(token.size(), 10u) << token;
    const std::string answer = as("app", "GET", "/rest/system/token?token=" + token);
    ASSERT_EQ(answer.rfind("{\"domain\":\"pbx.example\",\"username\":\"41\",\"password\":\"", 0), 0u) << answer;
    const std::string password(json_value(str(answer.c_str())).get_string(str("password")).view());
    EXPECT_EQ(log_in("app", "41@pbx.example", password).size(), 22u) << "the app password logs the app in";
    EXPECT_EQ(as("anyone", "GET", "/rest/system/token?token=" + token), "{\"error\":\"notfound\"}");
    std::string upper;
    for (int n = 0; n < 20 && upper.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos; ++n) {
        upper = std::string(
            json_value(str(as("u41", "GET", cred + "?token=true").c_str())).get_string(str("token")).view());
        for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    }
    EXPECT_EQ(as("anyone", "GET", "/rest/system/token?token=" + upper), "{\"error\":\"notfound\"}");
    const std::string hash1 = as("u41", "GET", cred), hash2 = as("u41", "GET", cred);
    EXPECT_EQ(hash1, hash2);
    EXPECT_NE(hash1.find("\"loginhash\":\"" + password + "\""), std::string::npos) << hash1;

    // Aliases.
    const std::string aliases = "/rest/account/41@pbx.example/alias";
    const std::string did = as("chief", "POST", aliases, "{\"display\":\"+1 (555) 010-0200\"}");
    ASSERT_FALSE(did.empty());
    EXPECT_NE(as("chief", "GET", aliases).find("\"name\":\"+15550100200\",\"display\":\"+1 (555) 010-0200\""),
              std::string::npos);
    EXPECT_EQ(server.log_count_within("setting up the trunks again", 5), 1);
    const std::string sales = as("chief", "POST", aliases, "{\"display\":\"Sales\",\"primary\":true}");
    EXPECT_NE(
        as("chief", "GET", aliases)
            .find("\"" + sales + "\":{\"user\":" + std::to_string(ids.a41) + ",\"primary\":true,\"name\":\"sales\""),
        std::string::npos);
    EXPECT_EQ(stored_row("user_alias", sales)[str("type")], "acc");
    EXPECT_EQ(status("chief", "POST", aliases, "{\"display\":\"sales\"}"), "404 0");
    EXPECT_EQ(status("chief", "POST", aliases, "{\"display\":\"+1 555 010 0999\"}"), "404 0");  // another domain's
    EXPECT_EQ(status("u41", "GET", aliases), "403 0");
    // The announcement, its type in capitals with a parameter.
    run_command("sox -n -r 8000 -c 1 -b 16 " + server.dir + "/announcement.wav synth 0.5 sine 500 2>&1");
    EXPECT_EQ(run_command(curl("chief") + "-X PUT -H 'Content-Type: AUDIO/WAV; x=y' --data-binary @" + server.dir +
                          "/announcement.wav " + url(aliases + "/" + sales)),
              sales);
    EXPECT_NE(as("chief", "GET", aliases).find("\"wav\":\"recordings/alias" + sales + ".wav\""), std::string::npos);
    // Another account's alias: 404 and unchanged.
    EXPECT_EQ(status("chief", "PUT", "/rest/account/40@pbx.example/alias/" + sales, "{\"display\":\"Lobby\"}"), "404 0");
    EXPECT_NE(as("chief", "GET", aliases).find("\"name\":\"sales\""), std::string::npos);
    EXPECT_EQ(as("chief", "DELETE", aliases + "/" + sales), "true");
    EXPECT_EQ(as("chief", "DELETE", aliases + "/" + did), "true");
    const json_value left(str(as("chief", "GET", aliases).c_str()));
    ASSERT_EQ(left.members().size(), 1u);
    EXPECT_TRUE(left.members().begin()->second.get_bool(str("primary"))) << "the primary moved back";
    EXPECT_EQ(status("chief", "DELETE", aliases + "/" + std::string(left.members().begin()->first.view())), "404 0");

    // Greetings.
    const std::string greetings = "/rest/user/41@pbx.example/greetings";
    EXPECT_EQ(run_command(curl("u41") + "-X POST --data-binary @" + server.dir + "/announcement.wav " +
                          url(greetings + "/personal3")),
              "true");
    EXPECT_NE(as("u41", "GET", greetings).find("\"personal3\":true"), std::string::npos);
    const std::string wav = server.dir + "/greeting.wav";
    EXPECT_EQ(fetch("u41", greetings + "/personal3", wav), "200 audio/wav");
    EXPECT_EQ(run_command("soxi -r " + wav + " 2>&1"), "8000\n");
    expect_range_of_download("u41", greetings + "/personal3", wav);
    // A µ-law greeting is served as its decoded download, ranges too.
    const std::string ulaw = server.dir + "/ulaw.wav";
    run_command("sox -n -r 8000 -c 1 -e u-law -b 8 " + ulaw + " synth 0.5 sine 500 2>&1");
    EXPECT_EQ(run_command(curl("u41") + "-X POST --data-binary @" + ulaw + " " + url(greetings + "/personal3")),
              "true");
    EXPECT_EQ(fetch("u41", greetings + "/personal3", wav), "200 audio/wav");
    EXPECT_EQ(run_command("soxi -e " + wav + " 2>&1"), "Signed Integer PCM\n");
    expect_range_of_download("u41", greetings + "/personal3", wav);
    // A body that is no WAV, then an empty one, leave neither the file nor
    // the number; the server's media half deletes the file.
    const std::string stored = server.dir + "/recordings/personal" + std::to_string(ids.a41) + "-3.wav";
    auto removed = [&] {
        std::string overview;
        for (int n = 0; n < 50; ++n) {
            overview = as("u41", "GET", greetings);
            if (overview.find("\"personal3\":false") != std::string::npos && access(stored.c_str(), F_OK) != 0)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << overview;
        return false;
    };
    EXPECT_EQ(as("u41", "POST", greetings + "/personal3", "not audio"), "true");
    EXPECT_TRUE(removed()) << "a body that is no WAV";
    EXPECT_EQ(run_command(curl("u41") + "-X POST --data-binary @" + ulaw + " " + url(greetings + "/personal3")),
              "true");
    EXPECT_EQ(access(stored.c_str(), F_OK), 0);
    EXPECT_EQ(run_command(curl("u41") + "-X POST -H 'Content-Length: 0' " + url(greetings + "/personal3")), "true");
    EXPECT_TRUE(removed()) << "an empty body";
    EXPECT_EQ(run_command(curl("u41") + "--max-time 2 -o /dev/null -w '%{http_code}' " + url(greetings + "/ringback")),
              "404");
}
