// The audio that comes with the program: the prompts, tones and music on
// hold that scripts/make-prompts.sh makes once per build folder, in
// "prompts/" beside the "app/" folder that holds the program, and that an
// installation keeps in "share/calvorn/prompts" beside the "bin/" folder
// of the program (`cmake --install`).
//
// At every start the files of its "audio_*" folders that the working
// directory lacks (or holds empty) are copied in, so that a server started
// bare in a new directory, as a service manager starts it, plays music on
// hold, prompts and tones; a file the working directory has (music on hold
// uploaded, a prompt of its own) is never replaced.  The start logs where
// the audio came from (GENERAL level 2), or that the program has none
// beside it (level 1: held calls hear silence until "audio_moh" holds
// music).  A folder is taken only when it holds "audio_moh/moh.wav".
//
// Main thread, at start, before the threads; the copies go through
// `write_file` (a temporary file renamed into place).
#pragma once

#include <cstdint>

#include "core/str.h"

// The folder of shipped audio for the program at `program` (its absolute
// path), without a trailing '/'; empty when there is none.
str shipped_audio_folder(const str& program);
// Copies what the working directory lacks from that folder and logs it;
// the number of files copied, -1 when there is no folder.  Rescans the
// audio languages when it copied any.
int32_t install_shipped_audio(const str& program);
// The absolute path of the running program (/proc/self/exe); empty when it
// cannot be read.
str running_program_path();
