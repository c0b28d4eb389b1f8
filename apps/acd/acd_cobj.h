// `acd_cobj`: the handle through which the agent-group call application
// ("acd") works on one call object, a "cobjs" row of type "acd" (a caller
// in a group's queue, or a call the group placed itself).
//
// A handle lives for one operation: a call event, a timer or a command
// builds it from the call object id and a leg id, runs one operation and
// destroys it.  Between events the row is the whole state of a queued
// call: the constructor loads the ten working columns ("is", "if", "i1" to
// "i8") and the destructor writes all ten back, changed or not, as one row
// write, unless the row has gone (the call ended during the operation) or
// an operation gave the call to another application and set `cobj` to 0.
// Code that changes one of these columns directly while a handle is alive
// must change the handle's field too, or the destructor overwrites it.
//
// Log lines about one call begin "Call %d: [ACD %s] " (`log_text`), lines
// about a group "[ACD %s] " (`acd_log_text`); callers test the level before
// they format, and the prefix wraps the finished text, so a "%" in it is
// not read again.
//
// Hazards: control half only, under `ctrl_run_mutex`; a handle is never
// kept across tasks or shared.
#pragma once

#include <cstdint>

#include "core/format.h"
#include "core/id_set.h"
#include "core/log.h"
#include "core/str.h"

struct call_response;

class acd_cobj {
public:
    // Leg 0 takes the call object's "leg" column.  A missing row gives
    // empty texts and zeros; the constructor never fails.
    acd_cobj(int32_t call, int32_t leg);
    ~acd_cobj();
    acd_cobj(const acd_cobj&) = delete;
    acd_cobj& operator=(const acd_cobj&) = delete;

    // "Call %d: [ACD %s] text".
    str log_text(const str& text) const;
    // An APP line of the group's domain with that prefix, formatted only
    // when the level passes.
    template <class... A>
    void log_call(int level, const char* format_text, A... args) const {
        bool formatted = false;
        log_domain_message_lazy(log_category::app, level, domain, [&] {
            formatted = true;
            return log_text(str(format_text, args...));
        });
        (void)formatted;
        if constexpr (sizeof...(A) > 0) {
            if (formatted) return;
            const format_arg slots[] = {args...};
            release_format_args(slots, static_cast<int>(sizeof...(A)));
        }
    }
    // Answers the primary leg (200 "Ok") and plays the list on it: looping
    // without an end event, or once with the end-of-audio event.
    void answer_and_play(const str& prompts, bool loop);
    // The caller's colour in live call lists; a change is logged and told
    // to the group's change subscribers.
    void set_color(const str& colour);
    // The group's five colour rules whose condition is evaluated now (not
    // the timed "wait" and "ringing" ones), in order; a later one wins.
    void update_color();

    // The one way a queued call changes state (acd_queue_state.cpp): the
    // state-time bucket, the condition timers, the waiting-time sample
    // and result code of an answered call, the queue music, the lamps and
    // the change event.  The current state again does nothing.
    void set_queue_state(const char* next);
    // Arms the colour timers of the condition slots whose word is `word`.
    void arm_condition_timers(const char* word);
    // Agents whose legs rang long enough without answering are noted as
    // having missed the call.
    void record_missed_agents();

    // The call reaches the group (acd_entry.cpp): reset, SPAM, the group's
    // maximum of calls, priority, night service and routing pairs, the
    // caller's address-book entry, the timers and the entry announcement.
    // `outbound_row` is the "outbounds" row of a call the group placed
    // itself, else 0.
    void start(int32_t outbound_row);
    // The caller's entry announcement with the welcome prompt `prompts`.
    void announce(const str& prompts);
    // Dials `number` (normalised) for the call with the group's dial plan,
    // after the group's caller-ID rewrite, with "tr" `reason`; the call
    // leaves the group and the handle stores nothing.  False for an empty
    // number.
    bool redirect(const str& number, const char* reason);
    // The group's caller-ID rewrite before a redirect ("change_callerid").
    void apply_group_caller_id();
    // The call-object timers of a queued call.
    void on_timeout(const str& name, const str& argument);

    // The caller's keys (acd_keys.cpp): a key on the primary leg `key_leg`
    // by the queue state, and the group's action of a number key (its
    // "act" and "key" columns).
    void on_dtmf(const str& key, int32_t key_leg);
    void run_key_action(const char* action_column, const char* argument_column);

    // Call-backs (acd_callbacks.cpp).  The offer key while waiting or
    // ringing; the keys of "cbreq" and "cbent"; the answer that stops the
    // running prompt and the music before digits are typed.
    void offer_callback();
    void on_callback_key(const str& key);
    void begin_digit_entry();
    // Speaks the dialogue's number and asks to confirm it ("cbreq").
    void offer_callback_number();
    // Stores the dialogue's number in the group's list ("cbcon").
    void accept_callback();
    // Whether the group's call-back dial plan routes the global number.
    bool callback_number_allowed(const str& number) const;
    // A caller who gave up, by the group's "add_missed".
    void add_to_callback_list();
    // A failed attempt ("P") of the list entry the call serves: retried
    // below the group's "cumt" attempts, else "Error".
    void callback_attempt_result(const char* code);
    // The called person did not confirm the call-back in time.
    void on_hangout_timeout();

