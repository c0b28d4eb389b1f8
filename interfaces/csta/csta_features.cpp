/*
 * Answers the CSTA requests that read or change message waiting, do-not-disturb and forwarding,
 * and turns feature changes into monitor events. A request handler resolves its device with
 * device_account, which writes the refusal itself when it fails, then reads or stores account
 * settings and sets the response. The set handlers build no event of their own: changes come back
 * through csta_notify_feature_change, which looks up the account's monitors and picks the event.
 * Ring counts and seconds are converted on the way, in csta_set_forwarding when storing and in
 * csta_ring_count when reporting.
 */
#include "interfaces/csta/csta_features.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/mailbox/message_waiting.h"
#include "core/format.h"
#include "core/log.h"
#include "interfaces/csta/csta_call_control.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_events.h"
#include "interfaces/csta/csta_monitor_table.h"
#include "interfaces/csta/csta_reading.h"
#include "interfaces/csta/csta_rights.h"
#include "net/ip_adr.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// The account of the request's "device"; 0 with "invalidDeviceID" in the
// reply (after the line, where one is given), or with "privilegeViolation"
// when `own` asks for the session's right.
int32_t device_account(csta_request& r, const csta_element& e, bool own, const char* line = nullptr) {
    // The lookup is confined to the session's domain and comes before the rights check, so an
    // unknown device gets "invalidDeviceID" and a known one without the right
    // "privilegeViolation". On 0 the reply is already written and the handler must just return. A
    // given line needs exactly one %s, for the device.
    str device = csta_device_name(e.text("device"));
    int32_t account = find_account(r.domain, device);
    if (account == 0) {
        if (line) log_domain_message(log_category::csta, 5, r.domain, line, format_arg_str(device));
        csta_refuse(r, "invalidDeviceID");
        return 0;
    }
    if (own && !csta_may_act_on(r.user, account)) {
        csta_refuse(r, "privilegeViolation");
        return 0;
    }
    return account;
}

// A one-element answer in the ECMA-323 edition 3 namespace.
str single_answer(const char* root, const char* element, const char* value) {
    // All three texts go in unescaped with %s, so pass only fixed names and words such as "true",
    // never a stored or received text.
    return str("%s<%s xmlns=\"%s\">\r\n<%s>%s</%s>\r\n</%s>", format_arg_cstr(xml_declaration), format_arg_cstr(root),
               format_arg_cstr(csta_ed3_namespace), format_arg_cstr(element), format_arg_cstr(value),
               format_arg_cstr(element), format_arg_cstr(root));
}

// The change log's author: the connection's address and the session's login.
extlog_author author(const http_request& c) {
    extlog_author a;
    a.address = ip_bytes_to_string(c.peer.address, false);
    // A connection without a known session, or a session without a login, still gives an author,
    // with the address alone.
    auto it = session_map().find(c.session_id);
    if (it != session_map().end()) {
        auto login = it->second.properties.find(str("login_name"));
        if (login != it->second.properties.end()) a.login_name = login->second;
    }
    return a;
}

str forward_item(const str& type, const str& to, int32_t rings) {
    str item("<forwardListItem><forwardingType>%m</forwardingType><forwardStatus>true</forwardStatus>"
             "<forwardDN>%m</forwardDN>",
             format_arg_str(type), format_arg_str(to));
    // 0 means that the type has no ring count. A no-answer time of zero or more seconds never
    // gives 0, as csta_ring_count adds one.
    if (rings != 0) item += str("<ringCount>%d</ringCount>", format_arg_int(rings));
    return item + "</forwardListItem>";
}

str forwarding_list(int32_t account) {
    auto setting = [&](const char* name) { return get_account_setting(account, str(name)); };
    str cfa = setting("cfa"), cfr = setting("cfr"), cfb = setting("cfb"), cfn = setting("cfn");
    // An unconditional forwarding hides the other two, so the list then has this one item. When
    // both settings are filled, cfr wins over cfa.
    if (!cfa.empty() || !cfr.empty()) return forward_item(str("forwardImmediate"), cfr.empty() ? cfa : cfr, 0);
    str items;
    // Busy and no-answer can be listed together. An empty result tells csta_get_forwarding that
    // nothing is forwarded.
    if (!cfb.empty()) items += forward_item(str("forwardBusy"), cfb, 0);
    if (!cfn.empty()) items += forward_item(str("forwardNoAns"), cfn, csta_ring_count(setting("cfn_timeout")));
    return items;
}

