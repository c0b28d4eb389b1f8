// Deleting domains and domain names: the primary name handed on, the
// domain gone with its last name together with its accounts, trunks, dial
// plans, call records and audio files, and the server half told.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../log_capture.h"
#include "channel/item_tags.h"
#include "account_fixture.h"
#include "accounts/deletion_services.h"
#include "accounts/domain_deletion.h"
#include "core/log.h"

namespace {

// Fixture that records the commands a deletion posts to the server half and the log lines it
// writes. The base class sets up the accounts first; whatever that posts is drained at the end of
// SetUp, so each test starts with an empty queue.
struct domain_deletion : account_world {
    std::unique_ptr<log_capture> log;
    void SetUp() override {
        account_world::SetUp();
        // The services are a process-wide set of hooks. Assigning a default-constructed one
        // removes hooks another test may have installed, so the deletions here run without them.
        account_deletion_services_to_install() = account_deletion_services();
        poster_capture::capture<srv_command::soap_delete_file, srv_command::soap_delete_trunk,
                                srv_command::soap_replicate_domains>();
        log = std::make_unique<log_capture>(log_category::webserver, 2);
        set_log_level(log_category::general, str("7"));
        poster_capture::drain();
    }
    void TearDown() override {
        // Commands left over from this test are thrown away before the accounts are torn down, so
        // they do not reach the next test.
        poster_capture::drain();
        log.reset();
        account_world::TearDown();
    }
    // What was posted: "file <name>", "trunk <id>" and "domains".
    static std::vector<std::string> posted() {
        // Draining empties the queue, so a second call returns only what was posted since the
        // first. The order of posting is kept, which lets a test compare the full sequence.
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain()) {
            if (c.command == static_cast<int>(srv_command::soap_delete_file)) out.push_back("file " + c.at(msg_tag::name));
            // The trunk id travels under the same tag as a file name, so the command number alone
            // tells the two apart.
            if (c.command == static_cast<int>(srv_command::soap_delete_trunk)) out.push_back("trunk " + c.at(msg_tag::name));
            if (c.command == static_cast<int>(srv_command::soap_replicate_domains)) out.push_back("domains");
        }
        return out;
    }
    static int count(table_id t, const char* column, int32_t value) {
        return memory_table(t).count(str(column), str(value, 0));
    }
};

TEST_F(domain_deletion, music_on_hold_files_without_a_folder_lie_in_audio_moh) {
    // A file name with no folder is put under audio_moh, and a single leading slash does not count
    // as a folder: "/hold.wav" becomes "audio_moh/hold.wav". A name that has a folder is returned
    // as it stands, doubled slashes included.
    const std::pair<const char*, const char*> cases[] = {
        {"hold.wav", "audio_moh/hold.wav"},   {"/hold.wav", "audio_moh/hold.wav"},
        {"moh/hold.wav", "moh/hold.wav"},     {"//moh//hold.wav", "//moh//hold.wav"},
        {"", ""},
    };
    for (const auto& [file, path] : cases) EXPECT_EQ(text_of(moh_file_path(str(file))), path) << file;
}

