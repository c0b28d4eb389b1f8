// The state of the write batches, shared by the two files that run them
// and nothing else: core/file.cpp (the file functions that hand files to a
// batch, read and settle what a batch holds, and the batch of a long job,
// `write_batch`) and core/serving_writer.cpp (the serving writer and its
// group commit).  The order in which files and folders reach the disk is
// written down once, in core/file.h.
//
// Everything here is under the lock of every batch (`batches().lock`)
// unless it says otherwise; the replacement steps take no lock at all.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/str.h"

namespace batch_files {

// A batch of a long job, synced once at its close, or the serving
// writer's, each answer of it durable before it leaves.
enum class batch_durability { at_close, each_file };

// A write batch as its thread, its writers and the readers of its files
// see it, under the lock of every batch (`batches`).  Every path and every
// content it holds is a std::string: the threads that hand a file over,
// write it and read it each make their own strings of those bytes, so that
// no string block is ever shared between them (a string's buffer may be
// moved or given back by the thread that made it while another still
// reads it).
struct batch_state {
    // A file handed over: its latest contents (and the mode of a file that
    // holds secrets, -1 for none), whether they wait for a writer, and
    // whether a thread writes the file now.
    struct held_file {
        std::string data;
        int32_t mtime = 0;
        int32_t mode = -1;
        bool queued = false;
        bool writing = false;
        // each_file: the hand-overs that the queued contents, and the write
        // in progress, carry (a later one carries the earlier changes too).
        std::vector<uint64_t> queued_numbers;
        std::vector<uint64_t> writing_numbers;
    };
    // each_file: a file appended to, or a folder that lost or got a name,
    // to be synced before the answer of its hand-over.
    struct sync_entry {
        std::string path;
        bool folder = false;
        bool created = false;  // an append that made the file: its folder too
        uint64_t number = 0;
    };
    std::map<std::string, held_file, std::less<>> files;
    // The files in the order handed over; one taken back or written
    // meanwhile is passed over.
    std::deque<std::string> order;
    // The targets the batch created.
    std::set<std::string, std::less<>> created;
    int32_t waiting = 0;
    bool threaded = false;
    bool closed = false;
    std::vector<std::string> unwritten;
    std::atomic<bool> finished{false};
    std::atomic<bool> ok{false};
    batch_durability durability = batch_durability::at_close;
    void (*on_written)() = nullptr;
    // each_file: the hand-overs so far, those not settled yet, and how
    // many of the first are settled.  The hand-overs of one scope are one
    // answer (`answer_ends`, the last hand-over of each answer once its
    // scope has ended): a round takes only answers that are complete, and
    // an answer whose file failed fails whole, with every other file that
    // carries one of its changes (`failed_answers`: an answer's end and
    // the error).  `failures` by hand-over, for the serving thread; the
    // files whose failed write the serving thread has still to undo in
    // memory (`tainted`, no write of them goes to the disk meanwhile;
    // `unsaved`, not yet taken).
    uint64_t handed = 0;
    std::atomic<uint64_t> settled{0};
    std::set<uint64_t> outstanding;
    std::deque<sync_entry> syncs;
    std::deque<uint64_t> answer_ends;
    uint64_t answers_through = 0;
    std::map<uint64_t, int> failed_answers;
    std::map<uint64_t, int> failures;
    std::map<std::string, int, std::less<>> tainted;
    std::vector<std::string> unsaved;
    // each_file: by folder, the temporary files left from the files the
    // writer replaced (each the previous file, no longer named by its
    // target, emptied), to be written again as the next temporary files of
    // the folder, at most `spares_per_folder` each; under their own lock,
    // as a round and a reader's write of one file may take them at once.
    // Removed when the process stops (`write_held_files`), and by the
    // next start after a kill.
    static constexpr size_t spares_per_folder = 32;
    std::mutex spares_lock;
    std::map<std::string, std::vector<std::string>, std::less<>> spares;
    // A spare of the folder, or "" for none; keeping one (false when its
    // folder holds enough: the caller removes it then); removing them all.
    str take_spare(const str& folder);
    bool keep_spare(const str& path);
    void remove_spares();

