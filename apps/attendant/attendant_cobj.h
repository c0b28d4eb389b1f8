// The attendant call application: calls to an extension (the call object
// has no account) and calls into an auto attendant (the call object's
// account is the auto attendant).
//
// `attendant_cobj` is a handle built for one event on a call object and
// destroyed after it.  Everything that outlives the event is in the call
// object's row: the state word in "is", the destination in "i1" ("%d %s %d":
// account, name as dialled, alias row), the caller's recorded name "i2",
// the external number of a redirect "i3", the name search "i4", the
// extension a transferred call returns to "i5", the names offered "i6" and
// the plays of a prompt that repeats "i7" (the welcome's, the camp-on
// offer's); and in call-object callbacks.  The destructor
// writes back only the working columns that changed, and only while the row
// exists and the handle still owns the call (`call` not 0): a handler that
// gives the call object to another application sets `call` to 0.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Any operation may
// hang the call up or hand it on; callers re-read rows after it.
#pragma once

#include <cstdint>

#include "core/str.h"

struct call_response;
struct offer_check;
struct registered_contacts;

// Makes the call an extension call without account on the leg, which
// becomes its primary leg: its timing state closed, its working columns
// cleared and the leg's hold music stopped (a leg joins it next).
void attendant_take_leg(int32_t call, int32_t leg);

class attendant_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg.
    attendant_cobj(int32_t call, int32_t leg);
    ~attendant_cobj();
    attendant_cobj(const attendant_cobj&) = delete;
    attendant_cobj& operator=(const attendant_cobj&) = delete;

    // Call start (an extension when `account` is set, else the call
    // object's auto attendant).
    void start(int32_t account, bool check_cell_caller, int32_t alias);
    // An intercom call to the extension of that name: its idle desk phones
    // only; a cell-prefix call: its cell phones only.
    void start_intercom(const str& name);
    void start_cell_call(const str& name);
    // Starts over towards an account name; empty: into the auto attendant.
    void restart_with_name(const str& name, bool check_cell_caller);
    // Rings the account in `dest`.
    void call_destination();

    // Entering a state and playing its prompt with its treatment.
    void set_state(const str& new_state);
    bool play_prompt(const str& list);
    void answer();
    bool answer_leg_with_prompt(int32_t other_leg, const str& list);
    void ask_caller_name() { set_state("ask1"); }
    str state_prompt();
    str screening_prompt();

    // Sending the call elsewhere and the endings of an extension call.
    void redirect(const str& target, const str& reason);
    void send_to_mailbox(const str& reason, int32_t selector);
    void handle_busy();
    void handle_unavailable();
    void handle_blocked();
    void record_missed_call();
    // The camp-on offer ("ask_cb" after busy, "ask_cb2" after no answer):
    // the call becomes connected and the offer plays, twice at most; after
    // the second play without a key the call goes to the mailbox (or, with
    // none, takes the busy or no-answer ending).
    void offer_camp_on(const char* offer);
    void end_camp_on_offer();
    bool apply_redirect_rules();
    void destination_unavailable(const str& new_state, int32_t status, const str& reason);
    void return_to_origin();

    // Events on the legs that the application rings.
    void on_progress();
    void on_failed(int32_t status, const str& leg_id, const str& contact, const str& failover);
    bool on_connected(const str& leg_id, bool internal);
    void on_eof_other_leg(const str& leg_id);
    bool on_hold();
    void on_hangup(int32_t ended_leg, int32_t primary_leg);
    void split_cell_phone_off(int32_t other_leg);
    void on_refer(int32_t transferring_account);
    void on_timeout(const str& name, const str& argument);
    // The caller's prompt list ended.
    void on_eof();

    // Keys: of the caller (also the key timer's "#"), of a called party's
    // leg.
    void on_dtmf(const str& key);
    void on_callee_dtmf(int32_t other_leg, const str& key);
    // Ends the ringing: the call's callbacks (but the surviving ones) and
    // every other leg (486).
    void stop_ringing();
    // The screened caller goes on the extension's callback list.
    void add_caller_to_callback_list();

    // The decisions on the digits collected ("" undecided, "c" connect
    // `dest`, "n" dial by name, "s" select among `candidates`, "m" the
    // mailbox of `dest`, "r" redirect to `dest_name`, "l" language changed).
    bool may_call_extension(const str& name) const;
    bool match_input(int index, char key, bool& partial, str& result);
    str dial_step(char key);
    str name_dial_step(char key);
    // Where the chosen destination goes: announced, rung, an action, or
    // the PIN first; the digits dialled as a number; the action itself.
    void connect_selected();
    void redirect_to_digits();
    void run_action();

    // The auto attendant's own timers and endings: the operator after its
    // "timeout"; at the end of the welcome loop the operator after 1 s, or
    // the loop-out after 10 s; the whole call ended with 486.
    void arm_operator_timer();
    void welcome_loop_end();
    void hangup_busy();
    // The key timer's work: the digits collected so far are dropped.
    void clear_collected_dtmf(int32_t account);
    // After the announcement of a name: rings the account of that name.
    void connect_dialled_extension(const str& name);

    // Cell phones: a call from the cell phone of an extension into the auto
    // attendant (true when it took the call over); one cell number of
    // `dest` rung through the trunks (false when its call could not
    // start); every cell number of `dest` that is not kept "out" (the
    // numbers tried are added to `numbers`; the count of calls started).
    bool handle_cell_phone_caller();
    bool call_cell_number(const str& cell_number);
    int64_t ring_cell_phones(int64_t& numbers);

    // Shared helpers of the application.
    str log_text(const str& text) const;
    void log(int level, const str& text) const;
    bool caller_is(const str& name) const;
    void schedule(int32_t seconds, const char* name);
    void set_press_timer(int32_t seconds, const str& text);
    void arm_hangup_timer();
    bool moh_source(str& source, str& seek, int32_t& volume) const;
    void stop_fax_detection();
    void enable_fax_detection();
    void set_first_language();
    bool hunt_condition_met() const;
    void delete_name_recording();

    // The handle's fields (names of the working columns above).
    str port;
    int32_t call = 0;
    int32_t leg = 0;
    int32_t user = 0;
    int32_t domain = 0;
    int32_t attendant_row = 0;
    str state;
    str dest_name;
    int32_t dest = 0;
    int32_t dest_alias = 0;
    str candidates;
    str name_file;
    str number;
    str search;
    str next_dest;
    int32_t welcome_count = 0;

