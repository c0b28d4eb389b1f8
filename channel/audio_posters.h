// Control-side posters of audio: playback, music on hold, conference
// announcements and the server half's media file cache; and the holding
// back of a command until the audio files it names exist.
//
// Audio lists are words separated by blanks.  Symbolic words name files by
// the call's language: "$a/x.wav" is a prompt ("audio_<call language>/x.wav"),
// "$t/x.wav" a tone ("audio_<tone language>/x.wav"), "$m/x.wav" music on hold
// ("audio_moh/x.wav") and "$s/<lang>/<base64 text>" synthesised speech
// ("audio_<lang>/synth/<md5 of the text>.wav", which the server half finds
// itself).  Every other word passes unchanged.
//
// A command that names prompt, music or speech files that do not exist yet
// is held until the speech service has made them (`load_speech`), but never
// longer than `speech_wait_ms`: then, or at once when there is no speech
// service, it goes out naming what it has, so that a call never hangs on a
// missing prompt.  Every path is looked at once per process
// (`known_audio_files`), so a repeated prompt costs one set lookup.
//
// Control half, holding ctrl_run_mutex; the held commands and the set of
// known files rely on it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct audio_poster_services {
    // The language of a call object's prompts (0: no call, the defaults).
    str (*call_language)(int32_t call) = nullptr;
    // Has the speech service make the missing files (a path for "$a" and
    // "$m" words, "text:<lang>:<base64 text>" for speech) and call
    // `speech_made(held)` once they are written.
    void (*load_speech)(const std::vector<str>& missing, int32_t held) = nullptr;
};
audio_poster_services& audio_poster_services_to_install();

constexpr int32_t speech_wait_ms = 10000;

// The audio list with its "$a", "$t" and "$m" words turned into paths, the
// words joined by single blanks.
str resolve_audio_names(const str& port, const str& audio);
// Posts the command (a whole outer item) once the files that `audio` (the
// list before resolution) names exist; see above.
void post_audio_message(const str& port, const str& audio, const str& message);
// The speech service made the files of a held command: posts it.  A held
// command that already went out (late, or a repeated call) is not posted
// again.
void speech_made(int32_t held);
// Commands waiting for speech files (tests and the memory report).
int32_t held_audio_messages();

// 74: 19, 100 loop, 16 cache, 99 resolved list, 133 speed when set, 98
// "true".  Logs "Play %s, caching %s" (APP, 8) for a list that is not empty.
void post_set_playfile(const str& port, const str& audio, bool cache, bool loop, const str& speed);
// 74 for several ports: 19 per port, 100, 16, 99 (resolved in the default
// language), 98 report-end.
void post_set_playfile_multi(const std::vector<str>& ports, const str& audio, bool cache, bool loop,
                             bool report_end);
// 69: 19, 82 source ("file:x" becomes x; a bare name "$m/x"; then resolved),
// 81 target gain, 80 step (16.16 fixed point), 165 start position.  Posted
// at once, without the missing-file check.
void post_set_mohfile(const str& port, const str& source, const str& position, int32_t gain, int32_t step);
// 73: 19, 133 speed.
void post_set_playback_speed(const str& port, int32_t speed);
// 8: 30 conference number, 85 resolved list.
void post_conference_announcement(const str& port, const str& conference, const str& audio);
// 2: 53 the file that the media cache is to forget.
void post_audio_flush(const str& path);
// 12: 85 path, 16 cache only (else the file is deleted too).
void post_delete_file(int32_t domain, const str& path, bool cache_only);

// The "Play %s, caching %s" line of a list that is not empty.
void log_play(const str& resolved, bool cache);
