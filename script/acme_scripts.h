// The callouts of the ACME script acme.js: the answer to an HTTP-01
// challenge, and the names whose certificates it orders, refreshes, renews
// or forgets.  The script speaks ACME; the system tells it only names.
// While "acme_url" is a value that an administrator below the super
// administrator could have set (system/target_settings.h), the script's
// work for these callouts is guarded (script/guarded_work.h).
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <vector>

#include "core/str.h"

// system.acme({operation: "challenge", token: path}): the body that
// answers the challenge request; empty when the script has none.
str js_acme_challenge(const str& path);
// system.acme({operation, names}) once per name, with a one-name list
// (an empty name gives an empty list).  The four operations below do
// nothing while the setting "acme_url" is empty.
void js_acme_operation(const std::vector<str>& names, const char* operation);
void js_acme_create(const std::vector<str>& names);
void js_acme_refresh(const std::vector<str>& names);
void js_acme_renew(const str& name);
void js_acme_delete(const std::vector<str>& names);
