// The account selection lists on the world of rest_fixture.h: one table of
// lists with the choices marked "selected" as text, the lists sent without
// the no-cache line, the removal of expired unrecorded schedules, a
// moderator's own conferences only, "saveform", and the methods and
// rights.
#include "rest/account_selection_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "core/setting_list.h"
#include "provisioning/ringtones.h"
#include "rest_fixture.h"
#include "system/registry.h"
#include "web/files/translation_dictionary.h"

namespace {

// Base for the tests below. SetUp() fills process-wide state (translations, ringtones, settings)
// and binds a user session for a41, the account get() asks for, so a test that wants a refusal has
// to bind another session itself.
class account_selection_lists : public rest_world {
protected:
    // Account id of the conference room that schedule() writes into each row's "id" column. It
    // stays 0 until a test creates the room, so that assignment has to come before the first
    // schedule() call.
    int32_t room = 0;
    void SetUp() override {
        rest_world::SetUp();
        translation_dictionary().clear();
        store_translation(str("prefs"), str("deflang"), str("en"), str("Default"));
        store_translation(str("g"), str("de"), str("en"), str("German"));
        // The key ends in a double quote on purpose: the language list has to send it escaped, as
        // "fr\"", or the JSON would break.
        store_translation(str("g"), str("fr\""), str("en"), str("French"));
        // The keys "p#none" and "p#specify" belong to the list_flags case, which passes "none",
        // "specify" and, as its last part, the prefix "p".
        store_translation(str("g"), str("p#none"), str("en"), str("No flag"));
        store_translation(str("g"), str("p#specify"), str("en"), str("Other"));
        // The angle brackets show that names are escaped for HTML: list_confrooms answers
        // "&#60;none&#62;".
        store_translation(str("g"), str("noroom"), str("en"), str("<none>"));
        store_translation(str("ringtones"), str("bell"), str("en"), str("Bell"));
        // Three tones for three outcomes in list_melodies: "bell" appears under its translation,
        // "chime" has none and appears under its own name, and "zap", of type intercom, is left
        // out.
        load_ringtones(str("<ringtones><tone name=\"bell\" file=\"b.wav\"/><tone name=\"zap\" type=\"intercom\"/>"
                           "<tone name=\"chime\" file=\"c.wav\"/></ringtones>"));
        setting(setting_languages_audio, "de fr\"");
        setting(setting_ring_description, "ringtones.xml");
        bind_session(session_level_user, a41, domain);
    }
    // The dictionary and the ringtones outlive the fixture object, so they are emptied here or the
    // next test would start with these entries.
    void TearDown() override {
        reset_ringtones_for_test();
        translation_dictionary().clear();
        rest_world::TearDown();
    }
    // Calls the handler directly, without routing, and puts "cacheable " before the answer when
    // the raw output has no Cache-Control header. An expected text without that word therefore
    // also states that the header was sent.
    std::string get(const std::string& list, const char* method = "GET", const std::string& body = "") {
        rest_account_list(*c, domain, a41, str(method), cell(body), cell(list));
        std::string raw = sent();
        return (raw.find("Cache-Control") == std::string::npos ? "cacheable " : "") + queued_answer();
    }
    // Adds a one-hour conference that ended end_age_s seconds before the fixture's hand-set clock,
    // and returns its row id. The clock counts milliseconds and the columns seconds, hence the
    // division by 1000. With 86401 the end lies one second beyond a limit of 86400.
    int32_t schedule(const char* name, int64_t end_age_s, const char* record, int32_t moderator) {
        const int64_t now = static_cast<int64_t>(hand_wall_ms.load() / 1000);
        return row(table_id::schedules, {{"name", name},
                                         {"moderator", std::to_string(moderator)},
                                         {"id", std::to_string(room)},
                                         {"start", std::to_string(now - end_age_s - 3600)},
                                         {"end", std::to_string(now - end_age_s)},
                                         {"record", record},
                                         {"mpin", "1234"}});
    }
};

TEST_F(account_selection_lists, the_lists_mark_their_choice_as_text) {
    const int32_t flag = create_user(domain, 0, {str("80")}, str("srvflags"), true, false).to_int();
    const int32_t flag_row = row(table_id::srvflags, {{"display", "Night"}});
    // Ties the flag account to its srvflags row. The list then shows the row's display name
    // "Night", but gives the account's id as the value, not the row's.
    memory_table(table_id::users).set(flag, str("id"), str(flag_row, 0), db_write::none);
    row(table_id::mohs, {{"name", "System music"}});
    // The expected text writes the id of "System music" as own_moh - 1, so these two rows must be
    // inserted directly one after the other.
    const int32_t own_moh = row(table_id::mohs, {{"name", "Ours"}, {"domain", std::to_string(domain)}});
    row(table_id::mohs, {{"name", "Theirs"}, {"domain", std::to_string(other)}});
    // The search for "ANNA" ignores case and also matches inside a name, so it finds Anna and
    // Joanna but not Bob. The Anna of a40 must not turn up, as she is another account's contact.
    row(table_id::syncedcontacts, {{"user", std::to_string(a41)}, {"first", "Anna"}, {"name", "Berg"}});
    row(table_id::syncedcontacts, {{"user", std::to_string(a41)}, {"first", "Joanna"}, {"name", "Lind"}});
    row(table_id::syncedcontacts, {{"user", std::to_string(a41)}, {"first", "Bob"}, {"name", "Wu"}});
    row(table_id::syncedcontacts, {{"user", std::to_string(a40)}, {"first", "Anna"}, {"name", "Other"}});
    // Any setting may hold the current choice.
    setting(setting_conf_expiry, std::to_string(own_moh).c_str());
    const std::string f = std::to_string(flag);
    // Each pair is a request and its whole answer. The empty choice differs by list: languages and
    // music on hold give it a "selected" mark, flags and melodies give it none.
    const std::pair<std::string, std::string> cases[] = {
        {"list_languages,lang_audio,languages_audio,deflang,prefs.htm",
         R"(200 application/json {"list":[{"name":"Default","value":"","selected":"true"},)"
         R"({"name":"German","value":"de","selected":"false"},{"name":"French","value":"fr\"","selected":"false"}]})"},
        {",,list_flags,,srvflag,none,specify,x,p",
         R"(cacheable 200 application/json {"list":[{"name":"No flag","value":""},)"
         R"({"name":"Other","value":"specify","selected":"false"},{"name":"Night","value":")" + f +
             R"(","selected":"false"}]})"},
        {"list_melodies,ring_description,quiet",
         R"(cacheable 200 application/json {"list":[{"name":"","value":""},)"
         R"({"name":"Bell","value":"bell","selected":"false"},{"name":"chime","value":"chime","selected":"false"}]})"},
        {"list_moh,conf_expiry",
         R"(200 application/json {"list":[{"name":"","value":"","selected":"false"},)"
         R"({"name":"System music","value":")" + std::to_string(own_moh - 1) +
             R"(","selected":"false"},{"name":"Ours","value":")" + std::to_string(own_moh) +
             R"(","selected":"true"}]})"},
        {"list_actsync,5,ANNA", "Anna Joanna"},
        {"list_confrooms,a,b,noroom",
         R"(200 application/json {"list":[{"name":"&#60;none&#62;","value":"-","selected":"false"}]})"},
        {"list_identity", R"(200 application/json {"user":"41","userid":")" + std::to_string(a41) + "\"}"},
        {"list_greeting_files", R"(200 application/json {"list":[]})"},
        {"list_unknown", "200 application/json {}"},
    };
    for (const auto& [list, expected] : cases) {
        std::string answer = get(list);
        // Contact answers are cut down to their first names, so this case checks neither status
        // nor header. 13 is the length of "firstname":" with its quotes: for a match at 0, Anna
        // starts at 13, the closing quote is at 17, and 17 - 0 - 13 gives 4 characters.
        if (list.rfind("list_actsync", 0) == 0) {
            std::string names;
            for (size_t at = answer.find("\"firstname\":\""); at != std::string::npos;
                 at = answer.find("\"firstname\":\"", at + 1))
                names += (names.empty() ? "" : " ") + answer.substr(at + 13, answer.find('"', at + 13) - at - 13);
            answer = names;
        }
        EXPECT_EQ(answer, expected) << list;
    }
}

