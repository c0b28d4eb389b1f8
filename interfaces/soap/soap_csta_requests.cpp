// CSTA requests carried in SOAP (see the header).
#include "interfaces/soap/soap_csta_requests.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/number_form.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/system_calls/click_to_dial.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "core/decimal.h"
#include "core/format.h"
#include "db/schema.h"
#include "interfaces/csta/csta_call_legs.h"
#include "interfaces/csta/csta_reading.h"
#include "interfaces/csta/csta_rights.h"
#include "interfaces/soap/soap_csta_documents.h"
#include "web/http/web_sessions.h"

namespace {

// Carries out CSTA requests from SOAP clients on accounts, call objects and legs, and wraps each
// result with ok() or fault(). Handlers that act for a device pass it through device_account,
// which yields either the account or the error value to send back, and they change nothing until
// that has succeeded. Call requests then work on the live call tables or start a click-to-dial
// call, while feature requests read or write account settings. This constant is the HTTP reason
// for failed call requests; feature requests repeat the error value there instead.
constexpr const char* server_error = "Internal Server Error";

soap_csta_reply ok(const str& element) { return soap_csta_reply{200, str("Ok"), soap_csta_response(element)}; }

// The HTTP status is 500 for every refusal; `reason` goes to the status line and `value` into the
// document.
soap_csta_reply fault(const char* reason, const char* value) {
    return soap_csta_reply{500, str(reason), soap_csta_fault(value)};
}

// The account a device names in the domain, 0 when none; `refusal` is the
// error value when there is none or the session may not act on it.
int32_t device_account(int32_t domain, int32_t user, const str& device, const char*& refusal, const char* missing) {
    // Existence is tested before rights, so an unknown device yields the caller's `missing` value
    // and "privilegeViolation" is kept for accounts that do exist. Callers test `refusal`, which
    // is null exactly when the returned account may be used.
    int32_t account = find_account(domain, csta_device_name(device));
    refusal = account == 0 ? missing : !csta_may_act_on(user, account) ? "privilegeViolation" : nullptr;
    return refusal ? 0 : account;
}

extlog_author author_of(http_session& session) {
    return extlog_author{session.properties[str("ip")], session.properties[str("login_name")]};
}

}  // namespace

soap_csta_reply soap_api_make_call(int32_t domain, int32_t user, const str& content) {
    csta_element request(content);
    str calling = csta_device_name(request.text("callingdevice"));
    str called = csta_device_name(request.text("calleddirectorynumber"));
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, calling, refusal, "invalidCalledDeviceID");
    // A problem with the calling device takes precedence over an empty called number.
    if (!refusal && called.empty()) refusal = "invalidCalledDeviceID";
    if (refusal) return fault(server_error, refusal);
    // The id is made here, before the call starts, so the response can name the call whatever the
    // start brings.
    str id = new_call_id();
    if (request.text("autooriginate").equals_nocase("donotprompt"))
        start_click_to_dial_for_user(id, account, account_name(account), called, str());
    else
        start_click_to_dial(id, account, account_name(account), called, str());
    return ok(
        str("<csta:MakeCallResponse><csta:callingDevice><csta:callID>%m</csta:callID><csta:deviceID>%m"
            "</csta:deviceID></csta:callingDevice></csta:MakeCallResponse>",
            format_arg_str(id), format_arg_str(calling)));
}

soap_csta_reply soap_api_clear_call(int32_t domain, int32_t, const str& content) {
    db_table& calls = memory_table(table_id::cobjs);
    // The domain is part of the lookup, so an id belonging to a call in another domain finds
    // nothing and is answered like an unknown one.
    int32_t call =
        calls.find2(str("id"), csta_element(content).text("calltobecleared"), str("domain"), decimal(domain));
    if (call == 0) return fault(server_error, "invalidConnectionIdentifier");
    // 486 "Busy Here" is the SIP status given as the reason for the hangup.
    hangup_call(call, 486, str("Busy Here"), false);
    return ok(str("<csta:ClearCallResponse></csta:ClearCallResponse>"));
}

