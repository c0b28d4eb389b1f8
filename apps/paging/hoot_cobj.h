// The paging call application: calls of type "hoot" ("iu" the paging
// group).  A live page calls the group's members, whose phones answer
// automatically, plays the start tone, lets the caller speak and plays the
// end tone; a multicast page speaks to a stream instead; record mode
// records the caller for a later stored page; trigger mode has the group
// play its file.
//
// `hoot_cobj` is a handle built for one event and destroyed after it.
// What outlives the event is in the call object's row: the paging state
// "is", the files to play "if", the answered members' call ports "i1"
// (tab-separated, in answer order; a multicast page's stream Call-ID), the
// member calls still open "i2", the stored page's message "i3" and the
// page's file "i4".  The destructor writes back the columns that changed
// while the row exists and the handle still owns the call (`call` not 0).
//
// Hazards: control half only, under `ctrl_run_mutex`.  Any operation may
// hang the call up; callers re-read rows after it.
#pragma once

#include <cstdint>

#include "apps/paging/page_destinations.h"
#include "core/id_set.h"
#include "core/str.h"
#include "core/variable_text.h"

class hoot_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    hoot_cobj(int32_t call, int32_t leg);
    ~hoot_cobj();
    hoot_cobj(const hoot_cobj&) = delete;
    hoot_cobj& operator=(const hoot_cobj&) = delete;

    void start();
    void on_progress();
    void on_connected(const str& member_port);
    void on_failed(const str& member_port);
    void on_hangup(int32_t ended_leg, int32_t primary_leg);
    void on_eof();
    void on_member_eof(int32_t member_leg);
    void on_timeout(int32_t timer_leg, const str& name, const str& text);

    // Enters the state and runs its entry action; nothing when unchanged.
    void set_state(const str& next);
    void members_settled();
    void answer_caller(const str& audio);
    str start_audio(const str& language_port) const;
    str end_audio(const str& language_port) const;
    void connect_members();
    void drop_ringing_members();
    void arm_max_duration();

    // Stored and static pages.
    void play_stored_page(int32_t message_id);
    void call_members_for_playback(const str& next, int32_t message_id);
    // The page's file; a recording (message id not 0) is kept for an hour.
    void set_page_file(const str& page_file, int32_t message_id);

    // The start notification and the page e-mail.
    void notify_start();
    void send_page_email(bool ended);

    int32_t domain() const;
    // A column of the group's "hoots" row, read directly.
    str group_column(const char* column) const;

    str port;          // the caller's call port; empty for a stored page
    int32_t call = 0;  // 0 once handed on
    int32_t leg = 0;
    int32_t user = 0;  // the paging group
    str state, files, members;
    int32_t pending = 0;
    str message, file;

private:
    void page_live();
    void page_multicast();
    void page_trigger();
    // The calling extension (the primary leg's "ext"); 0 for none.
    int32_t calling_extension() const;
    // Calls every extension of the set at the registrations collected for it
    // (trigger groups get their hoot request); adds the legs made to
    // `pending`.
    void call_members(const id_set& destinations, const page_registrations& found, bool secure, bool member_timer);
    void play_to(const str& tone, bool with_caller);
    void start_stream();
    str play_list(const str& page_file, bool tones) const;
    void play_stored_members();
    void start_static_page();
    void member_timeout(int32_t member, const str& extension);
    int32_t other_legs_left(int32_t ended) const;
    void start_page_recording();
    // The recording is over: it waits in the group's queue and plays once
    // this call object is gone.
    void queue_recording();
    void log(int level, const str& text) const;
    str loaded_[6];
};

// The page's variables for its notifications.
void page_variables(int32_t leg, int32_t call, int32_t domain, int32_t group, variable_map& map);
// The application's handlers in call routing's record.
void install_hoot_events();
