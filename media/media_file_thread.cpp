// The media file thread (media_file_thread.h).
#include "media/media_file_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "media/wav_files.h"

namespace {

// The formats that get a WAV header. Data in another format is written as it comes, without
// header, padding or final size.
bool stored_format(int32_t format) {
    return format == wav_linear_mono || format == wav_linear_stereo || format == wav_ulaw_mono ||
           format == wav_gsm_mono;
}

// write may take only part of the bytes: if 4096 of 8000 go out, the next round sends the
// remaining 3904. An interrupted call is repeated; a result of 0 counts as failure, which also
// keeps the loop from spinning.
bool write_all(int fd, const void* bytes, size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The -1 makes a second call harmless; without it a later close could hit a number already reused
// for another file.
void close_descriptor(media_file_slot& slot) {
    if (slot.descriptor >= 0) ::close(slot.descriptor);
    slot.descriptor = -1;
}

// A length below media_file_chunk marks the end of the file. A file of two and a half chunks gives
// two full reads, then a half one that closes the descriptor, and after that length 0. A file that
// fills its last chunk exactly ends with a read of length 0.
void read_chunk(media_file_slot& slot) {
    if (slot.descriptor < 0) {
        slot.length = 0;
        return;
    }
    int32_t got = 0;
    while (got < media_file_chunk) {
        ssize_t n = ::read(slot.descriptor, slot.buffer + got, static_cast<size_t>(media_file_chunk - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            log_message(log_category::media, 2, "Media: Could not read %s: %s", format_arg_cstr(slot.path),
                        format_arg_cstr(strerror(errno)));
            // A read error discards the part already read in this chunk, so the requester sees
            // length 0, just as at the end of a file; only the log tells them apart.
            got = 0;
            break;
        }
        if (n == 0) break;
        got += static_cast<int32_t>(n);
    }
    slot.length = got;
    if (got < media_file_chunk) close_descriptor(slot);
}

// Creates the directories above the file, outermost first.
void make_directories_above(const char* path) {
    char prefix[media_file_path_size];
    // Starts at 1 to pass over the leading slash. "/rec/a/b.wav" creates "/rec" and "/rec/a"; the
    // last part has no slash after it and is left to open. The mkdir results are ignored, since
    // the directories usually exist and a real failure shows up at the open.
    for (size_t i = 1; path[i]; ++i) {
        if (path[i] != '/') continue;
        memcpy(prefix, path, i);
        prefix[i] = '\0';
        ::mkdir(prefix, 0777);
    }
}

// A file may be built over several jobs: create truncates it and writes the header, later jobs
// append, and finish puts in the final sizes. One job can do all three.
void write_job(media_file_slot& slot) {
    slot.written = false;
    int fd = -1;
    bool ok = true;
    if (slot.create) {
        make_directories_above(slot.path);
        fd = ::open(slot.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0 && stored_format(slot.format)) {
            // A header for zero bytes of data holds the place, so the audio lands behind it and
            // the final header can overwrite it at offset 0.
            str header = wav_header(slot.format, 0);
            ok = write_all(fd, header.c_str(), static_cast<size_t>(header.length()));
        }
    } else {
        // Without O_CREAT, a file removed between two jobs makes this open fail instead of
        // starting again as audio without a header.
        fd = ::open(slot.path, O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && ::lseek(fd, 0, SEEK_END) < 0) ok = false;
    }
    if (fd < 0) {
        log_file_failure("Could not open for writing", str(slot.path), errno);
        return;
    }
    if (ok && slot.length > 0) ok = write_all(fd, slot.buffer, static_cast<size_t>(slot.length));
    if (ok && slot.finish && stored_format(slot.format)) {
        // RIFF pads an odd data chunk to an even length, but the chunk's own size stays odd. With
        // a total of 33, one zero byte follows the data, the data size remains 33 and only the
        // RIFF size grows by one.
        bool pad = slot.total % 2 != 0;
        // The empty literal still holds its terminating zero, which is the one byte written.
        if (pad) ok = write_all(fd, "", 1);
        str header = wav_header(slot.format, slot.total);
        if (pad) {
            uint32_t riff = static_cast<uint32_t>(static_cast<uint8_t>(header.at(4))) |
                            static_cast<uint32_t>(static_cast<uint8_t>(header.at(5))) << 8 |
                            static_cast<uint32_t>(static_cast<uint8_t>(header.at(6))) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(header.at(7))) << 24;
            // The size is put together from its little-endian bytes so that the carry works: FF 00
            // 00 00 becomes 00 01 00 00.
            ++riff;
            for (int i = 0; i < 4; ++i) header.set_at(4 + i, static_cast<uint8_t>(riff >> (8 * i)));
        }
        ok = ok && ::pwrite(fd, header.c_str(), static_cast<size_t>(header.length()), 0) == header.length();
    }
    // A finished file is on the disk, with its name, before it counts as
    // written: a message is announced only then.
    if (ok && slot.finish) ok = ::fsync(fd) == 0;
    // Kept before close, which may overwrite errno. A close error is reported only when nothing
    // failed earlier.
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && slot.finish) {
        const char* slash = strrchr(slot.path, '/');
        // The folder is synced because its entry holds the file's name: "/rec/a/b.wav" gives
        // "/rec/a", and a bare file name gives the current directory.
        const std::string folder = slash ? std::string(slot.path, static_cast<size_t>(slash - slot.path)) : ".";
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && ::fsync(dir) == 0;
        error = errno;
        if (dir >= 0) ::close(dir);
    }
    if (!ok) log_file_failure("Could not write", str(slot.path), error);
    if (ok) note_write_success();
    slot.written = ok;
}

}  // namespace

