// The texts of the two CRM interface styles: what is sent (the partner
// style's SOAP login and contact query, the rest-data style's JSON) and
// what is read from the CRM's answers.  Pure functions.
//
// Answers are outside input: the readers are bounded (the phone field list
// holds at most nine names, only API names of letters, digits and "_"; a
// server URL only from a host of host-name characters) and never fail.
//
// The numbers that go into a query keep only their digits and one leading
// "+" (`crm_query_number`): callers choose their own number, and no
// escaping stops a quote inside the CRM's query language.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// The style of a "crm_type" setting: "sf" when it is empty.
str crm_style(const str& type);

// The digits of the number, after a "+" when it begins with one.
str crm_query_number(const str& number);

// The partner style's SOAP login envelope (user name and password escaped).
str crm_login_envelope(const str& user, const str& password);

// What the partner style's login answer gives: empty texts when the answer
// holds no "result".
struct crm_partner_login {
    bool has_result = false;
    str session;
    str server_url;  // "https://" and the host; empty for a bad host
};
crm_partner_login crm_read_partner_login(const str& body);

// Appends the phone fields of a discovery answer ("records" →
// "QualifiedApiName") while the list holds fewer than nine.
void crm_read_phone_fields(const str& body, std::vector<str>& fields);

// The WHERE condition of the contact query for a query number (already
// normalised and cleaned); the terms joined by "+OR+".
str crm_contact_condition(const std::vector<str>& fields, const str& number);

// The first contact record of a partner-style query answer; false when
// "records" is empty.
bool crm_read_first_contact(const str& body, str& id, str& account_id);

// The rest-data style's JSON documents.
str crm_rest_login(const str& user, const str& password);
// A Calls record; `record` empty makes a new one.
str crm_rest_calls_entry(const str& session, const str& number, const str& description, const str& direction,
                         const str& duration_ms, const str& record, const str& crm_user);
str crm_rest_contact_query(const str& session, const str& number);
str crm_rest_link(const str& session, const str& contact, const str& calls_record);

// Hours and minutes of a talk time in milliseconds, truncated.
str crm_duration_hours(const str& duration_ms);
str crm_duration_minutes(const str& duration_ms);

// The rest-data style's contact answer: the first entry's id when its work
// phone equals the number exactly, else empty.
str crm_read_rest_contact(const str& body, const str& number);

// A session id as the log shows it: its first four characters and "...".
str crm_session_for_log(const str& session);