// Ties a forwardingType to the account setting that stores it and to its two change log lines.
struct forwarding_row {
    const char* type;
    const char* column;
    const char* set_text;
    const char* cleared_text;
};
// The set_text of forwardNoAns takes the target and the seconds, the other two only the target;
// csta_set_forwarding chooses its arguments to match, so a changed text needs a look there.
constexpr forwarding_row forwarding_rows[] = {
    {"forwardImmediate", "cfa", "Call forward set to %s", "Call forward cleared"},
    {"forwardBusy", "cfb", "Call forward on busy set to %s", "Call forward on busy cleared"},
    {"forwardNoAns", "cfn", "Call forward on timeout set to %s after %d seconds", "Call forward on timeout cleared"},
};

}  // namespace

// Integer division drops a started ring before one is added: 0 to 5 seconds give 1, 20 seconds
// give 3 + 1 = 4, and 24 seconds give 5.
int32_t csta_ring_count(const str& seconds) { return seconds.to_int() / 6 + 1; }

void csta_get_message_waiting_indicator(csta_request& r) {
    int32_t account = device_account(r, csta_element(r.content), true);
    if (account == 0) return;
    // Only the number before the first "/" decides: "2/5" means waiting, "0/5" does not.
    bool waiting = get_account_setting(account, str("vm_indicator")).field(0, '/').to_int() != 0;
    r.response = csta_reply(r.header, single_answer("GetMessageWaitingIndicatorResponse", "messageWaitingOn",
                                                    waiting ? "true" : "false"));
}

void csta_set_mwi(csta_request& r) {
    csta_element e(r.content);
    int32_t account = device_account(r, e, true, "csta_set_mwi: invalid device id %s");
    if (account == 0) return;
    // Only the exact text "false" clears the indicator; other values leave the setting alone. The
    // notification runs in both cases, after the clearing.
    if (e.text("messagewaitingon") == "false") set_account_settings(account, str("vm_indicator"), str());
    notify_new_voicemail(account, 0);
    r.response = csta_reply(r.header, csta_empty_response(str("SetMessageWaitingIndicatorResponse")));
}

void csta_get_do_not_disturb(csta_request& r) {
    // The right is not asked for here, unlike in the other handlers, so any account found in the
    // domain is answered.
    int32_t account = device_account(r, csta_element(r.content), false);
    if (account == 0) return;
    bool on = get_account_setting(account, str("dnd")) == "true";
    r.response = csta_reply(r.header, single_answer("GetDoNotDisturbResponse", "doNotDisturbOn", on ? "true" : "false"));
}

void csta_set_dnd(csta_request& r) {
    csta_element e(r.content);
    int32_t account = device_account(r, e, true, "csta_set_dnd: invalid device id %s");
    if (account == 0) return;
    // The received text is logged and handed on unchanged; csta_get_do_not_disturb later counts
    // only "true" as on.
    str value = e.text("donotdisturbon");
    add_extlog_entry(account, author(r.connection), str("DND set to %s", format_arg_str(value)));
    set_extension_dnd(account, value, str(), str());
    r.response = csta_reply(r.header, csta_empty_response(str("SetDoNotDisturbResponse")));
}

void csta_get_forwarding(csta_request& r) {
    int32_t account = device_account(r, csta_element(r.content), true);
    if (account == 0) return;
    str items = forwarding_list(account);
    // The list is never sent empty: without a forwarding it holds one item with the status false
    // and no type.
    if (items.empty())
        items = str("<forwardListItem>\r\n<forwardStatus>false</forwardStatus>\r\n</forwardListItem>");
    r.response = csta_reply(
        r.header, str("%s<GetForwardingResponse xmlns=\"%s\">\r\n<forwardingList>%s</forwardingList>\r\n"
                      "</GetForwardingResponse>",
                      format_arg_cstr(xml_declaration), format_arg_cstr(csta_ed3_namespace), format_arg_str(items)));
}

