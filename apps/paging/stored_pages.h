// Stored pages: messages of type "page" queued for a paging group and
// played to its members by a call object without a primary leg, one page
// per group at a time.  A message's "new" column holds its file state:
// "true" while recorded, "to_be_played" or "permanent" while queued (a
// permanent file belongs to someone else), "wait_for_delete" while played,
// "marked_for_delete" once the web interface stopped it.  A recorded page
// keeps its row and file for an hour after its recording started (its page
// timer and its wipe-list context "page-<id>").
//
// Hazards: control half only, under `ctrl_run_mutex`; the page timers run
// on the control timer queue under the same mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// Starts the group's next queued page unless one of the group plays;
// `call` is the call object that may already exist for it (0: none).
void play_next_stored_page(int32_t group, int32_t call);
// Queues the file (a path or a list of prompt words) for the group named
// in the domain and starts it when nothing else of the group plays.  A
// file that leaves the working directory is refused.
void start_hoot_request(int32_t from, int32_t domain, const str& group_name, const str& file, bool urgent);
// Starts the group's own queued message (its row "to_be_played", its file
// the page's own) when nothing else of the group plays.
void play_page_message(int32_t group, int32_t message);
// Deletes the message unless its page timer still runs.
void drop_page_message(int32_t message);
// Enters the recording in the wipe list and arms its hour.
void arm_page_timer(int32_t domain, int32_t message, const str& file);
// The recorded page's hour is over: its row and files go.
void page_timer_expired(int32_t message);
// The system notice "Page playback failed", then the message is dropped.
void report_page_failure(int32_t domain, int32_t message);
// Marks the message and ends the group's playing page.
void stop_page_from_web(int32_t group, int32_t message);
// "recordings/pag<id>.wav"; for the column "wavfile" only (else empty).
str paging_group_wave_file(int32_t account);
str paging_group_file_for_column(int32_t account, const str& column);
// Fills the paging row of the application services.
void install_stored_pages();
