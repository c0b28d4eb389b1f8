// The alert call application: calls of type "alert" ("iu" the alert
// account), dialled or taken over from an extension call.  Its working
// column "if" holds a prompt list, played word by word on the primary leg,
// one word per end-of-audio report; the end of the list and every single
// key acknowledge the alert and reset the call's redirection counter
// ("loop") to 0.  Log lines use the IVR node's wording.
//
// `alert_cobj` is a handle built for one event and destroyed after it; it
// writes back "is", "if" and "i1" when they changed and the row exists.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class alert_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    alert_cobj(int32_t call, int32_t leg);
    ~alert_cobj();
    alert_cobj(const alert_cobj&) = delete;
    alert_cobj& operator=(const alert_cobj&) = delete;

    void on_eof();
    // One key, or "E" for the end of the prompt list; other lengths are
    // only logged.
    void on_dtmf(const str& digits);
    // Plays the next word of the list (an empty word answers without
    // audio); true when a word was taken.
    bool play_next_word();

    str port;
    int32_t call = 0;
    int32_t leg = 0;
    int32_t user = 0;
    int32_t domain = 0;
    str state;
    str prompt_list;
    str i1;

private:
    str loaded_[3];
};

// The application's handlers in call routing's record.
void install_alert_events();
