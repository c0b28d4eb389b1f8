// The hunt group's call events: member responses, hang-up, the stage timer,
// hold with the group's music, keys and audio ends on member legs (a cell
// phone confirming the call), and click-to-hunt.
#include <climits>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/extension_hold_music.h"
#include "accounts/number_form.h"
#include "apps/extension/cell_phones.h"
#include "apps/hunt/hunt_cobj.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/call_responses.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/leg_moves.h"
#include "calls/number_variables.h"
#include "calls/prepaid_charging.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/audio_languages.h"
#include "system/resource_usage.h"
#include "trunks/external_call.h"
#include "trunks/trunk_failover.h"

namespace {

db_table& he_cobjs() { return memory_table(table_id::cobjs); }
db_table& he_legs() { return memory_table(table_id::legs); }

// The states in which a member can still be confirmed; "stage0", "connected" and "hold" are
// excluded, so late keys and audio ends do nothing.
bool he_ringing(const str& state) { return state == "stage1" || state == "stage2" || state == "stage3"; }

}  // namespace

void hunt_cobj::on_progress() {
    set_call_state(call, str("alerting"));
    // Replaces the noise file that start plays to the caller with the group's ringback tone.
    ring_caller(get_ringback_file(group));
    update_call_state_times(call, str("dr"));
}

// Returns true when the answering member is joined to the caller. False covers three cases:
// another member was first, a cell phone must confirm with a key, or a click-to-hunt call went on
// to its number.
bool hunt_cobj::on_connected(int32_t answering, bool internal) {
    db_table& legs = he_legs();
    if (state == "connected") {
        log(3, "Hunt: Call %s already connected", format_arg_str(legs.get(answering, str("id"))));
        return false;
    }
    bool exists = answering != 0 && legs.exists(answering);
    if (exists) {
        int32_t member = legs.get(answering, str("ext")).to_int();
        // A member's leg over a trunk may be a voicemail box, so a member with "cell_conn" set
        // hears the prompt first. The state stays at its stage, which on_member_dtmf needs to
        // accept the key. An answer marked internal skips this.
        if (!internal && legs.get(answering, str("trunk")).to_int() != 0 && member != 0 &&
            !get_account_setting(member, str("cell_conn")).empty()) {
            play_to_group_leg(answering, str(cell_connect_prompt));
            return false;
        }
        send_agent_connect_info(call, member);
        he_cobjs().set(call, str("ia"), legs.get(answering, str("ext")), db_write::notify);
    }
    // In click-to-hunt no caller waits: the member who answers becomes the call's primary leg, and
    // the number is dialled from there. The call is cleared first so that the destructor does not
    // write to the row after the dialling.
    if (!number.empty()) {
        he_cobjs().set(call, str("leg"), str(answering, 0), db_write::notify);
        int32_t handed = call;
        call = 0;
        dial_number(group, select_dial_plan(group), handed, number);
        return false;
    }
    cancel_call_object_callbacks(call, false);
    // From here a further answer is refused, the stage timer starts nothing, and the hang-up of
    // any leg ends the call.
    state = str("connected");
    set_call_state(call, str("connected"));
    update_call_state_times(call, str("dt"));
    he_cobjs().set(call, str("sc"), str("200"), db_write::notify);
    if (!(group_column("connect") == "false"))
        send_connect_action_url(call, domain, group, legs.get(answering, str("ext")).to_int());
    return true;
}

void hunt_cobj::on_failed(int32_t failed, const call_response& response) {
    db_table& legs = he_legs();
    if (failed == 0 || !legs.exists(failed)) return;
    // Another trunk is tried before the failure counts against the member; if that works, the
    // stage goes on unchanged.
    if (fail_over_group_leg(call, leg, group, failed, response)) return;
    // A member's redirect moves the whole call, not just that member's leg, hence the group's
    // explicit consent. With it, a 302 with contact sip:200@host sends the caller to 200; without
    // it, the redirect counts as a plain failure.
    if (response.status >= 300 && response.status <= 399 && !response.contact.empty() &&
        group_column("allow_redirect") == "true") {
        hand_on(normalize_number(domain, name_addr(response.contact).uri().get_user()));
        return;
    }
    int32_t count = static_cast<int32_t>(legs.select(str("ref"), str(call, 0)).size());
    log(6, "Hunt member returns error code (%d members)", format_arg_int(count));
    // The failed leg still has its row, so 2 means the caller's leg and this one, with nobody else
    // ringing. With a caller and three members ringing, the first failure counts 4 and the stage
    // waits for the others.
    if (count == 2) next_stage();
}

void hunt_cobj::on_hangup(int32_t ended, int32_t primary) {
    // While the group rings, a member's hang-up leaves the call to the remaining members; the
    // caller's own ends it at any time.
    if (ended == primary || state == "connected") hangup_call(call, 486, str("Busy Here"), false);
}

void hunt_cobj::on_timeout(const str& name) {
    // The timer may fire just as a member answers; the state test keeps it from ringing the next
    // stage over a connected call.
    if (name == "next_hunt" && !(state == "connected")) next_stage();
}

bool hunt_cobj::on_hold(bool primary, bool hold) {
    // In a shared group a member's hold changes the stored state and refreshes the group's dialog
    // state. A repeated hold or a resume without hold returns false. Otherwise the state stays as
    // it is and the result just tells whether the call is up.
    if (get_account_setting(group, str("shared")) == "true" && !primary) {
        if (hold ? !(state == "connected") : !(state == "hold")) return false;
        state = str(hold ? "hold" : "connected");
        call_schedule_dialog_state(group);
        return true;
    }
    return state == "connected" || state == "hold";
}