soap_csta_reply soap_api_directed_pickup(int32_t domain, int32_t user, const str& content) {
    csta_element request(content);
    str requesting = csta_device_name(request.text("requestingdevice"));
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, requesting, refusal, "invalidCalledDeviceID");
    if (refusal) return fault(server_error, refusal);
    // The pickup code is a prefix to the dialled number: with the code *87 and the ringing user
    // 45, the device dials *8745.
    str code = memory_table(table_id::domains).get(account_domain(account), str("code_pickup"));
    start_click_to_dial_for_user(new_call_id(), account, requesting,
                                 code + csta_device_name(request.text("ringinguser")), str());
    return ok(str("<csta:DirectedPickupCallResponse></csta:DirectedPickupCallResponse>"));
}

// Leg, rights, target and a second leg are all checked before the call object is touched, so a
// refused transfer leaves the call as it was.
soap_csta_reply soap_api_transfer_call(int32_t domain, int32_t user, const str& content) {
    csta_element request(content);
    str device = csta_device_name(request.text("deviceid"));
    str target = csta_device_name(request.text("transferredto"));
    // The leg must match the call id and the device within the domain; the session's right to act
    // for that device is checked separately below.
    int32_t leg = csta_find_call_leg(domain, request.text("callid"), device);
    if (leg == 0) return fault(server_error, "invalidCallID");
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, device, refusal, "invalidCallID");
    if (refusal) return fault(server_error, refusal);
    if (target.empty()) return fault(server_error, "invalidCalledDeviceID");
    db_table& legs = memory_table(table_id::legs);
    int32_t call = legs.get(leg, str("ref")).to_int();
    // The loop keeps the last leg it meets other than the named one. With legs 12, 15 and 19 and
    // 15 named, 19 remains. If the named leg is alone, the value stays 0 and there is nobody to
    // transfer.
    int32_t remaining = 0;
    for (int other : legs.select(str("ref"), decimal(call)))
        if (other != leg) remaining = other;
    if (remaining == 0) return fault(server_error, "invalidCalledDeviceID");
    int32_t dialling = legs.get(remaining, str("ext")).to_int();
    // The call object is pointed at the remaining leg before the others are disconnected, so it
    // does not refer to a leg that is about to go.
    memory_table(table_id::cobjs).set(call, str("leg"), decimal(remaining), db_write::none);
    // Everything but the remaining leg is ended, which includes the transferring device and any
    // third leg.
    disconnect_other_legs(call, remaining, 486, str("Busy Here"));
    // The remaining party's account dials, with its own dial plan, but the target is normalized in
    // the domain of the transferring account, whose user entered it.
    dial_number(dialling, select_dial_plan(dialling), call, normalize_number(account_domain(account), target));
    return ok(
        str("<csta:TransferCallResponse><csta:transferredCall>%m</csta:transferredCall>"
            "</csta:TransferCallResponse>",
            format_arg_str(legs.get(remaining, str("cid")))));
}

soap_csta_reply soap_api_get_do_not_disturb(int32_t domain, int32_t user, const str& content) {
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, csta_element(content).text("device"), refusal, "invalidDeviceID");
    // For feature requests the error value serves as the HTTP reason too.
    if (refusal) return fault(refusal, refusal);
    // Only the exact text "true" counts as on; an empty or different setting is reported as false.
    bool on = get_account_setting(account, str("dnd")) == "true";
    return ok(
        str("<csta:GetDoNotDisturbResponse><csta:doNotDisturbOn>%s</csta:doNotDisturbOn>"
            "</csta:GetDoNotDisturbResponse>",
            format_arg_cstr(on ? "true" : "false")));
}

soap_csta_reply soap_api_set_do_not_disturb(int32_t domain, int32_t user, http_session& session, const str& content) {
    csta_element request(content);
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, request.text("device"), refusal, "invalidDeviceID");
    if (refusal) return fault(refusal, refusal);
    // The value is used as sent, both in the log text and as the new setting.
    str on = request.text("donotdisturbon");
    add_extlog_entry(account, author_of(session), str("DND set to %s", format_arg_str(on)));
    set_extension_dnd_default(account, on);
    return soap_csta_reply{200, str("Ok"), soap_csta_empty_response("SetDoNotDisturbResponse")};
}

