#include "calls/installs.h"

#include "calls/call_callbacks.h"
#include "calls/call_receivers.h"
#include "calls/call_state.h"
#include "calls/call_totals.h"
#include "calls/coline_release.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "core/callback.h"
#include "db/schema.h"
#include "system/database_services.h"
#include "system/performance_probe.h"

namespace {
void read_totals(int32_t& attempted, int32_t& completed, int32_t& duration) {
    call_totals t = read_call_totals();
    attempted = t.attempted;
    completed = t.completed;
    duration = t.duration;
}

void add_totals(int32_t attempted, int32_t completed, int32_t duration) {
    add_call_totals(call_totals{attempted, completed, duration});
}
}  // namespace

void install_calls() {
    database_services_to_install().release_colines_of_leg = release_colines_of_leg;
    performance_sources& performance = performance_sources_to_install();
    performance.read_call_totals = read_totals;
    performance.add_call_totals = add_totals;
    call_poster_services_to_install().set_leg_state = set_leg_state;
    set_ctrl_message_handler(ctrl_message::ctrl_on_authorise_call, ctrl_on_authorise_call);
    set_ctrl_message_handler(ctrl_message::ctrl_on_incoming_call, ctrl_on_incoming_call);
    set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
    register_callback_name(obj_callback_function, "obj_callback_function");
}
