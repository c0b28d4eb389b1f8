// Handing an extension on: which credentials a reset and a clean-up keep,
// what they remove, the calls they end, and the two mailbox clearings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "channel/item_tags.h"
#include "account_fixture.h"
#include "accounts/deletion_services.h"
#include "accounts/extension_reset.h"

namespace {

// Written by the service hooks that SetUp installs, in the order in which they are called.
std::vector<int32_t> deleted_messages;
std::vector<int32_t> mwi_updates;

struct extension_reset : account_world {
    void SetUp() override {
        account_world::SetUp();
        deleted_messages.clear();
        mwi_updates.clear();
        account_deletion_services& s = account_deletion_services_to_install();
        // The reference points at the installed services, so this assignment clears all hooks in
        // place and the lines below fill in those needed.
        s = account_deletion_services();
        // The account id, and for greetings the key, are part of the path, so a test can work out
        // the exact file names it expects.
        s.name_recording_file = [](int32_t a) { return str("recordings/name%d.wav", format_arg_int(a)); };
        s.personal_greeting_file = [](int32_t a, const str& key) {
            return str("recordings/personal%d-%s.wav", format_arg_int(a), format_arg_str(key));
        };
        s.delete_voicemail_message = [](int32_t m) {
            deleted_messages.push_back(m);
            memory_table(table_id::messages).delete_row(m);
        };
        s.update_mwi = [](int32_t a) { mwi_updates.push_back(a); };
        poster_capture::capture<srv_command::soap_delete_file, srv_command::soap_dialog_state_set>();
        set_ext(a40, "password", "Xk42-pw-old!9");
        set_ext(a40, "web_pass", "Web-pass-old!7");
        set_ext(a40, "ldap_pass", "ldap-old");
        set_ext(a40, "mb_pin", "80417");
        set_ext(a40, "euse", "hotel");
        set_ext(a40, "max_regs", "3");
        set_ext(a40, "first_name", "Guest");
        // Two greeting keys separated by a space, which means two greeting files to delete.
        set_ext(a40, "personal_greetings", "1 2");
        set_ext(a40, "name_use", "true");
        poster_capture::drain();
    }
    void TearDown() override {
        // Restoring the default services removes the hooks that write to the lists above before
        // another test runs.
        account_deletion_services_to_install() = account_deletion_services();
        poster_capture::drain();
        account_world::TearDown();
    }
    int32_t message(int32_t account, const char* file) {
        db_table& m = memory_table(table_id::messages);
        int32_t id = m.new_row(false);
        m.set(id, str("user"), str(account, 0), db_write::none);
        m.set(id, str("filename"), str(file), db_write::none);
        return id;
    }
    // The queue is emptied by this call and other captured commands are lost with it, so a test
    // that also counts hang-ups has to drain and sort the commands itself.
    static std::vector<std::string> deleted_files() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_delete_file)) out.push_back(c.at(msg_tag::name));
        return out;
    }
};

TEST_F(extension_reset, keep_decides_which_credentials_survive) {
    struct keep_case {
        const char* behaviour;
        bool cleanup;
        bool keep;
        const char* password;
        const char* ldap_pass;
        const char* max_regs;
        const char* log_text;
    };
    // The two operations differ in what keep saves: a reset saves max_regs but not the LDAP
    // password, a clean-up does the reverse. The SIP password survives in both when keep is set,
    // and without keep all three go.
    const keep_case cases[] = {
        {"reset with keep keeps the registration limit, not LDAP", false, true, "Xk42-pw-old!9", "", "3",
         "Reset extension"},
        {"reset without keep keeps nothing", false, false, "", "", "", "Reset extension"},
        {"clean-up with keep keeps LDAP, not the registration limit", true, true, "Xk42-pw-old!9", "ldap-old", "",
         "Cleanup extension"},
        {"clean-up without keep keeps nothing", true, false, "", "", "", "Cleanup extension"},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Each case needs an untouched a40, as the one before has cleared it. SetUp is therefore
        // run by hand, on top of the framework's own call, and paired with the TearDown at the end
        // of the loop.
        SetUp();
        extlog_author author{str("192.0.2.7"), str("admin")};
        if (c.cleanup)
            cleanup_extension(a40, author, c.keep);
        else
            reset_extension(a40, author, c.keep);
        EXPECT_EQ(ext(a40, "password"), c.password);
        EXPECT_EQ(ext(a40, "ldap_pass"), c.ldap_pass);
        EXPECT_EQ(ext(a40, "max_regs"), c.max_regs);
        // The PIN and euse depend on keep alone, whichever operation runs, while first_name and
        // name_use are cleared in all four cases.
        EXPECT_EQ(ext(a40, "mb_pin"), c.keep ? "80417" : "");
        EXPECT_EQ(ext(a40, "euse"), c.keep ? "hotel" : "");
        EXPECT_EQ(ext(a40, "first_name"), "");
        EXPECT_EQ(ext(a40, "name_use"), "");
        // The password history follows the password: it is kept or dropped together with it.
        EXPECT_EQ(ext(a40, "sip_hist").empty(), !c.keep);
        disk_table& log = disk_table_of(table_id::extlog);
        int entry = log.last_where(str("u"), str(a40, 0));
        // An id of 0 means that no entry was found, and the checks below need a real one.
        ASSERT_NE(entry, 0);
        EXPECT_EQ(text_of(log.get(entry, str("m"))), c.log_text);
        EXPECT_EQ(text_of(log.get(entry, str("w"))), "admin");
        EXPECT_TRUE(memory_table(table_id::users).exists(a40));
        TearDown();
    }
}

