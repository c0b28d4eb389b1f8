// The forms that act for the session's own account (the user pages) and a
// few domain buttons: instant messages to colleagues, the ActiveSync
// synchronisation, the emergency location, the agent group shown, voicemail
// deletion, the user's registrations and welcome e-mail, a check-sync of
// one of the user's phones, the domain's CDR report, clearing a call and
// the outbound-call list.
//
// The session user is the session property "id"; actions that need one do
// nothing without it.  Objects are checked against the user (message,
// registration) or the connection's domain (call, account) and skipped
// silently when they belong elsewhere.  Results for the page go into
// session properties: "im_delivered", "location", "queue".
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_request;

void send_instant_messages(http_request& connection);    // "sendim"
void start_activesync(http_request& connection);         // "activesync"
void set_emergency_location(http_request& connection);   // "setloc"
void choose_agent_group(http_request& connection);       // "sq"
// The first three for given parameters and a given account instead of
// the request's and the session's: the
// messages go out from `sender` (left out of the recipients) to the
// extensions of the connection's domain; the synchronisation uses the
// account's settings, its lock holder named `holder`; a missing account's
// location is logged to `log_domain`.  Results still go into the
// connection's session.
void send_instant_messages_as(http_request& connection, const std::map<str, str>& params, int32_t sender);
void start_account_activesync(int32_t domain, int32_t account, const char* holder);
void set_account_location(http_request& connection, const std::map<str, str>& params, int32_t account,
                          int32_t log_domain);
void delete_own_message(http_request& connection);       // "msgdel"
void clear_own_registrations(http_request& connection);  // "clearreg"
void send_own_welcome_email(http_request& connection);   // "welcome"
void check_sync_own_phone(http_request& connection);     // "checksync"
void send_domain_cdr_report(http_request& connection);   // "send_cdr": administrators of the domain
// "delete_call": a system administrator, an administrator of the call's
// domain, or a user with a leg in the call.
void delete_call_from_list(http_request& connection);
// "addob": numbers (their global form) for an account of the domain.
void add_outbound_numbers(http_request& connection);
