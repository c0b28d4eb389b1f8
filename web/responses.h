// HTTP responses of the web server's connections: the Date text, the
// header lines every response carries (queued cookies, CORS), the DEFLATE
// decision, and the shared texts.  The response forms themselves are the
// `send_*` members of `http_request` (web/http_request.h), defined in
// responses.cpp: each builds head and body as one text and hands it to
// `http_request::send`.
//
// DEFLATE: a body goes compressed ("Content-Encoding: deflate", zlib) when
// the request's Accept-Encoding named deflate, its content type is one of
// the compressible types (exact, case-sensitive, no parameters), and it is
// longer than the form's threshold (256 bytes for the REST forms, 1024 for
// files); the body reply of the page templates compresses at any size.
// REST answers, made per request, take the quick parse
// (core/deflate/quick_deflate.h); files and pages the thorough one.
//
// CORS lines name only an Origin that is the installation's own
// (web/own_origins.h); a foreign Origin gets none.  No header line carries
// CR, LF or another control byte from a request: an Origin with such a byte
// gets no CORS lines, and the texts that callers
// pass for a header (location, file name) lose such bytes.
//
// Every HTML page carries the page policy (`page_policy_lines`): a page runs
// only script files of the installation, never inline script or inline
// event handlers, so that a page copy stored by one administrator cannot
// act with the session of another who views it.  Pages and the files of
// the web store also carry "X-Content-Type-Options: nosniff": a browser
// runs as script only what is served as a script, not a text file or a
// page that a page names as its script source.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t deflate_threshold_rest = 256;
constexpr int32_t deflate_threshold_file = 1024;

// "Sun, 06-Nov-1994 08:49:37 GMT": the value of every Date header of the
// web server (dashes around the month, a four-digit year).
str http_date_now();
// The same for seconds since 1970.
str http_date_text(uint64_t seconds);
// "text/plain", "text/xml", "text/html", "text/css",
// "application/javascript", "application/json", "application/xml",
// "image/svg+xml".
bool is_compressible_type(const str& content_type);
// "Server: PBX/<version> (DuriVO64)\r\n".
str server_header_line();
// The connection lines of a reply: "Connection: close" when the connection
// closes after it (the client asked for that, or spoke HTTP/1.0), so that
// the client does not send its next request into a closing connection;
// else `keep_alive_lines`.
str connection_lines(const http_request& c, const char* keep_alive_lines);
// The Content-Security-Policy line of every HTML page: scripts, styles and
// the rest from the installation only; pictures and sounds that the page
// makes itself (data: and blob: URLs: a QR code, a greeting's preview)
// still show; no plug-ins, no foreign base URL, no framing by another site,
// which "X-Frame-Options: SAMEORIGIN" tells the browsers that know no
// frame-ancestors too.
constexpr const char* page_policy_lines =
    "Content-Security-Policy: default-src 'self'; script-src 'self'; img-src 'self' data: blob:; media-src 'self' "
    "blob:; object-src 'none'; base-uri 'self'; frame-ancestors 'self'\r\nX-Frame-Options: SAMEORIGIN\r\n";
constexpr const char* no_sniff_line = "X-Content-Type-Options: nosniff\r\n";
// `page_policy_lines` for a content type whose media type is "text/html"
// (any case, with or without parameters), else "".
const char* page_policy_for(const str& content_type);
// True when the text holds no byte below 0x20 and no DEL.
bool is_header_safe(const str& text);
// The text without such bytes.
str header_safe(const str& text);
