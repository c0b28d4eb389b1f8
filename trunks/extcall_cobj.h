// The external-call application: a call the system places to the outside
// on behalf of an account (an extension's trunk call, a cell phone, the
// calling-card and system-access menus).
//
// `extcall_cobj` is a handle built for one event on a call object and
// destroyed after it.  The state lives in the call object's row: the menu
// state "is", the prompts still to play "if" (blank-separated audio names,
// the next first), the user name "i1", the expected code "i2", the number
// and then the further numbers "i3", the talk limit in seconds "i5" and
// the keys collected "i6" (the menus keep the count of missed PINs in
// "i7" themselves).  The destructor writes back only what changed,
// and only while the row exists and the handle still owns the call (`call`
// not 0: a handler that hands the call to other dialling sets it to 0).
//
// Hazards: control half only, under `ctrl_run_mutex`.  Any operation may
// hang the call up or hand it on; callers re-read rows after it.
#pragma once

#include <cstdint>

#include "core/str.h"

struct call_response;

class extcall_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    extcall_cobj(int32_t call, int32_t leg);
    ~extcall_cobj();
    extcall_cobj(const extcall_cobj&) = delete;
    extcall_cobj& operator=(const extcall_cobj&) = delete;

    // Entering a state: the call's state times, the "hang-up" timer of
    // "busy" and "error", the bridge to early media of "ringing2", else
    // the state's prompts, the first of them played.
    void set_state(const str& name);
    // The audio names that entering the current state queues.
    str state_prompts() const;
    // Plays the first queued name; false when the queue is empty.
    bool play_next_prompt();
    void stop_prompt();
    bool call_answered() const;

    // The application's start and events.
    void start(const str& dialled);
    void dial_entered_number(const str& dialled, const str& limit);
    bool dial_out(const str& dialled, int32_t start_preference, bool alerting);
    void on_progress(bool media, const str& early_media);
    void on_connected();
    void on_failed(int32_t status, const str& reason, const str& leg_reference, const str& response);
    void on_hangup(int32_t ended_leg, int32_t primary_leg);
    // The keypad menus: the key of a call's DTMF or of the "send-input"
    // timer, the end of an announcement, and the two entries of the cell
    // phone's menu and of applications that hand their caller over.
    void on_dtmf(const str& keys);
    void on_eof();
    void begin_with_pin();
    void begin_with_number();
    void on_timeout(const str& name, const str& argument, int32_t timer_leg);
    bool on_hold() const { return state == "connected"; }
    void hangup_busy();

    // The calling-card web service: the two requests (the answer comes back
    // to `calling_card_web_callback`) and what its answers do.
    void request_calling_card_login(const str& url, const str& login);
    void request_calling_card_credit(const str& url, const str& login, const str& destination);
    void calling_card_login_answer(bool found, const str& credit, const str& pin, const str& caller);
    void calling_card_credit_answer(const str& destination, const str& duration, const str& caller);

    // The handle's fields.
    str reference;  // the primary leg's call reference
    int32_t call = 0;
    int32_t leg = 0;
    int32_t account = 0;
    int32_t domain = 0;
    str state;
    str prompts;
    str user_name;
    str expected_code;
    str number;
    str talk_limit;
    str digits;
    str further_numbers;

private:
    str loaded_[7];  // "is", "if", "i1", "i2", "i3", "i5", "i6" as read
};

// True when every character is a decimal digit (also for an empty text).
bool is_all_digits(const str& text);
