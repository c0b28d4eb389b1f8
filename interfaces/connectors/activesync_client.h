// The ActiveSync client: copies an account's contacts, and optionally the
// meetings of its calendar, from an Exchange ActiveSync server.  A run finds
// the server (autodiscover, when no address is configured), lists the
// folders (FolderSync), pulls the contacts folder in batches (Sync) and
// then the calendar folder, and hands the items to the import
// (activesync_import.h).  A run starts when the settings are saved and again
// every configured number of minutes on the keep-alive tick; every run
// starts from sync key "0".  Requests are POSTs with Basic authentication
// and WBXML bodies (wbxml.h) through the `webclient`; each answer finds the
// account's state again by its key.
//
// Credentials go only to the server the user named or to HTTPS servers: a
// discovered or suggested server that is not HTTPS ends the run.  The
// password, the Authorization header and the request bodies are never
// logged.  Lines go to category WEBCLIENT, level 5.
//
// Hazards: control half only, under `ctrl_run_mutex`: the start from web
// and REST handlers, the answers from `webclient` completions, the
// periodic step from the keep-alive tick.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

// Configures the account's synchronisation with these settings (interval in
// minutes as text, "0" for none) and starts a run, unless one started less
// than 60 seconds ago.
void activesync_start(int32_t domain, int32_t account, const str& user, const str& password, const str& address,
                      bool check_certificate, bool calendar, const str& room, const str& interval);
// The keep-alive step: `seconds` more have passed; starts the due runs.
void activesync_timer_sync(int32_t seconds);

// The answers, in the `webclient` completion shape (tests feed them).
void activesync_on_discover(const str& key, const str& host, const str& path, int32_t status, const str& body,
                            const http_header_list& headers);
void activesync_on_folder_sync(const str& key, const str& host, const str& path, int32_t status, const str& body,
                               const http_header_list& headers);
void activesync_on_first_sync(const str& key, const str& host, const str& path, int32_t status, const str& body,
                              const http_header_list& headers);
void activesync_on_sync(const str& key, const str& host, const str& path, int32_t status, const str& body,
                        const http_header_list& headers);
