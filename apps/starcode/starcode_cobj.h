// The star-code call application: a call of a user who dialled one of the
// domain's feature codes (call objects of type "starcode", "iu" the user).
// The code runs once (`execute_code`), its outcome names a step, and the
// step's prompt is played item by item; question steps collect keys until
// the entry is complete or 20 seconds have passed since the step began.
//
// `starcode_cobj` is a handle built for one event and destroyed after it.
// The call object's row is the whole state: the step "is", the prompt
// queue "if", the step's argument "i1", a second argument "i2", "i3", the
// step's start time "i4" ("seconds.milliseconds" since 1970) and "i5".
// The destructor writes back the columns that changed while the row exists
// and the handle still owns the call (`id` not 0).
//
// Hazards: control half only, under `ctrl_run_mutex`.  Any operation may
// hang the call up or hand it on; callers re-read rows after it.
#pragma once

#include <cstdint>

#include "core/str.h"

class starcode_cobj {
public:
    explicit starcode_cobj(int32_t call);
    ~starcode_cobj();
    starcode_cobj(const starcode_cobj&) = delete;
    starcode_cobj& operator=(const starcode_cobj&) = delete;

    // Answers the call, releases its other legs, runs the code and enters
    // the step it produces.
    void start(const str& code, bool internal);
    // Runs a dialled code; the step to enter next.
    str execute_code(const str& code, bool internal);
    // Enters a step (the same step again replays its prompt and keeps "i4").
    void set_step(const str& step);
    // Plays the next queued item; false when the queue is empty.
    bool play_next_prompt();
    // The prompt items of the current step.
    str step_prompt();
    // Stops the playing prompt (the leg answered again without audio).
    void stop_prompt();
    // Ends the whole call with 486 "Busy Here".
    void hangup_busy();

    // Announcement recording from the recording order in "i1": starts it (on
    // entering "record"), or undoes it (the column's old value back, the
    // file deleted).
    void start_recording();
    void cancel_recording();
    // The recording player, its current recording in "i2": moves `count`
    // recordings (negative: older) and names the next step; marks the
    // current one; mails the follow-up notice (false without its call).
    str select_recording(int32_t count);
    void mark_recording(bool listened);
    bool send_recording_follow_up();

    // Events of the call.
    void on_eof();
    void on_dtmf(const str& key);
    void on_hangup(int32_t ended_leg, int32_t primary_leg);

    int32_t id = 0;  // 0 once the call was handed on or hung up
    int32_t leg = 0;
    int32_t iu = 0;
    int32_t domain = 0;
    str is, if_, i1, i2, i3, i4, i5;

    // A dial-code column of the call's domain.
    str code_column(const char* column) const;

private:
    str loaded_[7];
};

// Starts a code on a call that the system made a star-code call of the
// user (the call-me menu of cell phones).
void start_star_code(int32_t call, const str& code);
// Call routing's record of the application's events.
void install_starcode_events();
