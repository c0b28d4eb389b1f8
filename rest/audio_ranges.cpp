// Byte ranges of sound files (see the header).
#include "rest/audio_ranges.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/date_text.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "media/wav_files.h"
#include "provisioning/safe_file_name.h"
#include "web/http_request.h"
#include "web/responses.h"

namespace {
// The least read at the start of a file: enough to test its WAV header.
constexpr int32_t header_probe_bytes = 256;

struct byte_range {
    int32_t start = 0;
    int32_t length = 0;  // bytes asked for
    // Bytes to read: at the start of a file at least its header.
    int32_t count() const { return start == 0 && length < header_probe_bytes ? header_probe_bytes : length; }
};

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

// The request's range; false when it has no usable one (logged when its
// last byte lies before its first).
bool requested_range(const http_request& c, byte_range& r) {
    const str value = header_value(c.request, str("range"), ':', whitespace_str);
    if (!(value.left(6) == "bytes=")) return false;
    const std::vector<str> fields = split(value.substr(6, value.length() - 6), '-');
    int64_t start = 0, last = 0;
    if (fields.size() < 2 || !range_number(fields[0], start) || !range_number(fields[1], last)) return false;
    const int64_t length = fields[1].empty() ? open_range_bytes : last - start + 1;
    if (length <= 0) {
        log_domain_message(log_category::general, 3, c.domain_id, "Illegal range %s", format_arg_str(value));
        return false;
    }
    r.start = static_cast<int32_t>(start);
    r.length = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
    return true;
}

bool is_playable_wav(const str& head) {
    return is_wav_linear_mono(head) || is_wav_linear_stereo(head) || is_wav_ulaw_mono(head);
}

void send_unsatisfiable(http_request& c, int32_t size) {
    c.send(str("%s 416 Range Not Satisfiable\r\nDate: %s\r\n", format_arg_str(c.reply_protocol),
               format_arg_str(http_date_now())) +
           server_header_line() + str("Content-Range: bytes */%d\r\n", format_arg_int(size)) + c.extra_headers() +
           str("Content-Length: 0\r\n\r\n"));
}

// Answers the bytes read for the range (from its start, at most `count`
// of them), or 416 when the range starts past the end; false, with
// nothing sent, when the start of the file is no playable WAV or nothing
// could be read.
bool answer_range(http_request& c, const byte_range& r, str bytes, int32_t size, const str& last_modified) {
    if (r.start > 0 && r.start >= size) {
        send_unsatisfiable(c, size);
        return true;
    }
    if (r.start == 0) {
        if (!is_playable_wav(bytes)) return false;
        if (bytes.length() > r.length) bytes = bytes.left(r.length);
    }
    if (bytes.empty()) return false;
    str head("%s 206 Partial Content\r\nDate: %s\r\n", format_arg_str(c.reply_protocol), format_arg_str(http_date_now()));
    if (!last_modified.empty()) head += str("Last-Modified: %s\r\n", format_arg_str(last_modified));
    head += server_header_line();
    head += str("Content-Range: bytes %d-%d/%d\r\nContent-Type: audio/wav\r\n", format_arg_int(r.start),
                format_arg_int(r.start + bytes.length() - 1), format_arg_int(size));
    head += c.extra_headers();
    head += str("Content-Length: %d\r\n\r\n", format_arg_int(bytes.length()));
    c.send(head + bytes);
    return true;
}
}  // namespace

bool send_audio_range(http_request& c, const str& file) {
    byte_range r;
    if (!requested_range(c, r) || !is_safe_file_name(file)) return false;
    int32_t size = 0, modified = 0;
    str bytes;
    if (!read_file_part(file, r.start, r.count(), size, modified, bytes)) return false;
    return answer_range(c, r, bytes, size, format_gmt_month_day_year(static_cast<uint32_t>(modified)));
}

bool send_file_range(http_request& c, const str& content, const str& last_modified) {
    byte_range r;
    if (!requested_range(c, r)) return false;
    const str bytes = r.start < content.length() ? content.substr(r.start, std::min(r.count(), content.length() - r.start)) : str();
    return answer_range(c, r, bytes, content.length(), last_modified);
}
