// What the tests of the sound-file resources share: texts both ways, the
// parts of a raw answer, WAV files of the system's formats, and the files
// the server half was asked to delete (`keep_deletion` as the handler of
// its delete command).
#pragma once

#include <string>
#include <vector>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/str.h"
#include "media/wav_files.h"
#include "tests/test_util.h"

inline str bytes(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// A WAV of `size` bytes in all: the system's header for the format (at
// another rate when given), then audio bytes that count up.
inline std::string wav(int32_t format, int size, int rate = 8000) {
    const int header_bytes = wav_header(format, 0).length();
    std::string out = text(wav_header(format, size - header_bytes));
    if (rate != 8000) {
        for (int i = 0; i < 4; ++i) out[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xff);
    }
    while (static_cast<int>(out.size()) < size) out += static_cast<char>(out.size() * 7);
    return out;
}

inline std::string status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
inline std::string body(const std::string& answer) {
    size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}
// The header's value, "<none>" without the header.
inline std::string header(const std::string& answer, const std::string& name) {
    size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "<none>";
    at += name.size() + 4;
    return answer.substr(at, answer.find("\r\n", at) - at);
}

inline std::vector<std::string>& deletions() {
    static std::vector<std::string> files;
    return files;
}
inline void keep_deletion(const str& run) {
    msg_fields f(run);
    for (int i = 0; i < f.size(); ++i)
        if (f.tag_at(i) == msg_tag::name) deletions().push_back(text(f.payload_at(i)));
}