private:
    // The key grammars of the caller's states.
    void dial_key(char key);
    void wait_digits_key(char key);
    void service_code_key(char key);
    void name_key(char key);
    void select_key(char key);
    void camp_on_key(char key);
    void pin_key(char key);
    void act_on_dial_result(const str& result, char key, bool from_wait);
    void fade_music_for_keys();
    void wrong_pin();
    // '#' after the anonymous caller recorded a name: the extension rings
    // with the screening prompt.
    void intercept_anonymous_call();
    void open_door();
    void call_first_cell_phone();
    void start_auto_attendant(bool from_start, bool check_trigger_nocase);
    bool prepare_special_call(const str& name);
    bool ends_busy(const offer_check& check);
    void dial_operator();
    // Hands the call to dialling the number (normalised for the domain) as
    // `from` with its dial plan; the handle releases the call.
    void dial_for(int32_t from, const str& target);
    void ring_extension();
    // Rings the extension `dest` on its contacts, its hunt list and (when
    // `cells_ring`) its cell phones (the ring timers are the caller's); the
    // number of calls started.
    int64_t ring_devices(const registered_contacts& contacts, bool cells_ring);
    bool forward_step(const char* target_setting, const char* times, const char* numbers, const str& reason);
    void handle_failure_status(int32_t status, int32_t failed_leg, const str& contact, bool orbit_case);
    // A failed trunk leg that its trunk lets fail over is placed again from
    // the next dial-plan rule; true when that attempt went out.
    bool fail_over_trunk_leg(int32_t failed_leg, int32_t status, const str& detail);
    str attendant_setting(const str& column) const;
    str caller_number() const;
    int32_t caller_extension() const;

    str loaded_[9];  // "is", "if", "i1" .. "i7" as read
};

// Adds a key to digits being collected, which stop growing at 64 (a caller
// keying without end must not grow the call's row without end).
void append_key(str& collected, char key);

// "##" from the extension's leg `leg`: `other` is parked on the extension,
// and `leg` moves into a copy of the call, where the domain's "code_cm"
// star code starts.
void park_by_double_pound(int32_t domain, int32_t call, int32_t leg, int32_t other);
// The same move of `leg` into a copy of the call without parking anyone;
// no key sequence leads here.
void process_star_star(int32_t domain, int32_t call, int32_t leg);

// The state predicates that pickup and the timers share.
bool attendant_state_is_calling(const str& state);
bool attendant_state_is_connected(const str& state);

// The music of a "mohs" row that applies in the domain (its own domain is
// empty or that one): its source, start position and, when set, volume in
// per cent; false (nothing written) for no such row.
bool moh_row_source(int32_t row, int32_t domain, str& source, str& seek, int32_t& volume);
// An extension that has no leg, is not in do-not-disturb, can be reached
// and could take a call now.
bool extension_is_idle(int32_t extension);
// The extension's mailbox takes voice messages.
bool mailbox_enabled(int32_t account);
// An integer setting: optional blanks, an optional '-', digits to the end.
bool attendant_setting_integer(const str& text, int32_t& out);
// Ring delays in seconds; 100000 stands for no timer.
int32_t mailbox_timeout_seconds(int32_t account);
int32_t no_answer_timeout_seconds(int32_t account);
// 180 or 183: the provisional status a leg wants for ringing.
int32_t leg_wants_180_ringing(int32_t leg);
// Whether a call forwarding applies to the caller on that leg now.
bool forwarding_condition_met(int32_t domain, int32_t extension, const str& condition, int32_t caller_leg,
                              const str& numbers);
bool camp_on_allowed(int32_t call, int32_t caller_leg, int32_t domain, int32_t extension);
bool domain_canon_enabled(int32_t domain);
// The pause words of a gap setting.
str gap_pause(const str& value);
// The announcement of one auto-attendant menu key.
str attendant_key_prompt(int32_t call, int32_t row, const str& prompt_column, const str& input_column,
                         const str& gap_column);
// Whether a word of the blank-separated pattern list matches the number.
bool number_matches_list(const str& number, const str& list);
bool call_is_connected(int32_t call);
