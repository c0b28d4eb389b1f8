// Tar archives in memory: writer with a size limit, reader of untrusted
// archives.
#include "system/tar_archive.h"

#include <cstring>
#include <ctime>

#include "core/file.h"
#include "core/log.h"

namespace {

// The unit of the whole format: a header fills one block, and contents are padded to a multiple of
// it.
constexpr int block = 512;
constexpr int name_field = 100;
// The reader wants the name's NUL within the first 99 bytes.
constexpr int longest_name = 98;

void log_size_refusal() {
    log_message(log_category::webserver, 5, "tar: Cannot add file because it would exceed the total size");
}

// Accepts 33 to 127. Writer and reader share this test, so the writer cannot produce a name that
// the reader refuses for its bytes.
bool name_byte_ok(int byte) { return byte > 32 && byte < 128; }

// Copies the bytes without a NUL and without a bounds check. The caller keeps offset plus length
// inside the block, and the zeroed header supplies the terminator.
void put(char* header, int offset, const str& text) { memcpy(header + offset, text.view().data(), text.view().size()); }

}  // namespace

// Digits are set from the right until the value is used up, and the rest stay '0': 10 with width 4
// gives "0012". Digits beyond the width are dropped; the 11 used for sizes and times hold any
// 32-bit value.
str tar_octal(uint32_t value, int width) {
    str out('0', width);
    for (int i = width - 1; i >= 0 && value != 0; --i, value >>= 3)
        out.set_at(i, static_cast<uint8_t>('0' + (value & 7)));
    return out;
}

tar_archive::tar_archive() : time(static_cast<int32_t>(::time(nullptr))) {}

// The sum is made in 64 bits so that it cannot wrap. With a limit of 2048 and a total of 1024,
// 1024 more bytes fit and 1025 do not.
bool tar_archive::fits(int64_t more) {
    if (limit <= 0 || static_cast<int64_t>(limit) >= static_cast<int64_t>(total) + more) return true;
    log_size_refusal();
    complete = false;
    return false;
}

bool tar_archive::name_fits(const str& name) {
    bool ok = !name.empty() && name.length() <= longest_name;
    for (int i = 0; ok && i < name.length(); ++i) ok = name_byte_ok(name.at(i));
    if (ok) return true;
    log_message(log_category::webserver, 5, "tar: Cannot add %s because the name does not fit the header",
                format_arg_str(name));
    complete = false;
    return false;
}

// Both callers run fits and name_fits first; this method checks nothing itself. A name of at most
// 98 bytes leaves the NUL in its 100-byte field.
void tar_archive::add_header(const str& name, bool directory, uint32_t size) {
    char h[block] = {};
    static_assert(name_field > longest_name);
    put(h, 0, name);
    put(h, 100, str(directory ? "0040755" : "0100644"));
    put(h, 108, str("0000764"));
    put(h, 116, str("0000144"));
    put(h, 124, tar_octal(size, 11));
    put(h, 136, tar_octal(static_cast<uint32_t>(time), 11));
    // The tar checksum counts its own eight bytes as blanks, so they are filled before the sum and
    // overwritten after it.
    memset(h + 148, ' ', 8);
    h[156] = directory ? '5' : '0';
    uint32_t sum = 0;
    for (unsigned char c : h) sum += c;
    // Six digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal. The NUL
    // set next and the blank left at 155 close the field.
    put(h, 148, tar_octal(sum, 6));
    h[154] = 0;
    pieces.emplace_back(h, block);
    total += block;
}

void tar_archive::add_directory_header(const str& path) {
    // The slash is added before the name check and counts towards its length, so a directory path
    // may have at most 97 characters.
    str name = path + str("/");
    if (!fits(block) || !name_fits(name)) return;
    add_header(name, true, 0);
}

void tar_archive::add_file(const str& name, const str& content) {
    if (!fits(static_cast<int64_t>(content.length()) + block) || !name_fits(name)) return;
    add_header(name, false, static_cast<uint32_t>(content.length()));
    pieces.push_back(content);
    total += static_cast<uint32_t>(content.length());
    // The outer remainder turns a full block into none: 1000 bytes need 24 of padding, 1024 need 0
    // rather than 512.
    int pad = (block - content.length() % block) % block;
    if (pad > 0) {
        pieces.emplace_back(static_cast<char>(0), pad);
        total += static_cast<uint32_t>(pad);
    }
}

