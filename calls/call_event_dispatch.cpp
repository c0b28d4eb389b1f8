// Hang-up, end-of-audio and time-out dispatch.
#include "calls/call_event_dispatch.h"

#include "calls/call_applications.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/prepaid_charging.h"
#include "channel/call_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

int32_t call_domain_of(int32_t call) { return memory_table(table_id::cobjs).get(call, str("domain")).to_int(); }

// A supervisor's leg that listened to another leg ends: the tapped port
// stops copying its media to this one.
void stop_listening(int32_t leg) {
    int32_t tapped = memory_table(table_id::legs).get(leg, str("listener")).to_int();
    if (tapped == 0 || memory_table(table_id::legs).get(leg, str("tap")) != str("listen") ||
        !memory_table(table_id::legs).exists(tapped))
        return;
    post_set_listener(memory_table(table_id::legs).get(tapped, str("id")), str(),
                      memory_table(table_id::legs).get(leg, str("id")));
}

// The calls of the legs that listen to this one end with it.
void drop_listeners(int32_t leg) {
    id_set listeners = memory_table(table_id::legs).select(str("listener"), str(leg, 0));
    for (int32_t listener : listeners) {
        int32_t call = memory_table(table_id::legs).get(listener, str("ref")).to_int();
        log_domain_message(log_category::general, 5, call_domain_of(call), "Call %d: Drop listener",
                           format_arg_int(call));
        hangup_call(call, 486, str("Busy Here"), false);
    }
}

}  // namespace

void dispatch_hangup(const call_hangup_event& event) {
    int32_t leg = memory_table(table_id::legs).find(str("id"), event.port);
    if (leg == 0) leg = memory_table(table_id::legs).find(str("cid"), event.port);
    if (leg == 0) {
        log_message(log_category::sip, 8, "Hangup: Call %s not found", format_arg_str(event.port));
        return;
    }
    stop_listening(leg);
    int32_t call = memory_table(table_id::legs).get(leg, str("ref")).to_int();
    int32_t primary = memory_table(table_id::cobjs).get(call, str("leg")).to_int();
    drop_listeners(leg);
    if (memory_table(table_id::legs).get(leg, str("state")) != str("terminated")) {
        const call_application_handlers* app =
            call_application_of(memory_table(table_id::cobjs).get(call, str("type")));
        if (app && app->on_hangup)
            app->on_hangup(call, leg, primary);
        else
            hangup_call(call, 486, str("Busy Here"), false);
    }
    remove_leg(call, leg, event.quality);
}

void dispatch_eof(const str& port) {
    int32_t leg = memory_table(table_id::legs).find(str("id"), port);
    if (leg == 0) {
        log_message(log_category::sip, 8, "EOF: Call %s not found", format_arg_str(port));
        return;
    }
    int32_t call = memory_table(table_id::legs).get(leg, str("ref")).to_int();
    int32_t primary = memory_table(table_id::cobjs).get(call, str("leg")).to_int();
    const call_application_handlers* app = call_application_of(memory_table(table_id::cobjs).get(call, str("type")));
    if (app) {
        if (leg != primary) {
            if (app->on_leg_eof) app->on_leg_eof(call, leg, port);
        } else if (app->on_eof) {
            app->on_eof(call);
        }
    }
    if (call_events().csta_stop_event) call_events().csta_stop_event(call);
}

void dispatch_timeout(int32_t call, int32_t leg, const str& name, const str& argument) {
    if (name == str("tocrg")) {
        // The prepaid charging tick belongs to the call routing itself.
        charge_call(call, leg, memory_table(table_id::legs).get(leg, str("id")), str(), false, argument == str("true"));
        return;
    }
    str type = memory_table(table_id::cobjs).get(call, str("type"));
    log_domain_message(log_category::general, 9, call_domain_of(call), "Call %d: Timeout type=%s arg1=%s arg2=%s",
                       format_arg_int(call), format_arg_str(type), format_arg_str(name), format_arg_str(argument));
    const call_application_handlers* app = call_application_of(type);
    if (app && app->on_timeout) app->on_timeout(call, leg, name, argument);
}

bool leg_stamp_elapsed(int32_t leg, int32_t interval_ms, uint64_t now) {
    str stamp = memory_table(table_id::legs).get(leg, str("stamp"));
    if (stamp.empty()) return true;
    return static_cast<int64_t>(now) - static_cast<int64_t>(parse_seconds_ms(stamp)) >= interval_ms;
}

void ctrl_on_hangup(const str& payload) {
    msg_fields f(payload);
    call_hangup_event event;
    event.port = f.text(msg_tag::port);
    event.kind = f.text(msg_tag::reason_word);
    event.quality = f.text(msg_tag::quality);
    dispatch_hangup(event);
}

void ctrl_on_audio_eof(const str& payload) {
    msg_fields f(payload);
    dispatch_eof(f.text(msg_tag::port));
}

void ctrl_on_terminate_call(const str& payload) {
    msg_fields f(payload);
    str port = f.text(msg_tag::port);
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = port.empty() ? 0 : legs.find(str("id"), port);
    if (leg <= 0 || legs.get(leg, str("state")) == "terminated") return;
    int32_t call = legs.get(leg, str("ref")).to_int();
    if (call == 0) return;
    log_domain_message(log_category::sip, 5, memory_table(table_id::cobjs).get(call, str("domain")).to_int(),
                       "Terminating call %s", format_arg_str(port));
    hangup_call(call, 486, str("Busy Here"), false);
}
