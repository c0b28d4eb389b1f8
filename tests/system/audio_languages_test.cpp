// Audio languages found in the working directory, optional prompts and the
// music-on-hold source of a domain.
#include "system/audio_languages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/file.h"
#include "db/db_table.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

// Runs the audio directory scan, the optional prompt lookup and the music-on-hold choice on small
// files and tables, and compares what they report. The scan tests write sound files below the
// working directory, call scan_audio_languages and read the two language settings back from the
// registry. Their expected lists hold only if no audio_ directory of another test is left there.
// The music-on-hold tests need no files: one fills two tables and gives them to the registry
// services through lookup.
std::string setting(int index) {
    str out;
    ctrl_read_registry(index, out);
    return text(out);
}

void put(const char* path, const char* content) { write_file(str(content), str(path)); }

// Owns nothing: the test that fills it points it at tables in its own frame, so a lookup is
// meaningful only while that test runs.
std::map<std::string, db_table*> tables;
db_table* lookup(const str& name) {
    auto it = tables.find(text(name));
    return it == tables.end() ? nullptr : it->second;
}

// The reset puts both language lists back to their default "en", which the test without language
// directories expects to read unchanged.
struct audio_languages : testing::Test {
    void SetUp() override {
        reset_registry_for_test();
        init_settings();
    }
};

TEST_F(audio_languages, directories_with_tones_and_prompts) {
    // Which directories count, as tone (ringback.wav) and prompt (bi_1.wav)
    // languages.
    struct dir_case {
        const char* dir;
        const char* ringback;
        const char* prompt;
    };
    const dir_case dirs[] = {
        {"audio_en", "r", "p"},      // both
        {"audio_de", "r", "p"},      // both
        {"audio_moh", "r", "p"},     // the music-on-hold files: never a language
        {"audio_upload", "r", "p"},  // uploads: never a language
        {"audio_fr", "", "p"},       // an empty ringback.wav is no tone file
        {"audio_es", "r", nullptr},  // tones only
        {"audiox_it", "r", "p"},     // not "audio_"
    };
    // An empty ringback still creates a file, of zero bytes, while a null prompt creates none:
    // audio_fr tests the size check and audio_es the missing file.
    for (const dir_case& d : dirs) {
        std::string base = d.dir;
        put((base + "/ringback.wav").c_str(), d.ringback);
        if (d.prompt) put((base + "/bi_1.wav").c_str(), d.prompt);
    }
    // The name fits the prefix, yet "pt" must appear in neither list because this is no directory.
    put("audio_pt", "a file, not a directory");
    scan_audio_languages();
    // Listing order is the directory's: compare as sets of words.
    auto words = [](std::string list) {
        // A multiset keeps duplicates, so a language listed twice fails the comparison.
        std::multiset<std::string> out;
        size_t at = 0;
        // With <= a trailing blank yields an empty word: in "en " the blank is at 2, `at` becomes
        // 3, equal to the size, and "" is inserted. Stray separators therefore fail the test too.
        while (at <= list.size()) {
            size_t blank = list.find(' ', at);
            if (blank == std::string::npos) blank = list.size();
            out.insert(list.substr(at, blank - at));
            at = blank + 1;
        }
        return out;
    };
    EXPECT_EQ(words(setting(setting_languages_tones)), (std::multiset<std::string>{"en", "de", "es"}));
    EXPECT_EQ(words(setting(setting_languages_audio)), (std::multiset<std::string>{"en", "de", "fr"}));
}

TEST_F(audio_languages, no_language_directory_keeps_the_lists) {
    // The directory exists but holds neither ringback.wav nor bi_1.wav, so the "en" read below is
    // the default and not a find.
    put("audio_en/other.wav", "x");
    scan_audio_languages();
    EXPECT_EQ(setting(setting_languages_tones), "en");
    EXPECT_EQ(setting(setting_languages_audio), "en");
    // The scan stores without saving: the settings file still has the default.
    put("audio_nl/ringback.wav", "r");
    scan_audio_languages();
    // The found language replaces the default and is not appended to it.
    EXPECT_EQ(setting(setting_languages_tones), "nl");
    EXPECT_NE(read_file(settings_file_name, false).find(str("<languages_tones>en</languages_tones>")), -1);
}

