// The prompt set that scripts/make-prompts.sh makes in the build folder
// (espeak-ng and sox) against what the program plays: every prompt, tone
// and music word written in the sources ("$a/aa_no_answer.wav",
// "$t/ringback.wav", "$m/noise.wav"), every word of the spoken numbers,
// digits and keys, and the default music-on-hold files, is a non-empty
// 8 kHz mono 16-bit WAV file of the folder the word resolves to.  And the
// words of the prompts that tell a caller which key to press name the key
// that the state playing them takes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "apps/acd/acd_callback_keys.h"
#include "apps/attendant/camp_on_keys.h"
#include "apps/mailbox/mailbox_menu_keys.h"
#include "apps/spoken_numbers.h"
#include "apps/starcode/callme_keys.h"
#include "apps/starcode/room_cleanup_keys.h"
#include "apps/system_calls/caller_keys.h"
#include "channel/prompt_keys.h"
#include "trunks/extcall_keys.h"

namespace {
namespace fs = std::filesystem;

const fs::path ps_prompts(CALVORN_PROMPTS_DIR);

// The folder a prompt word resolves to in an English call: "$a" prompts
// and "$t" tones in audio_en, "$m" in audio_moh.
std::string ps_file_of(char kind, const std::string& name) {
    return std::string(kind == 'm' ? "audio_moh/" : "audio_en/") + name + ".wav";
}

// Every prompt word outside comments in the program's sources.
std::set<std::string> ps_source_words() {
    std::set<std::string> out;
    const std::regex word(R"(\$([amt])/([A-Za-z0-9_]+)\.wav)");
    for (const auto& entry : fs::recursive_directory_iterator(CALVORN_SOURCE_DIR)) {
        const std::string path = entry.path().string();
        const std::string relative = path.substr(std::strlen(CALVORN_SOURCE_DIR) + 1);
        if (relative.rfind("tests/", 0) == 0 || relative.rfind("build", 0) == 0 || relative.rfind(".", 0) == 0)
            continue;
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            const size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
            for (std::sregex_iterator m(line.begin(), line.end(), word), end; m != end; ++m)
                out.insert(ps_file_of((*m)[1].str()[0], (*m)[2].str()));
        }
    }
    return out;
}

// The files of a prompt sequence ("$a/bi_5.wav space5 ...").
void ps_add_sequence(std::set<std::string>& out, const str& sequence) {
    std::istringstream words(std::string(sequence.view()));
    for (std::string w; words >> w;)
        if (w.size() > 7 && w[0] == '$' && w.compare(w.size() - 4, 4, ".wav") == 0)
            out.insert(ps_file_of(w[1], w.substr(3, w.size() - 7)));
}

// True when the file is a RIFF WAV of PCM, 8 kHz, one channel, 16 bits,
// with samples.
bool ps_playable(const fs::path& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    std::string head(44, '\0');
    if (!in.read(head.data(), 44)) return why = "missing or shorter than a WAV header", false;
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(head[at])) |
                                       static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return why = "no RIFF WAVE", false;
    if (u16(20) != 1 || u16(22) != 1 || u32(24) != 8000 || u16(34) != 16)
        return why = "not 8 kHz mono 16-bit PCM", false;
    if (fs::file_size(path) <= 44 + 160) return why = "no samples", false;
    return true;
}

TEST(prompt_set, every_prompt_the_program_plays_is_made) {
    std::set<std::string> wanted = ps_source_words();
    ASSERT_GT(wanted.size(), 250u) << "the sources' prompt words were not found";
    for (int32_t n : {0, 1, 9, 12, 19, 23, 24, 37, 99, 100, 101, 199, 250, 999, 1000, 1999, 2000, 2026, 2099, 12345,
                      999999, -5})
        ps_add_sequence(wanted, say_number(n, str("en")));
    ps_add_sequence(wanted, say_digits(str("0123456789*#+-.")));
    for (int32_t key = 0; key <= 9; ++key) ps_add_sequence(wanted, press_key_prompt(key));
    for (const char* key : {"*", "#"}) ps_add_sequence(wanted, press_key_prompt_named(str(key)));
    // The default music-on-hold sources of a new system.
    for (const char* music : {"moh", "moh2", "moh3"}) wanted.insert(ps_file_of('m', music));
    for (const std::string& file : wanted) {
        std::string why;
        EXPECT_TRUE(ps_playable(ps_prompts / file, why)) << file << ": " << why;
    }
}

