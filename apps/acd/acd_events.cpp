// The agent group's call events in call routing's record: the start, the
// agents' responses, hang-ups, keys and audio ends on the caller's and the
// agents' legs, hold with the group's music, the call-object timers, and
// the offer of the next waiting call when a call of the group closes its
// accounting, and the group's caller-ID rewrite before a music key's
// redirect.
#include "apps/acd/acd_events.h"

#include "accounts/account_lookup.h"
#include "accounts/number_form.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_announce.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_vocabulary.h"
#include "calls/call_applications.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_response.h"
#include "calls/call_state_services.h"

// The timer's name selects the action. Fixed names are compared whole; the colour timers carry
// more text after a prefix, so only their beginning is compared, and `argument` is the colour. The
// number given to `left` must equal the prefix length, trailing blank included, or the branch
// never matches.
void acd_cobj::on_timeout(const str& name, const str& argument) {
    const bool waiting = state == acd_state::ringing || state == acd_state::next;
    if (name == acd_timer::next_stage) {
        // A timer that fires after the call has left these two states does nothing.
        if (waiting) next_stage();
    } else if (name == acd_timer::user) {
        // Finds the agents through the legs attached to the call, so it runs before the redirect
        // below.
        logout_unanswering_agents();
        str destination = normalize_number(domain, acd_column(acd, "redirect"));
        int32_t target = destination.empty() ? 0 : find_account(domain, destination);
        // Three outcomes: a destination that is the group itself puts a call still ringing or
        // between stages back in the queue, another destination takes the caller away, and an
        // empty one gives target 0 and leaves the call where it is.
        if (target == acd) {
            if (waiting) send_back_to_queue();
        } else if (!destination.empty()) {
            record_missed_agents();
            // Posted before the redirect, so that the event is filled from the call object while
            // it still describes the call in this queue, with the state it is leaving.
            post_acd_event(acd, cobj, state, acd_reason::rr);
            redirect(destination, acd_reason::rr);
        }
    } else if (name == acd_timer::waittimeout) {
        // The state is checked again when the timer fires, since an agent may have been rung or
        // connected since it was set. Without "wait_dest" the caller simply goes on waiting.
        if (!acd_state_is_waiting(state)) return;
        str destination = normalize_number(domain, acd_column(acd, "wait_dest"));
        if (destination.empty()) return;
        log_call(7, "Caller waited too long, redirecting to %s", format_arg_str(destination));
        post_acd_event(acd, cobj, state, acd_reason::rw);
        redirect(destination, acd_reason::rw);
    } else if (name == acd_timer::hangout_timeout) {
        on_hangout_timeout();
    } else if (name == acd_timer::mute) {
        on_mute_timeout();
    } else if (name == acd_timer::prompt) {
        on_prompt_timeout();
    } else if (name == acd_timer::endsurvey) {
        // Set by `on_hangup` when the survey prompt starts, and bounds how long the caller may
        // stay there. It looks at no state.
        hangup_call(cobj, 486, str("Busy Here"), false);
    } else if (name.left(8) == "talking " || name.left(8) == "holding ") {
        set_color(argument);
    } else if (name.left(5) == "wait ") {
        // The initial state is excluded explicitly, so a waiting colour is not applied before the
        // call has moved past it.
        if (acd_state_is_waiting(state) && !(state == acd_state::init)) set_color(argument);
    } else if (name.left(8) == "ringing ") {
        if (state == acd_state::ringing) set_color(argument);
    }
}

namespace {

// The functions from here on adapt the plain function pointers of the handler record to methods.
// Each builds a short-lived handle from the call id, so whatever must last from one event to the
// next has to be stored outside the handle, as in the call object's row.
void acd_start(int32_t call, const call_start&) { acd_cobj(call, 0).start(0); }

void acd_progress(int32_t call, int32_t, const call_response&) { acd_cobj(call, 0).on_progress(); }

// The result of `on_connected` goes back to call routing, so it must be passed on and not dropped.
bool acd_connected(int32_t call, int32_t leg, const call_response& response) {
    return acd_cobj(call, 0).on_connected(leg, response.internal);
}

void acd_failed(int32_t call, int32_t leg, const call_response& response) { acd_cobj(call, 0).on_failed(leg, response); }

void acd_hangup(int32_t call, int32_t leg, int32_t primary) { acd_cobj(call, 0).on_hangup(leg, primary); }

void acd_eof(int32_t call) { acd_cobj(call, 0).on_eof(); }

void acd_leg_eof(int32_t call, int32_t leg, const str&) { acd_cobj(call, 0).on_agent_eof(leg); }

// Mind the argument order: `on_dtmf` takes the key first and the leg second, while `on_agent_dtmf`
// below takes the leg first.
void acd_dtmf(int32_t call, int32_t leg, const str& key) { acd_cobj(call, 0).on_dtmf(key, leg); }

void acd_leg_dtmf(int32_t call, int32_t leg, const str& keys) { acd_cobj(call, 0).on_agent_dtmf(leg, keys); }

bool acd_hold(int32_t call, int32_t, bool primary, bool hold) { return acd_cobj(call, 0).on_hold(primary, hold); }

// The answer travels through the four reference parameters, which `acd_moh_source` receives
// directly.
void acd_hold_music(int32_t call, int32_t, int32_t, str& source, str& seek, int32_t& volume, int32_t& moh) {
    acd_moh_source(acd_cobj(call, 0), source, seek, volume, moh);
}

void acd_timeout(int32_t call, int32_t, const str& name, const str& argument) {
    acd_cobj(call, 0).on_timeout(name, argument);
}

// A music key sends the caller away: the group's caller-ID rewrite first.
void acd_change_caller_id(int32_t call) { acd_cobj(call, 0).apply_group_caller_id(); }

// The group's end-of-call hook, on a handle built on the call's primary leg.
void acd_call_closed(int32_t call, int32_t leg) { acd_cobj(call, leg).serve_next_call(); }

}  // namespace

void install_acd_events() {
    // Has to be a reference: filling a copy would leave the installed record without handlers.
    call_application_handlers& h = call_application_to_install(call_application::acd);
    h.start = acd_start;
    h.on_progress = acd_progress;
    h.on_connected = acd_connected;
    h.on_failed = acd_failed;
    h.on_hangup = acd_hangup;
    h.on_eof = acd_eof;
    h.on_leg_eof = acd_leg_eof;
    h.on_dtmf = acd_dtmf;
    h.on_leg_dtmf = acd_leg_dtmf;
    h.on_hold = acd_hold;
    h.hold_music = acd_hold_music;
    h.on_timeout = acd_timeout;
    // These two hooks sit in service records of their own, outside the application's handlers.
    call_state_services_to_install().offer_next_acd_call = acd_call_closed;
    call_event_services_to_install().acd_change_caller_id = acd_change_caller_id;
}
