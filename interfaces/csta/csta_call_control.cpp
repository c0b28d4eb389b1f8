/*
 * Carries out CSTA call control requests: answer, hold, retrieve, alternate, reconnect, deflect
 * and clear. A handler reads the connection from the request, finds the leg it names, checks the
 * user's right to act on it, and then works on the leg's port or its whole call. The outcome is
 * left in r.response, either as a refusal or as an empty response with the operation's name.
 * Helpers that fail have already written the refusal, so the handler must return at once and not
 * write over it.
 */
#include "interfaces/csta/csta_call_control.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "calls/call_hangup.h"
#include "calls/call_hold.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/ctrl_posters.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/csta/csta_call_legs.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_rights.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }
db_table& cobjs() { return memory_table(table_id::cobjs); }

// A leg's "id" names the port that hold and talk requests go to; its "ref" is the call's row in
// cobjs, shared by the legs of one call.
str port_of(int32_t leg) { return legs().get(leg, str("id")); }
int32_t call_of(int32_t leg) { return legs().get(leg, str("ref")).to_int(); }

void answered(csta_request& r, const char* name) { r.response = csta_reply(r.header, csta_empty_response(str(name))); }

// The two legs of a request with "heldCall" and "activeCall"; false with
// the refusal in the reply.
bool held_and_active(csta_request& r, int32_t& held, int32_t& active) {
    csta_element element(r.content);
    // The active leg is looked up first, so when both are bad the refusal is about that one. Use
    // held and active only after true.
    active = csta_acted_leg(r, csta_read_connection(element.content("activecall")));
    if (active == 0) return false;
    held = csta_acted_leg(r, csta_read_connection(element.content("heldcall")));
    return held != 0;
}

// An IVR node in CSTA mode answers its call; false with the refusal in
// the reply.
bool answer_node_call(csta_request& r, int32_t node, const csta_connection& c) {
    int32_t leg = legs().find2(str("cid"), c.call_id, str("domain"), str(r.domain, 0));
    int32_t call = leg == 0 ? 0 : call_of(leg);
    // The call id alone found the leg, so this ties the call to the node named in the request; a
    // call that is at another node is refused.
    if (call == 0 || cobjs().get(call, str("iu")).to_int() != node) {
        log_domain_message(log_category::csta, 4, r.domain, "AnswerCall could not find IVR node %s",
                           format_arg_str(c.device));
        csta_refuse(r, "invalidDeviceID");
        return false;
    }
    if (!csta_may_act_on(r.user, node)) {
        csta_refuse(r, "privilegeViolation");
        return false;
    }
    ivrnode_cobj handle(call, 0);
    handle.answer();
    return true;
}



}  // namespace

void csta_refuse(csta_request& r, const char* value) { r.response = csta_error_response(r.header, str(value)); }

bool csta_allowed_on_leg(csta_request& r, const csta_connection& c, int32_t leg) {
    if (csta_may_act_on_call(r.user, r.domain, c.device, leg)) return true;
    csta_refuse(r, "privilegeViolation");
    return false;
}

// Zero means that the refusal is already in the reply. A leg that does not exist is reported
// before rights are looked at.
int32_t csta_acted_leg(csta_request& r, const csta_connection& c) {
    int32_t leg = csta_find_call_leg(r.domain, c.call_id, c.device);
    if (leg == 0) {
        csta_refuse(r, "invalidCallID");
        return 0;
    }
    return csta_allowed_on_leg(r, c, leg) ? leg : 0;
}

void csta_alternate_call(csta_request& r) {
    csta_element element(r.content);
    // Checked ahead of the legs so that an unknown device is refused as such; the leg lookup would
    // report an invalid call.
    if (find_account(r.domain, csta_read_connection(element.content("activecall")).device) == 0)
        return csta_refuse(r, "invalidDeviceID");
    int32_t held = 0, active = 0;
    if (!held_and_active(r, held, active)) return;
    // The talking leg goes on hold before the held one is taken back, so the two are not asked to
    // talk at once. Both were found and permitted before either is touched.
    handle_hold_request(port_of(active), str("recvonly"));
    handle_hold_request(port_of(held), str("sendrecv"));
    answered(r, "AlternateCallResponse");
}

