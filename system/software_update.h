// The software update: an update list fetched over HTTPS names files to
// download (each with its MD5 digest), files to delete and the disk space
// needed; the update installs them one at a time and reports progress.  The
// new files take effect at the next start (the automatic stop after an
// update, automatic_reboot.h); a program data file instead of a list is
// swapped in at once.
//
// Safety: every download (list, files, data file) must be an https URL, so
// the HTTP client checks the server's certificate and name; a file entry
// without a digest is refused, and the digest is checked before anything is
// renamed or written.  Target names, renames and deletions are relative
// names without ".." inside the working directory; only the entry named
// like the program itself goes to the program's own directory and replaces
// the program.  A write that fails is reported and leaves the old file.
//
// Control half, under ctrl_run_mutex: the REST request that starts an
// update and the HTTP client's completions on the main thread.  One
// download at a time.
#pragma once

#include <cstdint>
#include <deque>

#include "core/str.h"
#include "net/http_message.h"

struct update_entry {
    str tag;     // "file" or "delete"
    str link;    // the download's URL
    str hash;    // MD5 digest, 32 lower-case hexadecimal characters
    str name;    // target, relative to the working directory
    str rename;  // name that keeps the replaced file, or empty
    str type;    // "executable" sets the execute bits
};

struct software_update_state {
    std::deque<update_entry> pending;  // consumed from the front
    int32_t total = 0;
    int32_t done = 0;
    bool initiated = false;  // an update was asked for since start
    bool ok = false;
    bool finished = false;
    bool success = false;
};
software_update_state& software_update_progress();

// What the update needs from the folders above.
struct software_update_services {
    // Reads "calvorn.dat" again into the built-in default files.
    void (*load_data_archive)() = nullptr;
};
software_update_services& software_update_services_to_install();

void start_software_update(const str& url);
void software_update_list_received(const str& url, int32_t status, const str& body);
void software_update_next();
void software_update_file_received(const str& link, int32_t status, const str& body);

// The last update has finished / finished without a failure.
bool software_update_finished();
bool software_update_succeeded();

// The program's own file; the entry of that base name replaces it.  Tests
// point it at a copy.
str& software_update_program_path();
// For tests: no update, nothing pending.
void reset_software_update_for_test();
