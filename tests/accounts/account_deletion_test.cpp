// Deleting accounts and aliases: the primary role handed on, the account
// gone with its last alias, every row that names it removed, and the files
// its rows name posted for deletion (never one outside the working
// directory).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../log_capture.h"
#include "channel/item_tags.h"
#include "account_fixture.h"
#include "accounts/account_deletion.h"
#include "accounts/deletion_services.h"
#include "core/log.h"

namespace {

// Adds to the account world what deletion needs: file-deletion posts are captured so a test can
// read the names, the two services that name greeting files are stubs with predictable results,
// and the log is recorded for the tests' text checks.
struct account_deletion : account_world {
    std::unique_ptr<log_capture> log;
    void SetUp() override {
        account_world::SetUp();
        poster_capture::capture<srv_command::soap_delete_file>();
        account_deletion_services& files = account_deletion_services_to_install();
        // Cleared before the stubs go in, so that nothing an earlier test installed stays behind.
        // The stubs put the account's id, and for personal greetings the key, into the name, so a
        // test can work out each expected path.
        files = account_deletion_services();
        files.name_recording_file = [](int32_t a) { return str("recordings/name%d.wav", format_arg_int(a)); };
        files.personal_greeting_file = [](int32_t a, const str& key) {
            return str("recordings/personal%d-%s.wav", format_arg_int(a), format_arg_str(key));
        };
        log = std::make_unique<log_capture>(log_category::config, 1);
        set_log_level(log_category::general, str("2"));
        // Drops what was captured up to here, so that a test sees the posts of its own deletions.
        poster_capture::drain();
    }
    void TearDown() override {
        // The base class resets the account change services but not these, so the stubs must be
        // taken out here or they would outlive the test.
        account_deletion_services_to_install() = account_deletion_services();
        poster_capture::drain();
        log.reset();
        account_world::TearDown();
    }
    // Empties the capture: a second call returns only what was posted since the first. The names
    // are sorted, so a comparison does not depend on the order in which the rows were deleted.
    static std::vector<std::string> deleted_files() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain())
            if (c.command == static_cast<int>(srv_command::soap_delete_file)) out.push_back(c.at(msg_tag::name));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Reads a column as text. It hides the base's one-argument `cell`, which the base's own `row`
    // and `disk_row` still use.
    static std::string cell(table_id t, int32_t id, const char* column) {
        return text_of(memory_table(t).get(id, str(column)));
    }
    static std::string d(int32_t id) { return std::to_string(id); }
};

// The primary alias of an account with three names, the second one in
// another domain: each case deletes some of them in order and names the
// alias that is primary afterwards (-1: the account is gone).
TEST_F(account_deletion, aliases_hand_on_the_primary_role_and_take_the_account_with_the_last) {
    struct alias_case {
        const char* behaviour;
        std::vector<int> deleted;  // positions 0..2 of the three aliases
        // A position in `aliases`, like the entries of `deleted`, or -1 when no alias is left.
        int primary;
        int remaining;
    };
    const alias_case cases[] = {
        {"primary goes: the lowest remaining becomes primary and the domain follows", {0}, 1, 2},
        {"a non-primary alias goes alone", {2}, 0, 2},
        {"the primary's successor goes too: the third takes over", {0, 1}, 2, 1},
        {"the last alias takes the account with it", {0, 1, 2}, -1, 0},
    };
    for (const alias_case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        int32_t account = create_user(domain, 0, {str("50"), str("51"), str("52")}, str("hunts"), true, false).to_int();
        ASSERT_GT(account, 0);
        std::vector<int32_t> aliases;
        // Ids are collected before any deletion, so that a position keeps naming the same alias
        // while others disappear.
        for (int alias : memory_table(table_id::user_alias).select(str("user"), str(account, 0))) aliases.push_back(alias);
        ASSERT_EQ(aliases.size(), 3u);
        // Without an alias in the other domain, the domain check below would hold even if the
        // account's domain were never updated. Deleting position 0 must move the account to
        // `other`; deleting position 1 after it must bring it back to `domain` with position 2.
        memory_table(table_id::user_alias).set(aliases[1], str("domain"), str(other, 0), db_write::none);
        for (int position : c.deleted) delete_user_alias(aliases[position]);
        EXPECT_EQ(memory_table(table_id::user_alias).count(str("user"), str(account, 0)), c.remaining);
        if (c.primary < 0) {
            EXPECT_FALSE(memory_table(table_id::users).exists(account));
            EXPECT_TRUE(log_has(("Deleted user with id " + d(account)).c_str()));
        } else {
            int32_t primary = aliases[c.primary];
            EXPECT_EQ(cell(table_id::users, account, "alias"), d(primary));
            EXPECT_EQ(cell(table_id::users, account, "domain"), cell(table_id::user_alias, primary, "domain"));
        }
        // Removes what the case left, so that the next one can create 50, 51 and 52 again. After
        // the last case the account is already gone, so this also calls it for an account without
        // aliases.
        delete_user_aliases(account);
        EXPECT_FALSE(memory_table(table_id::users).exists(account));
    }
    // The log is kept across the cases, so one match from any of them is enough.
    EXPECT_TRUE(log_has("Deleting user with alias 50@pbx.example"));
}

