// Outbound lists, call-backs and call-up of the agent groups.
#include "apps/acd/acd_outbound.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/system_calls/click_to_dial.h"
#include "calls/call_objects.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/location_scope.h"

namespace {

// Each pass of check_agent_group_outbound takes the enabled groups in turn, places their due
// call-backs and then either calls up list numbers or offers the list to one agent. These steps
// meet in the rows of one disk table: ob_place marks a row "Trying" once its call is started, and
// both selections of rows to place skip a status that is not empty, so a row is not placed again
// while it stays marked. The agent's side is acd_cobj::call_next_outbound, which walks the same
// rows with the cursor `outbound` and passes over only those that are "Ok".
disk_table& ob_rows() { return disk_table_of(table_id::outbounds); }

// The group's rows in ascending id.
id_set ob_group_rows(int32_t group) { return ob_rows().select(str("user"), str(group, 0)); }

// Places the call for the row: a caller call that joins the group's queue
// on answer.
void ob_place(int32_t group, int32_t row, int32_t timeout, int32_t dial_plan) {
    disk_table& rows = ob_rows();
    int32_t domain = account_domain(group);
    str number = normalize_number(domain, rows.get(row, str("number")));
    name_addr called;
    called.set_uri(sip_uri(str("sip"), number, domain_name(domain), str()));
    called.set_display_name(rows.get(row, str("name")));
    int32_t call = caller_cobj::create(group, called.to_string(), account_name_addr(group), new_call_id());
    {
        caller_cobj placed(call, 0);
        placed.start_acd_call(number, account_name(group), row, timeout, dial_plan);
    }
    // The attempt is counted and the time stamped when the call is placed, whatever becomes of it.
    // next_callup_entry measures "cugap" from this stamp once the status is empty again.
    rows.set(row, str("atts"), str(rows.get(row, str("atts")).to_int() + 1, 0), false);
    rows.set(row, str("time"), format_seconds_ms(now_ms()), false);
    // With a "cugap" of 0 the time stamp alone would not keep ob_call_up from choosing the same
    // row again in its loop; the status that is no longer empty does.
    rows.set(row, str("status"), str("Trying"), true);
}

int32_t ob_waiting_calls(int32_t group) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t waiting = 0;
    for (int32_t call : cobjs.select(str("iu"), str(group, 0)))
        if (cobjs.get(call, str("type")) == "acd" && acd_state_is_waiting(cobjs.get(call, str("is")))) ++waiting;
    return waiting;
}

// Two gates come before any call: a row must be ready, and at least "cuma" agents must be
// available. The agents only open the gate; how many calls are placed follows from "cumw" and the
// callers already waiting.
void ob_call_up(int32_t group) {
    int32_t row = next_callup_entry(group);
    if (acd_column(group, "cudis") == "true" || row == 0) return;
    int32_t domain = account_domain(group);
    log_domain_message(log_category::app, 7, domain, "ACD %s: Check calling up",
                       format_arg_str(account_name_addr(group)));
    int32_t available = static_cast<int32_t>(available_agents_for_call(domain, 0, group).size());
    int32_t required = acd_column(group, "cuma").to_int();
    if (required > available) return;
    log_domain_message(log_category::app, 7, domain, "ACD %s: %d available, %d required",
                       format_arg_str(account_name_addr(group)), format_arg_int(available), format_arg_int(required));
    // With "cumw" 5 and 2 callers waiting, up to 3 rows are placed in this pass. With 5 or more
    // waiting the budget is zero or negative and the loop does not run.
    int32_t budget = acd_column(group, "cumw").to_int() - ob_waiting_calls(group);
    int32_t timeout = acd_column(group, "cuto").to_int();
    for (int32_t placed = 0; row != 0 && placed < budget; ++placed) {
        ob_place(group, row, timeout, 0);
        row = next_callup_entry(group);
    }
}

