// Call routing's events for calls of type "mailbox", each handed to a
// handle built on the call object for that one event.
#include "apps/mailbox/mailbox_cobj.h"
#include "calls/call_applications.h"
#include "calls/dial_number.h"

namespace {

void mailbox_start(int32_t call, const call_start& begin) {
    mailbox_cobj m(call, 0);
    if (begin.kind == call_start_kind::fax) m.start_fax_mailbox();
    else if (!begin.number.empty()) m.start_message_playback(begin.number);
    else m.start(false, 0);
}

void mailbox_hangup(int32_t call, int32_t, int32_t) {
    mailbox_cobj m(call, 0);
    m.on_hangup();
}

void mailbox_dtmf(int32_t call, int32_t leg, const str& key) {
    mailbox_cobj m(call, leg);
    m.on_dtmf(key);
}

void mailbox_eof(int32_t call) {
    mailbox_cobj m(call, 0);
    m.on_eof();
}

void mailbox_timeout(int32_t call, int32_t, const str& name, const str&) {
    mailbox_cobj m(call, 0);
    m.on_timeout(name);
}

// A transfer put a new caller into the box: a greeting still playing starts
// again for it.
void mailbox_restart_greeting(int32_t call) {
    mailbox_cobj m(call, 0);
    m.replay_announcement();
}

}  // namespace

void install_mailbox_events() {
    call_application_handlers& h = call_application_to_install(call_application::mailbox);
    h.start = mailbox_start;
    h.on_hangup = mailbox_hangup;
    h.on_dtmf = mailbox_dtmf;
    h.on_eof = mailbox_eof;
    h.on_timeout = mailbox_timeout;
    h.restart_greeting = mailbox_restart_greeting;
    dial_services_to_install().set_call_diversion = set_call_diversion;
}