TEST_F(extension_reset, a_reset_removes_files_messages_and_calls) {
    int32_t own = message(a40, "recordings/msg1.wav");
    int32_t other = message(a41, "recordings/msg2.wav");
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    std::vector<int32_t> own_legs;
    // Two separate calls with one leg each, so that ending just the first one found would not be
    // enough. A leg points to its call through "ref" and to the extension through "ext".
    for (int i = 0; i < 2; ++i) {
        int32_t call = cobjs.new_row(false);
        cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
        int32_t leg = legs.new_row(false);
        legs.set(leg, str("ref"), str(call, 0), db_write::none);
        legs.set(leg, str("ext"), str(a40, 0), db_write::none);
        legs.set(leg, str("state"), str("connected"), db_write::none);
        own_legs.push_back(leg);
    }
    poster_capture::drain();
    reset_extension(a40, extlog_author{}, true);
    std::vector<posted_command> posted = poster_capture::drain();
    int hangups = 0;
    std::vector<std::string> files;
    for (const posted_command& c : posted) {
        if (c.command == static_cast<int>(srv_command::soap_dialog_state_set)) ++hangups;
        if (c.command == static_cast<int>(srv_command::soap_delete_file)) files.push_back(c.at(msg_tag::name));
    }
    EXPECT_EQ(hangups, 2);
    // Ending a call has two sides: the command posted to the server half and the state of the leg
    // in the table.
    for (int32_t leg : own_legs) EXPECT_EQ(text_of(legs.get(leg, str("state"))), "terminated");
    std::string a = std::to_string(a40);
    // The order is part of the check: name recording and greetings first, then the file of the
    // message. The message of a41 must not appear.
    std::vector<std::string> expected = {"recordings/name" + a + ".wav", "recordings/personal" + a + "-1.wav",
                                         "recordings/personal" + a + "-2.wav", "recordings/msg1.wav",
                                         "recordings/name" + a + ".wav"};
    EXPECT_EQ(files, expected);
    EXPECT_FALSE(memory_table(table_id::messages).exists(own));
    EXPECT_TRUE(memory_table(table_id::messages).exists(other));
}

TEST_F(extension_reset, only_extensions_with_a_kind_row_are_reset) {
    // None of these has the settings row of an extension: no account at all, an account of another
    // type, and an unused id. Both operations have to return before they write a log entry or post
    // a deletion.
    for (int32_t account : {0, attendant, 4242}) {
        reset_extension(account, extlog_author{}, true);
        cleanup_extension(account, extlog_author{}, true);
        EXPECT_EQ(disk_table_of(table_id::extlog).find(str("u"), str(account, 0)), 0) << account;
    }
    EXPECT_TRUE(deleted_files().empty());
}

TEST_F(extension_reset, mailbox_clearings_keep_or_drop_the_greetings) {
    // Both rounds run on the same a40 without a new SetUp. That works because neither clearing
    // changes the greeting columns and the messages of the first round are gone by the second.
    for (bool whole_mailbox : {false, true}) {
        SCOPED_TRACE(whole_mailbox ? "reset_mailbox" : "delete_all_voicemail");
        deleted_messages.clear();
        mwi_updates.clear();
        int32_t first = message(a40, "recordings/msg1.wav");
        int32_t second = message(a40, "recordings/msg2.wav");
        poster_capture::drain();
        if (whole_mailbox)
            reset_mailbox(a40);
        else
            delete_all_voicemail(a40);
        EXPECT_EQ(deleted_messages, (std::vector<int32_t>{first, second}));
        // The message lamp is updated once after the whole clearing, not once per message.
        EXPECT_EQ(mwi_updates, std::vector<int32_t>{a40});
        // The three files are the name recording and the greetings "1" and "2".
        // delete_all_voicemail leaves these alone and so posts nothing.
        EXPECT_EQ(deleted_files().size(), whole_mailbox ? 3u : 0u);
        // Even when the files are deleted, the columns that list the greetings keep their values;
        // a full reset_extension is what clears name_use.
        EXPECT_EQ(ext(a40, "personal_greetings"), "1 2");
        EXPECT_EQ(ext(a40, "name_use"), "true");
    }
}

}  // namespace
