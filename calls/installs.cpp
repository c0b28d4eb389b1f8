/*
 * Connects the call code to the parts of the program that must reach it without including its
 * headers. One function stores function pointers in service tables and registers handlers for
 * control messages, a named callback and a memory report source. Control later comes back through
 * these entries, so installation has to precede their first use. Two small adapters convert
 * between the call totals structure and the plain integers that the performance probe works with.
 */
#include "calls/installs.h"

#include "calls/adhoc_recording.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_dispatch.h"
#include "calls/call_hold.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/call_receivers.h"
#include "calls/call_responses.h"
#include "calls/call_state.h"
#include "calls/call_supervision.h"
#include "calls/call_totals.h"
#include "calls/capture_setting.h"
#include "calls/co_line_legs.h"
#include "calls/crm_call_events.h"
#include "calls/emergency_notice.h"
#include "calls/leg_dtmf.h"
#include "calls/leg_ports.h"
#include "calls/leg_recording.h"
#include "calls/refer_transfer.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "core/callback.h"
#include "db/schema.h"
#include "media/recorder_call.h"
#include "system/database_services.h"
#include "system/memory_report.h"
#include "system/performance_probe.h"

namespace {
// Reads the totals once and copies them out, so the three values come from the same reading.
void read_totals(int32_t& attempted, int32_t& completed, int32_t& duration) {
    call_totals t = read_call_totals();
    attempted = t.attempted;
    completed = t.completed;
    duration = t.duration;
}

void add_totals(int32_t attempted, int32_t completed, int32_t duration) {
    // The braces fill the structure by position, so the order here must follow the order of its
    // fields.
    add_call_totals(call_totals{attempted, completed, duration});
}
}  // namespace

void install_calls() {
    database_services_to_install().release_colines_of_leg = release_leg_co_lines;
    // Bound as a reference on purpose: with a copy, the two assignments below would never reach
    // the installed table.
    performance_sources& performance = performance_sources_to_install();
    performance.read_call_totals = read_totals;
    performance.add_call_totals = add_totals;
    call_poster_services_to_install().set_leg_state = set_leg_state;
    call_poster_services_to_install().check_pcap_setting = check_pcap_setting;
    audio_poster_services_to_install().call_language = get_call_language;
    // Each message is tied to the function of the same name; a new control message handled by the
    // calls needs its own line here.
    set_ctrl_message_handler(ctrl_message::ctrl_on_authorise_call, ctrl_on_authorise_call);
    set_ctrl_message_handler(ctrl_message::ctrl_on_incoming_call, ctrl_on_incoming_call);
    set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
    // The name is a plain string, so renaming the function does not change the text it is
    // registered under.
    register_callback_name(obj_callback_function, "obj_callback_function");
    set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, ctrl_on_hangup);
    set_ctrl_message_handler(ctrl_message::ctrl_on_audio_eof, ctrl_on_audio_eof);
    set_ctrl_message_handler(ctrl_message::ctrl_on_dtmf, ctrl_on_dtmf);
    set_ctrl_message_handler(ctrl_message::ctrl_on_call_response, ctrl_on_call_response);
    set_ctrl_message_handler(ctrl_message::ctrl_on_leg_port, ctrl_on_leg_port);
    // This belongs to the same table as set_leg_state and check_pcap_setting above; the accessor
    // is simply called again for each field.
    call_poster_services_to_install().max_call_duration = get_max_call_duration;
    set_meminfo_source(meminfo_member::dialog, call_object_counters_json);
    recorder_call_services_to_install().new_call_id = new_call_id;
    call_state_services_to_install().send_crm_call_event = send_crm_call_event;
    emergency_notice_services_to_install().post_dialog_cid = post_dialog_cid;
    set_ctrl_message_handler(ctrl_message::ctrl_on_recording, ctrl_on_recording);
    set_ctrl_message_handler(ctrl_message::ctrl_on_client_code, ctrl_on_client_code);
    set_ctrl_message_handler(ctrl_message::ctrl_on_hold, ctrl_on_hold);
    set_ctrl_message_handler(ctrl_message::ctrl_on_codec, ctrl_on_codec);
    set_ctrl_message_handler(ctrl_message::ctrl_on_refer, ctrl_on_refer);
    set_ctrl_message_handler(ctrl_message::ctrl_on_terminate_call, ctrl_on_terminate_call);
}
