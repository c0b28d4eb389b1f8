// The app login: the summary with its members in order, the refusals, the
// passwords it accepts, and the reuse of the app's session (only its own).
#include "rest/login/app_login.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "db/disk_table.h"
#include "login_fixture.h"
#include "web/files/web_version_tags.h"

namespace {
// Each test logs in through app(), which posts to the login and hands back the answer, then reads
// the session left on the connection c. SetUp gives account 40 an app password and fixes two
// settings that the summary must repeat as numbers. A successful login leaves its session on c, so
// a test calls unbind() before it logs in again.
class app_login_test : public login_world {
protected:
    void SetUp() override {
        login_world::SetUp();
        set_ext(a40, "app_pass", "app-pw");
        setting(setting_session_timeout, "600");
        setting(setting_max_ring_duration, "45");
    }
    std::string app(const char* name, const char* password, const char* session = "") {
        return post("auth", std::string(name) + " " + password, std::string(",\"session\":\"") + session + "\"");
    }
};
}  // namespace

// The summary's members in order, with a missed call of the last day.
TEST_F(app_login_test, summary_members_in_order) {
    disk_table& cdre = disk_table_of(table_id::cdre);
    // The summary counts over 86400 s, so the call 100 s old is counted and the one 90000 s old,
    // an hour past the span, is not: "missed" is 1.
    for (int64_t age_s : {100, 90000}) {
        int row = cdre.new_row(false);
        cdre.set(row, str("u"), str(a40, 0), false);
        cdre.set(row, str("ct"), str("m"), false);
        cdre.set(row, str("s"), format_seconds_ms(now_ms() - static_cast<uint64_t>(age_s) * 1000), true);
    }
    memory_table(table_id::domains).set(domain, str("country_code"), str("1"), db_write::none);
    std::string summary = app("40@pbx.example", "app-pw");
    std::string id = text_of(c->session_id);
    // The id becomes part of the expected text below, so the test stops here if the login gave
    // none.
    ASSERT_EQ(id.size(), 20u) << summary;
    std::string expected = "{\"missed\":1,\"missedspan\":86400,\"messages\":0,\"chats\":0,\"sms\":false,\"session\":\"" +
                           id + "\",\"name\":";
    EXPECT_EQ(summary.substr(0, expected.size()), expected) << summary;
    const char* order[] = {"\"name\":", "\"number\":\"40\"", "\"duration\":600", "\"maxring\":45",
                           "\"address\":\"192.0.2.1\"", "\"build\":", "\"version\":", "\"country\":\"1\"",
                           "\"area\":\"\"", "\"emergency\":\"\"}"};
    size_t at = 0;
    for (const char* member : order) {
        // The search starts at the previous match, so a member that comes too early in the summary
        // is not found.
        size_t found = summary.find(member, at);
        EXPECT_NE(found, std::string::npos) << member << " in " << summary;
        // After a miss the position stays put, so the members that follow are still checked and
        // reported.
        at = found == std::string::npos ? at : found;
    }
    // With an icon set, "branding" follows "emergency" as the last member; without one, the
    // closing brace came right after "emergency".
    setting(setting_app_icon, "logo.png");
    unbind();
    summary = app("40@pbx.example", "app-pw");
    std::string tail = "\"emergency\":\"\",\"branding\":\"logo.png\"}";
    // The subtraction below is unsigned and would wrap on an answer shorter than the tail.
    ASSERT_GT(summary.size(), tail.size());
    EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);
}

// Refusals answer "false" and leave no session.
TEST_F(app_login_test, refusals) {
    // The password is right for 41, so its refusal below can come only from the permission.
    set_ext(a41, "app_pass", "app-pw");
    set_ext(a41, "euse", "hotel");  // no "app" permission
    struct refusal {
        const char* name;
        std::string password;
    } cases[] = {
        {"40@pbx.example@x", "app-pw"},
        {"40", "app-pw"},
        {"40@nowhere.example", "app-pw"},
        {"60@pbx.example", "app-pw"},  // the auto attendant
        {"41@pbx.example", "app-pw"},
        {"40@pbx.example", proof("app-pw")},  // the app password only in plain
        {"40@pbx.example", "web-pw"},
    };
    // All cases share one connection without unbind(), which works because a refusal leaves no
    // session behind.
    for (const refusal& r : cases) {
        EXPECT_EQ(app(r.name, r.password.c_str()), "false") << r.name << " " << r.password;
        EXPECT_FALSE(c->has_session()) << r.name;
    }
    // The web password is the reverse of the app password: refused in plain above, accepted as a
    // proof here.
    EXPECT_NE(app("40@pbx.example", proof("web-pw").c_str()), "false");
    // With the second step on, the web password's proof is no longer enough, while the app
    // password still logs in.
    setting(setting_two_step_auth, "email");
    unbind();
    EXPECT_EQ(app("40@pbx.example", proof("web-pw").c_str()), "false");
    EXPECT_NE(app("40@pbx.example", "app-pw"), "false");
}

// The app's own session is reused (no new cookie when the request already
// carries it); a session of another account is not.
TEST_F(app_login_test, only_its_own_session_is_reused) {
    app("40@pbx.example", "app-pw");
    std::string own = text_of(c->session_id);
    set_ext(a41, "app_pass", "app41");
    unbind();
    app("41@pbx.example", "app41");
    std::string other = text_of(c->session_id);
    // The checks below tell the sessions apart by id, so the two must differ.
    ASSERT_NE(own, other);

    unbind();
    // The session cookie stands behind another one, so it has to be found past the first pair.
    c->request = str(("POST /rest/system/session HTTP/1.1\r\nCookie: a=b; session=" + own + "\r\n").c_str());
    std::string answer = request("POST", "{\"name\":\"auth\",\"value\":\"40@pbx.example app-pw\",\"session\":\"" + own + "\"}");
    EXPECT_EQ(text_of(c->session_id), own);
    EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos) << answer;

    unbind();
    // 40 logs in but offers 41's session: the answer must bring a third id, with a cookie for it.
    answer = request("POST", "{\"name\":\"auth\",\"value\":\"40@pbx.example app-pw\",\"session\":\"" + other + "\"}");
    EXPECT_NE(text_of(c->session_id), other);
    EXPECT_NE(text_of(c->session_id), own);
    EXPECT_NE(answer.find("Set-Cookie: session=" + text_of(c->session_id)), std::string::npos);
    // 41's session still belongs to 41 after the attempt.
    EXPECT_EQ(session_map()[str(other.c_str())].properties[str("id")].to_int(), a41);
}

// "build" is the system's web version tag, renewed by a system change.
TEST_F(app_login_test, build_is_the_system_web_version_tag) {
    web_versions() = web_version_tags();
    bump_system_web_version(str("logo"));
    // A copy, because the second change replaces the tag and the last comparison needs the old
    // one.
    const std::string tag = text_of(system_web_version());
    ASSERT_EQ(tag.size(), 8u);
    std::string answer = app("40@pbx.example", "app-pw");
    EXPECT_NE(answer.find("\"build\":\"" + tag + "\""), std::string::npos) << answer;
    bump_system_web_version(str("logo"));
    unbind();
    answer = app("40@pbx.example", "app-pw");
    EXPECT_NE(answer.find("\"build\":\"" + text_of(system_web_version()) + "\""), std::string::npos) << answer;
    EXPECT_NE(text_of(system_web_version()), tag);
    // The tags are shared by the whole process, so they are put back to their initial state for
    // later tests.
    web_versions() = web_version_tags();
}
