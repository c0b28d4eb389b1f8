// The agent group's call events in call routing's record: the start, the
// agents' provisional responses and the call-object timers, and the offer
// of the next waiting call when a call of the group closes its accounting.
#include "apps/acd_events.h"

#include "accounts/account_lookup.h"
#include "accounts/number_form.h"
#include "apps/acd_agents.h"
#include "apps/acd_cobj.h"
#include "apps/acd_stand_ins.h"
#include "apps/acd_vocabulary.h"
#include "calls/call_applications.h"
#include "calls/call_state_services.h"

void acd_cobj::on_timeout(const str& name, const str& argument) {
    const bool waiting = state == acd_state::ringing || state == acd_state::next;
    if (name == acd_timer::next_stage) {
        if (waiting) next_stage();
    } else if (name == acd_timer::user) {
        str destination = normalize_number(domain, acd_column(acd, "redirect"));
        int32_t target = destination.empty() ? 0 : find_account(domain, destination);
        if (target == acd) {
            if (waiting) send_back_to_queue();
        } else if (!destination.empty()) {
            record_missed_agents();
            post_acd_event(acd, cobj, state, acd_reason::rr);
            redirect(destination, acd_reason::rr);
        }
    } else if (name.left(8) == "talking " || name.left(8) == "holding ") {
        set_color(argument);
    } else if (name.left(5) == "wait ") {
        if (acd_state_is_waiting(state) && !(state == acd_state::init)) set_color(argument);
    } else if (name.left(8) == "ringing ") {
        if (state == acd_state::ringing) set_color(argument);
    }
}

namespace {

void acd_start(int32_t call, const call_start&) { acd_cobj(call, 0).start(0); }

void acd_progress(int32_t call, int32_t, const call_response&) { acd_cobj(call, 0).on_progress(); }

void acd_timeout(int32_t call, int32_t, const str& name, const str& argument) {
    acd_cobj(call, 0).on_timeout(name, argument);
}

// The group's end-of-call hook, on a handle built on the call's primary leg.
void acd_call_closed(int32_t call, int32_t leg) { acd_cobj(call, leg).serve_next_call(); }

}  // namespace

void install_acd_events() {
    call_application_handlers& h = call_application_to_install(call_application::acd);
    h.start = acd_start;
    h.on_progress = acd_progress;
    h.on_timeout = acd_timeout;
    call_state_services_to_install().offer_next_acd_call = acd_call_closed;
}
