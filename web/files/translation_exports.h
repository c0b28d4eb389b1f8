// The lists a translator gets when edit mode is switched on for a language
// other than English, written into the working directory with the
// language code in their names (for German "missing-all-de.sql"):
//
//   "missing-all-%s.sql", ".csv"   every English entry the language lacks
//   "missing-user-%s.sql", ".csv"  every item that "coded-texts.htm" and
//                                  its includes use; present ones marked
//                                  ("# " before the SQL line, "*" before
//                                  the tab-separated one)
//   "missing-ivr-%s.json"          the prompt texts of
//                                  "pbxwavfiles/en.json" that the
//                                  language's prompt file lacks (the
//                                  folder is looked for in the working
//                                  directory and up to nine parents);
//                                  only when something is missing
//
// SQL lines are INSERTs into the translators' "element" table with every
// text, page file key and item quoted by `sql_quote`; tab-separated lines
// quote their fields as CSV does.  A language code other than 1 to 16
// letters, digits, "-" and "_" writes nothing.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <map>
#include <set>

#include "core/str.h"

using page_item_set = std::map<str, std::set<str>>;  // page file key -> items

void export_missing_translations(const str& language);
void export_page_missing_translations(const str& language, const str& page);
// Adds the English items that the page (a system-wide file of the web file
// store) and the pages it includes use: "[[item]]", "[[file#item]]" and
// "{lng item}" markers, looked up under the named file, the page itself
// and the shared key "g"; unknown words are logged.
void collect_page_items(page_item_set& items, const str& page);
// UTF-8 with apostrophes doubled, characters beyond the Basic Multilingual
// Plane dropped and stray bytes taken as the characters of their codes.
str sql_quote(const str& text);
