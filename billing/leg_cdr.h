// The records of one ended call leg.  `remove_leg` calls `write_leg_cdr`
// while the leg row still exists; it gathers the leg's and its call's
// values once into a `leg_cdr` and, in this order, posts the hotel charge
// of a trunk leg, stores the billed-call record of a charged leg, counts
// the leg's MOS in the quality histories, writes one "recs" row per local
// recording file, the trunk CDR ("cdrt") of a trunk leg and the extension
// CDR ("cdre") of an extension's leg, and serves the CDR targets of the
// domain and of the system.
//
// Nothing is reported to the caller: a missing call row or column gives
// empty values, a failed delivery is the delivery's own.  Deliveries are
// queued, never waited for.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/json.h"
#include "core/str.h"

struct leg_cdr {
    int32_t call = 0;     // the call object's row id
    str primary_call_id;  // the call's "cdrid", else its "id"
    str call_id;          // the leg's SIP Call-ID
    str direction_word;   // "in" or "out"
    str direction;        // "I" or "O"
    str start, connect, end;  // "seconds.milliseconds"; connect empty when never answered
    str code;
    str call_cid;
    str from, to;
    str referred_by;  // who transferred the call (the call's "referred_by")
    str cmc;
    str dtmf;
    str leg_to;
    str remote, local;
    str cost;
    str rate;
    str source;
    str recordings;
    str quality_report;
    int32_t mos = 0;
    str codec, user_agent;
    str language;
    str ivr_user, ivr_extension;
    str call_type;
    str trunk;  // a trunk id, "lo" for a loopback leg, or empty
    str trunk_name;
    str charged_account;
    int32_t extension = 0;
    int32_t domain = 0;
    str call_start;  // whole seconds of the call's start
    str wait_ms, ring_ms, hold_ms;
    int32_t duration = 0;  // whole seconds from connect to end
    std::vector<str> recording_ids, recording_files, recording_groups, recording_extensions;
    str idle;  // whole seconds the extension was idle before, or empty
};

// The record of the leg (the snapshot parsed from its "cdrinfo"), with the
// end at the wall clock's current millisecond.
leg_cdr gather_leg_cdr(int32_t call, int32_t leg, const json_value& snapshot);
void write_leg_cdr(int32_t call, int32_t leg);
