// The message store, the flag lists and clean-ups of mailbox calls, and the
// file names of an account's name and greetings.
#include "apps/mailbox/message_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/message_flags.h"
#include "channel/item_tags.h"
#include "core/file.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Runs the mailbox functions on in-memory tables and reads the results back as cell texts and as
// commands posted to the server half. The fixture makes one domain, two accounts and one call
// object, stops the wall clock and works in a temporary folder, because message file names are
// relative. Tests create rows, adjust columns with set(), call the function and compare with
// cell(). A file deletion is seen as a posted command that deleted_files() drains, so a test
// empties the capture first where earlier commands could disturb the result.
std::string ms_text(const str& s) { return std::string(s.view()); }

struct message_store : testing::Test {
    int32_t domain = 0;
    int32_t owner = 0;
    int32_t other = 0;
    int32_t call = 0;
    std::string dir;
    char previous[4096] = {};

    // Order matters: the domain id is needed by create_user(), and the tables must exist before
    // rows are added to them.
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        poster_capture::install();
        // Milliseconds, which a row's "start" shows as "1700000000.000". As this clock stands
        // still, messages have age 0 until a test moves it.
        hand_wall_ms = 1700000000000;
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        owner = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
        other = create_user(domain, 0, {str("42")}, str("extensions"), true, false).to_int();
        db_table& cobjs = memory_table(table_id::cobjs);
        call = cobjs.new_row(false);
        // "to" names 41 while "oto" names 0301234, so a test can tell which of the two headers a
        // row's "did" came from.
        cobjs.set(call, str("from"), str("\"Forty\" <sip:40@pbx.example>;tag=1"), db_write::none);
        cobjs.set(call, str("to"), str("<sip:41@pbx.example>"), db_write::none);
        cobjs.set(call, str("oto"), str("<sip:0301234@pbx.example>"), db_write::none);
        // mkdtemp() replaces the X's in place, so the template must be a writable array;
        // afterwards it holds the real folder name.
        char tmpl[] = "/tmp/calvorn-messages-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The old folder must be read before chdir(), since TearDown() returns to it.
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        ASSERT_EQ(chdir(tmpl), 0);
    }
    // GoogleTest calls this after a failed assertion too, so the clock, the captured commands and
    // the working folder do not leak into the next test. The chdir() comes before the removal
    // because the process is still inside the folder.
    void TearDown() override {
        hand_wall_ms = 0;
        poster_capture::drain();
        EXPECT_EQ(chdir(previous), 0);
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string cell(int32_t id, const char* column) {
        return ms_text(memory_table(table_id::messages).get(id, str(column)));
    }
    void set(int32_t id, const char* column, const char* value) {
        memory_table(table_id::messages).set(id, str(column), str(value), db_write::none);
    }
    // A voicemail of the account whose audio file exists.
    int32_t voicemail(int32_t account, bool heard, const char* flags) {
        int32_t id = new_message_file(call, account, str("vmail"), str("wav"));
        if (heard) set(id, "new", "false");
        set(id, "urgent", flags);
        // The row's own "filename" is used as the path, so the file lands where the store will
        // look for it, below the temporary folder.
        write_file(str("audio"), memory_table(table_id::messages).get(id, str("filename")));
        return id;
    }
    // The files the server half was asked to delete.
    static std::vector<std::string> deleted_files() {
        // Draining empties the capture: a second call returns just the deletions posted since the
        // first, and commands of other kinds are dropped on the way.
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_delete_file)) out.push_back(c.at(msg_tag::name));
        return out;
    }
};

TEST_F(message_store, a_call_leaves_a_row_named_by_its_id) {
    int32_t id = new_message_file(call, owner, str("com"), str("wav"));
    EXPECT_EQ(cell(id, "filename"), "recordings/msg" + std::to_string(id) + ".wav");
    EXPECT_EQ(cell(id, "user"), std::to_string(owner));
    EXPECT_EQ(cell(id, "dest"), std::to_string(owner));
    EXPECT_EQ(cell(id, "from"), "\"Forty\" <sip:40@pbx.example>;tag=1");
    EXPECT_EQ(cell(id, "to"), "<sip:41@pbx.example>");
    EXPECT_EQ(cell(id, "did"), "0301234");
    EXPECT_EQ(cell(id, "start"), "1700000000.000");
    EXPECT_EQ(cell(id, "new"), "true");
    EXPECT_EQ(cell(id, "type"), "com");
    // A bare "wav" is taken as an extension and the name is built from the row id, but a value
    // with a path is kept as it stands. new_message_row() below treats ".mp3" and
    // "recordings/p.wav" the same way.
    int32_t kept = new_message_file(call, owner, str("rec"), str("recordings/a/b.wav"));
    EXPECT_EQ(cell(kept, "filename"), "recordings/a/b.wav");
    int32_t page = new_message_row(owner, str("page"), str(".mp3"), str("a"), str("<sip:77@x>"), str("c1"));
    EXPECT_EQ(cell(page, "filename"), "recordings/msg" + std::to_string(page) + ".mp3");
    // The user part of the addressee passed in, "<sip:77@x>", becomes the "did"; there is no call
    // object to read it from.
    EXPECT_EQ(cell(page, "did"), "77");
    EXPECT_EQ(cell(page, "callid"), "c1");
    int32_t named = new_message_row(owner, str("page"), str("recordings/p.wav"), str(), str(), str());
    EXPECT_EQ(cell(named, "filename"), "recordings/p.wav");
}

