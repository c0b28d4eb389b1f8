// The file names of an auto attendant's recordings (its own greeting and
// one per menu key, under "recordings/" of the working directory, named by
// the attendant's account id), the file keys the web pages use for them
// ("wavfile", "wf" and a key number), and the music a held party of an
// extension or attendant call hears.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// "recordings/att<account>.wav".
str attendant_recording_path(int32_t account);
// "recordings/att<key>_<account>.wav".
str attendant_key_recording_path(int32_t account, const str& key);
// The file of a web page's key; empty for a key that names none.
str attendant_wave_file(int32_t account, const str& key);
// The music on hold for a held party of the leg's call: the "mohs" row that
// the leg's extension chose (when it belongs to no other domain), else the
// domain's.  `volume` keeps its preset when the row gives none.
void attendant_hold_music(int32_t leg, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh);
