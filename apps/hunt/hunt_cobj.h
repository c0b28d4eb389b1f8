// The hunt group call application "hunt": every call to an account of type
// "hunts" ("iu" the group).  The group screens the caller (spam, a shared
// group's single call, night service), then rings its members stage by
// stage (hunt_stages.cpp): up to three member lists, each for its ring
// time, all members at once or one chosen round robin, and then a last
// destination.  The first member that answers takes the call; a member's
// cell phone may have to confirm with a key first (hunt_events.cpp).
//
// `hunt_cobj` is a handle built for one event and destroyed after it.
// What outlives the event is in the call object's row: "is" (`state`:
// "stage0" to "stage3", "connected", "hold") and "i2" (`number`, the
// click-to-hunt destination); the group's round-robin order lives in its
// "hunts" row ("state").  The destructor writes back the columns that
// changed while the row exists and `call` is not 0: whenever the group
// hands the call on (dialled elsewhere or taken by a member application)
// it sets `call` to 0, so nothing stale is written over the new owner's
// columns.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A handler may dial
// or hang the call up; the handle reads nothing of the row after that.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/log.h"
#include "core/str.h"

struct call_response;

class hunt_cobj {
public:
    // Loads the handle; leg 0 takes the call object's primary leg (0 when
    // the call has none, as in click-to-hunt).  Never fails.
    hunt_cobj(int32_t call, int32_t leg);
    ~hunt_cobj();
    hunt_cobj(const hunt_cobj&) = delete;
    hunt_cobj& operator=(const hunt_cobj&) = delete;

    // The call has reached the group; `click_number` is the click-to-hunt
    // destination, empty for every other call.
    void start(const str& click_number);
    // Ringing (180 or 183, as the leg wants) with the audio to the caller.
    void ring_caller(const str& audio);
    // True when the member lists name extensions and none has a desk phone
    // registered.
    bool all_members_unregistered() const;

    // The stage machine (hunt_stages.cpp): one step, recursing over stages
    // that ring nobody.
    void next_stage();
    // Starts the calls of one stage and releases the previous stage's
    // members that are not in it; true when something rings.
    bool call_stage_members(int stage, const str& list, const str& previous, const str& ring_time, bool miss);
    // Whether the member is called; may replace it by its forward-all
    // target.
    bool member_callable(int32_t& member) const;
    // Ends the call with 486 "Busy Here".
    void give_up();

    // Call events (hunt_events.cpp).
    void on_progress();
    bool on_connected(int32_t answering, bool internal);
    void on_failed(int32_t failed, const call_response& response);
    void on_hangup(int32_t ended, int32_t primary);
    void on_timeout(const str& name);
    bool on_hold(bool primary, bool hold);
    void get_music_on_hold(str& source, str& seek, int32_t& volume, int32_t& moh) const;
    void on_member_dtmf(int32_t member_leg, const str& keys);
    void on_member_eof(int32_t member_leg);

    // A column of the group's "hunts" row.
    str group_column(const char* column) const;
    // The caller number in global form for the domain.
    str caller_number() const;
    // Dials the destination for the group; the call object passes to it.
    void hand_on(const str& destination);
    // An APP line of the group's domain.
    template <class... A>
    void log(int level, const char* text, A... args) const {
        log_domain_message(log_category::app, level, domain, text, args...);
    }

    str port;           // the primary leg's call port
    int32_t call = 0;   // 0 once handed on
    int32_t leg = 0;    // the primary leg
    int32_t group = 0;  // the hunt group account
    int32_t domain = 0;
    str state;   // "is"
    str number;  // "i2"

private:
    // The destination of the first night-service pair whose condition
    // holds; empty for none.
    str night_destination() const;
    bool night_condition_holds(const str& condition, const str& destination) const;
    // The round-robin pick of a stage: the account name, or empty.
    str round_robin_member(const str& list);
    // Whether an extension that the round robin considers can be reached.
    bool member_reachable(int32_t member) const;
    // The member takes the whole call when idle (an IVR node or another
    // hunt group); true when it did.
    bool hand_to_member_application(int32_t member, const char* type);
    // Rings an extension member's phones and cell phones; the legs made.
    int32_t ring_extension(int32_t member, const str& word, const str& group_text, const str& mode, bool secure);

    str loaded_state_, loaded_number_;
};

// The member lists of the group name the account (BLF and pickup rights).
bool is_hunt_group_member(int32_t account, int32_t group);
// A ring-time text as the stage timer reads it: an integer text unchanged,
// empty stays empty, anything else "10".
str stage_ring_time(const str& text);
// The round robin over the available member ids with the order (most
// recently picked first): entries of the order are struck out while two or
// more remain, then the smallest id is picked and put in front of the
// order.  0 and the order unchanged when nobody is available.
int32_t round_robin_pick(const id_set& available, str& order);
// Rings the group for the number: the member who answers is connected to
// it (the group's dial plan).
void click_to_hunt(int32_t group, const str& number);

// The application's handlers in call routing's record.
void install_hunt_events();
