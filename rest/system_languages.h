// The language side of the browser client, under /rest/system/:
//
//   localization[/{language}]  GET, for everyone: {"ivr","tone","web",
//       "zones"}: the IVR prompt languages (the built-in ones and
//       `languages_audio`, sorted, each once), the tone and web languages
//       of their settings and the time zones; with a language each entry
//       becomes {code: display name} (a zone's name translated, else its
//       description)
//   dict[/{language}[/{file}]/{item}]  system administrators: GET the
//       item's translation on the file's page ("g" without a file; a time
//       zone item upper-cased, "gmt" written "GMT+"), or without an item
//       the session's list of the items its last page used; POST or PUT a
//       JSON string as the translation, or without a language the object
//       {"file","item","lang","content","keep"}; both answer {}
//   help/{language}/{keys}  GET, for everyone: "#" the help base, then
//       each key's link, in the given order
//   langedit  system administrators: GET whether the session's
//       translation edit mode is on; POST or PUT {"editmode":"true"}
//       switches it on (asking the translation portal for the latest
//       texts), anything else off
//
// Every text reaches the answer JSON-escaped.  Other methods answer 404
// (langedit logs "REST: Unsupported call" first); the access checks come
// before the method test.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <list>

#include "core/str.h"

struct http_request;

void rest_system_localization(http_request& connection, const str& method, const str& body, const str& language);
void rest_system_dict(http_request& connection, const str& method, const str& body, const str& language,
                      const str& file, const str& item);
void rest_system_help(http_request& connection, const str& method, const str& body, const str& language,
                      const std::list<str>& keys);
void rest_system_langedit(http_request& connection, const str& method, const str& body, const str& ignored);
