/*
 * Builds the request texts for two CRM styles and picks the wanted values out of the answers,
 * keeping no state between calls. In the partner style a login answer gives the session and host,
 * a discovery answer gives the phone fields, and these fields with a cleaned number form the
 * contact condition. In the rest-data style the requests are JSON texts, and a contact answer is
 * compared with the number that was asked for. Numbers have to pass crm_query_number first,
 * because the query builders set them between single quotes.
 */
#include "interfaces/connectors/crm_forms.h"

#include "core/escape.h"
#include "core/format.h"
#include "core/json.h"
#include "core/xml.h"
#include "web/http/url_encode.h"

namespace {

constexpr int max_phone_fields = 9;
// Longer texts from an answer are no API name or host.
constexpr int max_name_length = 255;

// Names that pass go unescaped into a query condition, so a blank, quote, dot or operator sign has
// to fail here.
bool is_api_name(const str& name) {
    if (name.empty() || name.length() > max_name_length) return false;
    for (int i = 0; i < name.length(); ++i) {
        int c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Letters, digits, '.', '-', ':' and the brackets of an IPv6 literal.
bool is_host(const str& host) {
    if (host.empty() || host.length() > max_name_length) return false;
    for (int i = 0; i < host.length(); ++i) {
        int c = host.at(i);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

// Fields arrive with their "=" attached, so "Phone=" and "5550100" give "Phone='5550100'". The
// value goes in as it stands, so the caller has to encode it for the URL beforehand.
void append_term(str& condition, const str& field, const str& value) {
    if (!condition.empty()) condition.append("+OR+", 4);
    str term("%s'%s'", format_arg_str(field), format_arg_str(value));
    condition.append(term.c_str(), term.length());
}

// The North American written form: "(212)+555-0100" ("+" is a blank).
str written_form(const str& number) {
    // The country code is cut first so that the groups fall right: "+12125550100" becomes
    // "2125550100", then "212", "555" and "0100".
    str n = number;
    if (n.left(1) == "1")
        n = n.mid(1);
    else if (n.left(2) == "+1")
        n = n.mid(2);
    return str("(%s)+%s-%s", format_arg_str(n.left(3)), format_arg_str(n.substr(3, 3)), format_arg_str(n.mid(6)));
}

}  // namespace

str crm_style(const str& type) { return type.empty() ? str("sf") : type; }

str crm_query_number(const str& number) {
    str out;
    for (int i = 0; i < number.length(); ++i) {
        int c = number.at(i);
        // A "+" counts only as the very first character: "+1 (212) 555-0100" gives "+12125550100",
        // but a blank before the "+" loses it.
        if ((c >= '0' && c <= '9') || (c == '+' && i == 0)) out.append(static_cast<char>(c));
    }
    return out == "+" ? str() : out;
}

str crm_login_envelope(const str& user, const str& password) {
    return str(
        "<se:Envelope xmlns:se=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<se:Header xmlns:sfns=\"urn:partner.soap.sforce.com\"/>"
        "<se:Body><login xmlns=\"urn:partner.soap.sforce.com\" xmlns:ns1=\"urn:sobject.partner.soap.sforce.com\">"
        "<username>%s</username><password>%s</password></login></se:Body></se:Envelope>",
        format_arg_str(xml_escape(user)), format_arg_str(xml_escape(password)));
}

crm_partner_login crm_read_partner_login(const str& body) {
    crm_partner_login login;
    xml_node envelope(body, 1);
    str body_content;
    envelope.get_child_contents(str("soapenv:Body"), body_content);
    xml_node answer(body_content.trim_set(str(" \t\r\n")), 0);
    str result;
    answer.get_child_contents(str("result"), result);
    if (result.trim_set(str(" \t\r\n")).empty()) return login;
    // Set before the children are read, so it is true even when the answer names no session or its
    // host is refused. The texts have to be looked at as well.
    login.has_result = true;
    str rest = result.trim_set(str(" \t\r\n"));
    while (!rest.empty()) {
        str item = xml_next_plain_element(rest);
        rest = rest.trim_left_set(str(" \t\r\n"));
        if (item.left(1) != "<") continue;
        xml_node child(item, 0);
        if (child.name() == "serverUrl") {
            str host = child.content().field(1, '/');
            login.server_url = is_host(host) ? str("https://%s", format_arg_str(host)) : str();
        } else if (child.name() == "sessionId") {
            login.session = child.content();
        }
    }
    return login;
}

void crm_read_phone_fields(const str& body, std::vector<str>& fields) {
    json_value answer(body);
    for (const json_value& record : answer.get_array(str("records")).items()) {
        // Entries the list held on entry count too, so repeated calls on one vector stay within
        // the limit. Refused names take no place.
        if (static_cast<int>(fields.size()) >= max_phone_fields) return;
        str name = record.get_string(str("QualifiedApiName"));
        if (is_api_name(name)) fields.push_back(str("%s=", format_arg_str(name)));
    }
}

// For "12125550100" each field gets three terms: the number itself, "(212)+555-0100" and
// "%2B12125550100", where the "+" is encoded because a bare one means a blank. A number starting
// with "+1", or one of ten characters without a leading 1, gets two terms, any other just one. No
// fields give an empty condition.
str crm_contact_condition(const std::vector<str>& fields, const str& number) {
    str condition;
    bool north_american = number.left(1) == "1" || number.left(2) == "+1" || number.length() == 10;
    for (const str& field : fields) {
        append_term(condition, field, url_encode(number));
        if (north_american) append_term(condition, field, written_form(number));
        if (number.left(1) == "1") append_term(condition, field, url_encode(str("+%s", format_arg_str(number))));
    }
    return condition;
}

bool crm_read_first_contact(const str& body, str& id, str& account_id) {
    json_value answer(body);
    const json_value::item_list& records = answer.get_array(str("records")).items();
    // On false, id and account_id keep what the caller had in them.
    if (records.empty()) return false;
    id = records.front().get_string(str("Id"));
    account_id = records.front().get_string(str("AccountId"));
    return true;
}

str crm_rest_login(const str& user, const str& password) {
    return str("{\"user_auth\":{\"user_name\":%j,\"password\":%j}}", format_arg_str(user),
               format_arg_str(password));
}

str crm_duration_hours(const str& duration_ms) { return str(duration_ms.to_int64() / 3600000, 0); }

// 5025000 ms (1 h 23 min 45 s) is 83 whole minutes; % 60 leaves the 23 beyond the hour that
// crm_duration_hours reports.
str crm_duration_minutes(const str& duration_ms) { return str(duration_ms.to_int64() / 60000 % 60, 0); }

str crm_rest_calls_entry(const str& session, const str& number, const str& description, const str& direction,
                         const str& duration_ms, const str& record, const str& crm_user) {
    str id;
    // The fragment brings its own leading comma, so with an empty record it vanishes and the list
    // stays valid JSON. It is inserted with %s, as it is JSON already and not a value to quote.
    if (!record.empty()) id = str(",\"id\":{\"name\":\"id\",\"value\":%j}", format_arg_str(record));
    return str(
        "{\"session\":%j,\"module_name\":%j,\"name_value_list\":{\"name\":{\"name\":\"name\",\"value\":%j},"
        "\"description\":{\"name\":\"description\",\"value\":%j},\"direction\":{\"name\":\"direction\",\"value\":%j},"
        "\"duration_hours\":{\"name\":\"duration_hours\",\"value\":%j},"
        "\"duration_minutes\":{\"name\":\"duration_minutes\",\"value\":%j}%s,"
        "\"assigned_user_id\":{\"name\":\"assigned_user_id\",\"value\":%j}}}",
        format_arg_str(session), format_arg_str(str("Calls")), format_arg_str(number), format_arg_str(description),
        format_arg_str(direction), format_arg_str(crm_duration_hours(duration_ms)),
        format_arg_str(crm_duration_minutes(duration_ms)), format_arg_str(id), format_arg_str(crm_user));
}

// The number stands inside a longer JSON text, so it is escaped by json_escape and inserted with
// %s; %j would add quotes of its own.
str crm_rest_contact_query(const str& session, const str& number) {
    return str(
        "{\"session\":%j,\"module_name\":%j,\"query\":\"contacts.phone_work='%s'\",\"order_by\":\"first_name\","
        "\"offset\":\"0\",\"select_fields\":[\"first_name\",\"last_name\",\"phone_work\",\"phone_home\","
        "\"phone_mobile\",\"phone_other\"]}",
        format_arg_str(session), format_arg_str(str("Contacts")), format_arg_str(json_escape(number)));
}

str crm_rest_link(const str& session, const str& contact, const str& calls_record) {
    return str("{\"session\":%j,\"module_name\":%j,\"module_id\":%j,\"link_field_name\":%j,\"related_ids\":[%j]}",
               format_arg_str(session), format_arg_str(str("Contacts")), format_arg_str(contact),
               format_arg_str(str("calls")), format_arg_str(calls_record));
}

str crm_read_rest_contact(const str& body, const str& number) {
    json_value answer(body);
    const json_value::item_list& entries = answer.get_array(str("entry_list")).items();
    if (entries.empty()) return str();
    const json_value& first = entries.front();
    str phone = first.get_object(str("name_value_list")).get_object(str("phone_work")).get_string(str("value"));
    // Just the first entry is compared, even if a later one would match, and "+12125550100" does
    // not equal "12125550100".
    return phone == number ? first.get_string(str("id")) : str();
}

str crm_session_for_log(const str& session) { return str("%s...", format_arg_str(session.left(4))); }
