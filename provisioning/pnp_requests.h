// Which plug-and-play file a phone's HTTP request asks for, and who is
// asking: the first definition (file name ascending, equal names in load
// order; patterns ascending) whose pattern takes the file name and whose
// User-Agent list takes the User-Agent decides, also when it refuses the
// transport.  The MAC comes from the User-Agent (definitions with "uamac")
// or from its position in the file name.  A phone whose MAC came from the
// User-Agent may carry account credentials in the query (the parameter
// names of "uri_username"/"uri_password") or as Basic credentials; the
// first accepted query credentials create the device's "macs" row with a
// random device password.  An account without a web password never
// matches; passwords are compared in constant time.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "provisioning/device_parameters.h"
#include "provisioning/pnp_definitions.h"

struct pnp_http_match {
    str template_name;
    bool auth_required = false;
    str mac;
    str capture;
    bool digest = false;
};

// True when a definition matched and allows the transport ("tftp", "http"
// or "https"); on acceptance of credentials "curr_user" is set.
bool pnp_serve_http(int32_t domain, const str& file_name, const str& transport, const str& user_agent,
                    device_parameters& parameters, pnp_http_match& out);
// One pattern of the definition takes the name and its User-Agent list the
// User-Agent.
bool definition_accepts(const pnp_file_definition& definition, const str& name, const str& user_agent);
// The first run of exactly 12 hexadecimal digits (the separator, when not
// NUL, may stand between them), in upper case; empty for none.
str mac_in_text(const str& text, char separator);
// Twelve hexadecimal digits from the start, '-' and ':' passed over.
str mac_at_position(const str& text);
// Domains with definitions of their own plus the system, and the listed
// User-Agent prefixes (the memory report).
int32_t pnp_definition_count();
int32_t prefix_user_agent_count();
