/*
 * Turns a browser's request, given as a user and a Call-ID, into lookups in the leg and call
 * object tables and then into posted commands. Answer and hold share one path: from the Call-ID to
 * a leg, from there to the user's own leg in the same call, then an event to that leg's port. The
 * transfer uses the same leg search for the far side, cuts the call down to that leg and dials on
 * from it. Click-to-dial touches no existing call and goes through an installed service.
 */
#include "calls/web_call_commands.h"

#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/transfer_parties.h"
#include "channel/ctrl_posters.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

int32_t leg_of_call_id(const str& call_id) {
    return call_id.empty() ? 0 : memory_table(table_id::legs).find(str("cid"), call_id);
}

// The "talk" or "hold" event to the user's own phone in that call.
void notify_own_phone(int32_t user, const str& call_id, bool toggle_hold) {
    int32_t leg = leg_of_call_id(call_id);
    if (leg == 0) return;
    int32_t own = find_party_leg(user, leg, false);
    if (own == 0) return;
    // A leg that is holding already gets "talk", so the same request holds and resumes. Answering
    // never looks at the state.
    bool hold = toggle_hold && memory_table(table_id::legs).get(own, str("state")) != "holding";
    post_notify_talk(memory_table(table_id::legs).get(own, str("id")), str(hold ? "hold" : "talk"));
}

}  // namespace

int32_t find_party_leg(int32_t account, int32_t leg, bool other_party) {
    db_table& l = memory_table(table_id::legs);
    str call = l.get(leg, str("ref"));
    if (call.empty()) return 0;
    str own(account, 0);
    id_set members = l.select(str("ref"), call);
    int32_t primary = memory_table(table_id::cobjs).get(call.to_int(), str("leg")).to_int();
    int32_t found = 0;
    for (int candidate : members) {
        if (l.get(candidate, str("state")) == "terminated") continue;
        bool mine = l.get(candidate, str("ext")) == own;
        if (mine == other_party) continue;
        // `members` still counts terminated legs. With legs 5 (own), 7 (connected) and 9
        // (ringing), 9 is passed over unless it is the primary leg, and 7 is found. With only 5
        // and 9 in the call, the ringing 9 counts.
        if (other_party && l.get(candidate, str("state")) != "connected" && members.size() > 2 &&
            candidate != primary)
            continue;
        if (candidate > found) found = candidate;
    }
    return found;
}

void web_answer_call(int32_t user, const str& call_id) { notify_own_phone(user, call_id, false); }

void web_hold_call(int32_t user, const str& call_id) { notify_own_phone(user, call_id, true); }

void websocket_make_call(const str& address, const str& destination) {
    str full = address.field(1, '@').empty() ? address.field(0, '@') + "@localhost" : address;
    int32_t account = db_accounts().find_account_by_address ? db_accounts().find_account_by_address(full) : 0;
    if (account == 0 || destination.empty()) return;
    const call_event_services& events = call_events();
    if (events.start_click_to_dial)
        events.start_click_to_dial(new_call_id(), account, call_account_name(account), destination, str());
}

void websocket_blind_transfer(int32_t user, const str& call_id, const str&, const str& to) {
    int32_t leg = leg_of_call_id(call_id);
    if (user == 0 || leg == 0 || to.empty()) return;
    int32_t party = find_party_leg(user, leg, true);
    if (party == 0) return;
    int32_t call = memory_table(table_id::legs).get(leg, str("ref")).to_int();
    db_table& cobjs = memory_table(table_id::cobjs);
    // The party that stays and the user, read before the party becomes the
    // primary leg.
    const str staying = own_party(call, party);
    const str user_address = far_party(call, party);
    cobjs.set(call, str("leg"), str(party, 0), db_write::none);
    disconnect_other_legs(call, party, 486, str("Busy Here"));
    int32_t domain = db_accounts().account_domain ? db_accounts().account_domain(user) : 0;
    const str number = call_normalize_number(domain, to);
    // The transfer may return another call object, so everything below has to use the new id.
    call = move_to_transferred_call(call, party, staying, number, user_address);
    dial_number(user, select_dial_plan(user), call, number);
    // The type is read after dialling, so it is the one the call has once the new destination is
    // set up.
    const call_application_handlers* application = call_application_of(cobjs.get(call, str("type")));
    if (cobjs.get(call, str("type")) == "attendant" && application && application->on_refer)
        application->on_refer(call, user);
}