TEST_F(message_store, copies_share_the_file_until_the_last_goes) {
    int32_t id = voicemail(owner, false, "urgent");
    set(id, "mp3", (std::string("recordings/msg") + std::to_string(id) + ".mp3").c_str());
    set(id, "callid", "abc@host");
    set(id, "to", "<sip:41@pbx.example>");
    // With false the copy's Call-ID gets "#" and the receiving account's id, so it no longer
    // matches the original; with true, further down, it stays "abc@host". The last argument ends
    // up in "delcopy".
    int32_t copy = copy_message_to_mailbox(other, id, false, str("true"));
    EXPECT_EQ(cell(copy, "callid"), "abc@host#" + std::to_string(other));
    EXPECT_EQ(cell(copy, "filename"), cell(id, "filename"));
    EXPECT_EQ(cell(copy, "urgent"), "urgent");
    EXPECT_EQ(cell(copy, "delcopy"), "true");
    EXPECT_EQ(cell(copy, "to"), "") << "the copy does not take the addressee";
    EXPECT_EQ(cell(copy_message_to_mailbox(other, id, true, str()), "callid"), "abc@host");
    poster_capture::drain();
    // The original goes first, while two copies still name its files. Deletion therefore has to
    // look for other rows with the same file, not at which row came first.
    delete_voicemail_message(id);
    EXPECT_TRUE(deleted_files().empty()) << "the copies still use the file";
    for (int c : memory_table(table_id::messages).select(str("user"), str(other, 0))) delete_voicemail_message(c);
    // Once both copies are gone, one deletion is posted for the WAV and one for the MP3, in that
    // order, and no duplicates from the earlier rows.
    std::vector<std::string> files = deleted_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "recordings/msg" + std::to_string(id) + ".wav");
    EXPECT_EQ(files[1], "recordings/msg" + std::to_string(id) + ".mp3");
}

TEST_F(message_store, permanent_pages_and_names_outside_the_folder_keep_their_files) {
    int32_t page = new_message_row(owner, str("page"), str(".wav"), str(), str(), str());
    set(page, "new", "permanent");
    // "permanent" in the "new" column protects the audio but not the row: the row is removed and
    // no file deletion is posted.
    delete_voicemail_message(page);
    int32_t outside = new_message_row(owner, str("rec"), str("../../etc/passwd"), str(), str(), str());
    set(outside, "mp3", "/etc/shadow");
    // Names that lead out of the recordings folder must never reach the server half as deletions.
    // The row still goes, so it cannot stay behind in the mailbox.
    delete_voicemail_message(outside);
    EXPECT_FALSE(memory_table(table_id::messages).exists(page));
    EXPECT_FALSE(memory_table(table_id::messages).exists(outside));
    EXPECT_TRUE(deleted_files().empty());
}

TEST_F(message_store, counts_list_new_first_with_ordinals_by_id) {
    int32_t heard = voicemail(owner, true, "");
    int32_t urgent = voicemail(owner, false, "urgent");
    int32_t gone = voicemail(owner, false, "deleted");
    int32_t priv = voicemail(owner, false, "private");
    voicemail(other, false, "");
    new_message_file(call, owner, str("rec"), str("wav"));
    voicemail_counts c;
    // Ordinals follow the ids and skip the deleted message: heard is 1, urgent 2 and private 3.
    // The list then puts the new ones first, giving "urgent:2 private:3 heard:1" with ids in place
    // of the names. The other account's voicemail and the "rec" row are not counted.
    str list = count_voicemail_messages(owner, c);
    EXPECT_EQ(ms_text(list), std::to_string(urgent) + ":2 " + std::to_string(priv) + ":3 " +
                                 std::to_string(heard) + ":1");
    // Urgent and private messages are part of the new count as well as having counts of their own,
    // so 2 here covers both.
    EXPECT_EQ(c.new_count, 2);
    EXPECT_EQ(c.heard, 1);
    EXPECT_EQ(c.new_urgent, 1);
    EXPECT_EQ(c.heard_urgent, 0);
    EXPECT_EQ(c.new_private, 1);
    EXPECT_EQ(c.heard_private, 0);
    // Counting passes over a message flagged "deleted" but leaves its row for the purge.
    EXPECT_TRUE(memory_table(table_id::messages).exists(gone));
}

