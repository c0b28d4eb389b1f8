// The serving writer: the writer of a serving thread that must not wait
// for the disk but answers only once what it changed is there
// (web/durable_answers.h).  The order in which its files and folders reach
// the disk is the one core/file.h keeps for every writer.
//
// While a `serving_writer_scope` lives on the calling thread, every file
// it replaces (`write_file`, `write_file_mode`) is handed to the writer and
// the call returns at once; its appends are made at once and synced by
// the writer, and so is each folder that a `remove_file` or `rename_file`
// of the scope changed (a removal that fails fails the answer).  Each
// scope is one answer.  Every thread reads the handed files as if they
// were written (core/file.h `write_batch` says how a held file is read,
// listed, rewritten and removed), with one difference: a thread that
// lists, rewrites or settles a held file waits for the writer's round,
// which commits the file with every other file of its answers, rather
// than writing it alone (a file that reached the disk apart from its
// answer would stay there when a later file of the answer failed).  Only
// the thread of an answer still open writes a file of that answer itself.
// So a thread beside the serving one must not settle such a file while it
// holds a lock that the serving thread takes inside a scope.
//
// Group commit: the writer's work (on the "file-work" threads shared by
// every batch, one step of it at a time, core/file_work.h) takes every complete
// answer that waits into one round, those that came while its last round
// synced among them: each file once with its latest contents, written
// beside its target; then the new files and each appended file once are
// synced side by side (core/file_work.h), the files renamed over their
// targets (each keeping a second name for the file it replaces), the
// round's folders synced side by side, each once; then every answer of the
// round leaves.  A file, sync, rename or folder sync that fails fails
// every answer that carries a change of it, whole: their renamed files go
// back, and the serving thread undoes them in memory.  The previous file
// of a row it replaced is kept, emptied, as its folder's spare temporary
// file and written as the folder's next one, so that a rewritten row frees and
// makes no inode (the file system steps over every inode freed in the
// last minutes when it makes one); the spares go at a stop
// (`write_held_files`), and a killed process's at the next start.
//
// It counts its hand-overs: `settled` tells how many of the first
// `handed` are done, `failure_between` whether one of them failed and
// why.  A file whose write failed is held no more (readers see the disk),
// and until the serving thread has undone the change in memory
// (`take_unsaved`, then `undone`) every other write of the file fails, so
// that the failed change never reaches the disk.  `written`, if given, is
// called on the writer's file-work thread after each round, under no lock
// but the batches'.  Without the file-work threads (while start-up runs on
// one thread, or where none can be made) nothing is handed over: the
// writes are made at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/file.h"
#include "core/str.h"

class serving_writer {
public:
    explicit serving_writer(void (*written)() = nullptr);
    // Closes the writer: its work commits what its scopes handed over
    // and ends.
    ~serving_writer();
    serving_writer(const serving_writer&) = delete;
    serving_writer& operator=(const serving_writer&) = delete;
    void close();
    // Closed, and its work has committed the last answer and ended.
    bool finished() const;
    // Whether the writer's work runs on the file-work threads (see above).
    bool threaded() const;
    // The files handed over so far, and how many of the first of those
    // hand-overs are settled (written and synced, or failed).
    uint64_t handed() const;
    uint64_t settled() const;
    // The error of the first failed hand-over from `first` to `last`, 0
    // when none failed; the record of failures up to `last` dropped once
    // read.
    int32_t failure_between(uint64_t first, uint64_t last) const;
    void forget_failures_through(uint64_t last);
    // The files whose failed writes are to be undone in memory (each
    // once), and the end of that undoing for one of them.
    std::vector<str> take_unsaved();
    void undone(const str& path);

private:
    std::shared_ptr<batch_files::serving_state> state_;
    friend class serving_writer_scope;
};

// One answer: the files written meanwhile on the calling thread go to the
// writer.  Scopes nest with those of any batch.
class serving_writer_scope : public write_batch_scope {
public:
    explicit serving_writer_scope(serving_writer& writer);
    // Ends the answer: the writer's next round may take it.
    ~serving_writer_scope();
    serving_writer_scope(const serving_writer_scope&) = delete;
    serving_writer_scope& operator=(const serving_writer_scope&) = delete;
};