TEST_F(domain_deletion, a_domain_goes_with_everything_it_holds) {
    // Columns hold text, so the id is needed in text form for all the rows below.
    std::string d = std::to_string(domain);
    int32_t trunk = row(table_id::trunks, {{"domain", d}, {"name", "carrier"}});
    // This row names the trunk but not the domain. It can only be found through the trunk, so it
    // shows that deleting a trunk takes its aliases along.
    int32_t trunk_alias = row(table_id::user_alias, {{"trunk", std::to_string(trunk)}, {"name", "+4930123"}});
    int32_t plan = row(table_id::dial_plan, {{"domain", d}, {"name", "plan"}});
    int32_t registration = row(table_id::registrations, {{"domain", d}, {"tuser", std::to_string(a40)}});
    int32_t entry = row(table_id::adrbook, {{"domain", d}});
    int32_t admin = row(table_id::admins, {{"domain", d}});
    for (const char* file : {"hold.wav", "moh/jazz.wav", "loop.wav"}) row(table_id::mohs, {{"domain", d}, {"type", "file"}, {"file", file}});
    // A stream has an address in the file column instead of a file. Its row must go like the
    // others, but no file deletion may be posted for it.
    row(table_id::mohs, {{"domain", d}, {"type", "stream"}, {"file", "http://radio"}});
    for (const char* file : {"audio/a1.wav", "audio/a2.wav"}) row(table_id::audiofiles, {{"domain", d}, {"name", file}});
    // Recordings and call records live in disk tables, which are reached through disk_table_of
    // instead of memory_table and have to be cleared separately.
    int32_t rec = disk_row(table_id::recs, {{"d", d}, {"f", "recordings/rec1.wav"}});
    int32_t cdr = disk_row(table_id::cdr, {{"d", d}});
    int32_t cdre = disk_row(table_id::cdre, {{"d", d}});
    int32_t billed = disk_row(table_id::billcdr, {{"d", d}});
    // A trunk of the other domain, to show that the deletion selects by domain and does not empty
    // the table.
    int32_t kept_trunk = row(table_id::trunks, {{"domain", std::to_string(other)}});
    // Whatever was posted while the rows were built is dropped, so the list compared below holds
    // only the work of delete_domain.
    poster_capture::drain();

    delete_domain(domain);

    EXPECT_FALSE(memory_table(table_id::domains).exists(domain));
    EXPECT_EQ(count(table_id::domain_alias, "domain", domain), 0);
    EXPECT_EQ(count(table_id::users, "domain", domain), 0);
    EXPECT_FALSE(memory_table(table_id::users).exists(a40));
    // This account belongs to the other domain and has to survive.
    EXPECT_TRUE(memory_table(table_id::users).exists(o40));
    for (auto [t, gone] : {std::pair{table_id::trunks, trunk}, {table_id::user_alias, trunk_alias},
                           {table_id::dial_plan, plan}, {table_id::registrations, registration},
                           {table_id::adrbook, entry}, {table_id::admins, admin}})
        EXPECT_FALSE(memory_table(t).exists(gone)) << static_cast<int>(t);
    EXPECT_EQ(count(table_id::mohs, "domain", domain), 0);
    EXPECT_EQ(count(table_id::audiofiles, "domain", domain), 0);
    for (auto [t, gone] : {std::pair{table_id::recs, rec}, {table_id::cdr, cdr}, {table_id::cdre, cdre},
                           {table_id::billcdr, billed}})
        EXPECT_FALSE(disk_table_of(t).exists(gone)) << static_cast<int>(t);
    EXPECT_TRUE(memory_table(table_id::trunks).exists(kept_trunk));

    // The whole sequence is compared, so a missing, extra or reordered command fails. Three of the
    // four music-on-hold rows give a file, as the stream gives none, and the names without a
    // folder appear with audio_moh in front. The domain list comes last, after all that belongs to
    // the domain.
    std::vector<std::string> expected = {"trunk " + std::to_string(trunk),
                                         "file recordings/rec1.wav",
                                         "file audio_moh/hold.wav",
                                         "file moh/jazz.wav",
                                         "file audio_moh/loop.wav",
                                         "file audio/a1.wav",
                                         "file audio/a2.wav",
                                         "domains"};
    EXPECT_EQ(posted(), expected);
    EXPECT_TRUE(log_has("Delete domain pbx.example"));
    EXPECT_TRUE(log_has("Deleting recording recordings/rec1.wav"));
}

// A domain with three names; each case deletes some in order and names the
// domain's primary name afterwards (empty: the domain is gone).
TEST_F(domain_deletion, names_hand_on_the_primary_name_and_take_the_domain_with_the_last) {
    struct name_case {
        const char* behaviour;
        std::vector<const char*> deleted;
        const char* primary;
        // How many times the domain list is posted over all deletions of the case.
        int domain_lists;
    };
    // Each deleted name posts the list once, and losing the last name posts it once more for the
    // domain itself. Deleting all three therefore gives 1 + 1 + 2 = 4. In the first case
    // "b.example" takes over from "pbx.example" because its alias row was created before that of
    // "c.example" and has the lower id.
    const name_case cases[] = {
        {"the primary name goes: the lower remaining id takes over", {"pbx.example"}, "b.example", 1},
        {"a non-primary name goes alone, the list is still sent", {"c.example"}, "pbx.example", 1},
        {"the last name takes the domain, the list is sent twice", {"pbx.example", "b.example", "c.example"}, "", 4},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The tables are rebuilt for each case, since the cases reuse the same three names and
        // would otherwise be refused as taken.
        init_tables();
        create_domain({str("pbx.example"), str("b.example"), str("c.example")});
        int32_t d = find_domain_exact(str("pbx.example"));
        ASSERT_GT(d, 0);
        poster_capture::drain();
        // The alias id is looked up by name right before each deletion, so the case table can
        // speak of names and does not depend on row ids.
        for (const char* name : c.deleted) delete_domain_alias(memory_table(table_id::domain_alias).find(str("name"), str(name)));
        std::vector<std::string> lists = posted();
        EXPECT_EQ(std::count(lists.begin(), lists.end(), "domains"), c.domain_lists);
        if (*c.primary) {
            EXPECT_EQ(text_of(memory_table(table_id::domains).get(d, str("name"))), c.primary);
        } else {
            EXPECT_FALSE(memory_table(table_id::domains).exists(d));
            EXPECT_TRUE(log_has("Deleting last alias, removing all domain data"));
        }
    }
}

}  // namespace
