// /rest/domain/{domain}/extensions: the domain administrator's table of
// the domain's extensions (disabled ones included), in name order as text
// ("10" < "100" < "2"), paged by "page" and "size", one by "account", or
// only their count with "size=0".  Each object holds the account's names
// and contact data, aliases, cell-phone numbers, bound phones, caller-ID
// columns and the state an administrator watches (plug-and-play window,
// registrations, do-not-disturb, forwarding, last call, message waiting,
// hotel check-in), and flags a weak SIP password, web password or PIN
// with a false "secure_*" member.  Only the objects of the page are built.
// GET only; any other method is logged ("REST: Unsupported call for domain
// admins") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_extensions(http_request& connection, int32_t domain, const str& method, const str& query);
