// Audio languages, optional prompts and music-on-hold sources.
//
// The working directory holds one directory of audio files per language,
// "audio_" followed by the language word.  A language whose directory holds
// a non-empty "ringback.wav" is a tone language; one whose directory holds a
// non-empty "bi_1.wav" is a voice-prompt language.  The scan publishes the
// two lists in the settings `languages_tones` and `languages_audio` and
// records which optional prompts each voice-prompt language has, so that the
// call applications offer a menu choice only when its prompt exists.
//
// Music on hold: rows of the table "mohs" (columns "name", "type", "seek",
// "file", "volume", "domain"); a domain names its entry in its column
// "moh"; a row with an empty "domain" serves the whole system.
//
// Everything here runs on the control half under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// Rescans the working directory: `languages_tones`, `languages_audio` (an
// empty list leaves a setting as it was) and the optional prompts (which
// only grow while the process runs).
void scan_audio_languages();
// Records every optional prompt of the language that exists.
void scan_optional_prompts(const str& language);
// Records "audio_<language>/<prompt>.wav" when that file exists and is not
// empty.
void add_optional_prompt(const str& prompt, const str& language);
// Whether the language has the prompt; the prompt is a bare name or a path
// such as "audio_en/aa_sales.wav".
bool has_optional_prompt(const str& prompt, const str& language);

// The music-on-hold source of a domain as the server half expects it; "moh.wav"
// when no entry applies.  `volume` and `entry` are written only when an entry
// is found (`volume` only when its column is set): the caller sets them
// beforehand.
void get_domain_moh(int32_t domain, str& source, str& seek, int32_t& volume, int32_t& entry);
// The source text of an entry: "wavein", "rtp:" and the file, or the type, a
// colon and the file.
str moh_source_name(const str& type, const str& file);

// The number of optional prompt names (for tests).
int optional_prompt_name_count();
