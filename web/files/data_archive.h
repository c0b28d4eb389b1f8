// The data archive "calvorn.dat": the built-in default files of the web file
// store (pages, scripts, style sheets, templates, "helplinks.txt").
//
// Layout: the magic "KXRT" (entries stored directly) or "KXR2" (entries in
// one zlib stream), then the payload, every byte of which is XORed with
// `archive_key` at its absolute file offset mod 100.  An entry is a one-byte
// name length n, the name, a three-byte big-endian content length L and the
// content: 4 + n + L bytes, entries back to back up to the end of the data.
//
// The file is read whole into memory once at start-up (and again after a
// software update installs a new one); the files are substrings of one
// buffer of the inflated entries, which holds their bytes without a block
// of its own for each.  Names are only added or replaced, never removed, so
// a reload keeps the defaults that a new archive lacks.
// A last entry that runs past the end of the data is dropped; a damaged zlib
// stream keeps the entries it completed before the damage.  The archive can
// come from an update download, so the inflated size is bounded.
//
// Control half only (start-up, the update's reload, the web file store).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

constexpr int32_t archive_key_length = 100;
extern const uint8_t archive_key[archive_key_length];

// The bound on the inflated entries of a "KXR2" archive.
constexpr int64_t archive_inflated_limit = int64_t{1} << 28;

// Writes the program's own archive as "calvorn.dat" when the working
// directory has none (an existing file, even a damaged one, is left alone:
// it may come from a software update).  True when a file is in place.
bool install_data_archive(const str& archive);

// Reads "calvorn.dat" of the working directory into `default_files` and
// `build_tag`; with `listing` every entry is printed on standard output.
// A missing file or a wrong magic logs "Could not read dictionary" and
// changes nothing.
void load_data_archive(bool listing);

// The same over the archive's bytes; the listing (one "%d: %s (%d)" line per
// entry: offset, name, length) is returned.  False for a wrong magic.
bool read_data_archive(const str& archive, str& listing);

// The default files by name, and the first 8 hex digits of the archive's MD5.
const std::map<str, str>& default_files();
const str& build_tag();
// Forgets every default file and the tag, as a new process has none; for
// tests, which run many cases in one process.
void reset_default_files_for_test();

// XORs bytes [from, end) of `data` with the key at their own offsets.
void scramble_archive(str& data, int32_t from);
