// Streaming WAV reader of the web server (wav_reader.h).
#include "media/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/file.h"
#include "media/codecs/g711.h"
#include "media/codecs/sample_io.h"
#include "media/wav_files.h"

namespace {

// Most audio bytes in one piece. GSM pieces stay below it, since 12 blocks make 7680 bytes and a
// 13th would pass the limit.
constexpr int32_t piece_limit = 8192;

uint32_t le32_of(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

// Closing and destroying are each guarded and the members set back, so repeated calls do no harm.
// The destructor, open and next_piece all rely on this.
void wav_reader::reset() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    name_.clear();
    remaining_ = output_length_ = format_ = delivered_ = 0;
    header_.clear();
    header_sent_ = false;
    data_offset_ = 0;
    if (gsm_) gsm_destroy(gsm_);
    gsm_ = nullptr;
}

// One read may return less than asked, so it loops until the length is reached, retrying when a
// signal interrupts. On false some bytes may already be consumed, and the file position has moved.
bool wav_reader::read_exact(void* into, int32_t length) {
    auto* bytes = static_cast<uint8_t*>(into);
    int32_t got = 0;
    while (got < length) {
        ssize_t n = ::read(descriptor_, bytes + got, static_cast<size_t>(length - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<int32_t>(n);
    }
    return got == length;
}

void wav_reader::open(const str& name) {
    reset();
    name_ = name;
    settle_batched_file(name);
    str path = name.replace_all("\\", "/") + nul_str;
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) return;
    struct stat info {};
    uint8_t start[12];
    // Only a regular file is accepted, because the walk depends on its size and on seeking.
    if (fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode) || !read_exact(start, 12) ||
        memcmp(start, "RIFF", 4) != 0 || memcmp(start + 8, "WAVE", 4) != 0) {
        reset();
        return;
    }
    const int64_t file_end = info.st_size;
    const int64_t end = std::min<int64_t>(int64_t{le32_of(start + 4)} + 8, file_end);
    int64_t pos = 12;
    while (pos + 8 <= end) {
        uint8_t head[8] = {};
        // Seeks for every chunk, because bodies are skipped unread or read only in part, and the
        // position is not at the next header by itself.
        if (lseek(descriptor_, pos, SEEK_SET) != pos || !read_exact(head, 8)) break;
        uint32_t size = le32_of(head + 4);
        if (size & 0x80000000u) break;
        int64_t body_at = pos + 8;
        int64_t available = std::min<int64_t>(size, end - body_at);
        if (memcmp(head, "fmt ", 4) == 0) {
            uint8_t body[3] = {};
            if (available > 2 && read_exact(body, 3)) {
                format_ = body[0];
                // A second "fmt " chunk must not create another decoder, as the first would be
                // lost without being destroyed.
                if (format_ == wav_gsm_mono && !gsm_) {
                    gsm_ = gsm_create();
                    int on = 1;
                    gsm_option(gsm_, GSM_OPT_WAV49, &on);
                } else if (format_ == wav_linear_mono && body[2] == 2) {
                    format_ = wav_linear_stereo;
                }
            }
        } else if (memcmp(head, "data", 4) == 0) {
            data_offset_ = body_at;
            // The cast fits because sizes with bit 31 set have ended the walk above. If there are
            // several "data" chunks, the last one counts.
            remaining_ = static_cast<int32_t>(available);
        }
        if (available < size) break;
        pos = body_at + size;
    }
    // The walk left the position somewhere else, and next_piece reads on from wherever it is. If
    // the seek fails, the file is treated as having no audio.
    if (lseek(descriptor_, data_offset_, SEEK_SET) != data_offset_) remaining_ = 0;
    switch (format_) {
        case wav_gsm_mono:
            // 650 stored bytes are 10 blocks and give 6400 bytes; a partial block at the end is
            // not announced.
            output_length_ = remaining_ / wav_gsm_block_bytes * 640;
            break;
        case wav_ulaw_mono:
            // Announced as 16-bit samples: keep the doubled size in range.
            remaining_ = std::min(remaining_, 0x3FFFFFF0);
            output_length_ = remaining_ * 2;
            break;
        case wav_linear_mono:
            // Drops half a sample at the end, so 7 bytes become 6. Stereo below drops a partial
            // pair in the same way.
            output_length_ = remaining_ & ~1;
            break;
        case wav_linear_stereo:
            output_length_ = remaining_ & ~3;
            break;
        default:
            output_length_ = 0;
    }
    // Leaves room for the 44 header bytes, so total_length stays within 32 bits.
    output_length_ = std::min(output_length_, 0x7FFFFFFF - 44);
    str format_header = wav_header(format_ == wav_linear_stereo ? wav_linear_stereo : wav_linear_mono, 0);
    header_ = str("RIFF");
    for (int i = 0; i < 4; ++i) header_ += static_cast<char>(static_cast<uint32_t>(output_length_ + 36) >> (8 * i));
    // Bytes 8 to 39 of the ready-made header, from "WAVE" to "data", are the same for any length.
    // Only the two sizes around them are written here.
    header_ += format_header.substr(8, 32);
    for (int i = 0; i < 4; ++i) header_ += static_cast<char>(static_cast<uint32_t>(output_length_) >> (8 * i));
}

bool wav_reader::read_body(int32_t offset, int32_t count, str& out) const {
    out.clear();
    if (!is_open() || offset < 0 || count < 0 ||
        (format_ != wav_ulaw_mono && format_ != wav_linear_mono && format_ != wav_linear_stereo))
        return false;
    const int32_t head = header_.length();
    // The sum is made in 64 bits, so a large offset and count cannot overflow before the end is
    // limited to the body.
    const int64_t end = std::min<int64_t>(total_length(), int64_t{offset} + count);
    if (offset < head) out = header_.substr(offset, static_cast<int32_t>(std::min<int64_t>(end, head)) - offset);
    const int64_t from = std::max<int64_t>(offset, head) - head, to = end - head;  // in the audio
    // True with no audio when the range lies within the header, is empty or starts past the end.
    if (from >= to) return true;
    // A µ-law code becomes two bytes of the body.
    const int32_t shift = format_ == wav_ulaw_mono ? 1 : 0;
    // For µ-law, offset 45 and count 2 are audio bytes 1 and 2. They touch codes 0 and 1, so both
    // are read and decoded to 4 bytes, and the skip below drops the first.
    const int64_t first = from >> shift, stored = ((to + shift) >> shift) - first;
    str codes = filled_str(static_cast<int32_t>(stored), [&](uint8_t*) {});
    // pread does not move the file position that next_piece depends on. A short or failed read
    // just shortens the result.
    const ssize_t got = ::pread(descriptor_, codes.c_str_writable(), static_cast<size_t>(stored), data_offset_ + first);
    if (got <= 0) return true;
    codes = codes.left(static_cast<int32_t>(got));
    const str audio = shift ? ulaw_to_linear(codes) : codes;
    const int32_t skip = static_cast<int32_t>(from - (first << shift));
    if (skip < audio.length())
        out += audio.substr(skip, std::min(audio.length() - skip, static_cast<int32_t>(to - from)));
    return true;
}

str wav_reader::next_piece() {
    if (!is_open()) return str();
    // The header is copied before any branch can call reset, which clears it.
    str piece = header_sent_ ? str() : header_;
    header_sent_ = true;
    switch (format_) {
        case wav_gsm_mono: {
            gsm_byte block[wav_gsm_block_bytes];
            gsm_signal samples[160];
            // More than 64 bytes left means that a whole 65-byte block remains; a shorter tail is
            // never decoded.
            while (piece.length() + 640 <= piece_limit && remaining_ > 64) {
                if (!read_exact(block, wav_gsm_block_bytes)) {
                    // The file shrank under us: end the body here.
                    remaining_ = 0;
                    break;
                }
                remaining_ -= wav_gsm_block_bytes;
                gsm_decode(gsm_, block, samples);
                piece.append(reinterpret_cast<const char*>(samples), sizeof samples);
                gsm_decode(gsm_, block + 33, samples);
                piece.append(reinterpret_cast<const char*>(samples), sizeof samples);
            }
            if (remaining_ <= 64) reset();
            return piece;
        }
        case wav_ulaw_mono: {
            // 4096 codes decode to 8192 bytes, the piece limit. An empty file gives only the
            // header and closes at once.
            int32_t n = std::min(remaining_, 4096);
            str codes = filled_str(n, [&](uint8_t*) {});
            if (n > 0 && !read_exact(codes.c_str_writable(), n)) {
                reset();
                return piece;
            }
            remaining_ -= n;
            piece += ulaw_to_linear(codes);
            if (remaining_ == 0) reset();
            return piece;
        }
        case wav_linear_mono:
        case wav_linear_stereo: {
            // The third bound keeps out the odd tail bytes that the announced length leaves off:
            // with 3 bytes of mono, 2 are sent and the reader closes with 1 unread.
            int32_t n = std::min({remaining_, piece_limit, output_length_ - delivered_});
            if (n > 0) {
                str audio = filled_str(n, [&](uint8_t*) {});
                if (!read_exact(audio.c_str_writable(), n)) {
                    reset();
                    return piece;
                }
                remaining_ -= n;
                delivered_ += n;
                piece += audio;
            }
            if (delivered_ >= output_length_) reset();
            return piece;
        }
        default:
            reset();
            return piece;
    }
}
