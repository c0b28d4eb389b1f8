// Fuzz target for the byte ranges of sound files: the input is the value
// of a request's Range header, served from a WAV file on disk and from the
// same bytes in memory.  Beyond not crashing: both answer alike (the same
// status line and Content-Range, or both decline), a 206 names a slice
// that lies inside the file and sends exactly its bytes, and a 416 sends
// none.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file.h"
#include "fuzz_answers.h"
#include "media/wav_files.h"
#include "rest/audio_ranges.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"

namespace {
const int wav_bytes = 5000;

struct range_answer {
    bool answered = false;
    std::string status, content_range, body;
};

std::string header_of(const std::string& text, const std::string& name) {
    size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    at += name.size() + 4;
    return text.substr(at, text.find("\r\n", at) - at);
}

range_answer take(bool answered) {
    range_answer a;
    a.answered = answered;
    const std::string& s = fuzz_sent_bytes();
    if (answered != !s.empty()) abort();
    if (!answered) return a;
    a.status = s.substr(0, s.find("\r\n"));
    a.content_range = header_of(s, "Content-Range");
    size_t end = s.find("\r\n\r\n");
    if (end == std::string::npos || fuzz_status_lines(s) != 1) abort();
    a.body = s.substr(end + 4);
    if (std::to_string(a.body.size()) != header_of(s, "Content-Length")) abort();
    return a;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const str content = [] {
        enter_fuzz_scratch("audio_range");
        init_settings();
        set_through_tunnel_sender(fuzz_collect);
        str wav = wav_header(wav_linear_mono, wav_bytes - 44);
        while (wav.length() < wav_bytes) wav += str("\x11\x22", 2);
        write_file(wav, str("a.wav"));
        return wav;
    }();
    if (size > 1024) return 0;
    const str value(data, static_cast<int>(size));
    const str request = str("GET /a.wav HTTP/1.1\r\nRange: ") + value + str("\r\n");
    http_request& disk = fuzz_connection("");
    disk.request = request;
    const range_answer from_disk = take(send_audio_range(disk, str("a.wav")));
    http_request& memory = fuzz_connection("");
    memory.request = request;
    const range_answer from_memory = take(send_file_range(memory, content, str("Tue, 14-Nov-2023 22:13:20 GMT")));
    if (from_disk.answered != from_memory.answered || from_disk.status != from_memory.status ||
        from_disk.content_range != from_memory.content_range || from_disk.body != from_memory.body)
        abort();
    if (from_disk.status == "HTTP/1.1 416 Range Not Satisfiable") {
        if (!from_disk.body.empty() || from_disk.content_range != "bytes */5000") abort();
    } else if (from_disk.answered) {
        // "bytes first-last/5000"
        const std::string& r = from_disk.content_range;
        const size_t dash = r.find('-'), slash = r.find('/');
        if (r.compare(0, 6, "bytes ") != 0 || dash == std::string::npos || slash == std::string::npos) abort();
        const long first = std::stol(r.substr(6, dash - 6)), last = std::stol(r.substr(dash + 1, slash - dash - 1));
        if (first < 0 || last < first || last >= wav_bytes || r.substr(slash + 1) != "5000") abort();
        const std::string whole(content.view());
        if (from_disk.body != whole.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1))) abort();
    }
    connection_map().clear();
    return 0;
}