soap_csta_reply soap_api_get_forwarding(int32_t domain, int32_t user, const str& content) {
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, csta_element(content).text("device"), refusal, "invalidDeviceID");
    if (refusal) return fault(refusal, refusal);
    auto setting = [&](const char* column) { return get_account_setting(account, str(column)); };
    str items;
    // Either column means that calls are forwarded at once, and "cfr" wins when both are filled.
    // The busy and no-answer targets are then not listed, even if they are set.
    if (!setting("cfa").empty() || !setting("cfr").empty()) {
        str destination = setting("cfr").empty() ? setting("cfa") : setting("cfr");
        items = soap_csta_forward_list_item("forwardImmediate", "true", destination, 0);
    } else {
        if (!setting("cfb").empty()) items += soap_csta_forward_list_item("forwardBusy", "true", setting("cfb"), 0);
        // The stored timeout is in seconds and is turned into rings by whole division plus one: 20
        // seconds give 20 / 6 + 1 = 4. The result is at least 1 for a timeout of 0, so the ring
        // count is not dropped from the item.
        if (!setting("cfn").empty())
            items += soap_csta_forward_list_item("forwardNoAns", "true", setting("cfn"),
                                                 setting("cfn_timeout").to_int() / 6 + 1);
    }
    // With no forwarding set, the list still gets one item, which has a false status and neither
    // type nor destination.
    if (items.empty())
        items = str("<csta:forwardListItem><csta:forwardStatus>false</csta:forwardStatus></csta:forwardListItem>");
    return ok(
        str("<csta:GetForwardingResponse><csta:forwardingList>%s</csta:forwardingList>"
            "</csta:GetForwardingResponse>",
            format_arg_str(items)));
}

soap_csta_reply soap_api_set_forwarding(int32_t domain, int32_t user, http_session& session, const str& content) {
    csta_element request(content);
    const char* refusal = nullptr;
    int32_t account = device_account(domain, user, request.text("device"), refusal, "invalidDeviceID");
    if (refusal) return fault(refusal, refusal);
    str type = request.text("forwardingtype");
    bool on = request.text("activateforward") == "true";
    str destination = request.text("forwarddn");
    // Rings become seconds at 6 each, so 4 rings are stored as 24. Only the no-answer type uses
    // this.
    int32_t seconds = request.text("ringcount").to_int() * 6;
    const extlog_author author = author_of(session);
    // Serves the types that have a single column. Switching off stores an empty value, whatever
    // destination was sent, and the log entry is written before the setting changes.
    auto store = [&](const char* column, const char* set_text, const char* cleared_text) {
        add_extlog_entry(account, author, on ? str(set_text, format_arg_str(destination)) : str(cleared_text));
        set_account_settings(account, str(column), on ? destination : str());
    };
    if (type == "forwardImmediate") {
        store("cfa", "Call forward set to %s", "Call forward cleared");
    } else if (type == "forwardBusy") {
        store("cfb", "Call forward on busy set to %s", "Call forward on busy cleared");
    } else if (type == "forwardNoAns" && on) {
        // No-answer forwarding has two columns and a log text with the seconds in it, so it does
        // not go through store().
        add_extlog_entry(account, author,
                         str("Call forward on timeout set to %s after %d seconds", format_arg_str(destination),
                             format_arg_int(seconds)));
        set_account_settings(account, str("cfn"), destination);
        set_account_settings(account, str("cfn_timeout"), decimal(seconds));
    } else if (type == "forwardNoAns") {
        // Clearing empties only the destination; "cfn_timeout" keeps its value.
        add_extlog_entry(account, author, str("Call forward on timeout cleared"));
        set_account_settings(account, str("cfn"), str());
    } else {
        // An unknown type ends here before any log entry or setting has been written.
        return fault("invalidForwardingType", "invalidForwardingType");
    }
    return soap_csta_reply{200, str("Ok"), soap_csta_empty_response("SetForwardingResponse")};
}