media_file_slot& media_file_slot_of_process() {
    static no_destroy<media_file_slot> slot;
    return slot.value;
}

// The requester fills the other fields first and must not touch the slot again until busy is
// false. The release store publishes those fields, and the signal comes last so that the woken
// thread finds busy set.
void hand_media_file_job(media_file_slot& slot, media_file_job job) {
    slot.job = job;
    slot.busy.store(true, std::memory_order_release);
    slot.wake_up.signal();
}

void run_media_file_job(media_file_slot& slot) {
    // Pairs with the release store in hand_media_file_job. A wake-up by time-out, with no job
    // waiting, ends here.
    if (!slot.busy.load(std::memory_order_acquire)) return;
    switch (slot.job) {
        case media_file_job::none:
            break;
        case media_file_job::open_read:
            // The slot holds one descriptor, so a file that was not read to its end is closed
            // before the next one opens.
            close_descriptor(slot);
            settle_batched_file(str(slot.path));
            slot.descriptor = ::open(slot.path, O_RDONLY | O_CLOEXEC);
            if (slot.descriptor < 0)
                log_message(log_category::media, 2, "Media: Could not open %s: %s", format_arg_cstr(slot.path),
                            format_arg_cstr(strerror(errno)));
            // The first chunk comes with the open. After a failed open the descriptor is -1, and
            // read_chunk reports length 0.
            read_chunk(slot);
            break;
        case media_file_job::read_next:
            read_chunk(slot);
            break;
        case media_file_job::write:
            write_job(slot);
            break;
        case media_file_job::remove:
            ::unlink(slot.path);
            break;
        // The new name travels in slot.buffer, which therefore has to end in a zero byte for this
        // job.
        case media_file_job::rename:
            ::rename(slot.path, slot.buffer);
            break;
    }
    // Publishes length, written and buffer to the requester, who may refill the slot at once;
    // nothing may touch the slot after this store.
    slot.busy.store(false, std::memory_order_release);
}

void run_media_file_thread() {
    media_file_slot& slot = media_file_slot_of_process();
    for (;;) {
        // The wait is bounded, so a job whose signal was missed is still picked up after the
        // time-out.
        slot.wake_up.wait(10000);
        run_media_file_job(slot);
    }
}
