// Text CDR lines: one line per ended leg appended to a CDR file below the
// working directory ("file", "filet", "fileto", "fileti" targets) or sent
// to a host and port over TCP ("cdr", "trunk", "trunkout", "trunkin").
//
// A file line is the CSV line of nineteen fields (or the system's
// "file_format") and a new or empty file starts with the header line.  A
// file name comes from the target ("file:x.csv", ".csv" or ".txt") or the
// pattern "cdr_file_name" ("$c/$m/$d.csv": "cdr", the domain's name, the
// local date); a name that leaves the working directory (absolute, or with
// a ".." component) is refused and logged, nothing is written.
//
// A peer's text (a caller's display name) cannot add a line: a CSV field
// that holds the separator, a double quote, CR or LF is quoted with inner
// quotes doubled (RFC 4180); the format-string lines turn CR and LF into
// blanks.
//
// Hazards: control half only, under `ctrl_run_mutex`, so that a new file's
// header and first line are written one after the other.
#pragma once

#include <cstdint>

#include "billing/leg_cdr.h"
#include "core/str.h"

// `rest`: the target entry after the scheme's ":" without leading "/".
void deliver_cdr_file_line(const leg_cdr& record, const str& rest);
// `entry`: the whole target entry, "cdr:host:port[:format]".
void deliver_cdr_tcp_line(const leg_cdr& record, const str& entry);
// The pattern with "$c" "cdr", "$m" the domain's name, "$d" the local date
// (8 digits) and "$h" the local hour (2 digits) in the zone, "$$" "$";
// every other "$x" is dropped.  One reading of the clock per expansion.
str expand_cdr_file_pattern(const str& pattern, int32_t domain, const str& zone);
// The nineteen fields joined by "cdr_field_seperator", ended by CR LF;
// empty for domain 0.
str cdr_csv_line(const leg_cdr& record);
