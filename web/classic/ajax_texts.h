// The texts that the template and translation editors of the classic pages
// load through "ajax.htm", and the import of the translation lines they
// post back.
//
// Answers have the content shape: the XML prologue, then <resultSet> with
// one <content> element holding the escaped text (none for an empty text).
// A session without the needed level gets an empty answer (no XML at all).
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include "core/str.h"

struct http_session;

// The page template P of a domain (0: the system) and user: the copy that
// the web file store serves, or with `use_default` what the level inherits
// (`get_default_file`), after `remove` deleted the level's modified copy.
// Domain 0 is for system administrators; another domain for them and for
// the domain's own administrators, and a user other than 0 must be an
// account of that domain.
str ajax_load_template(const str& domain, const str& user, const str& page, bool use_default,
                       const http_session& session, bool remove);
// "item: text" lines, one per item of the page in the language, read from
// the table "translation.txt" (its built-in default with `use_default`);
// its row serves system administrators.  A language that the table's
// header does not list answers empty.
str ajax_load_translation(const str& page, bool use_default, const str& language);
// Stores every "item: text" line of the text as the item's entry of the
// page file in the language (lines without an item are passed over), then
// saves the dictionary once.
void import_translation_lines(const str& text, const str& file, const str& language);
