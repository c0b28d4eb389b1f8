// Reading a Via header value: its protocol, sent-by and parameters.
//
// The pieces share the value's buffer; nothing is copied.  Any text gives a
// result (a value without the two "/" of the protocol has no sent-by), and
// the parameter list keeps at most `sip_max_list_values` entries.
#pragma once

#include <vector>

#include "core/str.h"

// A Via value cut into its protocol and transport ("SIP/2.0/UDP", the first
// blank-separated field), its sent-by (trimmed) and its parameters (after
// the first ";").
struct via_parts {
    int protocol_length = 0;
    str sent_by;
    str parameters;
};
via_parts split_via(const str& via);

// The parameters of a Via after its sent-by, split at ";" outside quotes,
// trimmed; empty ones are skipped.
std::vector<str> via_parameters(const str& text);

// The value of the parameter `name` (compared byte for byte) among the
// parameters; empty when it is absent or has no value.
str via_parameter(const str& parameters, const char* name);
