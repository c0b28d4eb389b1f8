// The mailbox call application: every call that sits in a voicemail box
// (call objects of type "mailbox", "iu" the owner): a caller who leaves a
// message, the owner who listens, a fax machine sending into the box, and
// the recording of names, greetings and composed messages.
//
// `mailbox_cobj` is a handle built for one event and destroyed after it.
// What outlives the event is in the call object's row: the state "is", the
// pending prompts "if", the owner's message list "i1" ("id:ordinal" words,
// the first one current), the key buffer "i2", the four counts "i3" (new,
// heard, new urgent, heard urgent), the current message "i4", the playback
// speed "i5" and the wrong PINs "i6"; and the call-object timers
// "inactive", "stop", "comment", "nopin" and "force_t38".  The destructor
// writes back the columns that changed while the row exists and the handle
// still owns the call (`call` not 0).
//
// Hazards: control half only, under `ctrl_run_mutex`.  Any operation may
// hang the call up or hand it on; callers re-read rows after it.
#pragma once

#include <cstdint>

#include "core/str.h"

class mailbox_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    mailbox_cobj(int32_t call, int32_t leg);
    ~mailbox_cobj();
    mailbox_cobj(const mailbox_cobj&) = delete;
    mailbox_cobj& operator=(const mailbox_cobj&) = delete;

    // Entries: a caller or the owner (greeting key 0 for none), a fax
    // number, one message opened directly, and the recording entries.
    void start(bool owner_access, int32_t greeting);
    void start_fax_mailbox();
    void start_message_playback(const str& message);
    void start_greeting_recording();
    void start_name_recording();
    void start_message_composition();
    // After a transfer replaced the caller: the deposit state's prompts
    // again; false in other states.
    bool replay_announcement();

    // Events.
    void on_eof();
    void on_timeout(const str& name);
    void on_hangup();
    // One key event of the leg: "0"-"9", "*", "#" or a media letter ("F"
    // fax tone, "G" T.38 offer, "S"); any other text is logged and dropped.
    void on_dtmf(const str& key);

    // State changes.
    // The recording entries: the call connected, its state times in "dw",
    // the first state's prompts played.
    void start_recording_entry(const char* first_state);
    void enter_state(const str& next);
    void finish_recording(int32_t minimum_seconds);
    void select_next_message(bool advance);
    str initial_mailbox_state(bool owner_access);
    void apply_mailbox_policy(int32_t to_free);
    void redirect_to_external_voicemail(const str& destination);
    void deliver_new_message(int32_t message);

    // The message list and its counts (loaded once per event).
    void load_message_list();
    int32_t mailbox_new_count();
    int32_t mailbox_saved_count();
    str menu_entry_state();
    void arm_inactivity_timer(int32_t extra_seconds);
    // Hands the pending prompts to the call port; false when none.
    bool play_prompts();
    bool mailbox_callback_allowed(const str& number);
    // The prompt list of the current state.
    str mailbox_prompts(int32_t greeting);
    // Fax reception into a new "fax" message: timers cancelled, T.38 as the
    // trunk (or the system) allows.
    void start_fax_reception(bool answer_tone);
    // Hands the call object to `dial_number` for the number; the handle
    // then owns nothing and writes nothing back.
    void dial_away(int32_t user, const str& number);

    int32_t domain() const;
    str owner_setting(const char* column) const;

    str port;          // the primary leg's call port
    int32_t call = 0;  // 0 once handed to another application
    int32_t leg = 0;
    int32_t owner = 0;
    bool list_loaded = false;
    str state, pending, list, keys, counts;
    int32_t message = 0;
    str speed;
    int32_t wrong_pins = 0;

private:
    void connect_steps();
    void end_call();
    void record_caller_leg();
    // Stamps the owner's last call, then hands the caller to the domain's
    // external voicemail system (false: the call is no longer ours) or
    // connects it.
    bool take_call();
    str message_prompts(const str& language);
    str loaded_[8];
};

// The column of the call's state times that a state counts in: "dt" for
// "record", "dw" for every other state.
str state_time_column(const str& state);
bool play_envelope_enabled(int32_t domain, int32_t account);
bool caller_is_owner_cell(int32_t domain, int32_t account, int32_t call);
// Where key 0 of the announcement leads; empty for none.
str mailbox_escape_target(int32_t domain, int32_t account);
// Whether the announcement offers the owner's cell phone to the caller
// (global form).
bool mailbox_offers_cell_phone(int32_t domain, int32_t account, const str& caller);
// Whether the announcement's key 3 reaches that cell phone: it is offered
// and the domain has the star code that rings it ("code_callcell"); the
// announcement names the key only then.
bool mailbox_announcement_offers_cell(int32_t domain, int32_t account, const str& caller);
// Whether the account's recorded name can be read and is not empty.
bool has_name_recording(int32_t account);
// "recordings/comment<id>.wav".
str comment_file_name(int32_t message);
// The call's "diversion": the account's URI with the reason.
void set_call_diversion(int32_t call, int32_t account, const str& reason);
// The application's handlers in call routing's record.
void install_mailbox_events();
