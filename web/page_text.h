// Texts of the web pages: translations and the file-name stems that
// translations are filed under.
//
// Stand-in for the web interface's translations.
// No translation file is loaded yet, so `translate_text` finds nothing.
#pragma once

#include "core/str.h"

// The item's text in the translation file for the language ("en" when
// empty); empty when there is none.
str translate_text(const str& file, const str& key, const str& language);
// The name without its last extension (the last dot and what follows); a
// name without a dot stays as it is.
str strip_file_extension(const str& name);
