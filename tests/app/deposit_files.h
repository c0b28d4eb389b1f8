// The files of a voicemail deposit through the server program: the prompts
// the box plays, written as tones of their own frequencies so that what a
// phone hears can be told apart, and the rows the server stored (its
// messages and those of any other table).
// Shared by the call tests of this folder, so everything is inline.
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../run_command.h"
#include "case_directory.h"
#include "core/str.h"
#include "db/row_file.h"

// The prompts a deposit plays, as tones written by sox into the server's
// directory (the working directory of `adjust`): 41's greeting 1 at 500 Hz
// (lasting `greeting_seconds`), "leave a message" at 700 Hz, the beep at
// 1000 Hz and "the box is full" at 300 Hz.
inline void write_deposit_prompts(int32_t a41, const char* greeting_seconds = "0.3") {
    mkdir("audio_en", 0755);
    mkdir("audio_moh", 0755);
    mkdir("recordings", 0755);
    const std::string greeting = "recordings/personal" + std::to_string(a41) + "-1.wav";
    const std::pair<std::string, std::string> tones[] = {
        {greeting, std::string(greeting_seconds) + " sine 500"},
        {"audio_en/mb_leave_msg_after_tone.wav", "0.3 sine 700"},
        {"audio_moh/mb_beep.wav", "0.2 sine 1000"},
        {"audio_en/mb_full.wav", "0.4 sine 300"},
    };
    for (const auto& [file, synth] : tones)
        run_command("sox -n -r 8000 -c 1 -b 16 " + file + " synth " + synth + " vol 0.5 2>&1");
}

// The stored rows of the table in the server's directory: each row's
// cells.
inline std::vector<std::map<str, str>> stored_rows(const std::string& dir, const std::string& table) {
    std::vector<std::map<str, str>> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + table, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const std::string text = case_file_text(entry.path().string());
        out.push_back(parse_row_file(str(text.data(), static_cast<int>(text.size()))));
    }
    return out;
}

// The stored messages of the server's directory: each row's cells.
inline std::vector<std::map<str, str>> stored_messages(const std::string& dir) { return stored_rows(dir, "messages"); }
