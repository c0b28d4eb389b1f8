// The downloads of a logged-in session against curl, tar and openssl on
// loopback: the configuration backup and a domain's export as tar
// archives, a stored certificate in DER form, voicemail and recordings
// played in the browser (marked heard, the recording's access logged),
// and every refusal falling through to the page handling.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "served_accounts.h"
#include "core/file.h"
#include "web/http/session_downloads.h"

namespace {
int32_t logged_recording = 0;
std::string logged_login;

class session_downloads_interop : public served_accounts {
protected:
    void SetUp() override {
        served_accounts::SetUp();
        add_session("super", session_level_super_admin, 0, 0);
        add_session("sysadmin", session_level_system_admin, 0, 0);
        add_session("domadmin", session_level_domain_admin, 0, domain);
        add_session("otheradmin", session_level_domain_admin, 0, other);
        add_session("user40", session_level_user, a40, domain);
        add_session("user41", session_level_user, a41, domain);
        logged_recording = 0;
        logged_login.clear();
        download_services_to_install().log_recording_access = [](int32_t recording, const str& login, const str&,
                                                                 const str&) {
            logged_recording = recording;
            logged_login = text_of(login);
        };
        ASSERT_EQ(mkdir("recordings", 0755), 0);
        // One second of silence, 8 kHz 16-bit.
        ASSERT_EQ(run_command("python3 -c \"import wave; w = wave.open('recordings/m1.wav', 'wb'); "
                              "w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); "
                              "w.writeframes(bytes(16000)); w.close()\" && echo ok"),
                  "ok\n");
    }
    void TearDown() override {
        download_services_to_install() = download_services();
        served_accounts::TearDown();
    }
    // The status code and content type of a GET with the session, the body
    // saved as "got.bin".
    std::string fetch(const char* session, const std::string& path) const {
        return serve_while(curl(std::string("-b session=") + session +
                                " -o got.bin -w '%{http_code} %{content_type}' " + url(path)));
    }
};
}  // namespace

// "pbx.tar" of the super administrator lists the settings file; a system
// or domain administrator's request is an ordinary page (none here: 404).
TEST_F(session_downloads_interop, configuration_backup) {
    ASSERT_TRUE(write_file(str("<settings/>"), str("pbx.xml")));
    EXPECT_EQ(fetch("super", "/pbx.tar"), "200 application/x-tar");
    EXPECT_EQ(run_command("timeout 30 tar tf got.bin | grep -x pbx.xml"), "pbx.xml\n");
    for (const char* who : {"sysadmin", "domadmin"}) EXPECT_EQ(fetch(who, "/pbx.tar").substr(0, 4), "404 ") << who;
}

// "domain.tar" of a numeric id and of a name; a domain administrator gets
// no export.
TEST_F(session_downloads_interop, domain_export) {
    EXPECT_EQ(fetch("sysadmin", "/domain.tar?domain=" + std::to_string(other)), "200 application/x-tar");
    EXPECT_EQ(run_command("timeout 30 tar xOf got.bin domain.xml | grep -c other.example"), "1\n");
    EXPECT_EQ(fetch("sysadmin", "/domain.tar?domain=pbx.example"), "200 application/x-tar");
    EXPECT_EQ(run_command("timeout 30 tar xOf got.bin domain.xml | grep -c pbx.example"), "1\n");
    EXPECT_EQ(fetch("domadmin", "/domain.tar?domain=" + std::to_string(domain)).substr(0, 4), "404 ");
}

