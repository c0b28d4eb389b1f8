// The CRM connectors: when a call of an extension linked to a CRM service
// starts ringing or ends, and when the user asks from the browser client
// ("add-to-crm"), the system logs in to the user's CRM, records the call
// there and looks up the contact of the other party's number.
//
// Two styles, chosen by the account's "crm_type" ("sf" or empty: partner,
// any other value: rest data):
// - partner: a SOAP login (path "/services/Soap/u/34.0") gives a session id
//   and a server URL; REST requests under "/services/data/v34.0/" with the
//   session as bearer token discover the contact phone fields (once per
//   account), query the contact by number and create a Task for it; the
//   query answer goes to the user's WebSocket clients as "crmcontact".  At
//   the end of a call only the login is made.
// - rest data: one entry point at the CRM address whose methods "login",
//   "set_entry", "get_entry_list" and "set_relationship" carry their JSON
//   percent-encoded in the query ("rest_data"): a Calls record made at the
//   start and updated with the talk time at the end, linked to the contact
//   whose work phone equals the number.
//
// Every step is one request of the outbound HTTP client (15 s time-outs,
// three attempts); its answer finds the account's state again by key
// (crm_object.h).  The HTTP status is not tested: an error answer simply
// yields no values.  Secrets never reach the log: "CRM send" shows the URL
// without its query, a login answer only its status and length, a session
// id its first four characters.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct crm_call_record;

// A call event of an extension: nothing without user name, password and
// address.
void start_crm_request(const crm_call_record& record);
// "add-to-crm" of a user for a call the web side found to be the user's
// own: always the partner style, with `number` and `description`.
void add_call_to_crm(int32_t call, int32_t domain, int32_t account, const str& number, const str& description);
