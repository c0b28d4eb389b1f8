// Texts of the web pages: translations, file-name stems and the table
// values that page templates refer to.
//
// Stand-in for the web interface's translations and sessions.
// No translation file and no web session are loaded yet, so
// `translate_text` and `get_session_table_value` find nothing.
#pragma once

#include "core/str.h"

struct http_session;

// The item's text in the translation file for the language ("en" when
// empty); empty when there is none.
str translate_text(const str& file, const str& key, const str& language);
// The name without its last extension (the last dot and what follows); a
// name without a dot stays as it is.
str strip_file_extension(const str& name);
// The value of a page-template reference table:column[:property] for the
// session; empty when there is none.
str get_session_table_value(const http_session* session, const str& reference);
