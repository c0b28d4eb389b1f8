// The aliases of an account and the greetings of an extension on the world
// of rest_fixture.h: names stored in dialled form, "+" numbers that set up
// the domain's trunks again, names that another alias holds, changes only
// to the account's own rows, the primary alias after a removal, the
// announcement as audio whatever the type's case and parameters, and the
// personal-greeting list that follows the stored file.
#include "rest/account_aliases.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "../test_util.h"
#include "accounts/account_settings.h"
#include "core/file.h"
#include "core/json.h"
#include "db/schema.h"
#include "rest/user_greetings.h"
#include "rest_fixture.h"

namespace {

class account_aliases : public rest_world {
protected:
    void SetUp() override {
        rest_world::SetUp();
        bind_session(session_level_domain_admin, 0, domain);
    }
    std::string alias(const char* method, int32_t account, const std::string& segment, const std::string& body,
                      const char* type = "application/json") {
        rest_account_alias(*c, account, str(method), cell(body), str(type), cell(segment));
        return queued_answer();
    }
    static std::string column(int32_t row, const char* name) {
        return std::string(memory_table(table_id::user_alias).get(row, str(name)).view());
    }
    static int32_t primary(int32_t account) {
        return memory_table(table_id::users).get(account, str("alias")).to_int();
    }
    std::string greetings(const char* method, const std::string& name, const std::string& body = "") {
        rest_user_greetings(*c, a41, str(method), cell(name), cell(body));
        return queued_answer();
    }
};

int32_t id_of(const std::string& answer) { return std::stoi(answer.substr(21)); }

}  // namespace

// The edge cases of creating, changing and removing aliases, in order.
TEST_F(account_aliases, aliases_in_dialled_form_and_owned_rows_only) {
    log_capture log(log_category::config, 5);
    const int32_t first = primary(a41);
    const std::string did = alias("POST", a41, "", "{\"display\":\"+1 (555) 010-0200\",\"text\":\"main\"}");
    ASSERT_EQ(did.substr(0, 21), "200 application/json ") << did;
    const int32_t d = id_of(did);
    EXPECT_EQ(column(d, "name"), "+15550100200");
    EXPECT_EQ(column(d, "type"), "did");
    EXPECT_EQ(column(d, "display"), "+1 (555) 010-0200");
    EXPECT_EQ(column(d, "text"), "main");
    EXPECT_NE(log.text().find("Global numbers changed, setting up the trunks again"), std::string::npos);

    const int32_t s = id_of(alias("POST", a41, "", "{\"display\":\"Sales\",\"primary\":true}"));
    EXPECT_EQ(column(s, "name"), "sales");
    EXPECT_EQ(column(s, "type"), "acc");
    EXPECT_EQ(column(s, "display"), "Sales");
    EXPECT_EQ(primary(a41), s);

    struct refused_case {
        int32_t account;
        const char* method;
        std::string segment;
        const char* body;
    } refused[] = {{a41, "POST", "", "{\"display\":\"SALES\"}"},           // held by the account
                   {a40, "POST", "", "{\"display\":\"sales\"}"},           // held in the domain
                   {a41, "POST", "", "{\"text\":\"no display\"}"},
                   {a40, "PUT", std::to_string(s), "{\"display\":\"taken\",\"comment\":\"x\"}"},
                   {a41, "PATCH", std::to_string(s), "{}"}};
    for (const refused_case& r : refused)
        EXPECT_EQ(alias(r.method, r.account, r.segment, r.body), "404  ") << r.body;
    bind_session(session_level_domain_admin, 0, other);
    EXPECT_EQ(alias("POST", o40, "", "{\"display\":\"+1 555 0100200\"}"), "404  ");  // "+" held in another domain
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(column(s, "comment"), "");
    EXPECT_EQ(memory_table(table_id::user_alias).select(str("name"), str("taken")).size(), 0u);

    // A change to a name another alias holds keeps name and display.
    EXPECT_EQ(alias("PUT", a41, std::to_string(s), "{\"display\":\"40\",\"primary\":false,\"comment\":\"c\"}"),
              "200 application/json " + std::to_string(s));
    EXPECT_EQ(column(s, "name"), "sales");
    EXPECT_EQ(column(s, "comment"), "c");
    EXPECT_EQ(primary(a41), s);
    EXPECT_EQ(alias("PUT", a41, std::to_string(s), "{\"display\":\"Team\"}"), "200 application/json " + std::to_string(s));
    EXPECT_EQ(column(s, "name"), "team");

    const std::string wav = pcm_wav_bytes(800);
    EXPECT_EQ(alias("PUT", a41, std::to_string(d), wav, "audio/wav"), "200 application/json " + std::to_string(d));
    EXPECT_EQ(column(d, "wav"), "recordings/alias" + std::to_string(d) + ".wav");
    EXPECT_EQ(std::string(read_file(str(column(d, "wav").c_str()), true).view()), wav);
    alias("PUT", a41, std::to_string(d), "not audio", "audio/wav");
    EXPECT_EQ(column(d, "wav"), "");

    const std::string list = alias("GET", a41, "", "");
    EXPECT_NE(list.find("\"" + std::to_string(s) + "\":{\"user\":" + std::to_string(a41) + ",\"primary\":true,"),
              std::string::npos)
        << list;

    EXPECT_EQ(alias("DELETE", a40, std::to_string(s), ""), "404  ");
    EXPECT_EQ(alias("DELETE", a41, std::to_string(s), ""), "200 application/json true");
    EXPECT_EQ(primary(a41), first);
    EXPECT_EQ(alias("DELETE", a41, std::to_string(d), ""), "200 application/json true");
    EXPECT_EQ(alias("DELETE", a41, std::to_string(first), ""), "404  ");

    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(alias("GET", a41, "", ""), "403  ");
}

// Stored WAV bodies list their personal number; an empty or non-WAV body
// removes the number (the server half deletes the file); a missing
// greeting answers 404 at once.
TEST_F(account_aliases, greetings_follow_the_stored_file) {
    bind_session(session_level_user, a41, domain);
    const std::string wav = pcm_wav_bytes(800);
    EXPECT_EQ(greetings("POST", "personal3", wav), "200 application/json true");
    EXPECT_EQ(greetings("POST", "personal1", wav), "200 application/json true");
    EXPECT_EQ(get_account_setting(a41, str("personal_greetings")), "1 3");
    EXPECT_EQ(greetings("GET", ""),
              "200 application/json {\"name\":false,\"personal1\":true,\"personal2\":false,\"personal3\":true,"
              "\"personal4\":false,\"personal5\":false,\"ringback\":false}");
    const std::string played = greetings("GET", "personal3");
    EXPECT_EQ(played.substr(0, 14), "200 audio/wav ") << played;

    EXPECT_EQ(greetings("POST", "personal3", ""), "200 application/json true");
    EXPECT_EQ(get_account_setting(a41, str("personal_greetings")), "1");
    EXPECT_EQ(greetings("POST", "personal1", "not audio"), "200 application/json true");
    EXPECT_EQ(get_account_setting(a41, str("personal_greetings")), "");

    EXPECT_EQ(greetings("GET", "personal2"), "404  ");
    EXPECT_EQ(greetings("POST", "personal9", wav), "200 application/json true");
    EXPECT_EQ(greetings("DELETE", "name"), "404  ");
    rest_user_greetings(*c, a40, str("GET"), str(), str());
    EXPECT_EQ(queued_answer(), "403  ");
}
