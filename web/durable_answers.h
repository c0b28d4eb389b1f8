// Answers held until the writes of their request are on the disk.
//
// The main thread serves every web connection (and SIP, LDAP, CSTA over
// TCP).  A request that changes a row replaces the row's file, and the
// syncs of that take from a millisecond to seconds on a busy disk; made on
// the main thread they held every other connection's answer behind them.
// So while a connection's input is served, the files it writes go to the
// serving writer (core/serving_writer.h, which commits the answers that
// wait together; core/file.h keeps the order in which files and folders
// reach the disk and the threads that do it), and what the input answers is held as
// it is, not yet sent: it leaves once the writer has made every file of
// the input durable (data and folder synced), so that an answered change
// survives a kill -9 and a power loss, while the other connections are
// served.  Every reader of the files sees the new contents at once (the
// batch's held contents).
//
// A write that fails (a full disk, a read-only or failing one) fails its
// input's answer whole: the writer puts none of its files in place, this
// side undoes the change in memory (the rows, and the settings, go back to
// what their files hold) and the held answer is replaced by an error: 507
// "Insufficient Storage" for a full disk, 503 "Service Unavailable" for a
// disk that takes no writes, 500 "Internal Server Error" for another
// failure, each with {"error":"not_saved","reason":...} and the connection
// closed after it (a later answer held on it was made from the undone
// change).  A connection of another protocol is closed instead.
//
// The writer is made at the first input served after start-up (no thread
// can be made before); its work wakes the control loop after each round,
// so that the answers it settled go out in the next pass.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/serving_writer.h"

struct http_request;

// The scope of one connection's input: the files written meanwhile go to
// the serving writer as one answer, and the output the input makes waits
// for them.  Nothing is deferred while the writer has no thread.  Scopes
// nest (a tunnel's input serves its clients' inputs).
class durable_input {
public:
    explicit durable_input(http_request& connection);
    ~durable_input();
    durable_input(const durable_input&) = delete;
    durable_input& operator=(const durable_input&) = delete;

private:
    int32_t connection_id_;
    // The input served around this one.
    bool outer_served_;
    int32_t outer_connection_;
    uint64_t outer_handed_before_;
    std::optional<serving_writer_scope> scope_;
};

// Whether the connection's output is held: its input is being served and
// has handed files over, or writes it answers (or output before it) still
// wait for the serving writer.
bool output_waits_for_disk(const http_request& connection);
// For the connection's output: output was held, to be sent (or refused)
// once its writes are settled.
void note_held_output(http_request& connection);
// A change whose answer is a message rather than a connection's output
// (a REGISTER's answer to the server half): runs `change`, whose files go
// to the serving writer as one answer (or with the input served now, when
// it runs inside one), and calls `answer` once they are settled, in a
// later pass of the control loop: with 0 once they are on the disk, with
// the error once one failed (the change then undone in memory).  With no
// file handed over, or without a writer, `answer` is called at once with 0.
void store_then_answer(const std::function<void()>& change, std::function<void(int32_t error)> answer);
// Once a pass of the control loop: undoes in memory the changes whose
// files failed, sends the held answers whose writes are durable and
// refuses those whose writes failed.
void settle_durable_answers();
