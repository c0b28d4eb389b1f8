// The template engine: every configuration file a phone receives is made
// from a vendor template by `resolve_template_variable`.  A template is any
// text in which tags between braces stand for values of the device, its
// accounts, its domain and the system, or steer the expansion: conditions
// ("if" ... "elif" ... "else" ... "fi" and the parameter, model and
// paging-group tests), loops over the device's accounts and address-book
// entries, nested templates ("parameter", "filehash"), and the context
// tags "get", "set", "ere", "use-account" and "log".  The value tags (the
// device, its accounts, keys, secrets and certificates) are the rows of
// template_value_tags.h.  Unknown tags are logged and copied as they
// stand.
//
// One pass from left to right; the innermost brace pair is a tag, so
// "{a{b}c}" is the text "{a", the tag "b" and the text "c}".  Values are
// escaped for "xml" and "json" files; secret values are recorded in the
// caller's secret ranges (output position -> length), shifted into place
// across loops and nested expansions, so that stored and logged copies
// can be masked.  Nested expansions are cut beyond eight levels, and once
// a file's nested texts pass 4 MiB in all (each logged, PROV level 2), so
// a parameter or file that names itself, even many times over, ends soon.
//
// Control half, under `ctrl_run_mutex`; no state of its own between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "provisioning/device_parameters.h"
#include "provisioning/template_text.h"

// The generated text for the device's accounts (the first is primary).
// `parameters` is read and written ("ere", "require-credentials");
// `loop_count` is what "loop-count" reads at the top level.  A template
// that demands device credentials the request does not carry gives an
// empty text (no secret ranges) and sets the parameter "challenge" to
// "true"; a device that proves itself gets its bound accounts in
// `account_ids`.
str resolve_template_variable(int32_t domain, const str& text, const str& file_name, const str& file_type,
                              std::vector<int32_t>& account_ids, device_parameters& parameters, int32_t loop_count,
                              secret_ranges& secrets);
