// Placeholders in fixed texts and the title of an HTML document.
//
// `expand_variables` turns texts such as action URLs, dial-plan and button
// texts and e-mail footers into personal ones: "{name}" becomes the value of
// name, "{name/default}" the default when that value is empty; a name not in
// the map leaves its placeholder as written.  `html_title` gives the subject
// of a template e-mail.  Both are pure functions of their arguments, run in
// time linear in the text (each '{' looks ahead only to the next brace) and
// never fail: bad or hostile text comes back as text.
#pragma once

#include <map>

#include "core/str.h"

// The variables of a template or request, by exact (byte-wise) name.
using variable_map = std::map<str, str>;

// The text with every "{name}" and "{name/default}" whose name is in the map
// replaced.  Inside the braces blanks, tabs, CR and LF are trimmed at both
// ends; the name is the first '/'-separated field and the default the
// second (a leading '/' skipped, a run of '/' one separator, a field ending
// also at a line break).  A '{' without a '}' after it, or with another '{'
// first, is copied as it is and the scan goes on after it.
str expand_variables(const str& text, const variable_map& variables);

// The text between "<title>" (the last one before the first "</title>") and
// "</title>", both matched without regard to case, unchanged.  Empty, with
// the log line "Could not find title tag in html document" (EMAIL, level 5),
// when a tag is missing or the title is empty.
str html_title(const str& html);
