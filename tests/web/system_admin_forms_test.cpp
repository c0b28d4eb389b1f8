// The system administrator's forms on the account world: the settings page
// with the super administrator's password and the administrator groups,
// plug-and-play parameters, certificates, the music-on-hold editor, the
// in-memory logs, memory dumps, page copies and translation lines with
// their refusals, and the trusted CSTA addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../log_capture.h"
#include "../shared_files.h"
#include "../super_password_form.h"
#include "crypto/certificate_store.h"
#include "crypto/digest.h"
#include "form_world.h"
#include "net/ip_adr.h"
#include "web/classic/admin_settings.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"
#include "web/streams/csta_link.h"
#include "web_certificates.h"

namespace {

// Each test binds a session of some administrator level, posts a form whose field names pick the
// action, and then reads back what the post left in settings, memory tables, files, logs or
// session properties. Binding again in the middle of a test changes the level for the posts that
// follow, so the order of binds and posts matters. Refusals are checked the same way: the state
// from the last accepted post must still be there.
class system_admin_forms_test : public form_world {
protected:
    // Copies the text within the same expression, so a value read before a post stays comparable
    // after it.
    static std::string setting_text(int index) { return std::string(ctrl_read_registry(index).view()); }
    // Counts the rows of every domain together, as a signed number that compares directly with
    // plain literals.
    static int32_t count_rows(table_id t) { return static_cast<int32_t>(memory_table(t).all_rows().size()); }
};

TEST_F(system_admin_forms_test, super_administrator_password_passes_the_strength_test) {
    // The starting value is read, not assumed, so the refusal below is checked against whatever
    // the fixture set.
    const std::string before = setting_text(setting_pw_pass);
    http_session& s = bind_session(session_level_super_admin);
    // The log line must quote this property whole, port included.
    s.properties[str("ip")] = str("192.0.2.1:40000");
    {
        // Each half has its own capture, so the search for the message sees only what its own post
        // logged.
        log_capture log(log_category::app, 0);
        post_params("reg_index.htm", {{"save", "1"}, {"pw_pass", "abc"}});
        EXPECT_EQ(setting_text(setting_pw_pass), before);
        EXPECT_EQ(log.text().find("password changed"), std::string::npos);
    }
    {
        log_capture log(log_category::app, 0);
        post_params("reg_index.htm", {{"save", "1"}, {"pw_pass", "Tr0ub4dor&3xQ"}, {"pw_user", "root"}});
        // The stored value is checked through the helper and not compared as text, so the test
        // does not depend on the form in which the password is kept.
        EXPECT_TRUE(is_super_password_of(setting_text(setting_pw_pass), "Tr0ub4dor&3xQ"));
        EXPECT_EQ(setting_text(setting_pw_user), "root");
        // Matched letter for letter: a change to the wording of the log message has to be made
        // here too.
        EXPECT_NE(log.text().find("Admininistrator password changed from 192.0.2.1:40000"), std::string::npos);
    }
    // A system administrator's fields are ignored.
    bind_session(session_level_system_admin);
    // This password is long and mixed like the accepted one, so that only the session's level can
    // explain why it is not stored.
    post_params("reg_index.htm", {{"save", "1"}, {"pw_pass", "An0ther$trongOne"}, {"pw_user", "x"}});
    EXPECT_TRUE(is_super_password_of(setting_text(setting_pw_pass), "Tr0ub4dor&3xQ"));
    EXPECT_EQ(setting_text(setting_pw_user), "root");
}

TEST_F(system_admin_forms_test, settings_by_name_and_the_provisioning_logins) {
    // Both logins start filled, because the form below posts both fields empty and the two must
    // react differently.
    setting(setting_provpass2, "secret");
    setting(setting_provuser2, "user");
    bind_session(session_level_system_admin);
    // Names arrive lower-cased; a setting name matches in any case.
    c->params.clear();
    // The parameters are filled in directly and handed to post_file, so that SYS_NAME arrives in
    // upper case. The unknown name no_such must not keep the other fields from being stored.
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"save", "1"}, {"provpass2", ""}, {"provuser2", ""}, {"SYS_NAME", "Office"}, {"no_such", "x"}})
        c->params[str(name)] = str(value);
    post_file(*c, str("reg_index.htm"));
    // An empty password field means "keep the old one", while an empty user field is stored and
    // clears the setting.
    EXPECT_EQ(setting_text(setting_provpass2), "secret");
    EXPECT_EQ(setting_text(setting_provuser2), "");
    EXPECT_EQ(setting_text(setting_sys_name), "Office");
    // A domain administrator's "save" falls through: nothing is stored.
    bind_session(session_level_domain_admin, domain);
    post_params("dom_index.htm", {{"save", "1"}, {"sys_name", "Theirs"}});
    EXPECT_EQ(setting_text(setting_sys_name), "Office");
}