void tar_archive::add_disk_file(const str& path) {
    str content = read_file(path, false);
    if (!content.empty()) add_file(path, content);
}

void tar_archive::add_directory_tree(const str& path) {
    // A refused directory header does not end the walk; the entries below are still tried, each by
    // its own name and size.
    add_directory_header(path);
    std::vector<dir_entry> list;
    read_directory(list, path);
    for (const dir_entry& e : list) {
        str below = path + str("/") + e.name;
        if (e.is_directory)
            add_directory_tree(below);
        else
            add_disk_file(below);
    }
}

void tar_archive::finish(std::vector<str>& out) {
    // The end blocks take 1024 bytes of the limit. This refusal leaves `complete` as it was, so a
    // caller has to look for an empty `out` as well.
    if (limit > 0 && static_cast<int64_t>(limit) < static_cast<int64_t>(total) + 2 * block) {
        out.clear();
        return;
    }
    // The end blocks go into the archive's own pieces, so a second call would append another pair.
    pieces.emplace_back(static_cast<char>(0), 2 * block);
    total += 2 * block;
    out = pieces;
}

str tar_entry_name(const str& header) {
    for (int i = 0; i < name_field - 1 && i < header.length(); ++i) {
        int c = header.at(i);
        if (c == 0) return header.left(i);
        if (!name_byte_ok(c)) return str();
    }
    return str();
}

// An 11-digit field holds at most 33 bits, so the 64-bit sum cannot overflow before the range
// check. "00000000144" gives 100, and an empty field gives 0.
int32_t tar_parse_octal(const str& field) {
    uint64_t value = 0;
    for (int i = 0; i < field.length(); ++i) {
        int c = field.at(i);
        if (c == ' ') c = '0';
        if (c < '0' || c > '7') return -1;
        value = value * 8 + static_cast<uint64_t>(c - '0');
    }
    return value > 0x7fffffffu ? -1 : static_cast<int32_t>(value);
}

// Each call cuts one entry off the front of rest_. The entry is filled while its header is
// checked, so after any other result it may hold parts of the bad entry or of the one before.
tar_step tar_reader::next(tar_entry& entry) {
    while (stopped_ == tar_step::entry) {
        if (rest_.empty()) return stopped_ = tar_step::end;
        if (rest_.length() < block) return stopped_ = tar_step::cut_short;
        str header = rest_.left(block);
        entry.name = tar_entry_name(header);
        if (entry.name.empty()) {
            // A header without a valid name is passed over only if all of its 512 bytes are zero.
            // Reading goes on behind it, so entries after an end block are still returned.
            for (int i = 0; i < block; ++i)
                if (header.at(i) != 0) return stopped_ = tar_step::bad_name;
            rest_ = rest_.mid(block);
            continue;
        }
        entry.size_field = header.substr(124, 11);
        int32_t size = tar_parse_octal(entry.size_field);
        if (size < 0) return stopped_ = tar_step::bad_size;
        entry.type = header.at(156) == 0 ? '0' : static_cast<char>(header.at(156));
        // At least one block is left here, so the difference is not negative and bounds the size
        // before the content is cut out.
        if (rest_.length() - block < size) return stopped_ = tar_step::cut_short;
        entry.content = rest_.substr(block, size);
        // A content of 1000 bytes uses 512 + 1000 + 24 = 1536. If the padding of the last content
        // is missing, `used` passes the end, the rest becomes empty and the next call reports the
        // end. The 64-bit sum matters for sizes near 2^31.
        int64_t used = block + static_cast<int64_t>(size) + (block - size % block) % block;
        rest_ = used >= rest_.length() ? str() : rest_.mid(static_cast<int>(used));
        return tar_step::entry;
    }
    return stopped_;
}

void tar_read_files(const str& archive, std::map<str, str>& files) {
    tar_reader reader(archive);
    tar_entry e;
    for (;;) {
        switch (reader.next(e)) {
            case tar_step::end:
                return;
            case tar_step::bad_name:
            case tar_step::bad_size:
            case tar_step::cut_short:
                log_message(log_category::general, 0, "Configuration: This is not a tar file");
                return;
            case tar_step::entry:
                break;
        }
        if (e.type != '0') {
            log_message(log_category::general, 0, "Configuration: Cannot read tar file %s", format_arg_str(e.name));
            return;
        }
        files[e.name] = e.content;
    }
}
