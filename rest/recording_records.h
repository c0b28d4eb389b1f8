// A call recording as the recording resources see it: one row of the disk
// table "recs" (Call-ID "c", start "t", start day "r", file "f", agent or
// hunt group "a", extension "e", domain "d", status "s", From "F", To "T",
// duration "D", format "C", notes "n", access log "l").
//
// The access log is a JSON array of {"time","user","device","adr"}
// entries, the oldest first, that grows with every playback by browser,
// REST client or phone.  A deletion is reported by the notice of setting
// `email_rec_del` ("Call recording deletion") and logged under GENERAL at
// level 2, with every column of the row.
//
// Control half, under ctrl_run_mutex; every change writes the row file at
// once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// Appends the row's JSON object to the list; in the system scope (domain 0)
// it names the row's domain.
void recording_json(std::vector<str>& out, int32_t domain, int32_t row);
// True when the search text (in lower case; empty matches everything)
// occurs in the row's From, To or notes, read in lower case.
bool recording_matches(int32_t row, const str& search);
// Adds an access to the row's log; nothing for a row that does not exist.
void log_recording_access(int32_t row, const str& user, const str& device, const str& address);
// Sends and logs the deletion record of the row, which still exists.
void notify_recording_deletion(int32_t row, const str& user, const str& device, const str& address);
