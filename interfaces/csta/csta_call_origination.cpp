/*
 * Starts calls and moves existing ones on behalf of a CSTA session. A handler reads its XML
 * elements, resolves the account or the leg, refuses with an error value if that fails, and only
 * then holds, hangs up, dials or transfers. Legs and call objects are rows of two memory tables: a
 * leg's "ref" is the number of its call object, and a call object can be found by its text "id".
 * New calls are therefore given an id first, which also serves to find them afterwards.
 */
#include "interfaces/csta/csta_call_origination.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/ivr/ivrnode_click.h"
#include "apps/system_calls/click_to_dial.h"
#include "calls/call_hangup.h"
#include "calls/call_hold.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/refer_transfer.h"
#include "channel/ctrl_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "interfaces/csta/csta_call_control.h"
#include "interfaces/csta/csta_call_legs.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_reading.h"
#include "sip/sip_uri.h"

namespace {

db_table& legs() { return memory_table(table_id::legs); }
db_table& cobjs() { return memory_table(table_id::cobjs); }

// The leg's "id" column is the port name that the hold, talk and refer functions take, as opposed
// to the leg's row number.
str port_of(int32_t leg) { return legs().get(leg, str("id")); }

struct make_call_request {
    str calling;
    str called;
    bool prompt = true;
    str ani;
};

// privateData's children are named without a prefix removed: only "ani"
// (any case) directly inside it counts.
make_call_request read_make_call(const str& content) {
    csta_element element(content);
    make_call_request m;
    m.calling = csta_device_name(element.text("callingdevice"));
    m.called = csta_device_name(element.text("calleddirectorynumber"));
    // Only "doNotPrompt", in any case, turns the prompt off; a missing element or another value
    // leaves it on.
    m.prompt = element.text("autooriginate").to_lower() != "donotprompt";
    csta_element private_data(element.content("privatedata"));
    // With several "ani" children the last one wins, since each overwrites the one before.
    for (const csta_child& child : private_data.children())
        if (child.tag.to_lower() == "ani") m.ani = child.text;
    return m;
}

str make_call_response(const str& call_id, const str& device) {
    return str("%s<MakeCallResponse xmlns=\"%s\">\r\n  <callingDevice>\r\n    <callID>%m</callID>\r\n"
               "    <deviceID>%m</deviceID>\r\n  </callingDevice>\r\n</MakeCallResponse>",
               format_arg_cstr(xml_declaration), format_arg_cstr(csta_namespace), format_arg_str(call_id),
               format_arg_str(device));
}

// The domain's number for the device's account, dialled for the account
// into the call.
void dial_for(int32_t account, int32_t call, const str& destination) {
    // The number is normalised for the account's own domain before dialling, and the dial plan is
    // chosen for that same account.
    dial_number(account, select_dial_plan(account), call, normalize_number(account_domain(account), destination));
}

}  // namespace

void csta_make_call(csta_request& r) {
    make_call_request m = read_make_call(r.content);
    // A session with a user ignores the calling device here, so an unknown device in the request
    // does not stop its call. The device still appears as given in the log lines and the reply.
    // Only a session without a user needs the name to resolve.
    int32_t account = r.user != 0 ? r.user : find_account(r.domain, m.calling);
    str domain = domain_name(r.domain);
    if (account == 0) {
        log_domain_message(log_category::csta, 5, r.domain, "MakeCall could not find user %s in domain %s",
                           format_arg_str(m.calling), format_arg_str(domain));
        return csta_refuse(r, "invalidDeviceID");
    }
    bool node = account_is_ivr_node(account);
    // A click-to-dial call has to ring a phone of the account first, so an extension without a
    // registered contact is refused. A node has no phone and is exempt.
    if (!node && get_registered_contacts(account).count() == 0) {
        log_domain_message(log_category::csta, 5, r.domain, "User %s in domain %s is not registered",
                           format_arg_str(m.calling), format_arg_str(domain));
        return csta_refuse(r, "invalidDeviceState");
    }
    str id = new_call_id();
    // The node is called directly, without the request's "ani". Otherwise the prompt flag picks
    // between the two click-to-dial starts, which take the same arguments.
    bool started = node ? ivr_click_to_node(id, account, m.called, str())
                   : m.prompt ? start_click_to_dial(id, account, account_name(account), m.called, m.ani)
                              : start_click_to_dial_for_user(id, account, account_name(account), m.called, m.ani);
    if (!started) {
        log_domain_message(log_category::csta, 5, r.domain, "MakeCall %s in domain %s failed",
                           format_arg_str(m.calling), format_arg_str(domain));
        return csta_refuse(r, "invalidDeviceState");
    }
    // The id leads to the call object, and its row number to a leg whose "ref" holds it. The reply
    // gives that leg's "cid", because csta_find_call_leg searches by "cid" when a later request
    // names this call.
    int32_t call = cobjs().find(str("id"), id);
    int32_t leg = call == 0 ? 0 : legs().find(str("ref"), str(call, 0));
    r.response = csta_reply(r.header, make_call_response(legs().get(leg, str("cid")), m.calling));
}

