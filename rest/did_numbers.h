// Inbound numbers (DIDs): "user_alias" rows of type "did" that lead to an
// account, owned by a domain and arriving on a trunk.
//
// /rest/system/did (system administrator): GET lists every DID; POST and
// PUT take {"cmd":"add"|"delete",...} for any domain.  An unknown command,
// or a "delete" that finds nothing, is logged ("REST: Unsupported cmd or
// DID not found.") and answered 404.
//
// /rest/domain/{domain}/did (domain administrator): GET lists the numbers
// that the domain's DID policy ("system", "trunk", else the domain's own)
// lets it see, other domains' rows without their account and caller ID;
// POST takes "assign", "add" and "delete" (the last two reserved to the
// system administrator when ani_dom_admin is "false"); other commands
// answer false; other methods 404.
//
// A number is stored in its normalised form; "add" refuses one that any
// alias of the system already holds.  "delete" matches the stored form
// exactly.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_did(http_request& connection, const str& method, const str& body);
void rest_domain_did(http_request& connection, int32_t domain, const str& method, const str& body);
