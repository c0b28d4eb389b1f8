// Help links: keys that name documentation pages, and the base URL of the
// pages per language, read from "helplinks.txt" through the web file store.
//
//   # comment
//   path: https://docs.example/de/ de
//   intro: start.html
//
// Control half only.
#pragma once

#include "core/str.h"

// Re-reads "helplinks.txt": the links are replaced, the bases only added to.
void load_help_links();
// `app_doc` when set, else the language's base, else the "en" base, else
// ""; without one trailing '/'.
str help_base(const str& language);
// Full: reloads the file, then the base and the key's page joined by '/'
// ("" for an unknown key).  Not full: the page alone, from the last load.
str help_link(const str& key, const str& language, bool full);