    // One stage step (acd_stages.cpp): ring the agents chosen now, move
    // the queue state, fall back to the "flag"/"night" destinations when
    // nobody is available, and arm the next step.
    void next_stage();
    // The ring time ran out and the group sends the call back to itself:
    // the ringing agents missed it, their legs end, a new stage runs.
    void send_back_to_queue();
    // The ring time ran out: unless the group's "autologout" is "false",
    // the agents ringing on the call are logged out of all their groups
    // (acd_login.cpp).
    void logout_unanswering_agents();

    // Ringing agents (acd_ringing.cpp): the legs to the agents' devices
    // and cell phones; the number of agents for whom a leg was requested.
    int32_t ring_agents(const id_set& agents);
    // The ring time-out "user"; with ringback the announcement timers stop.
    void arm_ring_timer();
    // A provisional response 180-199 on an agent leg.
    void on_progress();
    // Offers the group's next waiting call (never this one) to agents.
    void serve_next_call();

    // Agent answers and failures (acd_answer.cpp).  A success response on
    // the agent leg `answering`; `internal` for the answer that completes a
    // confirmed cell phone.  True when the agent was joined.
    bool on_connected(int32_t answering, bool internal);
    // Joins the agent on the leg to the caller.
    void connect_agent(int32_t agent_leg);
    // A final failure (300 and above) of the leg: trunk failover, a
    // redirect the group allows, else a missed call of its agent.
    void on_failed(int32_t failed, const call_response& response);
    // The agent leg, unanswered, rang longer than the threshold (seconds,
    // empty: 2) by `now_ms`: its agent is added to "missed" once.
    void check_missed_leg(int32_t agent_leg, uint64_t now_ms, const str& threshold);
    void record_missed_leg(int32_t agent_leg);
    // A leg holds (`holding`) or resumes; true when the call is connected.
    bool on_hold(bool primary_leg, bool holding);

    // Hang-up and survey (acd_hangup.cpp).
    void on_hangup(int32_t ended, int32_t primary);
    // Distinct agents ("ext" values, those without one as one) on legs
    // other than the primary leg.
    int32_t ringing_agent_count() const;
    // A key of the caller in the survey.
    void on_survey_key(const str& key);

    // The agent legs' keys and audio ends (acd_agent_legs.cpp).
    void on_agent_dtmf(int32_t agent_leg, const str& keys);
    void on_agent_eof(int32_t agent_leg);

    // Waiting in the queue (acd_waiting.cpp): the caller's end of audio,
    // the entry into the queue, the announcement slots and the position.
    void on_eof();
    void enter_queue();
    int32_t waiting_position() const;
    void restart();
    void on_mute_timeout();
    void on_prompt_timeout();
    // Music at full level, and the next announcement slot after the pause.
    void music_until_next_slot(int32_t pause_s);
    // The call state "connected" when the group answers at the announcement.
    void connect_if_ivr();

    // The agent's call through the group's outbound list (acd_outbound.cpp):
    // from the first row with `restart`, else from the cursor "i5"; rows
    // whose call reached an agent ("Ok") are passed over.
    void call_next_outbound(int32_t group, int32_t agent, bool restart);

    // Group-wide tests over the group's agents (acd_availability.cpp).
    bool all_agents_unregistered() const;
    bool all_agents_busy() const;
    bool all_agents_logged_out() const;
    bool primary_agents_logged_out() const;

    str legid;              // the primary leg's call port
    int32_t cobj = 0;       // the call object; 0 once given away
    int32_t leg = 0;        // the primary leg
    int32_t acd = 0;        // the group account ("iu")
    int32_t domain = 0;     // the group's domain
    str state;              // "is": the queue state
    str i1;                 // "N P": last periodic announcement and position
    str i2;                 // the next announcement, or the callback dialogue's data
    str i3;                 // the agent who took the call
    str if_;                // "if": kept as loaded
    str color;              // "i8": the colour shown is its first word
    uint64_t entered = 0;   // "i7": queue entry, wall-clock ms
    int32_t adrbook = 0;    // "i4": the caller's address-book entry
    int32_t outbound = 0;   // "i5": the "outbounds" row the call serves
    bool answered = false;  // "i6": an agent hears the call's announcement
    str loaded[10];         // "is", "if", "i1" to "i8" as loaded
};

// A duration for the group's statistics and call table: empty for 0,
// "mm:ss" below an hour, else "h:mm:ss".
str acd_duration_text(int32_t seconds);
// "[ACD %s] text" with the group's account name.
str acd_log_text(int32_t group, const str& text);
