// The JSON actions of the classic pages on the account world: the action
// words (case and spelling matter), the dictionary edits of system
// administrators only, the recordings and call summaries with their
// gates, pages and masked numbers, and the trunk, domain and
// music-on-hold lists with their refusals.
#include "web/classic/json_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "form_world.h"
#include "web/files/translation_dictionary.h"

namespace {

// Holds the three outputs of one process_json_action call as std::string copies, so a case can
// still compare them after the strings local to ask are gone. The defaults are the same values
// that ask presets before the call.
struct json_reply {
    int32_t status = 200;
    std::string reason = "Ok", body;
};

// Takes the connection c, the accounts a40 and a41 and the domains from form_world. A case binds a
// session level first, since the rights of a request come from c and not from its body, then
// stores rows and compares the reply.
class json_actions_test : public form_world {
protected:
    // Status and reason are preset to 200 and "Ok" before the call, so an action that returns
    // without touching them shows up as 200 with an empty body. Several cases below rely on
    // telling that preset answer from a 403 or a 404.
    json_reply ask(const std::string& body) const {
        int32_t status = 200;
        str reason("Ok"), answer;
        process_json_action(*c, cell(body), status, reason, answer);
        return {status, std::string(reason.view()), std::string(answer.view())};
    }
    // A row of the disk table.  Without a table folder only the newest row
    // of a table keeps its plain columns, so the rows whose times a case
    // reads come last.
    static int32_t stored(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        disk_table& table = disk_table_of(t);
        const int32_t id = table.new_row(false);
        // A column that is not in the list stays unset, and cases use this: a "recs" row without
        // "s" is later listed with an empty status.
        for (const auto& [column, value] : cells) table.set(id, str(column), cell(value), true);
        return id;
    }
    // A call of `from` to 40 through trunk 7 with 40's leg (`connect` its
    // connect time); the "cdr" row.
    int32_t call(const char* id, const char* from, const char* connect, const char* hidden = "") const {
        // The call id ties the rows together: "i" here is "cid" in the leg and trunk rows below.
        // The row number returned is what load-cdr-summary reports as "id", while the call id
        // appears there as "call_id".
        const int32_t row = disk_row(
            table_id::cdr,
            {{"i", id}, {"f", from}, {"t", "<sip:40@pbx.example>"}, {"t0", "t0"}, {"t2", "t2"}, {"n", hidden}});
        // The leg belongs to a40, whose number becomes the entry in "extensions". An empty connect
        // time is what makes the call a missed one.
        stored(table_id::cdre, {{"cid", id}, {"u", std::to_string(a40)}, {"c", connect}});
        stored(table_id::cdrt, {{"cid", id}, {"i", "7"}});
        return row;
    }
};

}  // namespace

// Runs as super administrator, the level that every action admits, so a 404 here can only come
// from the action word and not from missing rights.
TEST_F(json_actions_test, only_the_listed_words_are_actions) {
    bind_session(session_level_super_admin);
    for (const char* body : {R"({"action":"dict_load"})", R"({"action":"dict_save"})", R"({"action":"Load-Trunks"})",
                             R"({"action":""})", "not json", R"({"action":5})"}) {
        const json_reply r = ask(body);
        EXPECT_EQ(r.status, 404) << body;
        EXPECT_EQ(r.reason, "Not Found") << body;
        EXPECT_EQ(r.body, "") << body;
    }
}