void csta_consultation_call(csta_request& r) {
    csta_element element(r.content);
    csta_connection c = csta_read_connection(element.content("existingcall"));
    int32_t leg = csta_acted_leg(r, c);
    // csta_acted_leg has already put the refusal in the reply, so nothing may overwrite it here.
    if (leg == 0) return;
    // The existing call is put on hold before the second one starts, so that the device is free
    // for it. The hold request changes the call on the server's side, and the NOTIFY tells the
    // phone.
    handle_hold_request(port_of(leg), str("recvonly"));
    post_notify_talk(port_of(leg), str("hold"));
    int32_t account = find_account(r.domain, c.device);
    str id = new_call_id();
    // The click-to-dial start without prompt is used, as in a MakeCall with "doNotPrompt", and no
    // "ani" is passed.
    start_click_to_dial_for_user(id, account, account_name(account), element.text("consulteddevice"), str());
    r.response = csta_reply(
        r.header, str("%s<ConsultationCallResponse xmlns=\"%s\">\r\n<initiatedCall>\r\n<callID>%m</callID>\r\n"
                      "<deviceID>%m</deviceID>\r\n</initiatedCall>\r\n</ConsultationCallResponse>",
                      format_arg_cstr(xml_declaration), format_arg_cstr(csta_namespace), format_arg_str(id),
                      format_arg_str(c.device)));
}

void csta_single_step_transfer_call(csta_request& r) {
    csta_element element(r.content);
    csta_connection c = csta_read_connection(element.content("activecall"));
    str target = csta_device_name(element.text("transferredto"));
    // The leg is looked up directly instead of through csta_acted_leg, which places the check for
    // an empty target between finding the leg and testing the right. All three refusals come
    // before the call is touched.
    int32_t leg = csta_find_call_leg(r.domain, c.call_id, c.device);
    if (leg == 0) return csta_refuse(r, "invalidCallID");
    if (target.empty()) return csta_refuse(r, "invalidCalledDeviceID");
    if (!csta_allowed_on_leg(r, c, leg)) return;
    int32_t call = legs().get(leg, str("ref")).to_int();
    // With legs 11 (named by the request) and 12 active, 12 remains: it is written into the call's
    // "leg" and leg 11 is hung up with 486. If no other leg is active, the named leg itself stays
    // and nobody is hung up.
    int32_t remaining = first_active_leg(call, leg);
    if (remaining != 0) {
        cobjs().set(call, str("leg"), str(remaining, 0), db_write::none);
        disconnect_other_legs(call, remaining, 486, str("Busy Here"));
    } else {
        remaining = leg;
    }
    // Dialling comes after the hang-up and goes into the same call object, so the remaining party
    // keeps its call while the target is added.
    dial_for(find_account(r.domain, c.device), call, target);
    // The reply prefers the Call-ID of an active leg beside the remaining one, normally the one
    // just dialled; if there is none yet, it reports the remaining leg's.
    int32_t reported = first_active_leg(call, remaining);
    if (reported == 0) reported = remaining;
    r.response = csta_reply(
        r.header, str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SingleStepTransferCallResponse xmlns=\"%s\">\n"
                      "  <transferredCall>\n    <callID>%m</callID>\n    <deviceID>%m</deviceID>\n"
                      "  </transferredCall>\n</SingleStepTransferCallResponse>\n",
                      format_arg_cstr(csta_ed2_namespace), format_arg_str(legs().get(reported, str("cid"))),
                      format_arg_str(target)));
}

void csta_transfer_call(csta_request& r) {
    csta_element element(r.content);
    csta_connection active_call = csta_read_connection(element.content("activecall"));
    int32_t active = csta_acted_leg(r, active_call);
    if (active == 0) return;
    // Both legs must be found and permitted before the transfer starts; a failure on the held call
    // leaves the active one as it was.
    int32_t held = csta_acted_leg(r, csta_read_connection(element.content("heldcall")));
    if (held == 0) return;
    sip_uri refer_to;
    refer_to.set_scheme(str("sip"));
    refer_to.set_host(domain_name(r.domain));
    // The URI has the domain as host and no user part, so the Replaces header, holding the held
    // leg's Call-ID, is what names the call to join.
    refer_to.set_header(str("Replaces"), legs().get(held, str("cid")));
    refer_request transfer;
    // The REFER is handled as coming from the active leg's port, which makes that call the one
    // transferred.
    transfer.port = port_of(active);
    transfer.refer_to = refer_to.to_string();
    handle_refer_request(transfer);
    r.response = csta_reply(
        r.header, str("%s<TransferCallResponse xmlns=\"%s\">\r\n<transferredCall>\r\n<callID>%m</callID>\r\n"
                      "<deviceID>%m</deviceID>\r\n</transferredCall>\r\n</TransferCallResponse>",
                      format_arg_cstr(xml_declaration), format_arg_cstr(csta_namespace),
                      format_arg_str(active_call.call_id), format_arg_str(active_call.device)));
}
