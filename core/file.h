// Whole-file access on `str`: read, write, append, test, list, remove, rename.
//
// Every file of the system goes through these functions: the row files of
// the table database, settings, certificates, web files, recordings and the
// memory dumps.  They accept Windows-style backslashes, report trouble as a
// false or empty result plus a GENERAL log line, and hold no lock of their
// own: the caller's lock keeps what they read and write consistent.
//
// The order in which files and folders reach the disk (kept here, for
// every writer of the system):
//  - A replaced file is written to a temporary file beside it and renamed
//    over the old one, so that a failed write never loses the old contents
//    and a crash of the process neither.  The temporary name begins with
//    "." and ends in ".tmp" (`is_temporary_file_name`); one left by a
//    killed writer is removed at the next start
//    (`remove_stale_temporary_files`).
//  - A write answered to a client (a connection's input, served on the
//    main thread inside a scope of the serving writer,
//    core/serving_writer.h, web/durable_answers.h) goes to the writer,
//    whose work runs on the "file-work" threads (core/file_work.h, one
//    pool shared by every batch, no thread of a batch's own, one step of
//    a batch at a time) and commits every answer whose input has ended
//    and that waits, as one round: it writes every file of the round
//    once beside its target, syncs them and the files the answers
//    appended to (each once, side by side on the file-work threads), and
//    only when all of them worked gives each file
//    it replaces a second name (a temporary one), renames the new files
//    over their targets and syncs each folder that got or lost a name,
//    once for the round; then the second names go (or stay as the
//    folder's spare temporary files) and every answer of the round
//    leaves.  An answer fails whole when one of its files could not be
//    written, synced or renamed or one of its folders synced: each of its
//    files already renamed is put back (the previous file takes its name
//    again through its second name, a file new to the folder loses its
//    name) and its folder synced as far as the disk still takes it, so
//    nothing of the change stays on the disk; the serving thread puts every
//    file of it back in memory (the rows and the settings read again from
//    the disk), and the client gets an error; so does every other answer
//    of the round that carries a change of one of its files, or has a
//    file in a folder whose sync failed.  A held sync (a busy disk)
//    holds only the answers that wait for it.  A file of an answer
//    reaches the disk only in the round of its answer: a thread that
//    lists, rewrites or settles it meanwhile waits for that round.
//  - Other writes of the control half (a pass of the main loop outside a
//    connection's input, an entry of the control timer) run in a
//    `durable_writes` pass on their own thread: a replaced file is synced
//    before its rename; the files new to the pass, the files it appended
//    to and then the folders that got new names are synced after the pass
//    by the thread "file-sync" (core/later_syncs.h), files before folders,
//    so that no call's signalling waits for the disk.  Every stop of the
//    process writes what the batches hold and syncs what still waits
//    (core/later_syncs.h `sync_left_files`).
//  - A long job of many files (a domain restore) writes through a batch of
//    its own (`write_batch`), its work on the file-work threads, synced
//    once at its end.
//  - A write that fails (ENOSPC, EIO, EROFS, a permission) is never
//    counted as done: the writer gets false and puts its copy in memory
//    back to what the disk holds.  The log says at level 1 what failed and
//    where once per episode of failures (the rest at level 4), and once
//    that writes succeed again (`log_file_failure`).
//
// Hazards:
//  - Names that come from outside (a request, a packet, an archive) must pass
//    `safe_join_path` before they reach any of these functions.
//  - Sizes and offsets are 32-bit; reading refuses files above 2 GiB.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/str.h"

// One entry of a directory listing.
struct dir_entry {
    str name;                   // without the directory
    bool is_directory = false;  // of the target for a symbolic link
    uint32_t size = 0;          // the low 32 bits of the size in bytes
};

// A copy of the path with every backslash turned into '/' and every zero
// byte dropped.  The reading and writing functions apply it; `remove_file`
// and `rename_file` take the path as it is.
str unix_path(const str& path);

// Joins a base directory and a relative name that came from outside.  The
// name is checked after the backslash conversion of `unix_path`: an empty
// name, a name holding a zero byte, an absolute name and a name with a ".."
// component are refused with an empty result (which every function here
// treats as a failure).
str safe_join_path(const str& base, const str& name);

// The whole file; empty when it can't be opened or read.  An open failure is
// never logged; `quiet` also silences the other messages.
str read_file(const str& path, bool quiet);
// Up to `max_length` bytes from `offset` into `data` (empty on entry), with
// the file's size and modification time.  True when the file was opened and
// examined.
bool read_file_part(const str& path, int32_t offset, int32_t max_length, int32_t& size, int32_t& mtime, str& data);
// True when the file can be opened and is not empty.
bool file_exists(const str& path);
// Size in bytes (at most 2^31 - 1); 0 when the file can't be examined.
int32_t file_size(const str& path);
// Modification time in seconds since 1970; 0 when it can't be examined.
int32_t file_mtime(const str& path);
bool is_directory(const str& path);
// True when the path names anything at all: a file of any size (an empty
// or unreadable one too), a directory, a special file or a symbolic link
// (even one whose target is missing).
bool path_exists(const str& path);

