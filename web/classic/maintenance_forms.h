// Small maintenance buttons of the classic pages: a domain's log levels,
// stopping a recorded paging announcement of the logged-in user, and
// releasing a stuck call port.  (The host reboot is
// web/classic/reboot_system.h.)
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_session;

// The words of the log form, in its order.
constexpr const char* log_level_words =
    "length general sip media lync app email webserver webclient register snmp ldap config trunk soap tftp dns "
    "billing tls sip_register sip_subnot sip_dialog sip_other";

// For the session's domain, when it exists (the form's row serves
// administrators): the parameters named by the log form's words,
// " name=value" in name order, trimmed, become the domain's `log_level`,
// and its levels follow.
void save_domain_log_levels(const std::map<str, str>& params, const http_session& session);
// Stops the paging announcement of the message when the "messages" row is
// the account's.
void delete_paging_message(int32_t account, int32_t message);
// Releases the call port of the index given as text; logs the request.  An
// empty or non-numeric index releases nothing (port 0 may carry a call).
void clear_call_port(const str& index);
