// The account lists of a domain's administration over REST, for the
// domain's administrators:
//
// - /rest/domain/{domain}/userlist[/{kind}]: GET the domain's accounts (of
//   one kind; disabled ones too) with the columns the lists show.
// - /rest/domain/{domain}/system_setting/{name}: GET the system's
//   "password_policy" or "allow_empty_passwords" as {"<name>":"<value>"};
//   any other name "{}".
//
// POST and PUT answer "{}".
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_userlist(http_request& connection, int32_t domain, const str& method, const str& body,
                          const str& kind);
void rest_domain_system_setting(http_request& connection, int32_t domain, const str& method, const str& body,
                                const str& name);
