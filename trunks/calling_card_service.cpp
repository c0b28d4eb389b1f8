// The calling-card web service (see the header) and the external call's
// requests to it and reactions to its answers.
#include "trunks/calling_card_service.h"

#include <algorithm>
#include <climits>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "calls/call_state.h"
#include "channel/message.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/xml.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "trunks/extcall_cobj.h"

namespace {

db_table& cobjs() { return memory_table(table_id::cobjs); }

str element(const char* name, const str& value) {
    return str("<%s>%s</%s>", format_arg_cstr(name), format_arg_str(xml_escape(value)), format_arg_cstr(name));
}

str common_elements(const str& reference, const str& unique_id, const str& account, const str& from, const str& to) {
    return element("CallID", reference) + element("UniqueID", unique_id) + element("Account", account) +
           element("From", from) + element("To", to);
}

// Calls `each` with every child element of the node until it returns true.
template <class F>
void each_child(const xml_node& node, F&& each) {
    str buffer = node.content();
    while (!buffer.empty()) {
        str text = xml_next_element(buffer);
        if (text.empty()) break;
        xml_node child(text, 1);
        if (!child.name().empty() && each(child)) return;
    }
}

str local_name(const xml_node& node) { return strip_colon_prefix(node.name()); }

// A value the call may carry on: no control character, bounded length.
str checked_value(const str& value) {
    if (value.length() > calling_card_max_value) return str();
    for (char c : value.view())
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return str();
    return value;
}

void read_values(const xml_node& method, calling_card_answer& answer) {
    each_child(method, [&](const xml_node& child) {
        str name = local_name(child).to_lower();
        str value = child.text();
        if (name == "callid" || name == "call-id")
            answer.call_id = value;
        else if (name == "from")
            answer.from = checked_value(value);
        else if (name == "found")
            answer.found = value;
        else if (name == "credit")
            answer.credit = value;
        else if (name == "pin")
            answer.pin = value;
        else if (name == "duration")
            answer.duration = value;
        else if (name == "destination")
            answer.destination = checked_value(value);
        return false;
    });
}

void log_soap(int level, int32_t domain, const str& line, const str& detail) {
    if (log_enabled(log_category::soap, level)) log_add_message_global(log_category::soap, level, domain, line, detail);
    if (domain > 0 && log_enabled_domain(log_category::soap, level, domain))
        log_add_message_domain(log_category::soap, level, domain, line, detail);
}

// The answer for the log: the PIN's value (and any other text equal to it)
// masked.
str masked_pin(const str& body, const str& pin) {
    if (pin.empty()) return body;
    return body.replace_all(str(">") + xml_escape(pin) + str("<"), str(">********<"));
}

void post_request(const extcall_cobj& e, const str& url, const char* action, const str& message) {
    log_soap(9, e.domain, str("SOAP: Request"), message);
    str scheme, host, path;
    split_url(url, scheme, host, path);
    http_header_list headers;
    headers.add(str("SOAPAction"), str(action));
    headers.add(str("Content-Type"), str("text/xml"));
    webclient::send(e.domain, str(e.call, 0), scheme, host, path, str("POST"), message, headers,
                    calling_card_web_callback, 1);
}

}  // namespace

str soap_calling_card_login_request(const str& reference, const str& unique_id, const str& account, const str& from,
                                    const str& to) {
    return soap_envelope(str("<sns:CallingCardLogin>") + common_elements(reference, unique_id, account, from, to) +
                         str("</sns:CallingCardLogin>"));
}

str soap_calling_card_credit_request(const str& reference, const str& unique_id, const str& account,
                                     const str& destination, const str& from, const str& to, const str& parameter1,
                                     const str& parameter2, const str& parameter3) {
    str body = str("<sns:CallingCardCredit>") + common_elements(reference, unique_id, account, from, to) +
               element("Destination", destination);
    if (!parameter1.empty()) body += element("Parameter1", parameter1);
    if (!parameter2.empty()) body += element("Parameter2", parameter2);
    if (!parameter3.empty()) body += element("Parameter3", parameter3);
    return soap_envelope(body + str("</sns:CallingCardCredit>"));
}

calling_card_answer parse_calling_card_answer(const str& body) {
    calling_card_answer answer;
    xml_node envelope(body, 1);
    if (!local_name(envelope).equals_nocase("Envelope")) return answer;
    each_child(envelope, [&](const xml_node& soap_body) {
        if (!local_name(soap_body).equals_nocase("Body")) return false;
        each_child(soap_body, [&](const xml_node& method) {
            str name = local_name(method);
            if (name == "CallingCardLogin")
                answer.method = calling_card_method::login;
            else if (name == "CallingCardCredit")
                answer.method = calling_card_method::credit;
            else
                return false;
            read_values(method, answer);
            return true;
        });
        return true;
    });
    return answer;
}