// Replaces the file with `data`, creating the directories above it.  True
// when the new contents are complete in place (inside the scope of a
// write batch: handed to the batch, see `write_batch`); on false the old
// file, if any, is unchanged.  A special file (a device, a pipe) is
// written in place.
bool write_file(const str& data, const str& path);
// The same for a file that holds secrets: the new file gets exactly `mode`
// (such as 0600) whatever the old one had, and reaches the disk before it
// replaces the old one.
bool write_file_mode(const str& data, const str& path, int mode);
// Appends `data` with one write, creating the file and the directories above
// it.  A failure may leave part of the data appended.
bool append_file(const str& data, const str& path);
// The same for a file that holds secrets: a file that does not exist yet is
// created with `mode` (such as 0600; the umask may take more away).
bool append_file_mode(const str& data, const str& path, int mode);
// Appends like `append_file`, but inside a durable pass the file is synced
// once when the pass ends, however many appends went into it in the pass,
// rather than before each call returns.
bool append_file_by_pass(const str& data, const str& path);
// Creates every directory above the last component of the path.
void make_parent_directories(const str& path);

// Logs a failure with its reason: "<what> <path>: <the system's words for
// the error>" ("Could not write users/3.xml: No space left on device"),
// at level 1 when it is the first of an episode of failures, else at
// level 4.  `note_write_success` ends the episode (logged at level 1) at
// the next write that succeeds; the functions here call both, writers of
// their own (the media file thread) too.
void log_file_failure(const char* what, const str& path, int error);
void note_write_success();
// Whether an episode of failures lasts (no write has succeeded since the
// last failure).
bool file_failures_last();

// How a durable pass ends: it syncs its new files, appends and folders
// itself, or leaves them to core/later_syncs.h.
enum class durable_end { syncs, leaves_syncs };

// A pass of writes that must survive a power loss.  While one lives, every
// file that the calling thread replaces with `write_file` (or appends to)
// reaches the disk before it replaces the old one (or before the append
// counts as done).  A file that did not exist before the pass has no old
// contents to lose: it takes its name at once and is synced when the pass
// ends, with the pass's other new files, which costs the file system far
// less than a sync between each new file and the next (a crash before the
// end can leave such a file empty, which readers take as missing).  When
// the pass ends its new files, then the files appended to by the pass,
// then every folder that got a new name (a replaced file, or one that an
// append created) are synced, each once however many writes went into it,
// so that everything written is on the disk when the pass is over.
// Passes nest: an inner one hands its files and folders to the outer.
// The outermost pass may name what its thread sends to the others before it
// waits for the disk (`before_sync`): the thread's messages to them (a BYE,
// a command for the media) then leave at once, not after a busy disk has
// synced a file of the pass.  With `durable_end::leaves_syncs` it leaves
// what it would sync at its end to core/later_syncs.h; the files it
// replaces are still synced before their renames.
// Write failures say why ("Could not write users/3.xml: No space left on
// device"), with or without a pass.
class durable_writes {
public:
    explicit durable_writes(void (*before_sync)() = nullptr, durable_end end = durable_end::syncs);
    ~durable_writes();
    durable_writes(const durable_writes&) = delete;
    durable_writes& operator=(const durable_writes&) = delete;
    // For the writers: a file was replaced or created in the directory
    // ("" for the working directory).
    void written_into(const str& directory);
    // For `append_file_by_pass`: the file is to be synced when the pass ends.
    void appended_to(const str& path);
    // For `write_file`: the file did not exist before the pass and is to
    // be synced when the pass ends; `created` tells whether a path is one.
    void created_file(const str& path);
    bool created(const str& path) const;
    // For the writers: the thread is about to wait for a sync.
    void syncing() const;
    // For core/later_syncs.h: leaves what the outermost pass wrote so far.
    void leave_syncs();

private:
    durable_writes* outer_;
    void (*before_sync_)();
    durable_end end_;
    std::vector<str> directories_;
    std::vector<str> appended_;
    std::set<str> created_;
};
// The outermost pass open on the calling thread, if any, leaves what it
// wrote so far to core/later_syncs.h.
void leave_open_pass_syncs();

