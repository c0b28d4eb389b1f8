// /rest/system/administrators: the system administrators, the "admins" rows
// with an empty "domain" (domain administrators are managed with their
// domain).
//
// GET lists name, e-mail, phone and address whitelist ("adr") of each in
// row order; passwords are never answered.  POST or PUT with a JSON array
// replaces the whole list: an element names a row by its exact name and
// sets its e-mail, phone and whitelist (a missing member empties it) and,
// when given, its password; a new name is created only with a password
// and without an "@"; every row the array does not name is deleted.  An
// object updates the one administrator named by the text before an "@"
// (and creates it only for a plain name with a password).  Any other body
// changes nothing; the answer is "true".  A password that the policy
// refuses (accounts/password_rules.h) refuses the whole request: 400
// {"error":"weak_password","name":"password"}, and nothing changes; so
// does a new administrator's name that another administrator holds
// (accounts/administrator_names.h): 400 {"error":"name_taken","name":
// "name"}.  Only system administrators may use it (403); other methods
// answer 404.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_administrators(http_request& connection, const str& method, const str& body);