TEST_F(account_selection_lists, expired_unrecorded_schedules_go_and_others_stay) {
    setting(setting_conf_expiry, "86400");
    room = kind_account(domain, "75", "conferences", table_id::conferences, {{"type", "scheduled"}});
    // The four rows differ in one respect each from an expired, unrecorded conference of a41: the
    // second is recorded, the third ended two seconds later and is within the limit, the fourth
    // has another moderator. Only the first may go.
    const int32_t gone = schedule("Old", 86401, "", a41);
    const int32_t kept = schedule("Recorded", 86401, "true", a41);
    const int32_t recent = schedule("Recent", 86399, "", a41);
    const int32_t foreign = schedule("Theirs", 86401, "", a40);
    // Must be open before the list is fetched, because asking for list_confs is what removes the
    // expired row and logs it.
    log_capture log(log_category::app, 6);
    const std::string answer = get("list_confs");
    EXPECT_FALSE(memory_table(table_id::schedules).exists(gone));
    EXPECT_TRUE(memory_table(table_id::schedules).exists(kept));
    EXPECT_TRUE(memory_table(table_id::schedules).exists(foreign));
    EXPECT_NE(log.text().find("Deleting expired conference Old"), std::string::npos) << log.text();
    // The delimiter x is needed because the text itself contains )" after the R, which would end a
    // plain raw string early.
    EXPECT_NE(answer.find(R"({"confid":")" + std::to_string(kept) + R"x(","name":"Recorded","recording":" (R)",)x"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find(R"("name":"Recent")"), std::string::npos);
    EXPECT_EQ(answer.find("Theirs"), std::string::npos);
    EXPECT_NE(get("list_confrooms").find(R"({"name":"75","value":"75","selected":"false"})"), std::string::npos);

    log_capture refusals(log_category::webserver, 2);
    // A refused deletion answers the same 200 and {} as a successful one, so the table and the log
    // have to show what happened.
    EXPECT_EQ(get("delete_conf", "POST", R"({"confid":")" + std::to_string(foreign) + "\"}"), "200 application/json {}");
    EXPECT_TRUE(memory_table(table_id::schedules).exists(foreign));
    EXPECT_NE(refusals.text().find("Cannot delete conference because ID does not match moderator ID"),
              std::string::npos);
    EXPECT_EQ(get("delete_conf", "PUT", R"({"confid":)" + std::to_string(recent) + "}"), "200 application/json {}");
    EXPECT_TRUE(memory_table(table_id::schedules).exists(recent)) << "a number is no confid";
    EXPECT_EQ(get("delete_conf", "PUT", R"({"confid":")" + std::to_string(recent) + "\"}"), "200 application/json {}");
    EXPECT_FALSE(memory_table(table_id::schedules).exists(recent));
}

