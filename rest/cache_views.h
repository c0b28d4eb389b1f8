// The server half's caches over REST, for system administrators: the DNS
// resolver's cache (/rest/system/dns: type, name, value and the seconds
// the entry has left, in key order) and the audio file cache
// (/rest/system/audiocache: file name, use count, seconds to expiry and
// size in bytes, in name order).  GET only; any other method is logged
// ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex; each cache is read under its own
// lock (dns_mutex, srv_run_mutex).
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_dns(http_request& connection, const str& method, const str& body);
void rest_system_audiocache(http_request& connection, const str& method, const str& body);