void extcall_cobj::request_calling_card_login(const str& url, const str& login) {
    str account_text = login + str("@") + domain_name(domain);
    str message = soap_calling_card_login_request(reference, str(call, 0), account_text, cobjs().get(call, str("from")),
                                                  cobjs().get(call, str("to")));
    log_domain_message(log_category::soap, 5, domain, "SOAP: Authenticate user %s", format_arg_str(account_text));
    post_request(*this, url, "CallingCardLogin", message);
    user_name = login;
    set_state(str("wait_server"));
}

void extcall_cobj::request_calling_card_credit(const str& url, const str& login, const str& destination) {
    str account_text = login + str("@") + domain_name(domain);
    int32_t named = find_account(domain, login);
    db_table& users = memory_table(table_id::users);
    str parameters[3];
    if (named != 0)
        for (int i = 0; i < 3; ++i) parameters[i] = users.get(named, str("param%d", format_arg_int(i + 1)));
    str message = soap_calling_card_credit_request(reference, str(call, 0), account_text, destination,
                                                   cobjs().get(call, str("from")), cobjs().get(call, str("to")),
                                                   parameters[0], parameters[1], parameters[2]);
    log_domain_message(log_category::soap, 5, domain, "SOAP: Request credit for %s", format_arg_str(account_text));
    post_request(*this, url, "CallingCardCredit", message);
    set_state(str("wait_server"));
}

void extcall_cobj::calling_card_login_answer(bool found, const str& credit, const str& pin, const str& caller) {
    if (!caller.empty()) cobjs().set(call, str("from"), caller, db_write::notify);
    if (!found) {
        set_state(str("id_not_exist"));
        return;
    }
    if (credit.to_int64() > 0) {
        expected_code = pin;
        digits = str();
        set_state(str(pin.empty() ? "numw" : "enter_pin"));
        return;
    }
    expected_code = pin;
    set_state(str("empty"));
}

void extcall_cobj::calling_card_credit_answer(const str& destination, const str& duration, const str& caller) {
    if (!caller.empty()) cobjs().set(call, str("from"), caller, db_write::notify);
    if (duration.to_int64() < 1) {
        set_state(str("permission"));
        return;
    }
    if (!destination.empty()) {
        number = destination.field(0, ' ');
        further_numbers = destination.from_field(1, ' ');
    }
    set_call_state(call, str("alerting"));
    expected_code = str();
    int64_t seconds = std::min<int64_t>(duration.to_int64(), INT32_MAX);
    dial_entered_number(number, str(static_cast<int32_t>(seconds), 0));
}

void calling_card_web_callback(const str& context, const str&, const str&, int32_t status, const str& body,
                               const http_header_list&) {
    ctrl_run_mutex.must_own("calling_card_web_callback", 0);
    int32_t call = context.to_int();
    bool waiting = call > 0 && cobjs().exists(call) && cobjs().get(call, str("type")) == "extcall" &&
                   cobjs().get(call, str("is")) == "wait_server";
    if (!waiting) {
        log_message(log_category::app, 3, "CallingCard: Unknown Call %s", format_arg_str(context));
        return;
    }
    extcall_cobj e(call, 0);
    if (status < 200 || status > 299) {
        e.calling_card_login_answer(false, str(), str(), str());
        log_domain_message(log_category::app, 3, e.domain, "CallingCard: Received http code %d",
                           format_arg_int(status));
        return;
    }
    calling_card_answer answer = parse_calling_card_answer(body);
    log_soap(9, e.domain, str("SOAP: Response"), masked_pin(body, answer.pin));
    bool leg_exists = memory_table(table_id::legs).exists(e.leg);
    if (!leg_exists && answer.method != calling_card_method::none)
        log_domain_message(log_category::app, 3, e.domain, "CallingCard: Unknown Call %s",
                           format_arg_str(answer.call_id));
    switch (answer.method) {
        case calling_card_method::login:
            if (leg_exists)
                e.calling_card_login_answer(answer.found == "true", answer.credit, answer.pin, answer.from);
            else
                e.calling_card_login_answer(false, str(), str(), str());
            return;
        case calling_card_method::credit:
            if (leg_exists)
                e.calling_card_credit_answer(answer.destination, answer.duration, answer.from);
            else
                e.calling_card_credit_answer(str(), str("0"), str());
            return;
        case calling_card_method::none:
            return;
    }
}
