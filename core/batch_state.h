// The state of the write batches, shared by the two files that run them
// and nothing else: what every batch holds (`batch_state`) and the
// serving writer's own state (`serving_state`).  core/file.cpp holds the
// file functions that hand files to a batch, read and settle what a batch
// holds, and the batch of a long job (`write_batch`, its state
// `job_batch` private to that file); core/serving_writer.cpp the serving
// writer and its group commit.  The order in which files and folders
// reach the disk is written down once, in core/file.h.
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

// What every write batch holds, as its work, its writers and the readers
// of its files see it, under the lock of every batch (`batches`): the
// files handed over and not written yet.  The long job's batch
// (core/file.cpp `job_batch`) and the serving writer's (`serving_state`
// below) are its two kinds.  Every path and every content it holds is a
// std::string: the threads that hand a file over, write it and read it
// each make their own strings of those bytes, so that no string block is
// ever shared between them (a string's buffer may be moved or given back
// by the thread that made it while another still reads it).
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
        // The serving writer's: the hand-overs that the queued contents,
        // and the write in progress, carry (a later one carries the
        // earlier changes too).
        std::vector<uint64_t> queued_numbers;
        std::vector<uint64_t> writing_numbers;
    };
    std::map<std::string, held_file, std::less<>> files;
    // The files in the order handed over; one taken back or written
    // meanwhile is passed over.
    std::deque<std::string> order;
    // The files handed over and not written yet.
    int32_t waiting = 0;
    // Whether the batch's work runs on the file-work threads, and whether
    // a step of it is handed over or runs now (one at a time).
    bool threaded = false;
    bool scheduled = false;
    bool closed = false;
    std::atomic<bool> finished{false};

    batch_state() = default;
    batch_state(const batch_state&) = delete;
    batch_state& operator=(const batch_state&) = delete;
    virtual ~batch_state() = default;
    // Takes the new contents of a file (false: written at once instead,
    // the batch having no thread or being closed).
    bool hand_over(const str& path, const str& data, int32_t mode);
    // Writes the file's latest contents on the calling thread; nothing
    // when no write of it waits or another thread writes it now.
    void write_held(std::string_view path, std::unique_lock<std::mutex>& hold);
    // Whether a thread that settles the held file waits for the batch's
    // own work rather than writing it itself.
    virtual bool waits_for_round(const held_file&) const { return false; }
    // A file was taken back unwritten (a removal); under the lock.
    virtual void taken_back(const held_file&) {}
    // The batch's work, one step at a time on a file-work thread, under
    // the lock `hold` (released while a step waits for the disk): whether
    // a step waits, and the step.  The last step ends the batch
    // (`finished`, and no longer live); no step is ready after it.
    virtual bool step_ready() const = 0;
    virtual void step(std::unique_lock<std::mutex>& hold) = 0;

protected:
    // Under the lock: holds the contents, queued for the batch's work
    // (`hand_over` wakes it once the kind of batch has taken them).
    held_file& hold_contents(std::string_view name, const str& data, int32_t mode);
    // Under the lock: the rest of `hand_over` for the kind of batch.
    virtual bool take_handed(std::string_view name, const str& data, int32_t mode) {
        hold_contents(name, data, mode);
        return true;
    }
    // Writes the file taken for writing (under the lock `hold` on entry
    // and on return, without it meanwhile).
    virtual void write_taken(std::map<std::string, held_file, std::less<>>::iterator it,
                             std::unique_lock<std::mutex>& hold) = 0;
    // Under the lock: the batch is done, no longer live.
    void leave();
};

