// The dial-in menu of service flags: every call to a service-flag account
// (call objects of type "srvflag", "iu" the flag).  It answers, asks for
// the flag's PIN unless the caller may switch the flag without one, flips a
// manual flag at once, and offers a flag in clock mode a menu that changes
// today only: the end or the start of today's hours, or today as a holiday
// or as no holiday.  The call ends when a final prompt has played, after
// 60 seconds without a key, or at the third wrong PIN.
//
// `srvflag_cobj` is a handle built for one event and destroyed after it.
// What outlives the event is in the call object's row: the menu state
// "is", the prompt list "if", the typed digits "i1" and the count of wrong
// PINs "i2"; and the call-object timer "srvflag".  The destructor writes
// back the columns that changed while the row exists.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A handler may hang
// the call up; nothing is read from the row after that.
#pragma once

#include <cstdint>

#include "core/str.h"

class srvflag_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    srvflag_cobj(int32_t call, int32_t leg);
    ~srvflag_cobj();
    srvflag_cobj(const srvflag_cobj&) = delete;
    srvflag_cobj& operator=(const srvflag_cobj&) = delete;

    // The call has reached the flag.
    void start();
    // One key on the primary leg.
    void on_dtmf(const str& key);
    // The prompt list has played to its end.
    void on_eof();
    // 60 seconds without a key.
    void on_timeout();

private:
    // The prompt list of the current menu state.
    str prompt_for_state() const;
    void play_prompt();
    void stop_prompt();
    void enter_state(const char* next);
    bool caller_may_switch() const;
    void switch_flag();
    void on_pin_key(const str& key);
    void on_menu_key(const str& key);
    void on_time_key(const str& key);
    void arm_timeout();
    void hang_up();
    str flag_column(const str& column) const;
    void set_flag_column(const char* column, const str& value);

    str port_;  // the primary leg's call port
    int32_t call_ = 0;
    int32_t leg_ = 0;
    int32_t flag_ = 0;  // the service-flag account
    int32_t row_ = 0;   // its "srvflags" row
    str state_;
    str digits_;
    str prompts_;
    int32_t wrong_pins_ = 0;
    str loaded_[4];
};

// The application's handlers in call routing's record.
void install_srvflag_events();