// Broader than next_callup_entry: "Error" rows and call-back requests count as well, and "cugap"
// plays no part. Only "Trying" and "Ok" rows leave nothing to offer.
bool ob_has_open_row(int32_t group) {
    disk_table& rows = ob_rows();
    for (int32_t row : ob_group_rows(group)) {
        str status = rows.get(row, str("status"));
        if (status.empty() || status == "Error") return true;
    }
    return false;
}

void ob_offer_list(int32_t group) {
    int32_t domain = account_domain(group);
    str code = memory_table(table_id::domains).get(domain, str("code_ob"));
    if (code.empty() || !ob_has_open_row(group)) return;
    for (int32_t agent : available_agents_for_call(domain, 0, group)) {
        // An agent with an entry here has already been offered a list and is passed over. The
        // entry is written only after the call has started, so an agent whose call could not be
        // started stays eligible for a later pass.
        if (tried_outbound().count(agent) != 0) continue;
        // The dialled text is the star code directly followed by the group's name: code "*50" and
        // group "600" give "*50600". The first call that starts ends the search, so a group rings
        // at most one agent per pass.
        if (!start_click_to_dial_for_user(new_call_id(), agent, account_name(agent), code + account_name(group), str()))
            continue;
        tried_outbound()[agent] = clock_ns();
        log_domain_message(log_category::app, 7, domain, "Starting outbound call list for %s",
                           format_arg_str(account_name_addr(group)));
        return;
    }
}

}  // namespace

void check_agent_group_outbound() {
    location_scope scope("Start outbound call");
    for (int32_t group : select_enabled_accounts(str("type"), str("acds"))) {
        // Call-backs do not depend on "callup"; the setting only decides between calling up and
        // offering the list.
        place_due_callbacks(group);
        if (acd_column(group, "callup") == "true")
            ob_call_up(group);
        else
            ob_offer_list(group);
    }
}

void place_due_callbacks(int32_t group) {
    if (acd_primary_agents_logged_out(group) || acd_all_agents_unregistered(group)) return;
    disk_table& rows = ob_rows();
    bool computed = false;
    uint64_t latest = 0;
    for (int32_t row : ob_group_rows(group)) {
        str pos = rows.get(row, str("pos"));
        if (pos.empty() || !rows.get(row, str("status")).empty()) continue;
        // The time is looked up at the first open request, so a group without requests does not
        // scan its calls. A separate flag is needed because 0 is a valid result.
        if (!computed) latest = latest_served_entry_time(group);
        computed = true;
        // A request is due only when a call that entered strictly later has left the waiting
        // states. With "pos" at 100.000 s, a latest entry of 100.000 s still holds it back and
        // 100.001 s releases it. A latest time of 0, when no such call is found, releases it at
        // once.
        if (latest != 0 && latest <= parse_seconds_ms(pos)) continue;
        ob_place(group, row, get_account_setting(group, str("cuto")).to_int(),
                 get_account_setting(group, str("callback_dialplan")).to_int());
    }
}

int32_t next_callup_entry(int32_t group) {
    disk_table& rows = ob_rows();
    uint64_t gap_ms = static_cast<uint64_t>(acd_column(group, "cugap").to_int64()) * 1000;
    uint64_t now = now_ms();
    for (int32_t row : ob_group_rows(group)) {
        // Rows with a "pos" are call-back requests and belong to place_due_callbacks; taking them
        // here would call them before their turn.
        if (!rows.get(row, str("status")).empty() || !rows.get(row, str("pos")).empty()) continue;
        str time = rows.get(row, str("time"));
        // A row without a time is ready at once. With a time of 1000.000 s and "cugap" 60, the row
        // is ready again from 1060.000 s on, that moment included.
        if (time.empty() || parse_seconds_ms(time) + gap_ms <= now) return row;
    }
    return 0;
}

