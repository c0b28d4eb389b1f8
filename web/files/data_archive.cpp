/*
 * Turns the bytes of an archive into a map of files by name, plus a tag derived from the same
 * bytes. The magic is checked first, then the payload is unscrambled, inflated if needed and cut
 * into entries. Map and tag are shared by the whole process: each successful read merges into the
 * map but replaces the tag.
 */
#include "web/files/data_archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "core/encoding.h"
#include "core/file.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "crypto/digest.h"
#include "core/deflate/inflate.h"

// Drawn once from the kernel's random source; every archive written for the
// system uses this table.
const uint8_t archive_key[archive_key_length] = {
    0x29, 0x64, 0x5d, 0xa0, 0x46, 0x4f, 0x58, 0x10, 0x97, 0xa9, 0xa6, 0x82, 0x09, 0xee, 0x1e, 0x15, 0xfd,
    0x27, 0x9e, 0x50, 0x28, 0x14, 0x40, 0xfe, 0x27, 0x93, 0xb5, 0x3c, 0xa5, 0xc5, 0x1a, 0x4e, 0x05, 0x4d,
    0x3e, 0xe8, 0xd2, 0xc0, 0x34, 0xd9, 0x39, 0x11, 0x7a, 0x4e, 0x1b, 0x9a, 0xb4, 0xc4, 0xa1, 0x6f, 0x22,
    0x74, 0xe9, 0x5c, 0x22, 0x93, 0x2a, 0x4e, 0x9f, 0xde, 0x0b, 0xad, 0x5d, 0x36, 0x54, 0xa4, 0xb2, 0xd7,
    0x04, 0x4b, 0x1b, 0xe1, 0x4b, 0x6b, 0x94, 0x70, 0xdf, 0x41, 0x16, 0xa6, 0xc6, 0x02, 0xe9, 0x2a, 0x36,
    0xd2, 0x48, 0xba, 0xd4, 0x07, 0x4c, 0x0d, 0x0e, 0xdb, 0x1b, 0x7f, 0x9e, 0xa4, 0x9a, 0xb0,
};

namespace {
std::map<str, str>& files() {
    static no_destroy<std::map<str, str>> map;
    return map.value;
}

str& tag() {
    static no_destroy<str> value;
    return value.value;
}

// Stores every whole entry of plain (unscrambled) data, each file a
// substring of `data`, so that the files share its one buffer rather than
// each taking a block of its own; `base` is added to the offsets listed.
void store_entries(const str& data, str& listing, int32_t base) {
    const std::string_view bytes = data.view();
    auto byte = [&bytes](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = byte(at);
        // The fixed part is one byte for the name length and three for the content length. With n
        // = 12 and 300 bytes of content, the length sits at offsets 13 to 15, the content starts
        // at 16, and the entry takes 316 bytes.
        if (bytes.size() - at < 4 + n) return;
        size_t length = (size_t{byte(at + 1 + n)} << 16) | (size_t{byte(at + 2 + n)} << 8) | byte(at + 3 + n);
        // The check above guarantees that this unsigned subtraction cannot wrap below zero.
        if (bytes.size() - at - 4 - n < length) return;
        str name = data.substr(static_cast<int>(at + 1), static_cast<int>(n));
        // Only the listing cuts the name at a NUL; the map key keeps all n bytes.
        int32_t nul = name.find_char('\0');
        listing += str("%d: %s (%d)\n", format_arg_int64(base + static_cast<int64_t>(at)),
                       format_arg_str(nul < 0 ? name : name.left(nul)), format_arg_int(static_cast<int32_t>(length)));
        // A repeated name overwrites the earlier content, so the last entry wins.
        files()[name] = data.substr(static_cast<int>(at + 4 + n), static_cast<int>(length));
        at += 4 + n + length;
    }
}

// The inflated pieces joined in one buffer, each piece released once
// copied.
str joined(std::vector<str>& chunks) {
    int64_t total = 0;
    for (const str& c : chunks) total += c.length();
    str out;
    out.reserve(static_cast<int>(total));
    for (str& c : chunks) {
        out.append(c.view().data(), c.length());
        c = str();
    }
    return out;
}
}  // namespace

// XOR undoes itself, so the writer and the reader both call this with the same `from`. The key
// index comes from the position in `data`: byte 104 uses key byte 4, as byte 4 does.
void scramble_archive(str& data, int32_t from) {
    char* bytes = data.c_str_writable();
    for (int32_t p = from; p < data.length(); ++p) bytes[p] = static_cast<char>(bytes[p] ^ archive_key[p % archive_key_length]);
}

bool read_data_archive(const str& archive, str& listing) {
    str magic = archive.left(4);
    bool plain = magic == "KXRT";
    if (!plain && magic != "KXR2") return false;
    // The digest covers the archive as stored, still scrambled and compressed; four bytes give
    // eight digits.
    tag() = hex_encode(md5_raw(archive).left(4), false);
    str payload(archive);
    // Must run before the magic is cut off, or every key index would shift by four.
    scramble_archive(payload, 4);
    if (plain) {
        // Base 4 makes the listed offsets file offsets; for a compressed archive they count from
        // the start of the inflated data.
        store_entries(payload.mid(4), listing, 4);
        return true;
    }
    std::vector<str> chunks;
    // Damage does not fail the read: the tag is already set and the result is still true.
    if (!zlib_deflate_prefix(payload.mid(4), chunks, archive_inflated_limit))
        log_message(log_category::webserver, 1, "The data archive is damaged; only the entries before the damage are read");
    store_entries(joined(chunks), listing, 0);
    return true;
}

bool install_data_archive(const str& archive) {
    struct stat st;
    if (stat("calvorn.dat", &st) == 0) return true;
    return write_file(archive, str("calvorn.dat"));
}

void load_data_archive(bool listing) {
    str list;
    if (!read_data_archive(read_file(str("calvorn.dat"), true), list)) {
        log_message(log_category::webserver, 1, "Could not read dictionary");
        return;
    }
    if (!listing) return;
    fwrite(list.view().data(), 1, list.view().size(), stdout);
    fflush(stdout);
}

// Hands out the live map, so a later load or reset shows through a reference kept by the caller.
const std::map<str, str>& default_files() { return files(); }
const str& build_tag() { return tag(); }

void reset_default_files_for_test() {
    files().clear();
    tag() = str();
}
