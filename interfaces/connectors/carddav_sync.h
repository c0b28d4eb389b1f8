// The CardDAV synchronisation of a linked account (carddav_link.h): a first
// listing of the contacts with their etags, a multiget of their data, the
// address book's sync token, and every 900 seconds (or at once, when the
// user asks) a sync-collection report of what changed since that token.
// Each answer is read by carddav_parse_multistatus, which decides what is
// fetched next.  Requests carry the link's bearer token over HTTPS.
//
// Hazards: control half only, under `ctrl_run_mutex`; answers carry the
// account id as text and look the link up again.
#pragma once

#include <vector>

#include "core/str.h"
#include "net/http_message.h"
#include "rest/carddav_state.h"

void carddav_list_contacts(const carddav_object& link);
void carddav_multiget(const carddav_object& link, const std::vector<str>& hrefs);
void carddav_get_sync_token(const carddav_object& link);
void carddav_sync_collection(const carddav_object& link);

void carddav_on_initial_list(const str& account, const str& host, const str& path, int32_t status, const str& body,
                             const http_header_list& headers);
void carddav_on_contacts(const str& account, const str& host, const str& path, int32_t status, const str& body,
                         const http_header_list& headers);
void carddav_on_sync_token(const str& account, const str& host, const str& path, int32_t status, const str& body,
                           const http_header_list& headers);
void carddav_on_sync_collection(const str& account, const str& host, const str& path, int32_t status, const str& body,
                                const http_header_list& headers);
// The periodic synchronisation's timer callback (account id text).
void carddav_token_sync(const str& account);
