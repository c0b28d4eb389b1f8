// /rest/system/config: the system settings, the super administrator's name
// and password, and the run-time profiling values of the location scopes.
//
// Anyone may GET the five public app settings (app_link, app_login_text,
// app_copyright, app_doc, app_product, in that order).  A system
// administrator GETs every setting by name in registry order, or one by
// query "name" (case-insensitive); `pw_pass` and every setting that the
// settings file keeps enciphered read false, and so does `random` (the key
// of the enciphered values is made from it); GET name=pw_pass answers
// whether the stored password passes the password policy.  POST and PUT
// write the members of a JSON object (each as a JSON string; any other
// value writes the empty text) and save the settings file once more:
// "time_threshold", "memory_threshold" (kilobytes) and "write_location" set
// the profiling values.
//
// `pw_user` and `pw_pass` are the settings' own only for the super
// administrator (Basic `pw_user`, or a level-0 session); for an "admins"
// row that passed the check (level-1 session or Basic) they stand for that
// row's own name and password, so such an administrator can never replace
// the super administrator's credentials; nor the super administrator's
// own settings (the A entries of core/setting_list.h: `random`, `pw_adr`
// and where the server writes its log, TLS keys and recordings; 403,
// nothing written).
// A new super administrator password
// is stored salted (system/super_admin_password.h) and its change is logged
// and sent to the host's syslog with the session's client address, never
// with the password.  A new password (of either) that the password policy
// refuses (accounts/password_rules.h) refuses the whole request: 400
// {"error":"weak_password","name":"pw_pass"}, and nothing is written; so
// does a new name (of either) that another administrator holds, the
// super administrator's included (accounts/administrator_names.h): 400
// {"error":"name_taken","name":"pw_user"}.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_config(http_request& connection, const str& method, const str& body, const str& query);
