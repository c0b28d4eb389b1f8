// Random bytes as WAV data through every reader of WAV files: the
// predicates, the conversions, the mailbox's split and decoding, the
// playback layout and the streaming reader (from a memory file).  Nothing
// reads outside the data, the results keep the sizes they announce, the
// streaming reader delivers exactly what it announced (or stops early),
// and a slice it reads at random holds the bytes it streams there.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/wav_files.h"
#include "media/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    str d(data, static_cast<int>(size));
    is_wav_data(d);
    is_wav_linear_mono(d);
    is_wav_ulaw_mono(d);
    is_wav_linear_stereo(d);
    if (wav_duration(d) < 0) abort();
    str ulaw = wav_to_ulaw(d);
    if (ulaw.length() > static_cast<int>(size) + 44) abort();
    str lower = wav_to_8000(d);
    if (!lower.empty() && !is_wav_linear_mono(lower)) abort();
    wav_parts parts = wav_split(d);
    if (parts.payload.length() > static_cast<int>(size)) abort();
    bool cut = false;
    if (wav_to_linear(d, 960000, cut).length() > 960000) abort();
    wav_play_layout layout = wav_layout_for_playback(d, str("fuzz.wav"));
    if (layout.data_offset < 0 || int64_t{layout.data_offset} + layout.data_size > static_cast<int64_t>(size)) abort();

    static int fd = memfd_create("fuzz-wav", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    wav_reader reader;
    reader.open(str(("/proc/self/fd/" + std::to_string(fd)).c_str()));
    int64_t total = 0;
    int64_t announced = reader.is_open() ? reader.total_length() : 0;
    // A slice read at random: at most what was asked, the stream's bytes.
    str slice;
    const int32_t at = static_cast<int32_t>(announced / 3);
    const bool sliced = reader.read_body(at, 100, slice);
    if (slice.length() > 100) abort();
    str streamed;
    for (int i = 0; i < 1 << 16 && reader.is_open(); ++i) {
        str piece = reader.next_piece();
        if (piece.length() > 44 + 8192) abort();
        total += piece.length();
        if (streamed.length() < at + 100) streamed += piece;
    }
    if (reader.is_open() || total > announced) abort();
    if (sliced && total == announced && !(slice == streamed.substr(at, slice.length()))) abort();
    return 0;
}
