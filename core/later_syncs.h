// The syncs that durable passes leave for later.
//
// A pass of the control half's threads (a pass of the main loop, an entry
// of the control timer) ends without waiting for the disk: its new files,
// the files it appended to and the folders that got new names wait here,
// each once, and the control timer thread syncs them one at a time while
// it has nothing due, without the control lock.  On a busy disk a sync
// takes up to seconds; waiting for them at the end of every pass held the
// calls' signalling (a BYE to the far phone, a media command) behind the
// call records of the pass.  The files are on the disk a few syncs after
// the pass, not at its end; every stop of the process syncs what still
// waits (`sync_left_files`).
//
// Files go before folders, each in the order first left.  The list and the
// taking are under the lock of the passes' threads (the control lock); a
// taken entry owns its bytes (no `str`), so that it is synced without the
// lock.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/str.h"

// A file or a folder to sync, and the flags to open it by.
struct left_sync {
    std::string path;
    int flags = 0;
};

// For the passes: the files (new ones opened read-only, appended ones for
// appending) and folders of a pass, left for later.
void leave_syncs(const std::set<str>& created, const std::vector<str>& appended, const std::vector<str>& folders);
// Whether anything waits.
bool syncs_left();
// Takes the next entry: false when none waits.
bool take_left_sync(left_sync& next);
// Syncs the entry by its name: 0, or the errno of the failure.  A file or
// folder removed since needs nothing.  Takes no lock.
int sync_left(const left_sync& entry);
// Logs a failure of `sync_left` ("Could not sync ...").
void log_left_sync_failure(const left_sync& entry, int error);
// Syncs everything that waits, and what the pass open on the calling thread
// wrote so far: before the process stops.
void sync_left_files();
