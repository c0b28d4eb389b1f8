// The file names of auto-attendant recordings and the music on hold that
// an extension chose.
#include "apps/attendant/attendant_recordings.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/registry_store.h"

namespace {

// Copies the characters into a std::string, so EXPECT_EQ compares them by content with the
// literals in the case tables.
std::string ar_text(const str& s) { return std::string(s.view()); }

// A key of "wf" plus a whole number puts that number before the attendant's: "wf12" for attendant
// 40 gives att12_40.wav, and a minus sign is kept. "wavfile" has no number part and gives
// att40.wav. Other keys must give an empty name, such as "wf1x" with text after the number, or
// "wf../1", so no path parts get into the file name.
TEST(attendant_recordings, file_names_of_the_web_pages_keys) {
    struct row {
        const char* key;
        const char* file;
    } cases[] = {
        {"wf12", "recordings/att12_40.wav"},
        {"wf0", "recordings/att0_40.wav"},
        {"wf-3", "recordings/att-3_40.wav"},
        {"wavfile", "recordings/att40.wav"},
        {"wfx", ""},
        {"wf", ""},
        {"wf1x", ""},
        {"wf../1", ""},
        {"WAVFILE", ""},
        {"", ""},
    };
    for (const row& c : cases) EXPECT_EQ(ar_text(attendant_wave_file(40, str(c.key))), c.file) << c.key;
    EXPECT_EQ(ar_text(attendant_recording_path(17)), "recordings/att17.wav");
    // The key comes first and the attendant second, the same order as in the names made from "wf"
    // keys.
    EXPECT_EQ(ar_text(attendant_key_recording_path(17, str("3"))), "recordings/att3_17.wav");
}

// The extension's own choice when it belongs to the domain or to every
// domain, else the domain's music; an empty volume keeps the preset.
TEST(attendant_recordings, hold_music_of_the_extension_or_the_domain) {
    init_tables();
    reset_registry_for_test();
    init_settings();
    install_accounts();
    registry_services_to_install().table_by_name = memory_table_by_name;
    create_domain({str("pbx.example")});
    create_domain({str("other.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    int32_t other = find_domain_exact(str("other.example"));
    int32_t ext = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    // The extension's settings live in a row of their own, which the user's "id" column points to;
    // the loop below writes "moh" there, not to the user.
    int32_t row = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(ext, str("id"), str(row, 0), db_write::none);
    db_table& mohs = memory_table(table_id::mohs);
    // Owner 0 leaves "domain" unset, which makes the entry one for every domain. The seek is the
    // same in each entry, so the loop can expect "7" whichever is picked.
    auto moh = [&](int32_t owner, const char* file, const char* volume) {
        int32_t id = mohs.new_row(false);
        mohs.set(id, str("type"), str("file"), db_write::none);
        mohs.set(id, str("file"), str(file), db_write::none);
        mohs.set(id, str("seek"), str("7"), db_write::none);
        mohs.set(id, str("volume"), str(volume), db_write::none);
        if (owner != 0) mohs.set(id, str("domain"), str(owner, 0), db_write::none);
        return id;
    };
    // The only entry owned by pbx.example, so the fallback has just one possible result.
    int32_t domains_own = moh(domain, "domain.wav", "80");
    int32_t foreign = moh(other, "foreign.wav", "50");
    int32_t shared = moh(0, "shared.wav", "");
    // The leg leads to the extension through "ext"; the call under test is given no extension
    // directly.
    int32_t leg = memory_table(table_id::legs).new_row(false);
    memory_table(table_id::legs).set(leg, str("ext"), str(ext, 0), db_write::none);
    // The last field is the row expected back, which differs from the chosen one on a fallback:
    // the other domain's entry, 0 and 999, an id not created here, all end at domains_own with
    // volume 80.
    struct row_case {
        int32_t chosen;
        const char* source;
        int32_t volume;
        int32_t moh;
    } cases[] = {
        {shared, "file:shared.wav", 100, shared},
        {foreign, "file:domain.wav", 80, domains_own},
        {0, "file:domain.wav", 80, domains_own},
        {999, "file:domain.wav", 80, domains_own},
    };
    for (const row_case& c : cases) {
        memory_table(table_id::extensions).set(row, str("moh"), str(c.chosen, 0), db_write::none);
        str source, seek;
        // Set anew for each case, so 80 from one case can't pass into the next; 100 is the preset
        // that the shared entry's empty volume must leave alone.
        int32_t volume = 100, chosen = 0;
        attendant_hold_music(leg, domain, source, seek, volume, chosen);
        EXPECT_EQ(ar_text(source), c.source) << c.chosen;
        EXPECT_EQ(ar_text(seek), "7");
        EXPECT_EQ(volume, c.volume) << c.chosen;
        EXPECT_EQ(chosen, c.moh) << c.chosen;
    }
}

}  // namespace
