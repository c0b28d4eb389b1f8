// Control-side posters of recording, packet capture and fax.
//
// The control half keeps two pieces of state for them: the capture file
// name of a call in its call object's row ("cobjs" column "pcap"), so that
// all legs of one call write into one file; and the running conference
// recordings, so that the end of a conference can close its recording and
// hand back its start time, format and destination.  Neither the posters
// nor this state check destinations, tags, formats or file names: the
// server half does (and keeps names from commands inside its working
// directory).  Control half, holding ctrl_run_mutex; the map and the rows
// rely on it.
#pragma once

#include <cstdint>

#include "core/str.h"

// 75: 19, 64 tag, 108 format, 109 destination, 48 the longest recording in
// seconds (only to start one, and only when the setting is above 0), 9
// append, 99 the resolved audio list when given.  Held back like every
// command that names audio until its files exist.
void post_set_recording(const str& port, const str& tag, const str& destination, const str& format, bool append,
                        const str& audio);
// 86: 19 conference number, 64, 108, 109, 48 (same rule), 9; then
// remembers {now, format, destination} for the conference.
void post_set_conf_recording(int32_t conference, const str& tag, const str& destination, const str& format,
                             bool append);
// 87: 19 conference number, only when a recording of the conference is
// remembered: hands back its start (ms since 1970), format and destination
// and forgets it.  Otherwise posts nothing and leaves the out arguments.
void post_end_conf_recording(int32_t conference, uint64_t& start_ms, str& format, str& destination);
bool conf_recording_active(int32_t conference);
// 70: 19, 84 muted.
void post_set_mute_recording(const str& port, bool muted);
// 5: 19, 64 tag, 109 new destination.
void post_change_record_filename(const str& port, const str& tag, const str& destination);
// 72: 19, 96 call object, and for a call object above 0 the call's capture
// name (111), made and stored on first use; the first use also starts
// capture on each other leg of the call (ascending leg id, every leg whose
// "cid" differs from `port`), before this command.
void post_call_pcap(const str& port, int32_t call);
// "pcap/YYYYMMDD/HHMM" in the system's local time: one folder per day, one
// name per minute.
str make_pcap_name();
// The call's capture name; when it has none yet, makes and stores one and
// posts command 72 for every leg of the call whose "cid" is not `port`.
// (post_call_pcap and the answer of a capturing leg share it.)
str call_pcap_name(int32_t call, const str& port);
// 66: 19, 52 on.
void post_fax_detection(const str& port, bool on);
// 79: 19, 109 fax file, 135 "ced" only with the answer tone, 52 T.38.
void post_start_t38(const str& port, const str& file, bool answer_tone, bool t38);
// 85: 19, 15 page data, 117 number of pages.
void post_add_fax_page(const str& port, const str& page, int32_t pages);