void hunt_cobj::get_music_on_hold(str& source, str& seek, int32_t& volume, int32_t& moh) const {
    // The group's own choice comes first; the domain's music fills in when that yields nothing.
    if (!chosen_hold_music(group_column("moh").to_int(), domain, source, seek, volume, moh))
        get_domain_moh(domain, source, seek, volume, moh);
}

void hunt_cobj::on_member_dtmf(int32_t member_leg, const str& keys) {
    db_table& legs = he_legs();
    if (member_leg == 0 || !legs.exists(member_leg)) return;
    if (keys.length() != 1) {
        log(0, "Hunt: Received unknown DTMF %s", format_arg_str(keys));
        return;
    }
    // A key counts only on a cell phone leg that still awaits one, so digits pressed on desk
    // phones or after the confirmation are ignored.
    if (!he_ringing(state) || !(legs.get(member_leg, str("cell_leg")) == "alerting")) return;
    // Leaving "alerting" makes the test above reject any further key from this leg.
    legs.set(member_leg, str("cell_leg"), str("confirmed"), db_write::notify);
    disconnect_other_legs(call, member_leg, 1487, str("Call Completed Elsewhere"));
    if (keys == "1") confirm_group_leg(member_leg, 200);
}

void hunt_cobj::on_member_eof(int32_t member_leg) {
    if (member_leg == 0 || !he_legs().exists(member_leg) || !he_ringing(state)) return;
    // Each end of the prompt starts it again, so it repeats until the group leaves its ringing
    // stages or the leg is gone.
    play_to_group_leg(member_leg, str(cell_connect_prompt));
}

void click_to_hunt(int32_t group, const str& number) {
    int32_t domain = account_domain(group);
    log_domain_message(log_category::app, 7, domain, "Hunt: Click to hunt %s", format_arg_str(number));
    int32_t caller = find_account(domain, number);
    str from = caller != 0
                   ? account_name_addr(caller)
                   : str("<%s>", format_arg_str(sip_uri(str("sip"), number, domain_name(domain), str()).to_string()));
    str to = account_name_addr(group);
    db_table& cobjs = he_cobjs();
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("id"), new_call_id(), db_write::none);
    cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
    cobjs.set(call, str("lang"), get_domain_audio_language(domain), db_write::none);
    cobjs.set(call, str("ofrom"), from, db_write::none);
    cobjs.set(call, str("from"), from, db_write::none);
    cobjs.set(call, str("oto"), to, db_write::none);
    // The earlier columns are set without notice and this last one notifies, so that listeners
    // find the row already filled.
    cobjs.set(call, str("to"), to, db_write::notify);
    // Must come before the handle is built, because the constructor reads the group from the
    // call's row. The call has no leg yet, so start plays nothing to a caller.
    set_call_user(call, group, str("hunt"), 0);
    set_call_state(call, str("idle"));
    hunt_cobj(call, 0).start(number);
}

namespace {

// The handle is a temporary: its destructor stores the changed columns at the end of this
// statement, before the handler returns. Leg 0 makes it load the primary leg; the handlers below
// pass the event's own leg as an argument.
void hunt_start(int32_t call, const call_start& start) { hunt_cobj(call, 0).start(start.number); }

void hunt_progress(int32_t call, int32_t, const call_response&) { hunt_cobj(call, 0).on_progress(); }

bool hunt_connected(int32_t call, int32_t leg, const call_response& response) {
    return hunt_cobj(call, 0).on_connected(leg, response.internal);
}

void hunt_failed(int32_t call, int32_t leg, const call_response& response) {
    hunt_cobj(call, 0).on_failed(leg, response);
}

void hunt_hangup(int32_t call, int32_t leg, int32_t primary) { hunt_cobj(call, 0).on_hangup(leg, primary); }

void hunt_leg_eof(int32_t call, int32_t leg, const str&) { hunt_cobj(call, 0).on_member_eof(leg); }

void hunt_leg_dtmf(int32_t call, int32_t leg, const str& key) { hunt_cobj(call, 0).on_member_dtmf(leg, key); }

void hunt_timeout(int32_t call, int32_t, const str& name, const str&) { hunt_cobj(call, 0).on_timeout(name); }

bool hunt_hold(int32_t call, int32_t, bool primary, bool hold) { return hunt_cobj(call, 0).on_hold(primary, hold); }

void hunt_hold_music(int32_t call, int32_t, int32_t, str& source, str& seek, int32_t& volume, int32_t& moh) {
    hunt_cobj(call, 0).get_music_on_hold(source, seek, volume, moh);
}

}  // namespace

void install_hunt_events() {
    call_application_handlers& h = call_application_to_install(call_application::hunt);
    h.start = hunt_start;
    h.on_progress = hunt_progress;
    h.on_connected = hunt_connected;
    h.on_failed = hunt_failed;
    h.on_hangup = hunt_hangup;
    h.on_leg_eof = hunt_leg_eof;
    h.on_leg_dtmf = hunt_leg_dtmf;
    h.on_timeout = hunt_timeout;
    h.on_hold = hunt_hold;
    h.hold_music = hunt_hold_music;
}