// The menus' own tables of the keys their prompt files name, which their
// key handling takes (a file that names several keys has a row for each,
// in the order said).
const std::span<const prompt_keys> ps_menu_tables[] = {
    callme_keys::parked_menu,
    callme_keys::callback_list,
    mailbox_menu_keys::main_menu,
    mailbox_menu_keys::name_question,
    mailbox_menu_keys::recording_review,
    mailbox_menu_keys::pin_confirmation,
    mailbox_menu_keys::forward_confirmation,
    mailbox_menu_keys::copy_destinations,
    mailbox_menu_keys::announcement,
    camp_on_keys::offer,
    acd_callback_keys::number_offer,
    room_cleanup_keys::confirmation,
    extcall_keys::typed_number,
    extcall_keys::do_not_call,
};

// The file name of a prompt word ("$a/aa_call_next.wav": "aa_call_next").
std::string ps_name_of(const std::string& word) {
    return word.size() > 7 && word[0] == '$' ? word.substr(3, word.size() - 7) : word;
}

// The keys a text names: each "press" followed by a digit, "star" or
// "pound" ("*" and "#").
std::string ps_keys_in(const std::string& text) {
    std::string out;
    const std::regex press(R"(press (\d|star|pound))");
    for (std::sregex_iterator m(text.begin(), text.end(), press), end; m != end; ++m) {
        const std::string key = (*m)[1].str();
        out += key == "star" ? "*" : key == "pound" ? "#" : key;
    }
    return out;
}

TEST(prompt_set, the_keys_a_prompt_names_are_the_keys_its_state_takes) {
    std::ifstream script(std::string(CALVORN_SOURCE_DIR) + "/scripts/make-prompts.sh");
    ASSERT_TRUE(script) << "scripts/make-prompts.sh";
    // say NAME "TEXT", several on a line; the key prompts bi_press_* come
    // from a loop of their own.
    const std::regex say(R"re(say ([a-z0-9_]+) "([^"]*)")re");
    std::map<std::string, std::string> words;
    for (std::string line; std::getline(script, line);)
        for (std::sregex_iterator m(line.begin(), line.end(), say), end; m != end; ++m)
            words[(*m)[1].str()] = (*m)[2].str();
    for (int key = 0; key <= 9; ++key) words["bi_press_" + std::to_string(key)] = "press " + std::to_string(key);
    // The calls the system places: the words of each kind's prompt files
    // name exactly the keys its code takes.
    std::set<std::string> offered;
    for (const caller_key_offer& offer : caller_key_offers) {
        std::string said;
        for (std::string_view prompt : offer.prompts) {
            if (prompt.empty()) continue;
            ASSERT_EQ(words.count(std::string(prompt)), 1u) << prompt << " is not made";
            said += words[std::string(prompt)] + " ";
            offered.insert(std::string(prompt));
        }
        EXPECT_EQ(ps_keys_in(said), offer.keys) << offer.kind << ": " << said;
    }
    // The menus with a table of their keys: each file's words name the
    // keys its rows give it, in their order.
    for (std::span<const prompt_keys> table : ps_menu_tables) {
        std::map<std::string, std::string> table_keys;
        for (const prompt_keys& row : table) table_keys[ps_name_of(row.prompt)] += row.keys;
        for (const auto& [prompt, keys] : table_keys) {
            ASSERT_EQ(words.count(prompt), 1u) << prompt << " is not made";
            EXPECT_EQ(ps_keys_in(words[prompt]), keys) << prompt << ": " << words[prompt];
            offered.insert(prompt);
        }
    }
    // Every other file that names a key is a key prompt of its own.
    for (const auto& [prompt, text] : words)
        if (!ps_keys_in(text).empty() && prompt.rfind("bi_press_", 0) != 0 && offered.count(prompt) == 0)
            ADD_FAILURE() << prompt << " names the keys " << ps_keys_in(text)
                          << ": which table of its state's keys holds it?";
}

}  // namespace
