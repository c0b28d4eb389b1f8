/*
 * Moves a leg by rewriting its "ref", the link through which a call owns it, and hangs up the call
 * it came from. The lookup and the permission check only read rows; the two moving functions note
 * the former call first, then set "ref", and hang up after that, when the leg no longer belongs to
 * the ended call. The server half follows through posted commands, and the application of the new
 * call learns of the move from a made-up 200 answer for the moved leg.
 */
#include "calls/leg_moves.h"

#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_response.h"
#include "calls/call_responses.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/leg_ports.h"
#include "channel/call_posters.h"
#include "channel/ctrl_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& lm_legs() { return memory_table(table_id::legs); }

int32_t call_of_leg(int32_t leg) { return lm_legs().get(leg, str("ref")).to_int(); }

// A made-up answer for the leg, handed to its call's application.
void hand_answer_to_application(const str& port, const str& contact) {
    call_response r;
    r.port = port;
    r.status = 200;
    r.reason = "Internally Generated";
    r.internal = true;
    r.contact = contact;
    handle_primary_call_response(r);
}

}  // namespace

// For "abc;to-tag=1;from-tag=2" the Call-ID becomes "abc" and the from-tag "2"; the to-tag is
// passed over. Legs are searched by "cid" first, and only when none fits are calls searched by
// "id", where legs marked "inbound" are skipped. The first fitting leg wins.
int32_t find_replaced_leg(int32_t domain, const str& replaces) {
    str call_id = replaces.field(0, ';').trim(' ');
    if (call_id.empty()) return 0;
    str from_tag;
    // Parameters are read up to the first empty field, so nothing after a ";;" is seen.
    for (int i = 1; !replaces.field(i, ';').empty(); ++i) {
        str p = replaces.field(i, ';').trim(' ');
        if (p.field(0, '=').trim(' ').to_lower() == "from-tag") from_tag = p.from_field(1, '=').trim(' ');
    }
    db_table& l = lm_legs();
    str domain_text(domain, 0);
    // The tag of the leg's remote party, when the leg recorded it: RFC 3891
    // matches the header's from-tag against it.
    auto tags_match = [&](int leg) {
        str remote_tag = name_addr(leg_remote_party(leg)).tag();
        // A tag missing on either side counts as a match; only two known tags that differ rule the
        // leg out.
        return remote_tag.empty() || from_tag.empty() || remote_tag == from_tag;
    };
    for (int leg : l.select(str("cid"), call_id))
        if (l.get(leg, str("domain")) == domain_text && tags_match(leg)) return leg;
    db_table& c = memory_table(table_id::cobjs);
    for (int call : c.select(str("id"), call_id)) {
        if (c.get(call, str("domain")) != domain_text) continue;
        for (int leg : l.select(str("ref"), str(call, 0)))
            if (l.get(leg, str("inbound")) != "true" && tags_match(leg)) return leg;
    }
    return 0;
}

void join_replacing_leg(int32_t replaced_leg, int32_t new_leg) {
    int32_t call = call_of_leg(replaced_leg);
    int32_t former = call_of_leg(new_leg);
    if (call == former) return;
    // The leg must change its "ref" before the hang-up below, or it would still be among the legs
    // of the call that ends.
    lm_legs().set(new_leg, str("ref"), str(call, 0), db_write::none);
    hangup_call(former, 486, str("Busy Here"), false);
    str port = leg_port_reference(new_leg);
    dialog_state answer;
    answer.leg = new_leg;
    answer.port = port;
    answer.code = 200;
    answer.reason = "Ok";
    post_dialog_state(answer);
    hand_answer_to_application(port, str());
}

