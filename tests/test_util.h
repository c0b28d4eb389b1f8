// Small helpers shared by the tests of every folder.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/str.h"

// Waits until the condition holds: a minute at most, since a thread that
// writes and syncs on the real disk may be held for seconds by the other
// processes of a busy machine.
template <class F>
bool comes_true(F condition) {
    for (int n = 0; n < 6000 && !condition(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Whether a thread of the process has the name (a case that started a
// thread of the library waits for its end before it leaves the process as
// it found it).
inline bool thread_named(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool found = false;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        found = found || (std::getline(comm, line) && line == name);
    }
    closedir(tasks);
    return found;
}

// The bytes of a str as a std::string (readable in test failure messages).
inline std::string text(const str& s) { return std::string(s.view()); }
// The same, by the name the channel and web tests use.
inline std::string text_of(const str& s) { return text(s); }

// The whole file as bytes; empty when it cannot be opened.
inline std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// A WAV file of 16-bit mono audio at 8000 Hz: a 44-byte header and
// `data_bytes` bytes of silence.
inline std::string pcm_wav_bytes(uint32_t data_bytes) {
    std::string wav = "RIFF";
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    le32(36 + data_bytes);
    wav += "WAVEfmt ";
    le32(16);
    wav += std::string("\x01\x00\x01\x00", 4);
    le32(8000);
    le32(16000);
    wav += std::string("\x02\x00\x10\x00", 4);
    wav += "data";
    le32(data_bytes);
    return wav + std::string(data_bytes, '\0');
}
