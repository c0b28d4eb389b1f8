// The tests that the classic forms' selector table rests on: whether a
// button of the form was pressed, and whether the session of the request
// may take an action at all.
//
// Administrators of a domain change its trunks, dial plans and accounts
// only while the system settings `trunk_dom_admin`, `dp_dom_admin` and
// `ac_dom_admin` allow it, and only in the domain they administer; users
// and requests without a login never pass these tests, whatever the
// settings say.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include <map>

#include "core/str.h"
#include "web/http/request_params.h"

struct http_request;
struct http_session;

// The parameter is there with a value, or (an image button, which sends
// only its click position) the parameter with ".x" appended is.
bool button_pressed(const std::map<str, str>& params, const char* name);
// The parameter is there with a value; the ".x" form does not count.
bool has_parameter_value(const std::map<str, str>& params, const char* name);

// Whether the session may store or delete the system's copy of the web
// file: the super administrator any, another session none that the server
// runs (`is_engine_file`; the refusal is logged).
bool may_change_system_file(const http_session& session, const str& name);
// The request's session is the super administrator's or a system
// administrator's.
bool is_system_admin_request(const http_request& connection);
// The request's session administers the connection's domain: a system
// administrator, or the administrator of that domain.
bool is_domain_admin_request(const http_request& connection);
// A system administrator; an administrator of the connection's domain
// while the setting is not "false".
bool may_change_trunks(const http_request& connection);
bool may_change_dial_plans(const http_request& connection);
bool may_run_account_actions(const http_request& connection);