// "saveform": the values are trimmed at their ends only, a repeated name
// joins its values with one blank, and the classic form runs for the path's
// account; a body without "list" saves nothing.
TEST_F(account_selection_lists, saveform_hands_the_form_to_the_form_saver) {
    // A reference, so it shows what each later call stores in the session.
    std::map<str, str>& properties = c->get_session().properties;
    EXPECT_EQ(get("saveform", "POST", R"({"searchadrbook":"1","search":"9"})"), "200 application/json {}");
    // Asked with contains(), since operator[] would itself insert the missing key.
    EXPECT_FALSE(properties.contains(str("search")));
    // " 1 2" loses its leading blank but keeps the inner one, then "3" is joined on, which gives
    // "1 2 3". The \t, \r and \n are JSON escapes inside a raw string, so they become real white
    // space when the body is parsed, and trimming leaves "5".
    EXPECT_EQ(get("saveform", "POST",
                  R"({"list":[{"name":"searchadrbook","value":"1"},{"name":"search","value":" 1 2"},)"
                  R"({"name":"search","value":"3"},{"name":"maxlen","value":"\t5\r\n"}]})"),
              "200 application/json {}");
    EXPECT_EQ(properties[str("search")], str("1 2 3"));
    EXPECT_EQ(properties[str("maxlen")], str("5"));
    EXPECT_EQ(get("saveform", "PUT",
                  R"({"list":[{"name":"addadrbook","value":"1"},{"name":"first","value":"Eve"},)"
                  R"({"name":"number","value":"555 0100"}]})"),
              "200 application/json {}");
    db_table& book = memory_table(table_id::adrbook);
    // Selecting by user a41 as well as by name proves that the entry went to the account in the
    // path.
    const id_set saved = book.select2(str("user"), str(a41, 0), str("first"), str("Eve"));
    // Stops the test on an empty set, as the next line dereferences begin().
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(book.get(*saved.begin(), str("display_number")), str("555 0100")) << "the number as entered";
}

TEST_F(account_selection_lists, methods_rights_and_paths) {
    log_capture log(log_category::webserver, 4);
    EXPECT_EQ(get("list_identity", "DELETE"), "404  ");
    EXPECT_NE(log.text().find("REST: Unsupported call for domain admins"), std::string::npos);
    EXPECT_EQ(get("anything", "POST", "{}"), "200 application/json {}");
    // The session is now a40's while get() still asks for a41's lists, so even a plain read is
    // refused.
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(get("list_identity"), "cacheable 403  ");
    // Back to the account's own session, so that the 404 below comes from the path, which names no
    // list after "list", and not from missing rights.
    bind_session(session_level_user, a41, domain);
    EXPECT_EQ(route("/rest/domain/pbx.example/account/41/list", "GET"), "HTTP/1.1 404 Not Found");
}

}  // namespace