void connect_leg_into_call(int32_t call, int32_t joining_leg, int32_t target_leg) {
    db_table& l = lm_legs();
    int32_t former = call_of_leg(joining_leg);
    // Read now, because the steps below may change or delete rows; it is needed again at the very
    // end.
    int32_t extension = l.get(target_leg, str("ext")).to_int();
    str type = memory_table(table_id::cobjs).get(call, str("type"));
    if (type != "hunt" && type != "acd") {
        cancel_call_object_callbacks(call, false);
        disconnect_other_legs(call, target_leg, 486, str("Busy Here"));
        if (call_events().attendant_take_leg) call_events().attendant_take_leg(call, target_leg);
    }
    // Set only after the other legs were dropped: had the joining leg belonged to the call
    // earlier, it would have been one of the legs to disconnect.
    l.set(joining_leg, str("ref"), str(call, 0), db_write::none);
    str joining_port = leg_port_reference(joining_leg);
    str target_port = leg_port_reference(target_leg);
    // Caller-IDs go crosswise, each port being told the remote party of the other leg, and are
    // posted before the connect so that they are applied first.
    post_dialog_cid(joining_port, leg_remote_party(target_leg));
    post_dialog_cid(target_port, leg_remote_party(joining_leg));
    connect_call_ports(target_port, joining_port, true);
    set_leg_state(target_leg, str("connected"));
    hand_answer_to_application(joining_port, l.get(joining_leg, str("source")));
    // Logged before the hang-up, since the domain is read from the former call's row, which may be
    // gone afterwards.
    log_domain_message(log_category::general, 7, memory_table(table_id::cobjs).get(former, str("domain")).to_int(),
                       "Call %d: Drop call after successful connect", format_arg_int(former));
    hangup_call(former, 486, str("Busy Here"), false);
    const call_state_services& s = call_state_hooks();
    if (extension != 0 && s.schedule_dialog_state) s.schedule_dialog_state(extension);
}

bool may_connect_to_call(int32_t asking_leg, int32_t target_leg) {
    db_table& c = memory_table(table_id::cobjs);
    int32_t asking_call = call_of_leg(asking_leg);
    int32_t target_call = call_of_leg(target_leg);
    if (c.get(asking_call, str("domain")) != c.get(target_call, str("domain"))) return false;
    if (c.get(asking_call, str("type")) != "acd") return true;
    // From an "acd" call the target call must itself name a group of type "acds" in "iu"; a target
    // without one is refused before agents or permissions are looked at.
    int32_t group = c.get(target_call, str("iu")).to_int();
    int32_t extension = lm_legs().get(target_leg, str("ext")).to_int();
    if (group == 0 || memory_table(table_id::users).get(group, str("type")) != "acds") return false;
    const call_account_services& accounts = call_accounts();
    // Either answer is enough. When the agent lookup is not installed, the permission alone
    // decides.
    if ((accounts.acd_has_agent && accounts.acd_has_agent(extension, group)) ||
        call_has_permission_on(extension, group, permission_word::acd))
        return true;
    log_domain_message(log_category::app, 4, c.get(target_call, str("domain")).to_int(),
                       "ACD %s: Missing permission for %s to connect to call", format_arg_str(call_account_name(group)),
                       format_arg_str(call_account_name(extension)));
    return false;
}

void send_agent_connect_info(int32_t call, int32_t agent) {
    if (memory_table(table_id::cobjs).get(call, str("ia")) == str(agent, 0)) return;
    db_table& trunks = memory_table(table_id::trunks);
    str body;
    for (int leg : lm_legs().select(str("ref"), str(call, 0))) {
        int32_t trunk = lm_legs().get(leg, str("trunk")).to_int();
        if (trunk == 0 || !trunks.exists(trunk) || trunks.get(trunk, str("info_agent")) != "true") continue;
        // Built at the first leg that wants it and reused for the others; a call without such a
        // trunk leg formats and posts nothing.
        if (body.empty())
            body = str("{\"event\":\"agent-connect\",\"account\":%j,\"name\":%j}",
                       format_arg_str(call_account_name(agent)), format_arg_str(call_account_display_name(agent)));
        post_send_info(leg_port_reference(leg), str("application/json"), body);
    }
}
