// Byte ranges of sound files (see the header).
#include "rest/audio_ranges.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/http_date.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "media/wav_files.h"
#include "media/wav_reader.h"
#include "provisioning/safe_file_name.h"
#include "web/http/responses.h"
#include "web/http_request.h"

namespace {
// The least read at the start of a file: enough to test its WAV header.
constexpr int32_t header_probe_bytes = 256;

// Bytes to read: at the start of a file at least its header.
int32_t probe_count(const byte_range& r) {
    return r.start == 0 && r.length < header_probe_bytes ? header_probe_bytes : r.length;
}

// A field read as str::to_int reads it (blanks, '+', the digits up to the
// first other byte); false when the number needs more than 31 bits.
bool range_number(const str& field, int64_t& value) {
    const std::string_view v = field.view();
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i)
        if ((value = value * 10 + (v[i] - '0')) > INT32_MAX) return false;
    return true;
}

bool is_playable_wav(const str& head) {
    return is_wav_linear_mono(head) || is_wav_linear_stereo(head) || is_wav_ulaw_mono(head);
}

void send_unsatisfiable(http_request& c, int32_t size) {
    response_head head(c, 416, "Range Not Satisfiable");
    head.date().server().lines(str("Content-Range: bytes */%d\r\n", format_arg_int(size)));
    c.send(head.extra().length(0).finish());
}

// Answers the bytes read for the range (from its start, at most
// `probe_count` of them), or 416 when the range starts past the end; false,
// with nothing sent, when `wav_test` asks for a playable WAV at the start
// of the file and finds none, or when nothing could be read.
bool answer_range(http_request& c, const byte_range& r, str bytes, int32_t size, const str& last_modified,
                  bool wav_test) {
    if (r.start > 0 && r.start >= size) {
        send_unsatisfiable(c, size);
        return true;
    }
    if (r.start == 0 && wav_test && !is_playable_wav(bytes)) return false;
    if (bytes.length() > r.length) bytes = bytes.left(r.length);
    if (bytes.empty()) return false;
    response_head head(c, 206, "Partial Content");
    head.date();
    if (!last_modified.empty()) head.field("Last-Modified", last_modified);
    head.server().lines(str("Content-Range: bytes %d-%d/%d\r\nContent-Type: audio/wav\r\n", format_arg_int(r.start),
                            format_arg_int(r.start + bytes.length() - 1), format_arg_int(size)));
    c.send(head.extra().length(bytes.length()).finish(), bytes);
    return true;
}
}  // namespace

bool requested_range(const http_request& c, byte_range& r, bool log_illegal) {
    const str value = header_value(c.request, str("range"), ':', whitespace_str);
    if (!(value.left(6) == "bytes=")) return false;
    const std::vector<str> fields = split(value.substr(6, value.length() - 6), '-');
    int64_t start = 0, last = 0;
    if (fields.size() < 2 || !range_number(fields[0], start) || !range_number(fields[1], last)) return false;
    const int64_t length = fields[1].empty() ? open_range_bytes : last - start + 1;
    if (length <= 0) {
        if (log_illegal)
            log_domain_message(log_category::general, 3, c.domain_id, "Illegal range %s", format_arg_str(value));
        return false;
    }
    r.start = static_cast<int32_t>(start);
    r.length = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
    return true;
}

bool send_audio_range(http_request& c, const str& file) {
    byte_range r;
    if (!requested_range(c, r, true) || !is_safe_file_name(file)) return false;
    int32_t size = 0, modified = 0;
    str stored_head;
    if (!read_file_part(file, 0, header_probe_bytes, size, modified, stored_head)) return false;
    if (r.start == 0 && !is_playable_wav(stored_head)) return false;
    wav_reader download;
    download.open(file);
    str bytes;
    if (!download.read_body(r.start, r.length, bytes)) return false;
    return answer_range(c, r, bytes, download.total_length(),
                        format_http_date(modified), false);
}

bool send_file_slice(http_request& c, const str& file, const byte_range& r) {
    if (!is_safe_file_name(file)) return false;
    int32_t size = 0, modified = 0;
    str bytes;
    if (!read_file_part(file, r.start, r.length, size, modified, bytes)) return false;
    return answer_range(c, r, bytes, size, format_http_date(modified), false);
}

bool send_file_range(http_request& c, const str& content, const str& last_modified) {
    byte_range r;
    if (!requested_range(c, r, true)) return false;
    const str bytes =
        r.start < content.length() ? content.substr(r.start, std::min(probe_count(r), content.length() - r.start)) : str();
    return answer_range(c, r, bytes, content.length(), last_modified, true);
}