TEST_F(audio_languages, optional_prompts_by_language) {
    EXPECT_EQ(optional_prompt_name_count(), 96);
    put("audio_fr/bi_1.wav", "p");
    put("audio_fr/aa_sales.wav", "p");
    put("audio_fr/mb_to_mark_private.wav", "p");
    put("audio_fr/aa_support.wav", "");  // empty: not there
    put("audio_en/aa_sales.wav", "p");   // no bi_1.wav: not scanned
    scan_audio_languages();
    // A path is reduced to its bare prompt name, and the language argument decides, not the
    // directory in the path: "//audio_xx//aa_sales.wav" is found for "fr". bi_1 marks a language
    // but is itself no optional prompt.
    const struct {
        const char* prompt;
        const char* language;
        bool expected;
    } cases[] = {
        {"aa_sales", "fr", true},
        {"audio_fr/aa_sales.wav", "fr", true},
        {"//audio_xx//aa_sales.wav", "fr", true},
        {"aa_sales", "en", false},
        {"mb_to_mark_private", "fr", true},
        {"aa_support", "fr", false},
        {"aa_legal", "fr", false},
        {"bi_1", "fr", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_optional_prompt(str(c.prompt), str(c.language)), c.expected) << c.prompt;
    // Found prompts stay known after the file goes.
    remove_file(str("audio_fr/aa_sales.wav"), true);
    scan_audio_languages();
    EXPECT_TRUE(has_optional_prompt(str("aa_sales"), str("fr")));
    // No aa_legal.wav was ever written, and adding the prompt by name does not make it known.
    add_optional_prompt(str("aa_legal"), str("fr"));
    EXPECT_FALSE(has_optional_prompt(str("aa_legal"), str("fr")));
}

TEST(moh_source, source_texts) {
    EXPECT_EQ(text(moh_source_name(str("wavein"), str("ignored"))), "wavein");
    EXPECT_EQ(text(moh_source_name(str("rtp"), str("239.1.1.1:5004"))), "rtp:239.1.1.1:5004");
    EXPECT_EQ(text(moh_source_name(str("file"), str("moh/jazz.wav"))), "file:moh/jazz.wav");
}

// The order shown is: the entry named in the domain's moh column if it belongs to that domain or
// to the system, then the domain's own entry, then the system entry (empty domain), then
// "moh.wav".
TEST(moh_source, a_domain_falls_back_to_its_own_then_the_system_entry) {
    db_table domains(false);
    domains.add_plain_column(str("moh"));
    db_table mohs(false);
    mohs.add_indexed_column(str("domain"), true);
    for (const char* c : {"type", "file", "seek", "volume", "name"}) mohs.add_plain_column(str(c));
    tables = {{"domains", &domains}, {"mohs", &mohs}};
    registry_services_to_install().table_by_name = lookup;
    int d1 = domains.new_row(false);
    int d2 = domains.new_row(false);
    auto entry = [&](const char* domain, const char* type, const char* file, const char* volume) {
        int id = mohs.new_row(false);
        mohs.set(id, str("domain"), str(domain), db_write::none);
        mohs.set(id, str("type"), str(type), db_write::none);
        mohs.set(id, str("file"), str(file), db_write::none);
        mohs.set(id, str("seek"), str("12"), db_write::none);
        mohs.set(id, str("volume"), str(volume), db_write::none);
        return id;
    };
    struct result {
        std::string source;
        int volume;
        int entry;
    };
    auto moh = [&](int domain) {
        str source, seek;
        // -7 is a value no entry here has, so an output that get_domain_moh leaves untouched can
        // be told from one it wrote.
        int32_t volume = -7, id = -7;
        get_domain_moh(domain, source, seek, volume, id);
        return result{text(source), volume, id};
    };
    // No entry at all.
    EXPECT_EQ(moh(d1).source, "moh.wav");
    EXPECT_EQ(moh(d1).entry, -7);
    int other = entry(std::to_string(d2).c_str(), "rtp", "239.0.0.9:4000", "30");
    domains.set(d1, str("moh"), str(other, 0), db_write::none);
    // d1 names d2's entry: not taken, and there is nothing else.
    EXPECT_EQ(moh(d1).source, "moh.wav");
    int system = entry("", "wavein", "x", "");
    result r = moh(d1);
    EXPECT_EQ(r.source, "wavein");
    EXPECT_EQ(r.entry, system);
    EXPECT_EQ(r.volume, -7) << "an empty volume column leaves the volume";
    // d1's column still names d2's entry; the own entry now wins over the system one, although
    // that was added earlier.
    int own = entry(std::to_string(d1).c_str(), "file", "jazz.wav", "80");
    r = moh(d1);
    EXPECT_EQ(r.source, "file:jazz.wav");
    EXPECT_EQ(r.entry, own);
    EXPECT_EQ(r.volume, 80);
    // d2's own column names its entry.
    domains.set(d2, str("moh"), str(other, 0), db_write::none);
    r = moh(d2);
    EXPECT_EQ(r.source, "rtp:239.0.0.9:4000");
    EXPECT_EQ(r.entry, other);
    // A system entry named by a domain is taken.
    domains.set(d2, str("moh"), str(system, 0), db_write::none);
    // d2 still has an entry of its own, so the named one comes first.
    EXPECT_EQ(moh(d2).entry, system);
}

}  // namespace