// A missing file is counted for an hour (it may still be written), then
// its row goes with the MP3 copy.
TEST_F(message_store, orphans_go_once_an_hour_has_passed) {
    log_capture log(log_category::app, 5);
    int32_t id = new_message_file(call, owner, str("vmail"), str("wav"));
    set(id, "mp3", "recordings/x.mp3");
    poster_capture::drain();
    voicemail_counts c;
    // Exactly 3600 seconds old is still counted; the row goes at 3601, so the limit is "more than
    // an hour".
    hand_wall_ms = 1700000000000 + 3600000;
    EXPECT_EQ(ms_text(count_voicemail_messages(owner, c)), std::to_string(id) + ":1");
    EXPECT_TRUE(deleted_files().empty());
    hand_wall_ms = 1700000000000 + 3601000;
    EXPECT_EQ(ms_text(count_voicemail_messages(owner, c)), "");
    // The same struct is passed twice, so the totals have to start from zero on each count instead
    // of adding up.
    EXPECT_EQ(c.new_count, 0);
    EXPECT_FALSE(memory_table(table_id::messages).exists(id));
    // Just the MP3 is asked to be deleted, as the WAV is already missing.
    EXPECT_EQ(deleted_files(), std::vector<std::string>{"recordings/x.mp3"});
    EXPECT_NE(log.text().find("Message file recordings/msg" + std::to_string(id) +
                              ".wav was removed (age=3601), removing associated message"),
              std::string::npos)
        << log.text();
}

TEST_F(message_store, flag_lists_are_sorted_sets_of_whole_words) {
    // The list starts unsorted, with a double blank and a repeated word. Adding "urgent", which is
    // already there, still rewrites it to "deleted urgent".
    int32_t id = voicemail(owner, false, "urgent deleted  urgent");
    struct step {
        bool add;
        const char* word;
        const char* after;
    } steps[] = {
        {true, "urgent", "deleted urgent"},
        {true, "private", "deleted private urgent"},
        {false, "missing", "deleted private urgent"},
        {false, "deleted", "private urgent"},
        {false, "urgent", "private"},
        {false, "private", ""},
        {false, "private", ""},
    };
    // The steps build on each other, so their order counts. Removing an absent word changes
    // nothing, even when the list is already empty.
    for (const step& s : steps) {
        if (s.add) add_message_flag(id, str(s.word));
        else remove_message_flag(id, str(s.word));
        EXPECT_EQ(cell(id, "urgent"), s.after) << s.word;
    }
    set(id, "urgent", "undeleted");
    // "undeleted" contains "deleted" as a substring; a plain text search would wrongly find the
    // flag and let a purge take the message.
    EXPECT_FALSE(message_has_flag(id, str("deleted")));
}

TEST_F(message_store, purges_take_deleted_and_unsent_messages_of_the_account) {
    int32_t fax = new_message_file(call, owner, str("fax"), str("pdf"));
    set(fax, "urgent", "deleted");
    int32_t composed = new_message_file(call, owner, str("msg"), str("wav"));
    set(composed, "urgent", "deleted");
    int32_t longer = voicemail(owner, false, "undeleted");
    int32_t others = voicemail(other, false, "deleted");
    int32_t unsent = new_message_file(call, owner, str("msg"), str("wav"));
    // The purge goes by flag and account, not by type: the fax and the composed message go, while
    // "undeleted", the other account's message and the unflagged one stay.
    purge_deleted_messages(owner);
    db_table& m = memory_table(table_id::messages);
    EXPECT_FALSE(m.exists(fax));
    EXPECT_FALSE(m.exists(composed));
    EXPECT_TRUE(m.exists(longer));
    EXPECT_TRUE(m.exists(others));
    EXPECT_TRUE(m.exists(unsent));
    // This one goes by type: the remaining "msg" row is removed without a "deleted" flag, and the
    // voicemail stays.
    purge_composed_messages(owner);
    EXPECT_FALSE(m.exists(unsent));
    EXPECT_TRUE(m.exists(longer));
}