TEST_F(system_admin_forms_test, administrator_groups_replace_the_system_administrators) {
    db_table& admins = memory_table(table_id::admins);
    // Has a password, so that a posted group without one can show that the old one is kept.
    const int32_t kept = row(table_id::admins, {{"name", "bob"}, {"password", "old"}});
    // Named by no posted group, so the replacement has to remove it.
    row(table_id::admins, {{"name", "gone"}});
    // Belongs to a domain and must outlive the replacement of the system's own administrators.
    row(table_id::admins, {{"name", "dom"}, {"domain", std::to_string(domain)}});
    bind_session(session_level_super_admin);
    post_params("reg_index.htm", {{"save", "1"}, {"admin_name0", "bob"}, {"admin_pass0", ""}});
    EXPECT_TRUE(admins.exists(kept));  // without "save_admin" untouched
    // Group 1 has a blank name and is skipped without ending the list. Group 3 names bob again and
    // wins over group 0. Group 4 is absent, which ends the reading, so group 5 is not reached.
    // That leaves two administrators, amy and bob.
    post_params("reg_index.htm", {{"save", "1"},
                                  {"save_admin", ""},
                                  {"admin_name0", "bob"},
                                  {"admin_email0", "first@x"},
                                  {"admin_name1", " "},
                                  {"admin_name2", "amy"},
                                  {"admin_pass2", "Amy-Pw-31q"},
                                  {"admin_name3", "bob"},
                                  {"admin_email3", "later@x"},
                                  {"admin_name5", "never"}});
    // An empty domain selects the system administrators. The count is asserted fatally because two
    // elements are read from the set next.
    const id_set system = admins.select(str("domain"), str());
    ASSERT_EQ(system.size(), 2u);
    auto it = system.begin();
    // The checks rely on the set yielding amy before bob, although bob's name is posted first; the
    // name checks show it if that order changes.
    const int32_t amy = *it;
    ++it;
    const int32_t bob = *it;
    EXPECT_EQ(std::string(admins.get(amy, str("name")).view()), "amy");
    EXPECT_EQ(std::string(admins.get(amy, str("password")).view()), "Amy-Pw-31q");
    EXPECT_EQ(std::string(admins.get(bob, str("name")).view()), "bob");
    // Neither of bob's groups carried a password, so the one from before the replacement survives,
    // while the email comes from his later group.
    EXPECT_EQ(std::string(admins.get(bob, str("password")).view()), "old");
    EXPECT_EQ(std::string(admins.get(bob, str("email")).view()), "later@x");
    EXPECT_EQ(admins.select(str("domain"), str(domain, 0)).size(), 1u);
}

TEST_F(system_admin_forms_test, plug_and_play_parameters_change_only_known_rows) {
    const int32_t known = row(table_id::pnp_parms, {{"name", "vlan"}, {"value", "1"}});
    bind_session(session_level_system_admin);
    // "vlan" has a row and goes from 1 to 7; "other" has none, and the post must not create one.
    post_params("reg_index.htm", {{"savepnp", "1"}, {"vlan", "7"}, {"other", "x"}});
    EXPECT_EQ(std::string(memory_table(table_id::pnp_parms).get(known, str("value")).view()), "7");
    EXPECT_EQ(count_rows(table_id::pnp_parms), 1);
}

