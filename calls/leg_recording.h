// Automatic recording of call legs: whether an account's flags ask for it,
// the file name built from the system's name template, the leg's entry in
// its recordings list, the commands that make the server half record, and
// the client matter code that running recordings are renamed with.
//
// Recording names are made of caller-controlled text (From and To, the
// Call-ID, account names): every value that a placeholder substitutes has
// "/", "\", "..", NUL and control characters replaced by "_" before it
// enters the name, so that only the template's own "/" separators make
// directories and no caller can steer a recording out of its directory.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The leg's entry is
// always written before the command is posted.
#pragma once

#include <cstdint>

#include "core/str.h"

// Whether the account's flag column asks for recording: "true" or "false"
// in the account's kind row (extensions, agent and hunt groups) decides;
// otherwise the domain's column being "true" does.
bool account_type_flag(int32_t account, const str& column, int32_t domain, const str& domain_column);

// The parts of a recording name that come from the call.
struct recording_name_parts {
    int32_t domain = 0;
    int32_t account = 0;
    str direction;  // "i" the account receives the call, "o" it places it
    str from, to;
    str time_zone;
    str cmc;  // the client matter code; "%cmc%" stands in while it is empty
    str call_id;
    str extension_name;
};
// The template with its "$" placeholders replaced (letters in any case; an
// unknown letter and a trailing "$" give nothing).  The local time is read
// once per expansion; `without_site_ids` leaves out $k and $s.
str expand_recording_name(const str& name_template, const recording_name_parts& parts, bool without_site_ids);

// Starts the automatic recording of the leg for the account whose flag
// asked for it (the extension, or the hunt or agent group); `extension` is
// the recorded extension (0 when none).  Tells the account's browser
// clients {"action":"rec-start"} also when no recording is configured.
void start_leg_recording(int32_t call, int32_t leg, int32_t account, const str& direction, int32_t extension,
                         bool announce);
// Appends an entry to the leg's recordings list; false (nothing changed)
// when the list already holds that file name.
bool add_recording_entry(int32_t leg, int32_t group, int32_t extension, const str& kind, const str& file_name,
                         const str& codec, bool automatic);
// "$a/bi_recording.wav" when the domain announces recordings, else empty.
str recording_announcement_file(int32_t domain);
// Stores the call's client matter code and renames the running recordings
// of its legs whose names still hold "%cmc%".
void set_client_matter_code(int32_t call, const str& code);
// Message 14 (a request in the dialog carried "X-ClientCode"): 19 call
// port, 25 the code, given to the port's call.
void ctrl_on_client_code(const str& payload);
