// Names of web files that a browser could run as a script or module, or
// as a document that carries script.
//
// A page loads its scripts by URL, and a URL names a stored file, so the
// name is judged as loosely as a browser, a URL and a file system might
// read it: with its %XX escapes decoded (an escape of an escape too, up to
// `script_name_decode_rounds` rounds), without regard to case, and without
// the dots, slashes, backslashes, blanks and control bytes at its end that
// a URL or a file system drops.  Scripts and modules end in ".js", ".mjs"
// or ".cjs" then.  The system's own copies of such files are the super
// administrator's alone, and no other tier stores one on any path
// (web/files/web_file_store.h): pages run only the system's scripts.
//
// Pure, any thread.  Names are bounded by their callers (a stored file's
// name is at most 255 bytes); the judging reads each byte a few times.
#pragma once

#include "core/str.h"

constexpr int script_name_decode_rounds = 4;

bool is_page_script(const str& name);
// A document that a browser opens or frames and can run script in, judged
// the same way: SVG (also compressed), XML with its style sheets, XHTML,
// HTML and web archives.
bool is_script_document(const str& name);