void csta_answer_call(csta_request& r) {
    csta_connection c = csta_read_connection(csta_element(r.content).content("calltobeanswered"));
    int32_t account = find_account(r.domain, c.device);
    if (account == 0) {
        log_domain_message(log_category::csta, 4, r.domain, "AnswerCall could not find user %s",
                           format_arg_str(c.device));
        return csta_refuse(r, "invalidDeviceID");
    }
    if (account_is_ivr_node(account)) {
        if (!answer_node_call(r, account, c)) return;
    } else {
        int32_t leg = csta_find_call_leg(r.domain, c.call_id, c.device);
        if (leg == 0) {
            log_domain_message(log_category::csta, 4, r.domain, "AnswerCall could not find call %s",
                               format_arg_str(c.call_id));
            return csta_refuse(r, "invalidCallID");
        }
        if (!csta_allowed_on_leg(r, c, leg)) return;
        // The account may have several legs in this call, say a desk phone and a softphone; each
        // of them is told to talk. The reply follows without waiting for a phone to pick up.
        for (int other : legs().select(str("ref"), str(call_of(leg), 0)))
            if (legs().get(other, str("ext")).to_int() == account) post_notify_talk(port_of(other), str("talk"));
    }
    answered(r, "AnswerCallResponse");
}

void csta_clear_connection(csta_request& r) {
    int32_t leg = csta_acted_leg(r, csta_read_connection(csta_element(r.content).content("connectiontobecleared")));
    if (leg == 0) return;
    // Ends the call the leg belongs to, not just this one connection.
    hangup_call(call_of(leg), 486, str("Busy Here"), false);
    answered(r, "ClearConnectionResponse");
}

void csta_deflect_call(csta_request& r) {
    csta_element element(r.content);
    csta_connection c = csta_read_connection(element.content("calltobediverted"));
    str destination = element.text("newdestination");
    int32_t leg = csta_find_call_leg(r.domain, c.call_id, c.device);
    if (leg == 0) return csta_refuse(r, "invalidCallID");
    if (destination.empty()) return csta_refuse(r, "invalidCalledDeviceID");
    if (!csta_allowed_on_leg(r, c, leg)) return;
    int32_t call = call_of(leg), remaining = 0;
    // If A called B and B's device deflects to C, leg is B's and remaining is A's. With more than
    // two legs the last other one found stays, and the rest are disconnected below.
    for (int other : legs().select(str("ref"), str(call, 0)))
        if (other != leg) remaining = other;
    // The last check before anything is changed: without another party there is nobody to connect
    // to the destination.
    if (remaining == 0) return csta_refuse(r, "invalidCallID");
    int32_t party = legs().get(remaining, str("ext")).to_int();
    // The call is handed to the remaining leg and the redirect noted on the old one before the
    // disconnect takes the others out.
    cobjs().set(call, str("leg"), str(remaining, 0), db_write::none);
    legs().set(leg, str("redirect"), destination, db_write::none);
    legs().set(leg, str("reason"), str("redirected"), db_write::none);
    disconnect_other_legs(call, remaining, 486, str("Busy Here"));
    // The number is read by the rules of the deflecting device's domain, but dialled for the
    // remaining party with that party's dial plan.
    str number = normalize_number(account_domain(find_account(r.domain, c.device)), destination);
    dial_number(party, select_dial_plan(party), call, number);
    answered(r, "DeflectCallResponse");
}

void csta_hold_call(csta_request& r) {
    int32_t leg = csta_acted_leg(r, csta_read_connection(csta_element(r.content).content("calltobeheld")));
    if (leg == 0) return;
    // A hold on a leg that holds already takes the call back.
    bool holding = legs().get(leg, str("state")) == "holding";
    // "sendrecv" resumes and "recvonly" holds, so a repeated hold request works as a toggle. The
    // state has to be read before this call.
    handle_hold_request(port_of(leg), str(holding ? "sendrecv" : "recvonly"));
    post_notify_talk(port_of(leg), str("hold"));
    answered(r, "HoldCallResponse");
}

void csta_reconnect_call(csta_request& r) {
    int32_t held = 0, active = 0;
    if (!held_and_active(r, held, active)) return;
    // The active call ends first, so the held one is resumed only after it.
    hangup_call(call_of(active), 486, str("Busy Here"), false);
    handle_hold_request(port_of(held), str("sendrecv"));
    answered(r, "ReconnectCallResponse");
}

void csta_retrieve_call(csta_request& r) {
    int32_t leg = csta_acted_leg(r, csta_read_connection(csta_element(r.content).content("calltoberetrieved")));
    if (leg == 0) return;
    // Unlike csta_hold_call this does not look at the leg's state, so a leg that is not on hold is
    // simply asked for "sendrecv" again.
    handle_hold_request(port_of(leg), str("sendrecv"));
    post_notify_talk(port_of(leg), str("talk"));
    answered(r, "RetrieveCallResponse");
}