void csta_set_forwarding(csta_request& r) {
    csta_element e(r.content);
    int32_t account = device_account(r, e, true);
    if (account == 0) return;
    str type = e.text("forwardingtype"), to = e.text("forwarddn");
    const forwarding_row* row = nullptr;
    for (const forwarding_row& candidate : forwarding_rows)
        if (type == candidate.type) row = &candidate;
    // Refused before the log entry and the settings, so an unknown or differently spelt type
    // changes nothing.
    if (!row) return csta_refuse(r, "invalidForwardingType");
    bool on = e.text("activateforward") == "true";
    // A ringcount of 3 becomes 18 seconds. The value is used only when forwardNoAns is switched
    // on.
    int32_t seconds = e.text("ringcount").to_int() * 6;
    bool no_answer = type == "forwardNoAns";
    // Three cases because the argument lists differ: the cleared texts take none, the no-answer
    // text takes target and seconds, the others the target.
    str line = !on        ? str(row->cleared_text)
               : no_answer ? str(row->set_text, format_arg_str(to), format_arg_int(seconds))
                           : str(row->set_text, format_arg_str(to));
    add_extlog_entry(account, author(r.connection), line);
    // Switching off stores an empty text, which is how forwarding_list and the events recognise no
    // forwarding; a forwarddn sent along is then ignored.
    set_account_settings(account, str(row->column), on ? to : str());
    // Stored after cfn, so that the report of the changed cfn_timeout finds a target and carries
    // the new ring count. Switching off leaves the old time in place.
    if (on && no_answer) set_account_settings(account, str("cfn_timeout"), str(seconds, 0));
    r.response = csta_reply(r.header, csta_empty_response(str("SetForwardingResponse")));
}

void csta_notify_feature_change(int32_t domain, int32_t account, const str& feature, const str& value) {
    id_set monitors = csta_monitors_of_account(account);
    // Leaves before the log line, so changes of unmonitored accounts make no entry.
    if (monitors.empty()) return;
    log_domain_message(log_category::csta, 8, domain, "notifying the %s=%s for %s", format_arg_str(feature),
                       format_arg_str(value.empty() ? str("empty") : value), format_arg_str(account_name(account)));
    // For the forwarding features the value is the target, so an empty one means switched off. The
    // dnd and REGISTER branches look at the value itself.
    str status(value.empty() ? "false" : "true");
    if (feature == "dnd") {
        csta_do_not_disturb_event(monitors, value);
    } else if (feature == "cfa") {
        csta_forwarding_event(monitors, str("forwardImmediate"), status, value, 0);
    } else if (feature == "cfb") {
        csta_forwarding_event(monitors, str("forwardBusy"), status, value, 0);
    } else if (feature == "cfn") {
        // The value is only the target; the ring count has to come from the stored cfn_timeout.
        csta_forwarding_event(monitors, str("forwardNoAns"), status, value,
                              csta_ring_count(get_account_setting(account, str("cfn_timeout"))));
    } else if (feature == "cfn_timeout") {
        // Here the value is the time and the target is read from the settings. Without a target no
        // forwarding is active, and a new time alone is not reported.
        str cfn = get_account_setting(account, str("cfn"));
        if (!cfn.empty()) csta_forwarding_event(monitors, str("forwardNoAns"), str("true"), cfn, csta_ring_count(value));
    } else if (feature == "REGISTER") {
        if (value == "true")
            csta_back_in_service_event(monitors);
        else
            csta_out_of_service_event(monitors);
    }
}

void csta_register_feature(int32_t account, bool registered) {
    // Registrations take the path of the features and so share its monitor lookup and log line;
    // only the text "true" is read as back in service.
    csta_notify_feature_change(account_domain(account), account, str("REGISTER"), str(registered ? "true" : "false"));
}
