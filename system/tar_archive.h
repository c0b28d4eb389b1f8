// Tar archives packed and unpacked in memory: the configuration backup, the
// domain backup and import, and the files that devices fetch.
//
// The writer produces the old tar layout (no ustar magic) with fixed owner
// 500, group 100 and modes 0755/0644; GNU tar lists and extracts it.  An
// archive may carry a size limit: an entry that would break it is left out
// with a log line and the archive is marked incomplete, so a caller that
// must not lose entries (the configuration backup) can refuse the result.
// Names the 100-byte name field cannot hold with its terminating NUL, and
// names the reader would refuse (bytes up to the blank or above 127), are
// refused the same way; the header is never overrun.
//
// The reader walks the headers of an untrusted archive without copying the
// contents: every name, size and content is bounded by the archive itself.
// A size of 2^31 or more, a size field with a byte other than an octal digit
// or a blank, a header cut short and a content cut short make the archive
// bad.  The old regular-file type NUL (what `tar --format=v7` writes) is read
// as a regular file, as GNU tar does.
//
// Control half, under ctrl_run_mutex; no state outside the objects.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// Exactly `width` octal digits of the value, most significant first.
str tar_octal(uint32_t value, int width);

struct tar_archive {
    std::vector<str> pieces;  // headers, contents, padding, end blocks
    uint32_t total = 0;       // bytes in pieces
    int32_t time = 0;         // the modification time of every entry
    int32_t limit = 0;        // greatest total size; 0 or less for none
    bool complete = true;     // false once an entry was left out

    tar_archive();
    void add_directory_header(const str& path);
    void add_file(const str& name, const str& content);
    // The file's content under its path; an empty or unreadable file is
    // left out (not an incomplete archive).
    void add_disk_file(const str& path);
    // The directory's header and everything below it in listing order; a
    // missing directory gives its header alone.  Symbolic links to
    // directories are followed.
    void add_directory_tree(const str& path);
    // Appends the two end blocks and copies the pieces into `out`; `out`
    // is emptied when the end blocks break the limit.
    void finish(std::vector<str>& out);

private:
    bool fits(int64_t more);
    bool name_fits(const str& name);
    void add_header(const str& name, bool directory, uint32_t size);
};

// One entry of an archive being read.  The strings share the archive.
struct tar_entry {
    str name;
    str size_field;  // the 11 bytes of the size
    char type = 0;   // '0' for a regular file (NUL is read as '0'), '5' for a directory
    str content;
};

enum class tar_step : int32_t { entry = 0, end = 1, bad_name = 2, bad_size = 3, cut_short = 4 };

// Walks the entries of an archive; end blocks (all-zero headers) are passed
// over.  After a result other than `entry`, `next` keeps returning it.
class tar_reader {
public:
    explicit tar_reader(const str& archive) : rest_(archive) {}
    tar_step next(tar_entry& entry);

private:
    str rest_;
    tar_step stopped_ = tar_step::entry;
};

// The name in a header: the bytes before the first NUL among the first 99,
// each a printable non-blank ASCII byte; empty when invalid.
str tar_entry_name(const str& header);
// The 11-byte octal size field (blanks read as 0); -1 when invalid.
int32_t tar_parse_octal(const str& field);

// The regular files of the archive by name (a later one of the same name
// wins); stops with a log line at a bad header or at any other entry type.
// What was read before the stop stays in `files`.
void tar_read_files(const str& archive, std::map<str, str>& files);