TEST_F(system_admin_forms_test, certificates_one_row_per_subject_and_kind) {
    // Stops the test if the certificates cannot be made, since the PEM files read next come from
    // this step.
    ASSERT_NO_FATAL_FAILURE(use_shared_files("web-certificates", make_web_test_certificates));
    const std::string chain(read_file(str("leaf.pem"), true).view()), key(read_file(str("leaf.key"), true).view());
    db_table& rows = memory_table(table_id::certificates);
    bind_session(session_level_system_admin);
    // Posts with the same private key each time, under whichever session is bound at the call;
    // only the kind and the public part vary.
    const auto import = [&](const char* type, const std::string& public_pem) {
        post_params("reg_index.htm", {{"importcert", "1"}, {"private", key}, {"public", public_pem}, {"type", type}});
    };
    import("domain", chain);
    import("domain", chain);
    // The second import of the same subject and kind updates the row and adds none. Fatal on
    // failure, because the first element is dereferenced next.
    ASSERT_EQ(rows.all_rows().size(), 1u);
    const int32_t first = *rows.all_rows().begin();
    EXPECT_EQ(std::string(rows.get(first, str("subject")).view()), "localhost");
    // The import must reach the certificate store as well as the table, under kind and subject.
    EXPECT_TRUE(certificate_store_has(str("domain"), str("localhost")));
    import("client", chain);
    // The same subject under another kind gets a row of its own; the text that is no certificate,
    // posted next, adds nothing.
    EXPECT_EQ(rows.all_rows().size(), 2u);
    import("server", "not a certificate");
    EXPECT_EQ(rows.all_rows().size(), 2u);
    // A domain administrator's import is no action.
    bind_session(session_level_domain_admin, domain);
    // The kind "server" has no row yet, so an import that went through would raise the count to 3.
    post_params("dom_index.htm", {{"importcert", "1"}, {"private", key}, {"public", chain}, {"type", "server"}});
    EXPECT_EQ(rows.all_rows().size(), 2u);
    bind_session(session_level_system_admin);
    // A row without a subject, which the deletion below leaves in place.
    const int32_t blank = row(table_id::certificates, {{"type", "x"}});
    // The two ids that must change nothing, an unknown one and the blank row, come before the one
    // that is really deleted.
    for (const std::string& id : {std::string("999"), std::to_string(blank), std::to_string(first)})
        post_params("reg_index.htm", {{"deletecert", id}});
    EXPECT_FALSE(rows.exists(first));
    EXPECT_TRUE(rows.exists(blank));
    EXPECT_FALSE(certificate_store_has(str("domain"), str("localhost")));
}

TEST_F(system_admin_forms_test, music_on_hold_editor_and_logs) {
    const int32_t moh = row(table_id::mohs, {{"name", "Jazz"}, {"type", "file"}, {"file", "j.wav"}});
    http_session& s = bind_session(session_level_system_admin);
    // Editing copies the row into the session's moh_ properties, from which "newmoh" then has to
    // clear every one, or a new entry would start with Jazz's values.
    post_params("reg_index.htm", {{"editmoh", std::to_string(moh)}});
    EXPECT_EQ(std::string(s.properties[str("moh_name")].view()), "Jazz");
    post_params("reg_index.htm", {{"newmoh", "1"}});
    for (const char* p : {"moh_id", "moh_name", "moh_type", "moh_file", "moh_domain"})
        EXPECT_EQ(std::string(s.properties[str(p)].view()), "") << p;
    log_capture log(log_category::general, 9);
    // One message goes to a domain and one to no domain, so that each "clearlog" can be seen to
    // empty only its own log.
    log_domain_message(log_category::general, 0, domain, "in the domain");
    log_message(log_category::general, 0, "global");
    post_params("reg_index.htm", {{"clearlog", std::to_string(domain)}});
    EXPECT_EQ(domain_log(domain).entries.size(), 0u);
    EXPECT_NE(log.text().find("global"), std::string::npos);
    // A value that is not a number clears the general log; the domain's number above left it
    // alone.
    post_params("reg_index.htm", {{"clearlog", "word"}});
    EXPECT_EQ(log.text(), "");
}

