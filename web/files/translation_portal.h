// The translation portal: the maker's web service that keeps the
// dictionary's texts for every installation, and the one entry through
// which edits of dictionary entries pass (`set_translation`).
//
// The portal is opt-in.  Its address is the system setting
// "dict_portal_url", which must begin with "https://" (the web client
// checks its certificate and host name and bounds the answer), and the
// installation names itself with "dict_portal_code".  While the address is
// empty or not HTTPS nothing is sent: an edit is only stored and saved, and
// asking for the latest texts does nothing at all.
//
// Requests are POSTs of JSON to the portal's "/dict": "get-latest" (whose
// answer, an array of {"file","entry","lang","content"}, replaces the whole
// dictionary) and "add-translation" (one edited entry; "keep" "Y" only
// for an English entry the editor asked to keep).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

// Stores the entry; with `save` reports it to the portal (when item and
// language are not empty) and saves the dictionary.
void set_translation(const str& file, const str& item, const str& language, const str& text, bool save, bool keep);
// Asks the portal for the whole dictionary; its answer goes to
// `on_latest_translations`.
void request_latest_translations();
// The portal's answer: a 2xx array replaces the dictionary (elements
// without a language are logged and skipped); the dictionary is saved in
// every case.
void on_latest_translations(int32_t status, const str& body);