TEST_F(message_store, hearing_a_call_marks_its_copies_only) {
    int32_t third = create_user(domain, 0, {str("43")}, str("extensions"), true, false).to_int();
    std::vector<int32_t> copies;
    for (int32_t account : {owner, other, third}) {
        int32_t id = voicemail(account, false, "");
        set(id, "callid", "same@host");
        copies.push_back(id);
    }
    int32_t unrelated = voicemail(owner, false, "");
    int32_t no_call = voicemail(other, false, "");
    // The match is on the Call-ID across accounts, so one call marks the copies in three
    // mailboxes.
    mark_call_messages_read(str("same@host"));
    for (int32_t id : copies) EXPECT_EQ(cell(id, "new"), "false");
    EXPECT_EQ(cell(unrelated, "new"), "true");
    // Without a check for empty, this would match rows that have no Call-ID and mark unrelated
    // messages as heard.
    mark_call_messages_read(str());
    EXPECT_EQ(cell(unrelated, "new"), "true") << "an empty call id names no copies";
    EXPECT_EQ(cell(no_call, "new"), "true");
}

TEST_F(message_store, file_names_of_names_and_greetings) {
    EXPECT_EQ(ms_text(personal_greeting_file(41, str("2"))), "recordings/personal41-2.wav");
    EXPECT_EQ(ms_text(name_recording_file(41)), "recordings/name41.wav");
    EXPECT_EQ(ms_text(ringback_recording_file(41)), "recordings/ringback41.wav");
    // The greeting number becomes part of a path, so anything like "../x" gives an empty name, as
    // does an empty number.
    EXPECT_EQ(ms_text(personal_greeting_file(41, str("../x"))), "");
    EXPECT_EQ(ms_text(personal_greeting_file(41, str(""))), "");
    db_table& users = memory_table(table_id::users);
    int32_t row = memory_table(table_id::extensions).new_row(false);
    // Links the account to an extension row that the test made itself; keys are looked up for an
    // account of that kind.
    users.set(owner, str("id"), str(row, 0), db_write::none);
    struct row_case {
        const char* key;
        std::string file;
    } cases[] = {
        {"personal", ""},
        {"personalx", ""},
        {"personal3", "recordings/personal" + std::to_string(owner) + "-3.wav"},
        {"personal 3", "recordings/personal" + std::to_string(owner) + "-3.wav"},
        {"personal3/../../x", ""},
        {"name", "recordings/name" + std::to_string(owner) + ".wav"},
        {"ringback", "recordings/ringback" + std::to_string(owner) + ".wav"},
        {"other", ""},
    };
    // "personal" needs a number, with or without a blank before it: "personal3" and "personal 3"
    // name the same file. Trailing path text or an unknown key gives an empty name.
    for (const row_case& c : cases) EXPECT_EQ(ms_text(recording_file_by_key(owner, str(c.key))), c.file) << c.key;
    int32_t attendant = create_user(domain, 0, {str("50")}, str("attendants"), true, false).to_int();
    // The same key that works for the extension gives nothing for an attendant account.
    EXPECT_EQ(ms_text(recording_file_by_key(attendant, str("name"))), "");
}

TEST_F(message_store, pictures_come_from_the_images_link) {
    db_table& users = memory_table(table_id::users);
    int32_t row = memory_table(table_id::extensions).new_row(false);
    users.set(owner, str("id"), str(row, 0), db_write::none);
    db_table& extensions = memory_table(table_id::extensions);
    struct row_case {
        const char* picture;
        const char* file;
    } cases[] = {
        {"http://{x-pre-http}/images/me.png", "recordings/me.png"},
        {"see http://{x-pre-http}/images/me.png", "recordings/me.png"},
        {"http://example.com/me.png", ""},
        {"http://{x-pre-http}/images/../pbx.xml", ""},
        {"http://{x-pre-http}/images/a/b.png", ""},
        {"", ""},
    };
    for (const row_case& c : cases) {
        extensions.set(row, str("picture"), str(c.picture), db_write::none);
        // The link may stand anywhere in the text, as "see http..." shows. What follows "/images/"
        // must be a plain file name; a further slash gives an empty result, and so does another
        // host.
        EXPECT_EQ(ms_text(picture_file(owner)), c.file) << c.picture;
    }
}

}  // namespace
