// Ringing the agents a stage chose: one leg per usable device of each
// agent and, where the group and the agent allow it, one trunk leg per cell
// phone; the ring time-out; the agents' provisional responses, and the
// offer of the group's next waiting call when a call rings or ends.
//
// Building the agents' From may clear the call's "clip" (presentation
// modes that rewrite the caller); it is restored once the legs exist, so
// the caller's own privacy wish outlives the group.
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/registered_contacts.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_queue_choice.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/ring_melodies.h"
#include "apps/extension/cell_phones.h"
#include "apps/extension/member_caller_display.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/caller_authorisation.h"
#include "calls/caller_identification.h"
#include "calls/outgoing_legs.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"

// ring_agents creates the legs for a chosen set of agents and returns how many agents were
// reached, while arm_ring_timer limits how long they ring. When an agent's device reports
// progress, on_progress marks the call as alerting and, for groups that ring in parallel, already
// moves the next waiting call on. serve_next_call does that by running the next stage on a handle
// of the other call, so the queue advances from call to call.
int32_t acd_cobj::ring_agents(const id_set& agents) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    log_call(8, "Ringing %d agents", format_arg_int(static_cast<int32_t>(agents.size())));
    bool secure = legs.get(leg, str("sec")) == "true";
    str melody = acd_column(acd, "melody");
    // The group's melody wins, then one already set on the call. Only if both are empty does the
    // leg decide: no "ext" means an external caller.
    if (!melody.empty())
        cobjs.set(cobj, str("melody"), melody, db_write::notify);
    else if (cobjs.get(cobj, str("melody")).empty())
        cobjs.set(cobj, str("melody"),
                  legs.get(leg, str("ext")).empty() ? ring_melody_external() : ring_melody_internal(),
                  db_write::notify);
    str mode = acd_column(acd, "from_header");
    bool nocell = acd_column(acd, "ncf") == "true";
    str group_text;
    int32_t alias = cobjs.get(cobj, str("il")).to_int();
    if (alias != 0) group_text = memory_table(table_id::user_alias).get(alias, str("text"));
    if (group_text.empty()) group_text = acd_column(acd, "display");
    // Read before the loop, because building the first agent's From may already clear it.
    str clip = cobjs.get(cobj, str("clip"));
    bool rewritten = !(mode.empty() || mode == "original" || mode == "id");
    offer_check check;
    check.call_waiting = true;
    check.external = legs.get(leg, str("ext")).empty();
    int32_t count = 0;
    for (int32_t agent : agents) {
        bool counted = false;
        str name = account_name(agent);
        str from = member_caller_display(domain, cobj, agent, group_text, mode).format();
        str to = set_caller_name_from_address_book(domain, agent, name_addr(cobjs.get(cobj, str("to")))).format();
        if (!extension_can_take_call(agent, check)) {
            log_call(8, "Agent %s can not have more calls", format_arg_str(name));
            continue;
        }
        registered_contacts contacts = get_registered_contacts(agent);
        bool cell_ok = true;
        if (!cell_phone_rings_now(agent)) {
            log_call(8, "Extension %s is outside of working hours", format_arg_str(name));
            // Outside working hours an agent loses push wake-ups, the contacts reached through
            // push and the cell phone. Other registered contacts still ring.
            contacts.push_tokens = id_set();
            for (int32_t row : contacts.webrtc_push) contacts.contacts.erase(row);
            cell_ok = false;
        }
        if (contacts.count() > 0) {
            counted = true;
            create_call_legs({contacts.contacts, contacts.teams_accounts, contacts.push_tokens}, cobj, leg, from, to,
                             agent, secure, rewritten);
            mark_call_private(cobj, agent);
        }
        if (nocell) {
            log_call(8, "Cell phone forking is turned off for this ACD");
        } else if (!cell_phone_rings_for_caller(
                       agent,
                       call_to_global_number(domain, name_addr(cobjs.get(cobj, str("from"))).uri().get_user()))) {
            log_call(8, "Cell phone forking is turned off for this user");
        } else if (str cell = get_account_setting(agent, str("cell_acd"));
                   cell_ok && (cell == "true" || (cell == "unreg" && contacts.count() == 0))) {
            bool started = false;
            for (const str& number : forking_cell_numbers(agent)) {
                int32_t cell_leg = start_group_trunk_leg(cobj, leg, acd, number, true);
                if (cell_leg == 0) continue;
                // The trunk leg is started for the group, so the agent is written onto it here;
                // nothing else in this loop ties the leg to the agent.
                legs.set(cell_leg, str("ext"), str(agent, 0), db_write::notify);
                usage_count_extension_calls(agent);
                started = true;
            }
            if (started) {
                counted = true;
                mark_call_private(cobj, agent);
                call_schedule_dialog_state(agent);
            }
        } else {
            log_call(8, "Do not include the cell phone for agent %s, regs %d", format_arg_str(name),
                     format_arg_int(static_cast<int32_t>(contacts.contacts.size())));
        }
        // An agent counts once however many legs ring: one agent with three devices and a cell
        // phone plus one agent with nothing to ring gives 1.
        if (counted) ++count;
    }
    // The call may no longer exist after the legs were created, and a removed row must not be
    // written.
    if (cobjs.exists(cobj)) cobjs.set(cobj, str("clip"), clip, db_write::notify);
    return count;
}

void acd_cobj::arm_ring_timer() {
    str timeout = acd_column(acd, "timeout");
    // A "timeout" of "20" arms the timer for 20000 ms. An empty or non-numeric value arms none, so
    // this timer then does not end the ringing.
    if (timeout.is_integer())
        schedule_call_object_callback(cobj, int64_t{timeout.to_int()} * 1000, str(acd_timer::user), str(), false);
    // Any "ringback" other than "false", an empty one included, cancels the pending mute and
    // prompt timers, so they do not fire while the agents ring.
    if (!(acd_column(acd, "ringback") == "false")) {
        cancel_call_object_callback(cobj, str(acd_timer::mute));
        cancel_call_object_callback(cobj, str(acd_timer::prompt));
    }
}

void acd_cobj::on_progress() {
    invalidate_wallboard_cache(domain);
    set_call_state(cobj, str("alerting"));
    // select_next_waiting_call reads the same setting and then ignores ringing calls, so another
    // caller can be served while this one still rings.
    if (get_account_setting(acd, str("parallel_ring")) == "true") serve_next_call();
}

void acd_cobj::serve_next_call() {
    int32_t next = select_next_waiting_call(*this, cobj);
    if (next == 0) return;
    acd_cobj(next, 0).next_stage();
}
