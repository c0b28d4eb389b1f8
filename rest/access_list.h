// /rest/system/access: the IP access filter for system administrators.
//
//  - GET lists the filter's entries (the automatic entries of SIP over UDP,
//    SIP over TCP and HTTP, then the manual ones with their "accesslist"
//    row id and comment); with "type=ipadr" the address counters instead.
//  - POST or PUT of {"ip","netmask","type","comment"} enters each
//    blank-separated address of "ip" as a manual entry with the prefix
//    length "netmask" (a string; anything else counts as 0), allowed when
//    "type" is "true", refused otherwise: the "accesslist" row of that
//    address and length is reused or made, its comment and type written,
//    and the filter takes the entry.  A word that is no address, or a
//    length beyond the family's (32, 128), adds nothing.  The filter keeps
//    tables only for some lengths; a row of another length is stored but
//    has no effect.
//  - DELETE with "id" removes that row and its manual entry; without it,
//    the automatic entry "adr", "port", "mask" of the list "type" ("udp",
//    "tcp" or "http").
// Writes answer "true" whatever they changed; any other method is logged
// ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_access(http_request& connection, const str& method, const str& body, const str& query);
