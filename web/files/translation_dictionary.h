// The translation dictionary: every text that the system shows or sends in
// a user's language (the classic pages, e-mails, call descriptions,
// prompts, key labels, REST answers) by language, page file key and item.
//
// The page file key of a file is its name without the last extension
// (`strip_file_extension`); "g" holds the texts every page shares, and "en"
// is the base language that lookups in other languages fall back to.  An
// entry exists whatever its text: an empty text is found and ends the
// fallback.
//
// The dictionary is loaded once at start-up from "dict.json" of the web
// file store (the built-in default first, the system's copy over it, so
// that the items of a newer data archive appear), which also sets
// `languages_web`.  The dictionary is one for the whole system and builds
// every page, the sign-in page and the super administrator's included, its
// texts as they are, markup and all: only the super administrator's copy is
// loaded (a lower tier's copy of "dict.json" is stored, never read), and
// only the super administrator changes entries (the forms and REST routes
// that do check it).  It changes one entry at a time and is saved whole to
// the user web directory and the system's copy, so that edits survive a
// restart.  Lookups are three map searches per try, at most eight tries.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "core/str.h"

using translation_items = std::map<str, str>;                    // item -> text
using translation_files = std::map<str, translation_items>;      // page file key -> items
using translation_languages = std::map<str, translation_files>;  // language -> page files
// The dictionary to change: every call counts as a change.
translation_languages& translation_dictionary();
// Grows with every change (every call of `translation_dictionary`): a text
// found by `find_translation` stays valid while this count stays the same.
uint64_t translation_dictionary_changes();

// Replaces the dictionary from "dict.json" and sets `languages_web`: "en"
// first when there is one, then the other languages in order (not the
// empty name and not "null").
void load_dictionary();
// Stores every item of the JSON text over the dictionary's entries: an
// object of languages, of page files, of items; a member that is no object
// adds nothing, an item that is no string is the empty text.
void store_dictionary_text(const str& json);
// The saved layout of the whole dictionary ("{}" when empty).
str dictionary_text();
// Writes `dictionary_text` to "dict.json" of the user web directory and as
// the system's copy in the web file store.
void save_dictionary();

// The text of the item with the fallbacks: the page file, the file an
// item "file#item" names, "g", and the same again in "en".
str lookup_translation(const str& file, const str& item, const str& language);
// As `lookup_translation`: the entry's text, null when no fallback has one.
const str* find_translation(const str& file, const str& item, const str& language);
// `lookup_translation` in "en" for an empty language.
str translate_text(const str& file, const str& item, const str& language);
// The text of the entry of the page file of that name, without fallback.
str lookup_translation_exact(const str& file_name, const str& item, const str& language);
bool translation_exists(const str& file, const str& item, const str& language);
// The items of the page file in the language, null when there are none: the
// first place a page looks its items up in.
const translation_items* translation_file(const str& language, const str& file);
void store_translation(const str& file, const str& item, const str& language, const str& text);
// What the REST API gives of a page file: `visit(id, text)` for every item
// of the file in English, in the order of the ids, with the item's text in
// `language` where that language has it, else the English one; nothing
// when English has no such file.  For "g" the item "copyright" is the
// setting `app_copyright`, in its place among the ids.
void for_each_file_text(const str& file, const str& language,
                        const std::function<void(const str& id, const str& text)>& visit);
// "g" for the empty name; else the name without its last "." part (a name
// without a dot is its own key: "index.htm" gives "index", "a.b.htm"
// "a.b", ".htm" "").
str strip_file_extension(const str& name);
