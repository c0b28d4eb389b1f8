// What an answer carrying a stored file may do in the browser: stored
// documents run nothing.
//
// A file that somebody stored (a copy of a web file at any tier, an
// upload, a picture, a sound, a part of a received MMS) is answered, unless
// it is a page copy, with "Content-Security-Policy: sandbox; default-src
// 'none'": a picture, a style sheet or a sound works as it is where a page
// uses it, while an SVG, XML, XHTML or XSL document opened or framed by
// itself runs no script and loads nothing.  A document that can carry
// script (by its name in any spelling, `is_script_document` of
// core/script_names.h, or by its content type) is answered as a download
// besides, unless the super administrator stored it.  Page copies keep the
// pages' own policy (web/http/responses.h), which lets them run the system's
// scripts only; the system's own files (its data archive, the web
// directories of the installation) are answered as they are.
//
// Pure, any thread.
#pragma once

#include "core/str.h"
#include "web/access_tier.h"

constexpr const char* stored_file_policy_line = "Content-Security-Policy: sandbox; default-src 'none'\r\n";

// The header lines (whole lines, or "") that the answer of the file gets:
// see the header.  `name` is the file's name as stored (empty for an
// upload without one), `content_type` the type it is answered with.
const char* stored_file_lines(const file_origin& origin, const str& name, const str& content_type);