// The serving writer's state (core/serving_writer.h): each answer of it
// durable before it leaves.
struct serving_state : batch_state {
    // A file appended to, or a folder that lost or got a name, to be
    // synced before the answer of its hand-over.
    struct sync_entry {
        std::string path;
        bool folder = false;
        bool created = false;  // an append that made the file: its folder too
        uint64_t number = 0;
    };
    void (*on_written)() = nullptr;
    // The hand-overs so far, those not settled yet, and how many of the
    // first are settled.  The hand-overs of one scope are one answer
    // (`answer_ends`, the last hand-over of each answer once its scope
    // has ended): a round takes only answers that are complete, and an
    // answer whose file failed fails whole, with every other file that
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
    // By folder, the temporary files left from the files the writer
    // replaced (each the previous file, no longer named by its target,
    // emptied), to be written again as the next temporary files of the
    // folder, at most `spares_per_folder` each; under their own lock, as a
    // round and a reader's write of one file may take them at once.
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

    // Under the registry's lock: a sync (`folder`: of a folder) for the
    // current answer, a failure found at once, the end of the current
    // answer.  `undo`: the file's copy in memory is to be put back (a
    // removal that failed), not only the answer refused (an append that
    // failed).
    void hand_sync(const str& path, bool folder, bool created);
    void hand_failure(const str& path, int error, bool undo);
    void close_answer();
    // Under the registry's lock: `settled` after a change of what is
    // outstanding; a hand-over that failed.
    void note_settled();
    void record_failure(uint64_t number, int error);
    // The error of the failed answer that the hand-over belongs to, 0 when
    // none failed (or its answer is still open).
    int answer_error(uint64_t number) const;
    // For every file but one of an answer still open on the calling
    // thread (which may list or rewrite what it has just written).
    // Committed alone, a file of an answer would reach the disk apart
    // from the other files of it; when one of those failed later, the
    // refused answer would leave it there.
    bool waits_for_round(const held_file& f) const override;
    void taken_back(const held_file& f) override;
    // A complete answer waits, or the writer is closed and no other
    // thread commits a file of it; the step commits one round, or ends
    // the closed writer once every answer of it is committed.
    bool step_ready() const override;
    void step(std::unique_lock<std::mutex>& hold) override;

private:
    bool take_handed(std::string_view name, const str& data, int32_t mode) override;
    // A round of the one held file.
    void write_taken(std::map<std::string, held_file, std::less<>>::iterator it,
                     std::unique_lock<std::mutex>& hold) override;
    // The files and syncs of one round, and their commit.
    struct round_file;
    struct round_sync;
    void write_and_sync(std::vector<round_file>& round, std::vector<round_sync>& round_syncs);
    void commit(std::vector<round_file>& round, std::vector<round_sync>& round_syncs,
                std::unique_lock<std::mutex>& hold);
    // Whether a complete answer waits for a round.
    bool answer_ready() const;
};


// Every batch whose work runs, under one lock with one signal; the
// serving writers among them.  The registry owns each live batch: a batch
// lives on until its last step has left it, however soon its owner (a
// `write_batch`, a `serving_writer`) is gone, so that a thread that writes
// one of its files meanwhile, or a step handed over, never finds it torn
// down.  A step handed to the file-work threads holds the batch too (a
// copy of the registry's pointer, taken under the lock when it is handed
// over): the batch is freed when the last of them lets go, outside every
// lock.
struct batch_registry {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<batch_state>> live;
    std::vector<serving_state*> serving;
    std::atomic<int32_t> live_count{0};
    // Under the lock, after a change of what a batch holds: wakes its
    // waiters and hands a step of every live batch that has one ready,
    // and none handed over yet, to the file-work threads.
    void notify();
};

batch_registry& batches();

// The batch whose scope lives on the calling thread, if any, and the
// same when that scope is the serving writer's.
extern thread_local batch_state* batch_in_scope;
extern thread_local serving_state* serving_in_scope;
// How many answers of the serving writer are open on the calling thread.
extern thread_local int answers_open_here;

// Makes the batch's work run on the file-work threads (core/file_work.h),
// and adds the batch to the live ones (a serving writer to those too);
// nothing while start-up runs on one thread or when no thread can be made
// (the batch is not `threaded` then).
void start_batch_work(const std::shared_ptr<batch_state>& state, serving_state* serving = nullptr);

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