    bool each_file() const { return durability == batch_durability::each_file; }
    // The batch that a write of its scope hands new files to unsynced:
    // this one unless every file of it is durable on its own.
    batch_state* unsynced_taker() { return each_file() ? nullptr : this; }
    bool hand_over(const str& path, const str& data, int32_t mode);
    // each_file, under the registry's lock: a sync (`folder`: of a folder)
    // for the current answer, a failure found at once, the end of the
    // current answer.
    void hand_sync(const str& path, bool folder, bool created);
    // `undo`: the file's copy in memory is to be put back (a removal that
    // failed), not only the answer refused (an append that failed).
    void hand_failure(const str& path, int error, bool undo);
    void close_answer();
    // each_file, under the registry's lock: `settled` after a change of
    // what is outstanding; a hand-over that failed.
    void note_settled();
    void record_failure(uint64_t number, int error);
    // The error of the failed answer that the hand-over belongs to, 0 when
    // none failed (or its answer is still open).
    int answer_error(uint64_t number) const;
    // Whether a write of the target (`existed` before this write) may go
    // in unsynced; a target that did not exist is noted.
    bool takes(const str& target, bool existed);
    void write_held(std::string_view path, std::unique_lock<std::mutex>& hold);
    // each_file: the files and syncs of one round, and their commit.
    struct round_file;
    struct round_sync;
    void write_and_sync(std::vector<round_file>& round, std::vector<round_sync>& round_syncs);
    void commit(std::vector<round_file>& round, std::vector<round_sync>& round_syncs,
                std::unique_lock<std::mutex>& hold);
    // Whether a thread that settles the held file waits for the writer's
    // round rather than writing it itself: for every file of the serving
    // writer but one of an answer still open on the calling thread (which
    // may list or rewrite what it has just written).  Committed alone, a
    // file of an answer would reach the disk apart from the other files
    // of it; when one of those failed later, the refused answer would
    // leave it there.
    bool waits_for_round(const held_file& f) const;
    // each_file: a round of the one held file, taken from `write_held`.
    void commit_alone(const std::string& path, std::unique_lock<std::mutex>& hold);
    // each_file: whether a complete answer waits for a round.
    bool answer_ready() const;
    void run();
    void run_answers();
    void end(bool synced);
};


// Every batch whose thread runs, under one lock with one signal.
struct batch_registry {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<batch_state*> live;
    std::atomic<int32_t> live_count{0};
};

batch_registry& batches();

// The batch whose scope lives on the calling thread, if any.
extern thread_local batch_state* batch_in_scope;
// How many answers of the serving writer are open on the calling thread.
extern thread_local int answers_open_here;

// Starts the batch's thread ("write-batch") running the batch's `run`
// loop, and adds the batch to the live ones;
// nothing while start-up runs on one thread or when no thread can be made
// (the batch is not `threaded` then).
void start_batch_thread(const std::shared_ptr<batch_state>& state, void (batch_state::*run)());

// The name a batch holds a file by (see core/file.cpp), the thread's own
// string of a held name, and the folder of a path with its "/" ("" for
// the working directory).
std::string_view held_name(std::string_view path);
str own_str(const std::string& s);
str directory_of(const str& path);
int open_path(const str& path, int flags, mode_t mode = 0);

// The steps of a replacement through a temporary file, for the serving
// writer's rounds (each says its contract where core/file.cpp defines it).
// A replacement on its way: the place it lands (a symbolic link followed),
// whether a file was there, and the temporary file beside it that holds
// the new contents until the rename (empty once renamed or removed).
struct replacement {
    str target;
    str temp;
    bool existed = false;
    mode_t old_mode = 0;
    // The serving writer's second name for the file it replaces, kept
    // from before the rename until the folder is synced (`keep_previous`).
    str previous;
};

bool find_replacement_target(const str& p, replacement& r, bool& special);
bool write_in_place(const str& data, const str& path);
void discard_temporary(replacement& r);
int open_temporary(const str& data, const str& p, int mode, replacement& r, int& fd, const str& spare = str());
int close_temporary(int fd, int sync_error, const str& p, replacement& r);
int put_in_place(replacement& r);
int keep_previous(replacement& r);
void drop_previous(replacement& r);
int put_back_previous(replacement& r);
std::vector<int> sync_by_names(const std::vector<str>& paths, bool folder);

}  // namespace batch_files
