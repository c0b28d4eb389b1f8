// The file-work threads: one pool shared by every write batch, for the
// batches' work (core/file.h `write_batch`, core/serving_writer.h) and
// for the syncs of one round of the serving writer, made side by side.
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
// A piece of work (`run_on_file_work`, a step of a batch) runs on the
// first thread free, after the syncs that wait; a thread is made for each
// piece that no idle thread takes, so a piece never waits for another
// piece to end.  It may wait for the disk and for work that runs on
// another thread (a sync side by side, a file another thread writes),
// never for a piece still queued.  An idle thread is woken once for each
// sync or piece handed over, and only once the list's lock is free: never
// every thread at every change.
//
// Only descriptors and the pieces' own contexts cross to the threads,
// never a `str`; the list has its own lock, taken by nothing else (a
// batch hands a piece over under the batches' lock, so the list's lock
// comes after that one), and the threads hold no lock while they run a
// piece or a sync.  Where no thread can be made, and while start-up runs
// on one thread with locking off, the caller syncs each descriptor itself,
// and a batch writes in place (`file_work_ready` is false).
#pragma once

#include <vector>

// With the caller, 32 syncs or pieces at once: a round of sixteen answers
// of two files each; an idle thread costs nothing but its stack.
constexpr int file_work_threads = 31;

// fsync of each descriptor, side by side: the error of each (0, or the
// errno of its fsync), in the order given.  Blocks until the last sync
// has returned; never under a lock of the halves.
std::vector<int> sync_side_by_side(const std::vector<int>& descriptors);

// Whether work can be handed to the threads: locking is on and at least
// one thread runs (made now if none does; false where none can be).
bool file_work_ready();
// Runs `piece(context)` on a file-work thread, once; the piece owns the
// context (it frees it).
void run_on_file_work(void (*piece)(void*), void* context);
// For tests: no piece waits or runs.
bool file_work_idle();