// System administrators read the entries; only the super administrator
// changes them, since the dictionary builds every page.
TEST_F(json_actions_test, dictionary_entries_for_system_administrators) {
    // The same item in two languages: dict-load gives the "en" text as "original" and the text in
    // the session's language as "translation".
    store_translation(str("reg_index"), str("title"), str("en"), str("System"));
    store_translation(str("reg_index"), str("title"), str("de"), str("Anlage"));
    http_session& s = bind_session(session_level_system_admin);
    s.properties[str("lang")] = str("de");
    // "file#item", and the item alone with "page" naming the file.
    EXPECT_EQ(ask(R"({"action":"dict-load","id":"reg_index#title"})").body,
              R"({"original":"System","translation":"Anlage"})");
    // The page name loses its ".htm" before it is used as the file, so this finds the same entry
    // as "reg_index#title".
    EXPECT_EQ(ask(R"({"action":"dict-load","id":"title","page":"reg_index.htm"})").body,
              R"({"original":"System","translation":"Anlage"})");
    EXPECT_EQ(ask(R"({"action":"dict-save","id":"reg_index#title","text":"Fremd"})").status, 403);
    // The status alone would not show that the refusal came before the write, so the stored text
    // is read back as well.
    EXPECT_EQ(std::string(translate_text(str("reg_index"), str("title"), str("de")).view()), "Anlage");
    // The request names no language. The save goes to the one in the session's "lang", so it has
    // to be set on the session bound here for the "de" text to change.
    bind_session(session_level_super_admin).properties[str("lang")] = str("de");
    const json_reply saved = ask(R"({"action":"dict-save","id":"reg_index#title","text":"Neu"})");
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "");
    EXPECT_EQ(std::string(translate_text(str("reg_index"), str("title"), str("de")).view()), "Neu");

    for (int32_t level : {session_level_domain_admin, session_level_user}) {
        bind_session(level).properties[str("lang")] = str("de");
        for (const char* body : {R"({"action":"dict-save","id":"reg_index#title","text":"Fremd"})",
                                 R"({"action":"dict-load","id":"reg_index#title"})"}) {
            const json_reply r = ask(body);
            EXPECT_EQ(r.status, 403) << level << body;
            EXPECT_EQ(r.reason, "Forbidden");
            EXPECT_EQ(r.body, "");
        }
    }
    EXPECT_EQ(std::string(translate_text(str("reg_index"), str("title"), str("de")).view()), "Neu");
}

TEST_F(json_actions_test, recordings_of_the_domain_and_of_the_own_extension) {
    const std::string e40 = std::to_string(a40), e41 = std::to_string(a41), d = std::to_string(domain);
    // "f" repeats the call id, so the "from" in a listing tells which recording the entry belongs
    // to.
    for (const char* id : {"c1", "c2", "c3"}) stored(table_id::cdri, {{"cid", id}, {"f", id}, {"t", "to"}, {"s", "s"}});
    const int32_t r1 = stored(table_id::recs, {{"c", "c1"}, {"d", d}, {"e", e40}, {"s", "new"}});
    stored(table_id::recs, {{"c", "c2"}, {"d", d}, {"e", e41}});
    const int32_t r3 = stored(table_id::recs, {{"c", "c3"}, {"d", d}, {"e", e40}});
    stored(table_id::recs, {{"c", "gone"}, {"d", d}, {"e", e40}});  // counted, never listed
    // The same extension number and call in another domain: it must add nothing to any count or
    // list below.
    stored(table_id::recs, {{"c", "c1"}, {"d", std::to_string(other)}, {"e", e40}});

    bind_session(session_level_user);
    // The three are c1, c3 and "gone". The row of the other extension and the row of the other
    // domain are left out.
    EXPECT_EQ(ask(R"({"action":"count-recordings","extension":)" + e40 + "}").body, "3");
    const std::string own = ask(R"({"action":"load-recordings","extension":)" + e40 + R"(,"start":0,"length":5})").body;
    // Newest first, so c3 comes before c1, and the row "gone" is skipped without leaving an empty
    // entry. Columns that were never stored appear as group 0 and an empty status.
    EXPECT_EQ(own, "[{\"file\":" + std::to_string(r3) + ",\"from\":\"c3\",\"to\":\"to\",\"agent\":" + e40 +
                       ",\"group\":0,\"status\":\"\",\"time\":\"s\"},\n{\"file\":" + std::to_string(r1) +
                       ",\"from\":\"c1\",\"to\":\"to\",\"agent\":" + e40 +
                       ",\"group\":0,\"status\":\"new\",\"time\":\"s\"}]");
    // Another extension: the preset answer.
    const json_reply theirs = ask(R"({"action":"load-recordings","extension":)" + e41 + "}");
    // Users may run this action, so there is no 403. The extension is checked inside the action,
    // which then leaves the preset 200 and an empty body.
    EXPECT_EQ(theirs.status, 200);
    EXPECT_EQ(theirs.body, "");
    // No length: the walk ends at the first one that counts.
    EXPECT_EQ(ask(R"({"action":"load-recordings","extension":)" + e40 + "}").body.find("},"), std::string::npos);

    bind_session(session_level_domain_admin);
    // Without an extension the whole domain is counted: c1, c2, c3 and "gone", but not the row of
    // the other domain.
    EXPECT_EQ(ask(R"({"action":"count-recordings"})").body, "4");
    EXPECT_EQ(ask(R"({"action":"count-recordings","extension":)" + e41 + "}").body, "1");
}

TEST_F(json_actions_test, call_summaries_hide_and_mask) {
    // Masking needs both this number of digits and the domain's "lastdigits" switch set next. With
    // 4, +491234567890 is shown as +49123456XXXX.
    setting(setting_last_digits, "4");
    memory_table(table_id::domains).set(domain, str("lastdigits"), str("true"), db_write::none);
    call("a", "<sip:+491234567890@pbx.example>", "5");
    call("c", "<sip:+491234567892@pbx.example>", "", "true");  // hidden
    // Stored after the other calls because the user's listing below reads its "t0" and "t2", and
    // only the newest row keeps them as plain columns.
    const int32_t missed = call("b", "<sip:+491234567891@pbx.example>", "");
    stored(table_id::cdre, {{"cid", "nowhere"}, {"u", std::to_string(a40)}});  // no call
    bind_session(session_level_user);
    // The plain count takes each leg row as it is, so the hidden call and the leg without a call
    // are included: a, c, b and "nowhere".
    EXPECT_EQ(ask(R"({"action":"count-cdr-summary"})").body, "4") << "every row of the user";
    // Only b is left: a was connected, c is hidden and "nowhere" has no call row.
    EXPECT_EQ(ask(R"({"action":"count-cdr-summary","missed":true})").body, "1");
    const std::string user_view = ask(R"({"action":"load-cdr-summary","missed":true,"length":5})").body;
    // The caller's number is complete here although masking is switched on, because a user sees
    // their own calls unmasked. Only the administrator's view below is masked.
    EXPECT_EQ(user_view, "[{\"id\":" + std::to_string(missed) +
                             ",\"call_id\":\"b\",\"calledback\":\"\",\"domain\":" + std::to_string(domain) +
                             ",\"from\":\"<sip:+491234567891@pbx.example>\",\"to\":\"<sip:40@pbx.example>\","
                             "\"start\":\"t0\",\"connect\":\"\",\"end\":\"t2\",\"extensions\":[" +
                             std::to_string(a40) + "],\"trunks\":[7]}]");
    bind_session(session_level_domain_admin);
    // The summaries are chosen by the connection's user and not by the session level, so the
    // administrator needs an account here to see any call.
    c->user_id = a40;
    const std::string admin_view = ask(R"({"action":"load-cdr-summary","length":5})").body;
    EXPECT_NE(admin_view.find("+49123456XXXX"), std::string::npos) << admin_view;
    EXPECT_EQ(admin_view.find("\"call_id\":\"c\""), std::string::npos) << "hidden calls are not listed";
    // Clearing the domain's switch is enough to show full numbers again, even though the setting
    // still says 4.
    memory_table(table_id::domains).set(domain, str("lastdigits"), str(""), db_write::none);
    EXPECT_NE(ask(R"({"action":"load-cdr-summary","length":5})").body.find("+491234567890"), std::string::npos);
    c->user_id = 0;
    // With no user the answer is an empty JSON array, unlike the empty body of a refused request.
    EXPECT_EQ(ask(R"({"action":"load-cdr-summary"})").body, "[]");
    EXPECT_EQ(ask(R"({"action":"count-cdr-summary"})").body, "0");
}

TEST_F(json_actions_test, trunk_domain_and_music_lists) {
    bind_session(session_level_system_admin);
    // The loopback entry is listed even with no trunk stored, so the lists expected below start
    // with it.
    EXPECT_EQ(ask(R"({"action":"list-trunks"})").body, R"({"lo":{"name":"Loopback"}})");
    const int32_t ours =
        row(table_id::trunks, {{"name", "Ours"}, {"domain", std::to_string(domain)}, {"dis", "false"}});
    const int32_t theirs = row(table_id::trunks, {{"name", "Theirs"}, {"domain", std::to_string(other)}});
    // Belongs to the other domain like the trunk before it, but "global" makes it visible to the
    // administrator of this domain too.
    const int32_t global =
        row(table_id::trunks, {{"name", "All"}, {"domain", std::to_string(other)}, {"global", "true"}});
    const int32_t none = row(table_id::trunks, {{"name", "Nobody's"}, {"domain", "0"}});
    // The lambda is called at once with the trunk "Ours". Its text begins with a comma because it
    // follows the loopback entry.
    const std::string t = [](int32_t id, const char* name) {
        return ",\"" + std::to_string(id) + "\":{\"name\":\"" + name + "\"}";
    }(ours, "Ours");
    EXPECT_NE(ask(R"({"action":"list-trunks"})").body.find("\"" + std::to_string(theirs) + "\""), std::string::npos);

    bind_session(session_level_domain_admin);
    EXPECT_EQ(ask(R"({"action":"list-trunks"})").body,
              "{\"lo\":{\"name\":\"Loopback\"}" + t + ",\"" + std::to_string(global) + "\":{\"name\":\"All\"}}");
    const std::string loaded = ask(R"({"action":"load-trunks"})").body;
    // rfind from position 0 matches only at the start, so this compares a prefix and leaves the
    // fields after "disabled" open.
    EXPECT_EQ(
        loaded.rfind("[{\"id\":" + std::to_string(ours) + ",\"name\":\"Ours\",\"type\":\"\",\"disabled\":\"false\"", 0),
        0u)
        << loaded;
    EXPECT_EQ(ask(R"({"action":"load-domains"})").body, "") << "system administrators only";

    // No session on a domain-less connection: the trunks of domain "0".
    c->set_session(str());
    c->domain_id = 0;
    EXPECT_NE(ask(R"({"action":"load-trunks"})").body.find("\"id\":" + std::to_string(none)), std::string::npos);
    EXPECT_EQ(ask(R"({"action":"list-trunks"})").body, "");
    EXPECT_EQ(ask(R"({"action":"load-mohs","domain":true})").body, "");

    bind_session(session_level_super_admin);
    const std::string domains = ask(R"({"action":"load-domains"})").body;
    // The ",\n" at the end requires another entry to follow, so this domain must not be the last
    // one in the list.
    EXPECT_NE(domains.find("\"" + std::to_string(domain) + "\":{\"name\":\"pbx.example\"},\n"), std::string::npos)
        << domains;
    // Stored without a domain, which the list reports as domain 0. The request with "domain":true
    // further down must leave it out.
    const int32_t system_moh = row(table_id::mohs, {{"name", "Jazz"}, {"type", "file"}, {"file", "j.wav"}});
    const int32_t domain_moh =
        row(table_id::mohs, {{"domain", std::to_string(domain)}, {"name", "Pop"}, {"type", "file"}, {"file", "p.wav"}});
    EXPECT_EQ(ask(R"({"action":"load-mohs"})").body,
              "{\"" + std::to_string(system_moh) +
                  "\":{\"domain\":0,\"name\":\"Jazz\",\"type\":\"file\",\"file\":\"j.wav\"},\n\"" +
                  std::to_string(domain_moh) + "\":{\"domain\":" + std::to_string(domain) +
                  ",\"name\":\"Pop\",\"type\":\"file\",\"file\":\"p.wav\"}}")
        << "every entry without \"domain\"";
    bind_session(session_level_domain_admin);
    EXPECT_EQ(ask(R"({"action":"load-mohs","domain":true})").body,
              "{\"" + std::to_string(domain_moh) + "\":{\"domain\":" + std::to_string(domain) +
                  ",\"name\":\"Pop\",\"type\":\"file\",\"file\":\"p.wav\"}}");
    EXPECT_EQ(ask(R"({"action":"load-mohs"})").body, "");
}

// Every action as each session level, against the tiers written here
// apart from the actions' rows: a level below an action's tier is answered
// 403 before the action runs, one at or above it never is.
TEST_F(json_actions_test, every_action_serves_its_tier_and_refuses_the_levels_below) {
    // The session levels are numbers that grow as rights shrink, from super administrator up to no
    // session, so "lowest" is the largest number still admitted.
    const struct {
        const char* action;
        int32_t lowest;  // a session level
    } expected[] = {
        {"dict-load", session_level_system_admin},     {"dict-save", session_level_super_admin},
        {"count-recordings", session_level_user},      {"load-recordings", session_level_user},
        {"count-cdr-summary", session_level_user},     {"load-cdr-summary", session_level_user},
        {"load-trunks", session_level_none},           {"list-trunks", session_level_none},
        {"load-domains", session_level_system_admin},  {"load-mohs", session_level_none},
    };
    int refused = 0;
    for (const auto& e : expected)
        for (int32_t level = session_level_super_admin; level <= session_level_none; ++level) {
            bind_session(level);
            const json_reply r = ask(std::string(R"({"action":")") + e.action + R"(","id":"reg_index#x"})");
            if (level <= e.lowest) {
                // Anything but 403 passes, since what an admitted action answers to this bare
                // request is a matter for the other cases.
                EXPECT_NE(r.status, 403) << e.action << " as level " << level;
            } else {
                EXPECT_EQ(r.status, 403) << e.action << " as level " << level;
                EXPECT_EQ(r.body, "") << e.action;
                ++refused;
            }
        }
    // dict-load 3, dict-save 4, the four lists of a user 1 each, load-domains 3.
    EXPECT_EQ(refused, 3 + 4 + 4 * 1 + 3);
}