TEST_F(system_admin_forms_test, quick_dump_is_owner_only) {
    namespace fs = std::filesystem;
    bind_session(session_level_system_admin);
    post_params("reg_index.htm", {{"quickdump", "1"}});
    // Fatal, because the directory iterator below would throw on a missing directory.
    ASSERT_TRUE(fs::is_directory("dump"));
    struct stat st {};
    ASSERT_EQ(stat("dump", &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 for the directory, 0600
    // for the file inside.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator("dump")) {
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
        files++;
    }
    EXPECT_EQ(files, 1);
    // The dump lands in the working directory, so it is removed to let the next run count from
    // zero.
    fs::remove_all("dump");
}

TEST_F(system_admin_forms_test, page_copies_per_level) {
    bind_session(session_level_super_admin);
    // Domain 0 stands for the system's copy, which serves the domains that have no copy of their
    // own.
    c->domain_id = 0;
    post_params("reg_index.htm", {{"templates", "1"}, {"page", "usr_index.htm"}, {"content", "<h1>system</h1>"}});
    // Posting the same page at the same level replaces the copy: the count below stays 1.
    post_params("reg_index.htm", {{"templates", "1"}, {"page", "usr_index.htm"}, {"content", "<h1>again</h1>"}});
    EXPECT_EQ(std::string(get_file_text(str("usr_index.htm"), domain).view()), "<h1>again</h1>");
    EXPECT_EQ(count_rows(table_id::webpages), 1);
    bind_session(session_level_domain_admin, domain);
    c->domain_id = domain;
    post_params("dom_index.htm", {{"templates", "1"}, {"page", "usr_index.htm"}, {"content", "<h1>ours</h1>"}});
    EXPECT_EQ(std::string(get_file_text(str("usr_index.htm"), domain).view()), "<h1>ours</h1>");
    // The other domain has no copy and still gets the system's, so the domain's own copy did not
    // overwrite it.
    EXPECT_EQ(std::string(get_file_text(str("usr_index.htm"), other).view()), "<h1>again</h1>");
    // A page name that leads out of the directory is refused; the final count of 2 (system and
    // domain) covers this post and the user's.
    post_params("dom_index.htm", {{"templates", "1"}, {"page", "../x.htm"}, {"content", "x"}});
    // A user changes nothing.
    bind_session(session_level_user, domain);
    post_params("usr_index.htm", {{"templates", "1"}, {"page", "usr_index.htm"}, {"content", "<h1>mine</h1>"}});
    EXPECT_EQ(count_rows(table_id::webpages), 2);
}

// The dictionary builds every page, the sign-in page included: only the
// super administrator imports its lines.
TEST_F(system_admin_forms_test, translation_lines_for_the_super_administrator_only) {
    bind_session(session_level_domain_admin, domain);
    post_params("dom_index.htm", {{"translation", "1"}, {"page", "usr_index"}, {"lang", "de"}, {"content", "a: b"}});
    bind_session(session_level_system_admin);
    post_params("reg_index.htm", {{"translation", "1"}, {"page", "usr_index"}, {"lang", "de"}, {"content", "a: b"}});
    // After both refused posts the lines may be neither in memory nor in the file on disk.
    EXPECT_EQ(translation_dictionary().count(str("de")), 0u);
    EXPECT_FALSE(std::filesystem::exists("dict.json"));
    bind_session(session_level_super_admin);
    post_params("reg_index.htm", {{"translation", "1"}, {"page", "usr_index"}, {"lang", "de"}, {"content", "a: b"}});
    // The posted line "a: b" becomes the text "b" for the item "a" of that page and language.
    EXPECT_EQ(std::string(translate_text(str("usr_index"), str("a"), str("de")).view()), "b");
    // Edit mode follows the field.
    http_session& s = bind_session(session_level_system_admin);
    post_params("reg_index.htm", {{"edit_texts", "1"}, {"editmode", "true"}});
    EXPECT_EQ(std::string(s.properties[str("editmode")].view()), "true");
}

// For a setting that must not match, user and domain are not used; the loop expects the outputs
// untouched instead.
struct trusted_case {
    const char* setting;
    bool matches;
    const char* user;
    const char* domain;
};

TEST_F(system_admin_forms_test, trusted_csta_addresses) {
    const trusted_case cases[] = {
        {"", false, "", ""},
        {"40@pbx.test:127.0.0.1/32:x", true, "40", "pbx.test"},
        {"40@a:10.0.0.0/8 41@b:127.0.0.0/8 42@c:127.0.0.1", true, "41", "b"},
        {"40@pbx.test", false, "", ""},
        {"40:127.0.0.1", true, "40", ""},
        {"a@b@c:127.0.0.1", true, "a", "b"},
        {"  \t 7@d:localhost \r\n", true, "7", "d"},
    };
    const str peer = parse_ip_address(str("127.0.0.1"));
    for (const trusted_case& t : cases) {
        ctrl_write_setting(setting_csta_trusted_ip, str(t.setting));
        // The marker text shows whether a failed lookup wrote to its outputs, which an empty
        // string could not.
        str domain_name("unchanged"), user_name("unchanged");
        EXPECT_EQ(csta_trusted_user(peer, domain_name, user_name), t.matches) << t.setting;
        EXPECT_EQ(std::string(user_name.view()), t.matches ? t.user : "unchanged") << t.setting;
        EXPECT_EQ(std::string(domain_name.view()), t.matches ? t.domain : "unchanged") << t.setting;
    }
}

}  // namespace