TEST_F(account_deletion, an_extension_takes_every_row_and_file_with_it) {
    str id(a40, 0);
    std::string a = d(a40);
    // Two keys, so two greeting files are expected, ending in "-1.wav" and "-2.wav".
    set_ext(a40, "personal_greetings", "1 2");
    int32_t voicemail = row(table_id::messages, {{"user", a}, {"filename", "recordings/msg1.wav"}, {"mp3", "recordings/msg1.mp3"}});
    int32_t fax = row(table_id::messages, {{"user", a}, {"filename", "recordings/msg2.tif"}});
    // The control row: it belongs to the other extension, so neither the row nor its file may go.
    int32_t kept = row(table_id::messages, {{"user", d(a41)}, {"filename", "recordings/msg3.wav"}});
    int32_t registration = row(table_id::registrations, {{"tuser", a}, {"domain", d(domain)}});
    // The account stands in `fuser` here and in `tuser` above; deletion has to look through both
    // columns.
    int32_t subscription = row(table_id::registrations, {{"fuser", a}, {"domain", d(domain)}, {"event", "dialog"}});
    int32_t entry = row(table_id::adrbook, {{"user", a}, {"domain", d(domain)}});
    int32_t token = row(table_id::apptokens, {{"user", a}});
    int32_t push = row(table_id::fcmregs, {{"user", a}});
    int32_t group = row(table_id::groups, {{"owner", a}, {"domain", d(domain)}});
    // This row names a41, not the deleted account, and must go because its group does. The next
    // one is the reverse: it goes because its user is the account, although no group 999 was made.
    int32_t member = row(table_id::group_members, {{"ref", d(group)}, {"user", d(a41)}});
    int32_t membership = row(table_id::group_members, {{"ref", "999"}, {"user", a}});
    int32_t history = disk_row(table_id::chist, {{"u", a}});
    // Names no account at all; it is tied to a40 only through the history row in "r", so deletion
    // has to find it by way of that row.
    int32_t chat = disk_row(table_id::chat, {{"r", d(history)}});
    int32_t change = disk_row(table_id::extlog, {{"u", a}});
    // Must be read before the deletion, because the link to the extension's row is in the `users`
    // row that goes too.
    int32_t extension_row = row_of(a40);

    delete_user(a40);

    // The first pair is spelled out because it fixes the element type for the bare braces after
    // it.
    for (auto [t, gone] : {std::pair{table_id::messages, voicemail}, {table_id::messages, fax},
                           {table_id::registrations, registration}, {table_id::registrations, subscription},
                           {table_id::adrbook, entry}, {table_id::apptokens, token}, {table_id::fcmregs, push},
                           {table_id::groups, group}, {table_id::group_members, member},
                           {table_id::group_members, membership}, {table_id::extensions, extension_row},
                           {table_id::users, a40}})
        EXPECT_FALSE(memory_table(t).exists(gone)) << static_cast<int>(t) << " row " << gone;
    EXPECT_EQ(memory_table(table_id::user_alias).count(str("user"), id), 0);
    EXPECT_TRUE(memory_table(table_id::messages).exists(kept));
    EXPECT_TRUE(memory_table(table_id::users).exists(a41));
    for (auto [t, gone] : {std::pair{table_id::chist, history}, {table_id::chat, chat}, {table_id::extlog, change}})
        EXPECT_FALSE(disk_table_of(t).exists(gone)) << static_cast<int>(t);
    // Three files from the two messages, one name recording and two personal greetings. The
    // comparison is of the whole list, so an extra post such as a41's msg3.wav fails it as well.
    std::vector<std::string> expected = {
        "recordings/msg1.mp3", "recordings/msg1.wav", "recordings/msg2.tif",
        "recordings/name" + a + ".wav", "recordings/personal" + a + "-1.wav", "recordings/personal" + a + "-2.wav"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(deleted_files(), expected);
    EXPECT_TRUE(log_has(("Deleted user with id " + a).c_str()));
}

// The audio files of a kind row, by kind.
TEST_F(account_deletion, kind_rows_post_the_files_they_name) {
    struct kind_case {
        const char* kind;
        std::vector<std::pair<const char*, std::string>> cells;
        size_t files;
    };
    // The two "hoots" cases differ only in `record`: the file is posted for "static" and left
    // alone for "dynamic". A "hunts" row posts nothing even with `wavfile` filled.
    const kind_case cases[] = {
        {"attendants",
         {{"wavfile", "a0"}, {"wf1", "a1"}, {"wf2", "a2"}, {"wf3", "a3"}, {"wf4", "a4"}, {"wf5", "a5"}},
         6},
        {"acds",
         {{"wavfile0", "q0"}, {"wavfile1", "q1"}, {"wavfile2", "q2"}, {"wavfile3", "q3"}, {"wavfile4", "q4"},
          {"wavfile5", "q5"}, {"wavfile6", "q6"}, {"wavfile7", "q7"}, {"wavfile8", "q8"}, {"wavfile9", "q9"}},
         10},
        {"hoots", {{"wavfile", "page.wav"}, {"record", "static"}}, 1},
        {"hoots", {{"wavfile", "page.wav"}, {"record", "dynamic"}}, 0},
        {"ivrnodes", {{"wavfile", "menu.wav"}}, 1},
        {"hunts", {{"wavfile", "never.wav"}}, 0},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " with " + std::to_string(c.cells.size()) + " cells");
        int32_t account = create_user(domain, 0, {str("70")}, str(c.kind), true, false).to_int();
        db_table& kind = table_by_name(str(c.kind));
        int32_t kind_row = kind.new_row(false);
        for (const auto& [column, value] : c.cells) kind.set(kind_row, str(column), str_of(value), db_write::none);
        // Links the account to its kind row; deletion reaches the row and its audio columns
        // through this id.
        memory_table(table_id::users).set(account, str("id"), str(kind_row, 0), db_write::none);
        poster_capture::drain();
        delete_user(account);
        // The stubs are installed here too, so an exact count also shows that these kinds post no
        // name recording or personal greeting.
        EXPECT_EQ(deleted_files().size(), c.files);
        EXPECT_FALSE(kind.exists(kind_row));
        EXPECT_FALSE(memory_table(table_id::users).exists(account));
    }
}

