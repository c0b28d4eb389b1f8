// The file natives of "system": reading, writing and deleting files of the
// working directory, and the audio files of the tone and prompt sets.
//
// Scripts reach only the working directory: a path is relative, '\' reads
// as '/', and no segment is empty, "." or ".." or holds a zero byte.  Each
// existing component is opened without following a symbolic link, so a
// link cannot lead out either.  A refused path is logged ("Script file path
// %s refused", SCRIPT level 1): reading gives empty text, writing and
// deleting do nothing.  Writing creates the missing directories and
// replaces the file through a temporary file and a rename.
#pragma once

#include "duktape.h"

// readFile(path[, quiet]): the file's bytes as a string; empty when missing,
// refused, or called with no or more than two arguments.  Without quiet a
// file that cannot be inspected logs "Could not fstat %s".
duk_ret_t js_read_file(duk_context* ctx);
// writeFile(path, data): data a string or a buffer (anything else throws the
// TypeError).  Failures are logged only.
duk_ret_t js_write_file(duk_context* ctx);
// deleteFile(path): unlinks the file; failures are silent.
duk_ret_t js_delete_file(duk_context* ctx);
// hasAudioFile("audio_X/name"): true when that file exists and is not empty.
duk_ret_t js_has_audio_file(duk_context* ctx);
// addAudioFile("audio_X/name", data): writes the file; "ringback.wav" and
// "bi_1.wav" rescan the tone and prompt languages.
duk_ret_t js_add_audio_file(duk_context* ctx);
