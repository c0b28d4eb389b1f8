// The syncs that durable passes leave for later: the part of the order in
// which files and folders reach the disk (kept in core/file.h) that the
// thread "file-sync" does.
//
// A pass of the control half's threads (a pass of the main loop, an entry
// of the control timer) ends without waiting for the disk: its new files,
// the files it appended to and the folders that got new names wait here,
// each once, and a short-lived thread of their own ("file-sync") syncs
// them one at a time, without any lock of the halves.  On a busy disk a
// sync takes up to seconds; waiting for them on the control threads held
// the calls' signalling (a BYE to the far phone, a media command, every
// SIP packet the control timer thread sends) behind the call records of
// the pass.  The thread starts when something is left and ends once
// nothing more has come for a second; where no thread can be made, and
// while the process runs on one thread with locking off (a second thread
// would race the unlocked string pools), the syncs run at once on the
// caller.  A file is on the disk a few syncs
// after its pass, not at its end; every stop of the process syncs what
// still waits (`sync_left_files`).
//
// Files go before folders, each in the order first left.  The entries own
// their bytes (no `str` crosses to the thread); the list has its own lock,
// taken by nothing else.
#pragma once

#include <set>
#include <vector>

#include "core/str.h"

// For the passes: the files (new ones, and the appended ones) and the
// folders of a pass, left for later.
void leave_syncs(const std::set<str>& created, const std::vector<str>& appended, const std::vector<str>& folders);
// Waits until nothing is left and no sync runs, `limit_ms` at most: true
// when that came.
bool wait_for_left_syncs(int limit_ms);
// Before the process stops: writes what write batches still hold
// (core/file.h `write_held_files`), then syncs on the calling thread what
// waits, and what the pass open on it has written so far, then waits (10 s
// at most) for the syncs of the thread beside it (a folder whose file the
// thread is syncing is left to it, so that files still go before their
// folders).
void sync_left_files();
