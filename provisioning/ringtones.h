// The ring tones of the description file (setting ring_description,
// default "ringtones.xml"): the melodies the system knows, which of them
// intercom, internal and external calls ring with, and per phone vendor the
// header text that selects the melody.
//
//   <ringtones>
//     <tone name="intercom" type="intercom" file="intercom.wav">
//       <vendor type="answer-mode" ua="Yealink">Auto</vendor>
//     </tone>
//   </ringtones>
//
// Loading adds and replaces tones but never removes one (a tone that a
// changed file no longer names stays until the process restarts), and the
// three type names keep their value when a load names no tone of that type.
// A text whose root is not "ringtones" loads nothing.  Control half, under
// `ctrl_run_mutex`, but for `find_ringtone` and `intercom_ringtone`, which
// the server half calls while it sends an INVITE (they take the table's
// own lock, as loading does around each change).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"
#include "media/ringtone_header.h"

struct ringtone {
    // In file order; each kind is the lower-cased "type": "answer-mode",
    // "call-info", or empty for every other (an Alert-Info header).
    std::vector<ringtone_vendor> vendors;
    bool intercom = false;
    str file;
    // Position among all "tone" elements of the loaded text, nameless ones
    // counted, from 0.
    int32_t index = 0;
};

// By name.
const std::map<str, ringtone>& ringtones();
// The names of the tones whose type is intercom, internal and external.
str intercom_ringtone();
str internal_ringtone();
str external_ringtone();

void load_ringtones(const str& text);
int32_t ringtone_count();
// Forgets every tone and the three type names, as a restart does; for
// tests, which the process's own loads never undo.
void reset_ringtones_for_test();

// The vendor entries of the named tone; false when there is no such tone.
bool find_ringtone(const str& name, std::vector<ringtone_vendor>& entries);

// The JSON array of every tone in name order for the web and REST clients:
// index, value (the name), text (its translation in the dictionary page of
// the description file, else the name; the name itself for the empty
// language, which the dictionary would read as its default language),
// intercom, comment (of the domain's, then the system's modified copy of
// the tone's file) and file.
str ringtone_list_json(int32_t domain, const str& language);
