// The file-work threads: the syncs of one round of the serving writer
// (core/file.h `write_batch`), made side by side.
//
// A file system's journal commits every change that waits when any one
// file is synced, and it takes the syncs that arrive while it commits into
// its next commit: four files synced one after the other cost four
// commits, four synced at once cost about one.  So a round that must sync
// each of its new files (and later each of its folders) hands their
// descriptors here: a few threads ("file-work", at most
// `file_work_threads`, made at the first round that needs them and kept
// for the life of the process, shared by every batch) and the caller
// itself each take descriptors from one list until it is empty, and the
// call returns once every sync has.
//
// Only descriptors cross to the threads, never a `str`; the list has its
// own lock, taken by nothing else, and the threads hold no other lock.
// Where no thread can be made, and while start-up runs on one thread with
// locking off, the caller syncs each descriptor itself.
#pragma once

#include <vector>

// With the caller, 32 syncs at once: a round of sixteen answers of two
// files each; an idle thread costs nothing but its stack.
constexpr int file_work_threads = 31;

// fsync of each descriptor, side by side: the error of each (0, or the
// errno of its fsync), in the order given.  Blocks until the last sync
// has returned; never under a lock of the halves.
std::vector<int> sync_side_by_side(const std::vector<int>& descriptors);
