// Text made safe for the inside of a JSON string literal or for XML/HTML.
#pragma once

#include "core/str.h"

// Without the surrounding quotes.  Well-formed UTF-8 passes unchanged; text
// that is not valid UTF-8 is escaped byte by byte with \u00XX.
str json_escape(const str& text);
// ' " & < > as &apos; &quot; &amp; &lt; &gt;
str xml_escape(const str& text);
// The inverse, plus the legacy "&aquot;"; numeric references stay as they are.
str xml_unescape(const str& text);