TEST_F(account_deletion, a_row_cannot_delete_a_file_outside_the_working_directory) {
    // An absolute path, a leading "..", one in the middle, and a name that merely begins with two
    // dots. The last is no step to a parent directory, yet it is refused as well.
    for (const char* name : {"/etc/passwd", "../calvorn.db", "recordings/../../x", "recordings/..hidden"})
        row(table_id::messages, {{"user", d(a41)}, {"filename", name}});
    row(table_id::messages, {{"user", d(a41)}, {"filename", "recordings/msg9.wav"}});
    // With both slots null, deletion has to do without these names, and the message rows are the
    // only source of files left.
    account_deletion_services_to_install().name_recording_file = nullptr;
    account_deletion_services_to_install().personal_greeting_file = nullptr;
    delete_user(a41);
    EXPECT_EQ(deleted_files(), std::vector<std::string>{"recordings/msg9.wav"});
    EXPECT_TRUE(log_has("Not deleting /etc/passwd"));
}

TEST_F(account_deletion, account_zero_is_ignored_and_a_missing_account_still_loses_its_rows) {
    // No account 4242 exists, so this row can only be found by the id passed to `delete_user`, not
    // by way of a `users` row.
    int32_t stray = row(table_id::apptokens, {{"user", "4242"}});
    int32_t own = row(table_id::apptokens, {{"user", "0"}});
    // Must return without touching rows: the token whose user is "0" would otherwise match and be
    // removed.
    delete_user(0);
    EXPECT_TRUE(memory_table(table_id::apptokens).exists(own));
    delete_user(4242);
    EXPECT_FALSE(memory_table(table_id::apptokens).exists(stray));
    EXPECT_TRUE(log_has("Deleted user with id 4242"));
}

}  // namespace
