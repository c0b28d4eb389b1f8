// Call routing's events for calls of type "attendant", each handed to a
// handle built on the call object for that one event.
#include "apps/attendant/attendant_events.h"
#include "apps/attendant/attendant_recordings.h"

#include "apps/attendant/attendant_cobj.h"
#include "apps/attendant/attendant_dialling.h"
#include "calls/call_applications.h"
#include "calls/call_event_services.h"
#include "calls/dial_number.h"

namespace {

// Picks the entry point by the kind of start. Intercom and cell calls carry just a number, while
// dialled and fax calls share one path with account, flag and alias. The switch has no default, so
// a new kind does nothing until it gets a case.
void attendant_start(int32_t call, const call_start& begin) {
    attendant_cobj a(call, 0);
    switch (begin.kind) {
        case call_start_kind::intercom:
            a.start_intercom(begin.number);
            return;
        case call_start_kind::cell_call:
            a.start_cell_call(begin.number);
            return;
        case call_start_kind::dialled:
        case call_start_kind::fax:
            a.start(begin.account, begin.flag, begin.alias);
            return;
    }
}

void attendant_progress(int32_t call, int32_t, const call_response&) {
    attendant_cobj a(call, 0);
    a.on_progress();
}

// The result of on_connected goes back to call routing unchanged, unlike the progress and failure
// events, which return nothing.
bool attendant_connected(int32_t call, int32_t, const call_response& response) {
    attendant_cobj a(call, 0);
    return a.on_connected(response.port, response.internal);
}

void attendant_failed(int32_t call, int32_t, const call_response& response) {
    attendant_cobj a(call, 0);
    a.on_failed(response.status, response.port, response.contact, response.text);
}

void attendant_hangup(int32_t call, int32_t leg, int32_t primary) {
    attendant_cobj a(call, 0);
    a.on_hangup(leg, primary);
}

void attendant_eof(int32_t call) {
    attendant_cobj a(call, 0);
    a.on_eof();
}

// The leg id is dropped; on_eof_other_leg is told by port which leg's audio ended. The end of the
// caller's own prompt comes through attendant_eof instead.
void attendant_leg_eof(int32_t call, int32_t, const str& port) {
    attendant_cobj a(call, 0);
    a.on_eof_other_leg(port);
}

void attendant_timeout(int32_t call, int32_t, const str& name, const str& argument) {
    attendant_cobj a(call, 0);
    a.on_timeout(name, argument);
}

bool attendant_hold(int32_t call, int32_t, bool, bool) {
    attendant_cobj a(call, 0);
    return a.on_hold();
}

void attendant_dtmf(int32_t call, int32_t, const str& key) {
    attendant_cobj a(call, 0);
    a.on_dtmf(key);
}

// Keys from another leg keep their leg id and go to on_callee_dtmf, apart from the caller's keys
// in attendant_dtmf, so they do not enter on_dtmf.
void attendant_leg_dtmf(int32_t call, int32_t leg, const str& key) {
    attendant_cobj a(call, 0);
    a.on_callee_dtmf(leg, key);
}

void attendant_refer(int32_t call, int32_t user) {
    attendant_cobj a(call, 0);
    a.on_refer(user);
}

}  // namespace

void install_attendant_events() {
    // h must stay a reference: the assignments fill the shared record itself, and a copy would
    // leave call routing without handlers.
    call_application_handlers& h = call_application_to_install(call_application::attendant);
    h.start = attendant_start;
    h.on_progress = attendant_progress;
    h.on_connected = attendant_connected;
    h.on_failed = attendant_failed;
    h.on_hangup = attendant_hangup;
    h.on_eof = attendant_eof;
    h.on_leg_eof = attendant_leg_eof;
    h.on_timeout = attendant_timeout;
    h.on_hold = attendant_hold;
    // The lambda drops the call id, since the music depends on leg and domain here. The answer
    // travels back through the four reference parameters.
    h.hold_music = [](int32_t, int32_t leg, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh) {
        attendant_hold_music(leg, domain, source, seek, volume, moh);
    };
    h.on_refer = attendant_refer;
    h.on_dtmf = attendant_dtmf;
    h.on_leg_dtmf = attendant_leg_dtmf;
    call_event_services_to_install().park_by_double_pound = park_by_double_pound;
    // Lets call routing recognise a prefixed number by the same function that the attendant's code
    // offers, so the parameter order of mailbox_prefix_target has to match this slot.
    dial_services_to_install().find_mailbox_by_prefix = mailbox_prefix_target;
    // Call routing asks how a leg wants to hear ringing.
    call_event_services_to_install().attendant_take_leg = attendant_take_leg;
    // Inside the lambda the name means the free function, not the slot being filled. That function
    // returns a number, and only 180 becomes true.
    call_event_services_to_install().leg_wants_180_ringing = [](int32_t leg) {
        return leg_wants_180_ringing(leg) == 180;
    };
}
