// Key dispatch of the call ports (see the header).
#include "calls/leg_dtmf.h"

#include "calls/adhoc_recording.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_event_dispatch.h"
#include "calls/call_event_services.h"
#include "calls/call_lookups.h"
#include "calls/dial_number.h"
#include "calls/moh_key_actions.h"
#include "channel/audio_posters.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

db_table& dtmf_legs() { return memory_table(table_id::legs); }
db_table& dtmf_cobjs() { return memory_table(table_id::cobjs); }

// Keys within this many milliseconds of the one before form a sequence.
constexpr int32_t sequence_gap_ms = 2000;
// The longest key code (recording codes, "##") a sequence is compared with.
constexpr int sequence_limit = 64;

// The history stops growing at this size: a peer that sends keys without
// end must not grow the leg's row without end (about 800 keys fit).
constexpr int history_limit = 16384;

void append_history(int32_t leg, const str& key, uint64_t now) {
    str history = dtmf_legs().get(leg, str("dtmfhist"));
    if (history.length() >= history_limit) return;
    if (!history.empty()) history += str(" ");
    history += str("%s:%d.%03d", format_arg_str(key), format_arg_int64(static_cast<int64_t>(now / 1000)),
                   format_arg_int(static_cast<int32_t>(now % 1000)));
    dtmf_legs().set(leg, str("dtmfhist"), history, db_write::none);
}

// The sequence the key closes; empty when it opens a new one.
str extend_sequence(int32_t call, int32_t domain, int32_t leg, const str& key, uint64_t now) {
    bool fresh = leg_stamp_elapsed(leg, sequence_gap_ms, now);
    str sequence = fresh ? str() : dtmf_legs().get(leg, str("last")) + key;
    // Keys without a pause must not grow the row without end: a sequence
    // longer than any code keeps only its end, still longer than any code.
    if (sequence.length() > sequence_limit) sequence = sequence.right(sequence_limit + 1);
    dtmf_legs().set(leg, str("stamp"), format_seconds_ms(now), db_write::none);
    dtmf_legs().set(leg, str("last"), fresh ? key : sequence, db_write::none);
    if (!fresh)
        log_domain_message(log_category::app, 9, domain, "Call %d: DTMF sequence %s", format_arg_int(call),
                           format_arg_str(sequence));
    return sequence;
}

// "##" from an extension allowed to use it (a cell-phone leg, or "pound2"
// set) parks the call's other party; true when it did.
bool park_by_double_pound(int32_t call, int32_t domain, int32_t leg) {
    int32_t extension = dtmf_legs().get(leg, str("ext")).to_int();
    if (extension == 0 || !call_account_is_extension(extension)) return false;
    if (dtmf_legs().get(leg, str("cell_leg")).empty() && !(call_account_setting(extension, "pound2") == "true"))
        return false;
    int32_t other = first_active_leg(call, leg);
    const auto park = call_events().park_by_double_pound;
    if (other == 0 || !park) return false;
    park(domain, call, leg, other);
    return true;
}

void run_recording_codes(int32_t call, int32_t domain, const str& port, const str& sequence) {
    db_table& domains = memory_table(table_id::domains);
    str start = domains.get(domain, str("record_start"));
    str end = domains.get(domain, str("record_end"));
    if (!start.empty() && sequence == start) {
        log_domain_message(log_category::app, 6, domain, "Call %d: DTMF call record start", format_arg_int(call));
        handle_record_request(port, str("on"));
    } else if (!end.empty() && sequence == end) {
        log_domain_message(log_category::app, 6, domain, "Call %d: DTMF call record stop", format_arg_int(call));
        handle_record_request(port, str("off"));
    }
}

// The key reaches the call's application: its primary-leg handler, which
// also stops an announcement that the next key may interrupt, or its
// other-leg handler.
void deliver_to_application(int32_t call, int32_t leg, const str& port, const str& key) {
    const call_application_handlers* app = call_application_of(dtmf_cobjs().get(call, str("type")));
    if (leg != dtmf_cobjs().get(call, str("leg")).to_int()) {
        if (app && app->on_leg_dtmf) app->on_leg_dtmf(call, leg, key);
        return;
    }
    if (app && app->on_dtmf) app->on_dtmf(call, leg, key);
    if (!dtmf_cobjs().exists(call) || !(dtmf_cobjs().get(call, str("dtmf")) == "true")) return;
    dtmf_cobjs().set(call, str("dtmf"), str(), db_write::none);
    post_set_playfile(port, str(), false, false, str());
}

}  // namespace

void dispatch_dtmf(const str& port, const str& key, uint64_t now) {
    int32_t leg = port.empty() ? 0 : dtmf_legs().find(str("id"), port);
    if (leg == 0) {
        log_message(log_category::app, 1, "DTMF: Call %s not found", format_arg_str(port));
        return;
    }
    int32_t call = dtmf_legs().get(leg, str("ref")).to_int();
    int32_t domain = call_domain(call);
    log_domain_message(log_category::app, 6, domain, "Call %d: Received DTMF %s, call type %s", format_arg_int(call),
                       format_arg_str(key), format_arg_str(dtmf_cobjs().get(call, str("type"))));
    append_history(leg, key, now);
    str sequence = extend_sequence(call, domain, leg, key, now);
    if (sequence == "##" && park_by_double_pound(call, domain, leg)) return;
    if (!sequence.empty()) run_recording_codes(call, domain, port, sequence);
    int32_t moh = dtmf_legs().get(leg, str("moh")).to_int();
    if (moh == 0 || !run_moh_key_action(call, leg, moh, key)) deliver_to_application(call, leg, port, key);
    if (call_events().csta_stop_event) call_events().csta_stop_event(call);
}

void ctrl_on_dtmf(const str& payload) {
    msg_fields f(payload);
    dispatch_dtmf(f.text(msg_tag::port), f.text(msg_tag::digit), now_ms());
}