// The first certificate of a row's chain in DER form, as openssl reads it;
// only for system administrators.
TEST_F(session_downloads_interop, certificate_in_der_form) {
    ASSERT_EQ(run_command("timeout 60 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                          "-keyout key.pem -out cert.pem -days 2 -subj /CN=pbx.example 2>/dev/null && echo ok"),
              "ok\n");
    int32_t row_id = row(table_id::certificates, {{"public", text_of(read_file(str("cert.pem"), true))}});
    std::string path = "/certificate.cert?id=" + std::to_string(row_id);
    EXPECT_EQ(fetch("sysadmin", path), "200 application/x-x509-ca-cert");
    EXPECT_EQ(run_command("timeout 30 openssl x509 -inform der -in got.bin -noout -subject"), "subject=CN = pbx.example\n");
    EXPECT_EQ(fetch("domadmin", path).substr(0, 4), "404 ");
}

// Voicemail of the session's own extension is played and marked heard;
// another user's request falls through, and the message stays new.
TEST_F(session_downloads_interop, voicemail_played_and_heard) {
    int32_t message = row(table_id::messages, {{"user", std::to_string(a40)},
                                               {"filename", "recordings/m1.wav"},
                                               {"new", "true"},
                                               {"callid", "c1@pbx"}});
    std::string path = "/audio.wav?type=voicemail&id=" + std::to_string(message);
    EXPECT_EQ(fetch("user41", path).substr(0, 4), "404 ");
    EXPECT_EQ(text_of(memory_table(table_id::messages).get(message, str("new"))), "true");
    EXPECT_EQ(fetch("user40", path), "200 audio/wav");
    EXPECT_EQ(run_command("python3 -c \"import wave; print(wave.open('got.bin').getnframes())\""), "8000\n");
    EXPECT_EQ(text_of(memory_table(table_id::messages).get(message, str("new"))), "false");
    // A row whose file would leave the working directory is never opened.
    int32_t outside = row(table_id::messages, {{"user", std::to_string(a40)}, {"filename", "../m1.wav"}});
    EXPECT_EQ(fetch("user40", "/message.wav?msg=" + std::to_string(outside)).substr(0, 4), "404 ");
}

// Who hears a recording: its "a" side without any permission, the
// administrator of its domain, not another user nor another domain's
// administrator; each play is logged with the session's login name.
TEST_F(session_downloads_interop, recording_access) {
    int32_t rec = disk_row(table_id::recs, {{"e", std::to_string(a41)},
                                            {"a", std::to_string(a40)},
                                            {"d", std::to_string(domain)},
                                            {"f", "recordings/m1.wav"}});
    int32_t solo = disk_row(table_id::recs, {{"e", std::to_string(a41)},
                                             {"a", std::to_string(a41)},
                                             {"d", std::to_string(domain)},
                                             {"f", "recordings/m1.wav"}});
    struct {
        const char* session;
        int32_t recording;
        bool played;
    } cases[] = {{"user40", rec, true},        {"user40", solo, false}, {"domadmin", solo, true},
                 {"otheradmin", rec, false}, {"sysadmin", rec, true}};
    for (const auto& c : cases) {
        logged_recording = 0;
        std::string got = fetch(c.session, "/audio.wav?type=recording&id=" + std::to_string(c.recording));
        EXPECT_EQ(got.substr(0, 4), c.played ? "200 " : "404 ") << c.session << " " << c.recording;
        EXPECT_EQ(logged_recording, c.played ? c.recording : 0) << c.session;
    }
    EXPECT_EQ(logged_login, "tester");
    EXPECT_EQ(fetch("user40", "/playrec.wav?file=" + std::to_string(rec)), "200 audio/wav");
    EXPECT_EQ(fetch("user40", "/playrec.wav?file=" + std::to_string(solo)).substr(0, 4), "404 ");
}

// Music on hold of another domain is refused to a domain administrator.
TEST_F(session_downloads_interop, music_on_hold_of_another_domain) {
    ASSERT_EQ(mkdir("audio_moh", 0755), 0);
    ASSERT_EQ(link("recordings/m1.wav", "audio_moh/tune.wav"), 0);
    int32_t moh = row(table_id::mohs, {{"domain", std::to_string(other)}, {"file", "tune.wav"}});
    std::string path = "/audio.wav?type=moh&id=" + std::to_string(moh);
    EXPECT_EQ(fetch("domadmin", path).substr(0, 4), "404 ");
    EXPECT_EQ(fetch("otheradmin", path), "200 audio/wav");
}

// The prompts of an IVR node and of an agent group, each named by the
// field of its account's settings; other names fall through.
TEST_F(session_downloads_interop, prompts_of_ivr_nodes_and_agent_groups) {
    int32_t node = create_user(domain, 0, {str("70")}, str("ivrnodes"), true, false).to_int();
    int32_t group = create_user(domain, 0, {str("71")}, str("acds"), true, false).to_int();
    add_session("node", session_level_user, node, domain);
    add_session("group", session_level_user, group, domain);
    std::string node_file = "recordings/ivr" + std::to_string(node) + ".wav";
    std::string group_file = "recordings/acd3_" + std::to_string(group) + ".wav";
    ASSERT_EQ(link("recordings/m1.wav", node_file.c_str()), 0);
    ASSERT_EQ(link("recordings/m1.wav", group_file.c_str()), 0);
    struct {
        const char* session;
        const char* file;
        bool played;
    } cases[] = {{"node", "wavfile", true},    {"node", "wavfile3", false}, {"group", "wavfile3", true},
                 {"group", "wavfile03", false}, {"group", "wavfile", false}, {"user40", "wavfile3", false}};
    for (const auto& c : cases) {
        std::string got = fetch(c.session, std::string("/playback.wav?file=") + c.file);
        EXPECT_EQ(got.substr(0, 4), c.played ? "200 " : "404 ") << c.session << " " << c.file;
    }
}

// The archives and the certificate as each session, against the tiers
// written here apart from the downloads' rows: the tiers at or above a
// download's get it, every tier below gets the page handling (404 here).
TEST_F(session_downloads_interop, every_archive_serves_its_tier_and_refuses_the_tiers_below) {
    ASSERT_TRUE(write_file(str("<settings/>"), str("pbx.xml")));
    ASSERT_EQ(run_command("timeout 60 openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                          "-keyout key.pem -out cert.pem -days 2 -subj /CN=pbx.example 2>/dev/null && echo ok"),
              "ok\n");
    const int32_t certificate = row(table_id::certificates, {{"public", text_of(read_file(str("cert.pem"), true))}});
    const struct {
        std::string path;
        int lowest;  // 0 the super administrator, 1 system administrators
    } expected[] = {
        {"/pbx.tar", 0},
        {"/domain.tar?domain=" + std::to_string(domain), 1},
        {"/certificate.cert?id=" + std::to_string(certificate), 1},
    };
    const char* sessions[] = {"super", "sysadmin", "domadmin", "user40"};  // levels 0 to 3
    for (const auto& e : expected)
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ(fetch(sessions[level], e.path).substr(0, 4), level <= e.lowest ? "200 " : "404 ")
                << e.path << " as " << sessions[level];
}
