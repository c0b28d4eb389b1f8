// "CreateDialplan" and "DeleteDialplan": a domain's dial plans by name, and
// their entries.
//
// CreateDialplan reads "Name", "Domain" and the children of every "Entry"
// (together one entry: lower-cased names, the later text winning, each
// logged at level 9).  A new plan answers its Index and gets the entry when
// one was given; an existing plan gets the entry (its pattern empty when
// none was given) unless it already has one of that pattern, and answers
// Index 0.  Each entry field is written into its column of
// "dial_plan_entry"; "trunk" names a trunk of the domain (stored as its
// id), or is one of the words "-", "+" and "*".  Safe form: a field "id",
// which would move the entry to another plan, is refused like an unknown
// column ("Unknown parameter %s").
//
// DeleteDialplan deletes every plan of the domain of that name with its
// entries, answering one "Ok" true per plan, or one "Ok" false.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// The plan of the domain whose name is exactly `name`; 0 when none.
int32_t find_dial_plan(int32_t domain, const str& name);
// True when an entry of the plan has exactly that pattern.
bool dial_plan_has_pattern(int32_t plan, const str& pattern);

str soap_api_create_dialplan(const str& content);
str soap_api_delete_dialplan(const str& content);
