// /rest/domain/{domain}/config: the system operator's view of a tenant,
// its names, its administrators and 36 domain settings (for the super
// administrator, and for a system administrator unless the domain is
// hidden); POST replaces the names, sets the settings given as strings
// and makes the administrator list the one given.  Encrypted settings are
// answered only while "rest_show_passwords" is "true".
//
// /rest/domain/{domain}/admin: a domain administrator's own record; POST
// changes the contact data and password of his own row (a system
// administrator: of any administrator of the domain).
//
// Every new or changed administrator password must pass
// `password_strength`: a configuration POST whose "admins" hold a weak one
// is answered 400 {"error":"weak_password","name":"password"} and changes
// nothing; the administrator resource then changes nothing and answers
// "".  Passwords are never answered or logged.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The domain settings the resource answers and writes, in answer order.
inline constexpr const char* domain_config_columns[] = {
    "country_code",
    "display",
    "max_extensions",
    "max_attendants",
    "max_callingcards",
    "max_hunts",
    "max_hoots",
    "max_srvflags",
    "max_ivrnodes",
    "max_alerts",
    "max_acds",
    "max_conferences",
    "max_colines",
    "max_calls",
    "max_trunk_calls",
    "max_trunk_notify",
    "max_call_duration",
    "max_regs",
    "parm1",
    "parm2",
    "parm3",
    "billing_start",
    "bill_customer",
    "bill_admin",
    "bill_data",
    "bill_plan",
    "voice2text",
    "google_voice2text_key",
    "spamreject",
    "sms_enabled",
    "didr",
    "rec_enabled",
    "lastdigits",
    "cdr_keep",
    "rec_keep",
    "visible",
};

void rest_domain_config(http_request& connection, int32_t domain, const str& method, const str& body);
void rest_domain_admin(http_request& connection, int32_t domain, const str& method, const str& body);
