#include "interfaces/connectors/crm_connector.h"

#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "calls/call_state_services.h"
#include "core/callback.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "crypto/digest.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/connectors/crm_forms.h"
#include "interfaces/connectors/crm_object.h"
#include "net/http_message.h"
#include "net/webclient.h"
#include "sip/name_addr.h"
#include "web/browser_clients/websocket_clients.h"
#include "web/http/url_encode.h"

namespace {

constexpr int32_t crm_timeout_ms = 15000;
constexpr int32_t crm_attempts = 3;
const char* const soap_login_path = "/services/Soap/u/34.0";
const char* const data_path = "/services/data/v34.0/";

void crm_log(int level, const str& text) { log_message(log_category::webclient, level, text); }

void crm_on_login(const str& context, const str&, const str&, int32_t status, const str& body,
                  const http_header_list&);

void send(const crm_object& object, const str& url, const str& method, const str& body, const http_header_list& headers,
          webclient_callback callback) {
    str key = update_object(object);
    crm_log(5, str("CRM send: %s", format_arg_str(url.field(0, '?'))));
    str scheme, host, path;
    split_url(url, scheme, host, path);
    // The log shows neither the query (the rest-data style's credentials and
    // session), the body (the SOAP login's password) nor a login answer.
    bool login = callback == crm_on_login;
    webclient::send_request(object.domain.to_int(), key, scheme, host, path, method, body, headers, callback,
                            crm_timeout_ms, crm_timeout_ms, crm_attempts, true, false, path.field(0, '?'), !login);
}

void crm_session_request(const crm_object& object, const char* method, const str& json, webclient_callback callback) {
    str url("%s?method=%s&input_type=json&response_type=json&rest_data=%s", format_arg_str(object.address),
            format_arg_str(str(method)), format_arg_str(url_encode(json)));
    send(object, url, str("POST"), str(), http_header_list(), callback);
}

void crm_partner_request(const crm_object& object, const char* method, bool login, const str& path, const str& body,
                         webclient_callback callback) {
    http_header_list headers(str("SOAPAction"), str("anything"));
    if (login) {
        headers.add(str("Content-Type"), str("text/xml"));
    } else {
        headers.add(str("Authorization"), str("Bearer %s", format_arg_str(object.session)), true);
        headers.add(str("Content-Type"), str("application/json"));
    }
    str url("%s%s", format_arg_str(login ? object.address : object.server_url), format_arg_str(path));
    send(object, url, str(method), body, headers, callback);
}

// The answer's object; false (logged) when the key holds none.
bool answer_object(const str& context, crm_object& object) {
    object = account_object<crm_object>(context);
    if (object.is_valid()) return true;
    crm_log(5, str("CRM: Could not find valid response object for corresponding request."));
    return false;
}

void log_response(int32_t status, const str& body) {
    crm_log(5, str("CRM response: code=%d, body=%s", format_arg_int(status), format_arg_str(body)));
}

void crm_on_call_logged(const str& context, const str&, const str&, int32_t status, const str& body,
                        const http_header_list&);
void crm_on_contact(const str& context, const str&, const str&, int32_t status, const str& body,
                    const http_header_list&);
void crm_on_contact_linked(const str&, const str&, const str&, int32_t status, const str& body,
                           const http_header_list&) {
    log_response(status, body);
}

void crm_find_contact(const crm_object& object) {
    if (object.partner_style()) {
        str number = crm_query_number(normalize_number(object.domain.to_int(), object.number));
        if (number.empty()) return;
        str path("%squery?q=SELECT+Name,Phone,Id,AccountId+FROM+Contact+WHERE+%s", format_arg_str(str(data_path)),
                 format_arg_str(crm_contact_condition(object.phone_fields, number)));
        crm_partner_request(object, "GET", false, path, str(), crm_on_contact);
        return;
    }
    str number = crm_query_number(object.number);
    if (number.empty()) return;
    crm_session_request(object, "get_entry_list", crm_rest_contact_query(object.session, number), crm_on_contact);
}

void crm_log_call(crm_object& object) {
    bool update = object.call_ended && !object.calls_record.empty() && object.duration.to_int64() > 0;
    if (!update) object.calls_record = str();
    crm_session_request(object, "set_entry",
                        crm_rest_calls_entry(object.session, object.number, object.description, object.direction,
                                             object.duration, object.calls_record, object.crm_user),
                        crm_on_call_logged);
}

void crm_on_phone_fields(const str& context, const str&, const str&, int32_t status, const str& body,
                         const http_header_list&) {
    log_response(status, body);
    crm_object object;
    if (!answer_object(context, object)) return;
    object.phone_fields_known = true;
    crm_read_phone_fields(body, object.phone_fields);
    update_object(object);
    crm_find_contact(object);
}

void crm_on_login(const str& context, const str&, const str&, int32_t status, const str& body,
                  const http_header_list&) {
    crm_log(5, str("CRM response: code=%d, length=%d", format_arg_int(status), format_arg_int(body.length())));
    crm_object object;
    if (!answer_object(context, object)) return;
    if (!object.partner_style()) {
        json_value answer(body);
        object.session = answer.get_string(str("id"));
        object.crm_user =
            answer.get_object(str("name_value_list")).get_object(str("user_id")).get_string(str("value"));
        crm_log(5, str("CRM: login response: sessionId=%s userId=%s", format_arg_str(crm_session_for_log(object.session)),
                       format_arg_str(object.crm_user)));
        crm_log_call(object);
        return;
    }
    crm_partner_login login = crm_read_partner_login(body);
    if (!login.has_result) return;
    object.session = login.session;
    object.server_url = login.server_url;
    update_object(object);
    crm_log(5, str("CRM: login response: sessionId=%s", format_arg_str(crm_session_for_log(object.session))));
    if (object.call_ended) return;
    if (object.server_url.empty()) {
        crm_log(3, str("CRM: login response without a usable server URL"));
        return;
    }
    if (object.phone_fields_known) {
        crm_find_contact(object);
        return;
    }
    crm_partner_request(object, "GET", false,
                        str("%squery?q=SELECT+QualifiedApiName+FROM+FieldDefinition+WHERE+EntityDefinition."
                            "QualifiedApiName+IN+('Contact')+and+DataType+in+('Phone')",
                            format_arg_str(str(data_path))),
                        str(), crm_on_phone_fields);
}

void crm_on_call_logged(const str& context, const str&, const str&, int32_t status, const str& body,
                        const http_header_list&) {
    log_response(status, body);
    crm_object object;
    if (!answer_object(context, object) || object.partner_style()) return;
    object.calls_record = json_value(body).get_string(str("id"));
    update_object(object);
    if (!object.number.empty()) crm_find_contact(object);
}

void crm_link_call_to_contact(const crm_object& object) {
    crm_session_request(object, "set_relationship",
                        crm_rest_link(object.session, object.contacts_record, object.calls_record),
                        crm_on_contact_linked);
}

void crm_on_contact(const str& context, const str&, const str&, int32_t status, const str& body,
                    const http_header_list&) {
    log_response(status, body);
    crm_object object;
    if (!answer_object(context, object)) return;
    if (!object.partner_style()) {
        object.contacts_record = crm_read_rest_contact(body, object.number);
        update_object(object);
        if (!object.contacts_record.empty()) crm_link_call_to_contact(object);
        return;
    }
    str id, account_id;
    if (crm_read_first_contact(body, id, account_id)) {
        str task("{\"WhoId\":\"%s\", \"WhatId\":\"%s\", \"Subject\":\"%s Call\", \"CallType\":\"%s\", "
                 "\"Description\":\"%s\"}",
                 format_arg_str(json_escape(id)), format_arg_str(json_escape(account_id)),
                 format_arg_str(json_escape(object.direction)), format_arg_str(json_escape(object.direction)),
                 format_arg_str(json_escape(object.direction)));
        crm_partner_request(object, "POST", false, str("%ssobjects/Task", format_arg_str(str(data_path))), task,
                            crm_on_call_logged);
    }
    notify_account_web_clients(
        object.account.to_int(),
        str("{ \"action\": \"crmcontact\", \"direction\":\"%s\", \"serverurl\": \"%s\", \"data\": %j }",
            format_arg_str(object.direction), format_arg_str(object.server_url), format_arg_str(body)));
}

struct crm_login_data {
    int32_t domain = 0, account = 0;
    str user, password, address, number, description, direction, duration, account_name, style;
    bool call_ended = false;
};

void crm_login(const crm_login_data& d) {
    str key("%d:%d", format_arg_int(d.domain), format_arg_int(d.account));
    crm_object object = account_object<crm_object>(key);
    if (!object.is_valid()) object = crm_object();
    object.domain = str(d.domain, 0);
    object.account = str(d.account, 0);
    object.user = d.user;
    object.password = d.password;
    object.address = d.address;
    object.number = d.number;
    object.description = d.description;
    object.direction = d.direction;
    object.duration = d.duration;
    object.account_name = d.account_name;
    object.call_ended = d.call_ended;
    object.style = crm_style(d.style);
    object.set_marker();
    if (object.partner_style())
        crm_partner_request(object, "POST", true, str(soap_login_path), crm_login_envelope(d.user, d.password),
                            crm_on_login);
    else
        crm_session_request(object, "login", crm_rest_login(d.user, md5_hex(d.password)), crm_on_login);
}

// The From of the call names one of the account's own aliases.
bool call_from_account(int32_t call, int32_t domain, int32_t account) {
    str user = name_addr(memory_table(table_id::cobjs).get(call, str("from"))).uri().get_user().to_lower();
    if (user.empty()) return false;
    db_table& aliases = memory_table(table_id::user_alias);
    int32_t alias = aliases.find2(str("domain"), str(domain, 0), str("name"), user);
    return alias > 0 && aliases.get(alias, str("user")).to_int() == account;
}

}  // namespace

void start_crm_request(const crm_call_record& r) {
    if (r.user.empty() || r.password.empty() || r.address.empty()) return;
    crm_login({r.domain, r.account, r.user, r.password, r.address, r.number, str(), r.direction, r.duration, r.cmc,
               r.type, r.final});
}

void add_call_to_crm(int32_t call, int32_t domain, int32_t account, const str& number, const str& description) {
    if (account == 0) return;
    str talked = memory_table(table_id::cobjs).get(call, str("dt"));
    crm_login({domain, account, get_account_setting(account, str("crm_username")),
               get_account_setting(account, str("crm_password")), get_account_setting(account, str("crm_address")),
               number, description, str(call_from_account(call, domain, account) ? "Outbound" : "Inbound"),
               talked.empty() ? str("0") : talked, str(), str("sf"), false});
}
