// Call routing's events for calls of type "hoot", each handed to a handle
// built on the call object for that one event.
#include "apps/paging/hoot_cobj.h"
#include "apps/paging/stored_pages.h"
#include "calls/call_applications.h"
#include "db/schema.h"

namespace {

// The handle lives until the closing brace; its destructor then stores the changed columns, so
// nothing of the event is kept in memory between two events.
void hoot_start(int32_t call, const call_start&) {
    hoot_cobj h(call, 0);
    h.start();
}

void hoot_progress(int32_t call, int32_t, const call_response&) {
    hoot_cobj h(call, 0);
    h.on_progress();
}

// The answering member is passed on by its call port, the form in which `members` keeps it. The
// result is false whatever the handle did.
bool hoot_connected(int32_t call, int32_t, const call_response& response) {
    hoot_cobj h(call, 0);
    h.on_connected(response.port);
    return false;
}

void hoot_failed(int32_t call, int32_t, const call_response& response) {
    hoot_cobj h(call, 0);
    h.on_failed(response.port);
}

void hoot_hangup(int32_t call, int32_t leg, int32_t primary) {
    hoot_cobj h(call, 0);
    h.on_hangup(leg, primary);
}

void hoot_eof(int32_t call) {
    hoot_cobj h(call, 0);
    h.on_eof();
}

// The handle itself stands for the primary leg, so the member's leg has to travel as an argument.
void hoot_leg_eof(int32_t call, int32_t leg, const str&) {
    hoot_cobj h(call, 0);
    h.on_member_eof(leg);
}

void hoot_timeout(int32_t call, int32_t leg, const str& name, const str& argument) {
    hoot_cobj h(call, 0);
    h.on_timeout(leg, name, argument);
}

bool hoot_hold(int32_t, int32_t, bool, bool) { return false; }

}  // namespace

// Also installs the services of the stored pages, so one call sets up both live and stored paging.
void install_hoot_events() {
    call_application_handlers& h = call_application_to_install(call_application::hoot);
    h.start = hoot_start;
    h.on_progress = hoot_progress;
    h.on_connected = hoot_connected;
    h.on_failed = hoot_failed;
    h.on_hangup = hoot_hangup;
    h.on_eof = hoot_eof;
    h.on_leg_eof = hoot_leg_eof;
    h.on_timeout = hoot_timeout;
    h.on_hold = hoot_hold;
    install_stored_pages();
}
