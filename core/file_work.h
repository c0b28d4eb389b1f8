// The file-work threads: every piece of file work that runs beside the
// halves, on one pool shared by all of it: the batches' writes and rounds
// (core/file.h `write_batch`, core/serving_writer.h), the syncs that
// durable passes leave for later (core/later_syncs.h), and the syncs of one
// round of the serving writer, made side by side.
//
// A file system's journal commits every change that waits when any one
// file is synced, and it takes the syncs that arrive while it commits into
// its next commit: four files synced one after the other cost four
// commits, four synced at once cost about one.  So a round that must sync
// each of its new files (and later each of its folders) hands their
// descriptors here: a few threads ("file-work", at most
// `file_work_threads`, made when work first needs them and kept for the
// life of the process, shared by every batch) and the caller
// itself each take descriptors from one list until it is empty, and the
// call returns once every sync has.
//
// A piece of work (`run_on_file_work`) runs on the first thread free, after
// the syncs that wait; it may wait for the disk and for work that runs on
// another thread (a sync side by side, a file another thread writes), never
// for a piece still queued, so that the pool always moves on.
//
// Only descriptors and the pieces' own contexts cross to the threads, never
// a `str`; the list has its own lock, taken by nothing else, and the
// threads hold no other lock while they take work.  Where no thread can be
// made, and while start-up runs on one thread with locking off, the caller
// syncs each descriptor itself, and what it would hand over is done on it
// (a batch writes in place, the later syncs are made at once).
#pragma once

#include <vector>

// With the caller, 32 syncs at once: a round of sixteen answers of two
// files each; an idle thread costs nothing but its stack.
constexpr int file_work_threads = 31;

// fsync of each descriptor, side by side: the error of each (0, or the
// errno of its fsync), in the order given.  Blocks until the last sync
// has returned; never under a lock of the halves.
std::vector<int> sync_side_by_side(const std::vector<int>& descriptors);

// Whether work can be handed to the file-work threads: locking is on and at
// least one thread runs (made now if none does; false where none can be).
// Once true it stays true, as the threads live for the process.
bool file_work_ready();
// Runs `work(context)` on a file-work thread; only once `file_work_ready`.
void run_on_file_work(void (*work)(void*), void* context);
// Whether no piece of work waits or runs (the syncs side by side aside).
bool file_work_idle();
