// The texts of the browser client's pages and the web, e-mail and
// provisioning files, under /rest/system/:
//
//   translation/{language}/{items}  GET, for every caller: one member
//       "ITEM#ID" per English text of each item's page (the item's first
//       word without its extension; "g" the shared texts), items in path
//       order and ids in byte order, with the language's text or the
//       English one where the language lacks it; kept, plain and
//       deflated, while the dictionary and the settings it read stay
//       unchanged (rest/kept_lists.h)
//   pagetemplate/{file}  GET the file's system-wide text (the modified
//       copy, else the built-in default); POST or PUT a JSON string as the
//       new copy (any other value stores the empty text), which reloads a
//       description the file feeds; the first copy keeps the built-in text
//       in "original"
//   pagedefault/{file}   GET the built-in default text
//
// The last two serve system administrators (their rows' tier, refused
// with 403 by the dispatcher below it); a copy of a file that the server
// runs (core/script_names.h) is the super administrator's alone.  Other
// methods answer 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <list>

#include "core/str.h"

struct http_request;

void rest_system_translation(http_request& connection, const str& method, const str& body, const str& language,
                             const std::list<str>& items);
void rest_system_pagetemplate(http_request& connection, const str& method, const str& body, const str& file);
void rest_system_pagedefault(http_request& connection, const str& method, const str& body, const str& file);
