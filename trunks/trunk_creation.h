// Creating, saving and deleting trunks for the administration interfaces:
// the web form's writer (`create_trunk`), the SOAP request's
// (`create_trunk_from_soap`) and the deletion with everything that points
// at the trunk.
//
// The request's fields come as a parameter map (name to text; an absent
// parameter and an empty one differ).  The outcome goes into the session's
// property map, whose "domain" names the domain being administered:
// "dom_name" for an empty or refused name, "dom_exists" for a name another
// trunk of the domain has, with the tested name in "tname" or "name".
//
// Every creation or save writes its columns in memory and then saves the
// row once with notification, so the server half gets one set-up with the
// whole trunk (trunks/trunk_setup.h).
//
// Hazards: control half only, under `ctrl_run_mutex`, inside one request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_session;

// Saves the trunk named by the parameter "trunk" (it must belong to the
// session's domain), or creates one when that is empty; a new trunk's id
// is left in the parameter "trunk".  A value of the wrong form for its
// column (accounts/value_checks.h) changes nothing (logged).
void create_trunk(std::map<str, str>& properties, std::map<str, str>& params);
// The same for SOAP, parameters named as the columns; the trunk id, 0 when
// the name or a value's form was refused or a parameter "trunk" is
// present that names no trunk of the session's domain (a stray row, or
// another domain's trunk, would be written otherwise).
int32_t create_trunk_from_soap(std::map<str, str>& properties, const std::map<str, str>& params);
// Deletes the trunk's CO lines with their accounts, its dial-plan rules,
// the row, and its inbound numbers (an account goes with its last alias).
bool delete_trunk(http_session* session, int32_t trunk);
// A domain without dial plans gets the plan "Default", its default, whose
// one rule sends every number to the trunk.
void ensure_default_dial_plan(int32_t domain, int32_t trunk);
// A version-4 UUID from the kernel's random source.
str new_random_uuid();
// Writes the column without saving: the parameter's value when present,
// else a non-empty default, else nothing.
void set_trunk_column_from_param(int32_t trunk, const str& column, const std::map<str, str>& params, const str& name,
                                 const str& default_value);