uint64_t latest_served_entry_time(int32_t group) {
    db_table& cobjs = memory_table(table_id::cobjs);
    uint64_t latest = 0;
    for (int32_t call : cobjs.select(str("iu"), str(group, 0))) {
        str state = cobjs.get(call, str("is"));
        // A call without a queue state says nothing about the progress of the queue, so it is left
        // out just like a waiting one.
        if (state.empty() || acd_state_is_waiting(state)) continue;
        uint64_t entered = parse_seconds_ms(cobjs.get(call, str("i7")));
        if (entered > latest) latest = entered;
    }
    return latest;
}

void acd_cobj::call_next_outbound(int32_t group, int32_t agent, bool restart) {
    db_table& cobjs = memory_table(table_id::cobjs);
    disk_table& rows = ob_rows();
    update_call_state_times(cobj, str());
    set_call_user(cobj, group, str("acd"), 0);
    acd = group;
    domain = account_domain(group);
    cobjs.set(cobj, str("ia"), str(agent, 0), db_write::notify);
    // Membership is checked before the list is read. Like the later refusals, this one plays its
    // announcement, goes to `rejecting` and returns without dialling.
    if (!is_acd_agent(agent, group)) {
        log_call(5, "Caller %s is not logged into the agent group %s", format_arg_str(account_name_addr(agent)),
                 format_arg_str(account_name_addr(group)));
        answer_and_play(str("$a/ex_permission.wav"), false);
        set_queue_state(acd_state::rejecting);
        return;
    }
    id_set list = ob_group_rows(group);
    if (list.empty()) {
        log_call(5, "No numbers found in the outbound list for user %s", format_arg_str(account_name(group)));
        answer_and_play(str("$a/pb_ob_empty.wav"), false);
        set_queue_state(acd_state::rejecting);
        return;
    }
    // The list is known not to be empty here, so its first element exists. Without `restart` the
    // walk resumes at the last row dialled, not after it: with rows 4, 7 and 9 and the cursor at
    // 7, row 7 is dialled again unless it is "Ok", in which case 9 follows.
    int32_t cursor = restart ? *list.begin() : outbound;
    for (int32_t row : list) {
        if (row < cursor) continue;
        if (rows.get(row, str("status")) == "Ok") continue;
        cursor = row;
        break;
    }
    // True exactly when the loop found no row to call: the cursor then still names a row that is
    // gone or already "Ok". `restart` tells a list with nothing pending from one just worked
    // through.
    if (!list.contains(cursor) || rows.get(cursor, str("status")) == "Ok") {
        if (restart) {
            log_call(5, "Looks like all the outbound numbers are already called successfully for user %s",
                     format_arg_str(account_name(group)));
            answer_and_play(str("$a/pb_ob_no_pending.wav"), false);
        } else {
            log_call(5, "Completed the outbound list for user %s", format_arg_str(account_name(group)));
            answer_and_play(str("$a/pb_ob_all_completed.wav"), false);
        }
        set_queue_state(acd_state::rejecting);
        return;
    }
    outbound = cursor;
    str stored = rows.get(cursor, str("number"));
    str number = normalize_number(domain, stored);
    log_call(5, "Starting the outbound call to %s, agent %s", format_arg_str(stored),
             format_arg_str(account_name_addr(agent)));
    db_table& legs = memory_table(table_id::legs);
    name_addr to(legs.get(leg, str("to")));
    // Only the user part of the address changes, and the display name stays when the row has none.
    to.uri().set_user(number);
    str name = rows.get(cursor, str("name"));
    if (!name.empty()) to.set_display_name(name);
    legs.set(leg, str("to"), to.to_string(), db_write::notify);
    dial_number(agent, select_dial_plan(agent), cobj, number);
    // Dialling was done in the agent's name, so the group is set as the call's user once more, and
    // the agent is kept in "ia". Both are in place before the state change below notifies
    // watchers.
    set_call_user(cobj, group, str("acd"), 0);
    cobjs.set(cobj, str("ia"), str(agent, 0), db_write::notify);
    set_queue_state(acd_state::obs);
}
