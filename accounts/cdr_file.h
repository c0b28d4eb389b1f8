// Call-detail records written to text files, one line per record: the
// first line of a new (or empty) file names the 19 columns, joined by the
// system's "cdr_field_seperator".  The CDR writer chooses the file and
// builds the line (with its own line end); it keeps the name inside the
// working directory.
//
// Hazards: control half only, under `ctrl_run_mutex`, so that a new file's
// header and first line are written one right after the other.
#pragma once

#include "core/str.h"

// The header line of every CDR file, ended by CR LF.
str cdr_file_header();
// Appends the line, after the header when the file is new or empty; creates
// missing directories.  False for a name of blanks only and for a failed
// write (logged).
bool append_cdr_csv_line(const str& file_name, const str& line);
