// The caller call application: every call the system places on its own
// initiative (click-to-dial, camp-on callbacks, the voicemail alert to a
// cell phone, wake-up calls, the callbacks and conference call-outs of the
// wake-up list, fax sending).  One call object of type "caller" per call:
// the first party is rung; on answer the application plays a prompt and
// waits for one key, hands the call to another application or dials the
// second party.
//
// `caller_cobj` is a handle built for one event and destroyed after it.
// What outlives the event is in the call object's row: the kind "is", the
// placing account "i1", the answer time-out "i2", the second party "i3",
// the first party "i4", a reference "i5" and the number to present "i6".
// The destructor writes back the columns that changed while the row exists
// and the handle still owns the call (`call` not 0): a handler that gives
// the call to another application or dials it on sets `call` to 0, so that
// nothing stale lands in the new application's columns.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Any operation may
// hang the call up; callers re-read rows after it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

class caller_cobj {
public:
    // Creates a "caller" call object for the account (domain, language,
    // from and to, the Call-ID) in state "idle"; gives its id.
    static int32_t create(int32_t account, const str& from, const str& to, const str& call_id);

    // Loads the handle; leg 0 takes the call object's primary leg.
    caller_cobj(int32_t call, int32_t leg);
    ~caller_cobj();
    caller_cobj(const caller_cobj&) = delete;
    caller_cobj& operator=(const caller_cobj&) = delete;

    // Starters: each stores its arguments and rings the first party; when
    // that is impossible the call is hung up with 486 "Busy Here".
    void start_camp(const str& first_party, int32_t answer_timeout);
    void start_mwi(const str& cell_number, int32_t answer_timeout);
    bool start_c2d(const str& destination, const str& own_name, const str& present, int32_t answer_timeout);
    bool start_c2d2(const str& destination, const str& own_name, const str& present, int32_t answer_timeout);
    void start_wakeup(const str& first_party, const str& second_party, int32_t answer_timeout);
    void start_cb(const str& number, const str& text, int32_t payer, int32_t answer_timeout);
    void start_ccb(const str& number, const str& text, int32_t payer, int32_t answer_timeout);
    // A participant of a scheduled conference (0: none) called at its start
    // on behalf of the moderator, whose name is kept as the second party.
    void start_conference_join(const str& number, const str& moderator, int32_t schedule, int32_t answer_timeout);
    // A call the agent group `group_name` places for its "outbounds" row:
    // on answer the call joins the group's queue.  `dial_plan` 0 takes the
    // group's own.
    void start_acd_call(const str& number, const str& group_name, int32_t row, int32_t answer_timeout,
                        int32_t dial_plan);
    // Fax sending (fax_sending.cpp): the page images are 1728-pixel bitmaps.
    void start_fax(const str& destination, const std::vector<str>& page_images, int32_t answer_timeout);

    // Event handlers.
    void on_connected(const str& port);
    void on_failed(int32_t status, const str& port, const str& reason, const str& response);
    void on_eof();
    void on_dtmf(const str& digits);
    void on_timeout(int32_t timer_leg);

    // Rings the first party; false when nobody could be rung.
    bool place_call(bool intercom, int32_t dial_plan);
    // The prompt list played on answer.
    str build_prompt() const;
    // Puts `caller_id` into the user part of the call's "from".
    void apply_caller_id();
    // Dials the second party for the placing account and lets the call go.
    void dial_second_party();
    // A callback of the wake-up list goes on as the payer's external call.
    void hand_to_extcall();
    // A call an agent group placed was answered: into the group's queue.
    void join_agent_group_queue();
    // The called party of a conference call-out pressed 1: into the room.
    void join_conference();
    void hangup_busy();
    int32_t domain_id() const;

    str port;          // the primary leg's call port
    int32_t call = 0;  // 0 once handed on
    int32_t leg = 0;
    str kind;
    int32_t account = 0;
    int32_t answer_timeout = 0;
    str second_party;
    str first_party;
    int32_t ref_id = 0;
    str caller_id;

private:
    void store_and_place(const str& kind_word, bool intercom, int32_t dial_plan = 0);
    // The call-back kinds "cb" and "ccb", which differ only in their word.
    void start_callback(const char* kind_word, const str& number, const str& text, int32_t payer,
                        int32_t answer_timeout);

    str loaded_[7];
};

// The wake-up call of the leg's extension went unanswered ("timeout") or
// was refused ("error"): the action URLs and the e-mail to
// "wakeup_fail_email".
void report_missed_wakeup(int32_t call, int32_t leg, const str& reason);

// The account's local time plus five minutes as "%d:%d" (the snooze time).
str snooze_time(int32_t hour, int32_t minute);

// The application's handlers in call routing's record.
void install_caller_events();
