// Object ids: the 12-byte ids that rows carry in replication mode.
//
// Bytes 0-3 are the wall-clock time in whole seconds since 1970 (UTC),
// big-endian; bytes 4-8 are random for each id; bytes 9-11 are a
// process-wide counter, big-endian, raised by one before each id (wrapping
// from 0xFFFFFF to 0), so the first id of a run carries 1.
//
// Not thread-safe: ids are made by the tables, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

str new_object_id();

// One step of the 3-byte big-endian counter (an empty counter becomes three
// zero bytes first), with carry, wrapping from 0xFFFFFF to 0.
void raise_object_id_counter(str& counter);
