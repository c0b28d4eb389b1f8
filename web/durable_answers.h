// Answers held until the writes of their request are on the disk.
//
// The main thread serves every web connection (and SIP, LDAP, CSTA over
// TCP).  A request that changes a row replaces the row's file, and the
// sync before that rename takes from a millisecond to seconds on a busy
// disk; made on the main thread it held every other connection's answer
// behind it (with 400 changes a second beside the GETs, the GETs' 99th
// percentile was 10-15 ms and the core only 85 % busy).  So while a
// connection's input is served, the files it writes go to the serving
// writer, a `write_batch` of `batch_durability::each_file` (core/file.h),
// which writes and syncs them on a thread of its own ("write-batch"), and
// the connection's output (the answer and whatever follows it on that
// connection) waits until the writer has settled every file handed over
// up to that answer.  A client is told of a change only once its files
// are in place, each older one synced before its rename as before (the
// new names reach the disk with their folders' later syncs,
// core/later_syncs.h), so a kill -9 loses nothing acknowledged, while the
// other connections are served.  Every reader of the files sees the new
// contents at once (the batch's held contents), and a write that fails is
// acknowledged as before and tried again by the writer.
//
// The writer is made at the first input served after start-up (no thread
// can be made before); its thread wakes the control loop after each file,
// so that the answers it settled go out in the next pass.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <optional>

#include "core/file.h"

struct http_request;

// The scope of one connection's input: the files written meanwhile go to
// the serving writer, and the output the input queues waits for them.
// Nothing is deferred while the writer has no thread.  Scopes nest (a
// tunnel's input serves its clients' inputs).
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
    std::optional<write_batch_scope> scope_;
};

// For the connection's output: the hand-overs its input made so far
// become what that output waits for.
void note_durable_ticket(http_request& connection);
// Whether the connection's output still waits for the serving writer.
bool output_waits_for_disk(const http_request& connection);