// The writes of one long job of many files (a domain restore's thousands
// of rows, made in slices under the control lock), made by the batch's
// work on the file-work threads (core/file_work.h; one step of a batch at
// a time, so its files go in order) and durable together at its end.  On a busy
// disk a rename or a sync waits in the file system's journal for up to
// seconds; thousands of them would hold the lock, and every request behind
// it, for as long.  While a `write_batch_scope` of the batch lives on the
// calling thread, `write_file` hands the batch the new contents and returns
// at once (true); the work replaces the files in order, each through a
// temporary file and a rename as always, the latest contents of a file
// once however often it was handed over meanwhile.  A file that existed
// before the batch is synced before its rename, so that a crash never
// truncates an older file; the files the batch creates are left unsynced,
// and once the batch is closed and every file written the work syncs the
// file system once (a crash before that loses only new files of the
// batch, which a row reader takes as missing).  Appends and `write_file_mode`
// inside the scope of such a batch are done at once, as outside it.
//
// Until the work has written a file it is the batch's, and every thread
// sees it as if it were written: the readers of this header get its latest
// contents at once (its time the hand-over's); a function that replaces,
// appends to, renames or lists it first writes it itself, or waits while
// the work writes it; `remove_file` takes it back unwritten; a reader
// that opens files itself calls `settle_batched_file` first.  What the
// batch holds (paths and contents) it keeps in bytes of its own, not in
// strings: each thread makes its own strings of them.  While start-up runs
// on one thread (no lock is taken then, the string pools' included), and
// where no thread can be made, the batch writes in place, unsynced, and
// syncs at its close.
//
// The serving writer (core/serving_writer.h) keeps its files the same
// way, with a scope of its own for each answer.  A batch lives on until
// its work has ended, however soon its owner is gone.
namespace batch_files {
struct batch_state;
struct job_batch;
struct serving_state;
}
class write_batch {
public:
    write_batch();
    // Closes the batch: its work writes what it still holds, syncs and
    // ends on its own.
    ~write_batch();
    write_batch(const write_batch&) = delete;
    write_batch& operator=(const write_batch&) = delete;
    // No more files: the work syncs once it has written the last one.
    void close();
    bool closed() const;
    // The files handed over and not written yet.
    int32_t waiting() const;
    // Closed, every file written and the file system synced.
    bool finished() const;
    // Finished, and every write and the sync succeeded; false until then.
    bool succeeded() const;
    // Once finished, the files whose writes failed (each said why in the
    // log), in the order they failed.
    std::vector<str> unwritten() const;
    // Whether the batch's work runs on the file-work threads (not while
    // start-up runs on one thread, nor where no thread could be made).
    bool threaded() const;

private:
    std::shared_ptr<batch_files::job_batch> state_;
    friend class write_batch_scope;
};
class write_batch_scope {
public:
    explicit write_batch_scope(write_batch& batch);
    ~write_batch_scope();
    write_batch_scope(const write_batch_scope&) = delete;
    write_batch_scope& operator=(const write_batch_scope&) = delete;

protected:
    explicit write_batch_scope(batch_files::serving_state* state);

private:
    write_batch_scope(batch_files::batch_state* state, batch_files::job_batch* job,
                      batch_files::serving_state* serving);
    // The scope around this one.
    batch_files::batch_state* outer_;
    batch_files::job_batch* outer_job_;
    batch_files::serving_state* outer_serving_;
};
// For a reader that opens the file itself: a file that a write batch holds
// unwritten is written first (see `write_batch`).
void settle_batched_file(const str& path);
// Writes every file that a write batch still holds, on the calling thread,
// waits for the serving writer's syncs and removes its spare temporary
// files: for a process that is about to end.
void write_held_files();
// Syncs the file system that holds the working directory (every file and
// folder written to it so far); false, logged, when that failed.  Blocks
// for as long as the disk takes: never under a lock of the halves, and
// never on a timer thread (a half's timer thread also carries the reports
// from the other half, the SIP packets to send among them).
bool sync_file_system();

// Appends the entries of the directory ("." and ".." excepted) in the order
// the operating system returns them; nothing when it can't be opened.
void read_directory(std::vector<dir_entry>& list, const str& path);
// The same without sizes (left 0): the directory flag comes from the
// listing itself where the file system gives it, so a directory of many
// files costs no call per file.
void read_directory_names(std::vector<dir_entry>& list, const str& path);
void remove_file(const str& path, bool quiet);
// The operating system's atomic rename, replacing an existing target.
void rename_file(const str& old_path, const str& new_path);
// True for the names that `write_file` gives its temporary files:
// "." + the target's name + "." + pid, a random part of the run and a
// counter + ".tmp" (older runs wrote no random part).
bool is_temporary_file_name(const str& name);
// Removes the temporary files of `write_file` that a killed writer left in
// the directory (not below it), each with a log line; the number removed.
// Only for a directory that no other process writes into: the start-up
// calls it once it holds the working directory's lock.
int remove_stale_temporary_files(const str& directory);
// Deletes every file in the directory and, recursively, in its
// subdirectories, skipping subdirectories whose name begins with "."; the
// directories themselves stay.  A symbolic link is removed itself, never
// followed.  Failures are not reported.
void remove_directory_files(const str& directory);
