// HTTP responses of the web server's connections: the head builder that
// every answer's head goes through, the Date text, the header lines every
// response carries (queued cookies, CORS), the DEFLATE decision, and the
// shared texts.  The response forms themselves are the `send_*` members of
// `http_request` (web/http_request.h), defined in responses.cpp: each
// builds head and body and hands them to `http_request::send`; the forms
// of other files (files, images, byte ranges, attachments, redirects,
// challenges, the WebSocket handshake) build their heads here too.
//
// The lines every answer carries are written in one place,
// `response_head::finish`:
//  - "X-Content-Type-Options: nosniff": a browser runs as a script, or
//    applies as a style sheet, only what is served with a type for that,
//    never a text, a picture, a file of unknown type or a JSON answer that
//    a page names as its script source, so that a copy stored by one
//    administrator runs in the session of nobody who views it;
//  - "Connection: close" when the connection closes after the answer (the
//    client asked for that, or spoke HTTP/1.0) and the form wrote no
//    connection line of its own (RFC 9112 section 9.6): the client sends
//    nothing more into a closing connection.
// Interim answers (1xx: "100 Continue", the WebSocket handshake) carry
// neither.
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
// (web/http/own_origins.h); a foreign Origin gets none.  No header line carries
// CR, LF or another control byte from a request: an Origin with such a byte
// gets no CORS lines, and the texts that callers
// pass for a header (location, file name, content type) lose such bytes.
//
// Every HTML page carries the page policy (`page_policy_lines`): a page runs
// only script files of the installation, never inline script or inline
// event handlers, so that a page copy stored by one administrator cannot
// act with the session of another who views it.  Only the system's own
// script files and the super administrator's copies of them are answered
// with a JavaScript content type (`mime_type_by_extension`,
// web/http/static_files.h); a type stored from outside that is one
// (`is_script_content_type`) goes as "application/octet-stream".
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/str.h"

struct http_request;

// The head of one answer, written into one text in the order in which its
// form calls the steps (each form keeps the order of its lines), closed by
// `finish` with the lines every answer carries and the empty line.  Texts
// from elsewhere go through `field` or `type`, which drop control bytes;
// `lines` takes whole header lines of the program's own, each ending in
// CR LF.  The connection must outlive the builder.
class response_head {
public:
    // The status line: the request's protocol word, the code and reason.
    response_head(http_request& connection, int32_t code, std::string_view reason);
    // The same for a status given as one text ("404 Not Found").
    response_head(http_request& connection, const str& status);
    response_head& date();
    // "Server: " and the product (`server_header_line`).
    response_head& server();
    response_head& lines(const char* text) { return lines(std::string_view(text)); }
    response_head& lines(std::string_view text);
    response_head& lines(const str& text);
    // "NAME: VALUE", the value without control bytes.
    response_head& field(std::string_view name, const str& value);
    response_head& type(const str& content_type);
    response_head& length(int64_t bytes);
    // "Connection: close" when the connection closes after the answer, else
    // `keep_alive_lines` (whole lines, or "").
    response_head& connection(const char* keep_alive_lines);
    // The queued cookies and the CORS lines (`http_request::extra_headers`).
    response_head& extra();
    // The head, ended; the builder is spent.
    str finish();

private:
    http_request& c_;
    str text_;
    int32_t code_ = 0;
    bool connection_written_ = false;
};

constexpr int32_t deflate_threshold_rest = 256;
constexpr int32_t deflate_threshold_file = 1024;

// The current time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT",
// core/http_date.h): the value of every Date header of the web server.
str http_date_now();
// The protocol word of a request line ("HTTP/1.1"), the third blank-
// separated word when it is "HTTP/" with a digit, a dot and a digit, else
// "HTTP/1.1": status lines never repeat other bytes of a request.
str reply_protocol_of(const str& request);

// What a file's answer says beside its body.  Every answer of a whole file
// (a file of the web root, a download, a page a handler made) leaves
// through the one head below and its 304 form, so that a header line that
// every file answer carries is added in one place.
struct file_head_fields {
    str content_type;             // no Content-Type line when empty
    str last_modified;            // an HTTP date, or empty: no validator, "Cache-Control: no-cache"
    bool keep_alive = true;       // offered unless the connection closes after the answer
    const char* more_lines = "";  // whole header lines of the caller's own (a picture's sandbox)
};
// The head of a file's "200 Ok": Date; "Content-Encoding: deflate" when the
// body goes deflated (deflated in place when `with_length`); Content-Length
// when `with_length` (a HEAD answer has none); Server; the extra lines; the
// connection lines; Last-Modified with "Cache-Control: public", or
// "Cache-Control: no-cache"; Content-Type; the page policy of a page type;
// `more_lines`.
str file_head(http_request& connection, str& body, const file_head_fields& fields, bool with_length);
// Its "304 Not Modified" form: Date, Server, `more_lines` and the
// connection lines, no body.
str file_not_modified_head(http_request& connection, const file_head_fields& fields);
// Answers a GET for a whole file: the 304 form when the request's
// If-Modified-Since is not before the file's Last-Modified (RFC 9110
// section 13.1.3), else the file.
void send_file_answer(http_request& connection, str body, const file_head_fields& fields,
                      const str& if_modified_since);
// "text/plain", "text/xml", "text/html", "text/css",
// "application/javascript", "application/json", "application/xml",
// "image/svg+xml".
bool is_compressible_type(const str& content_type);
// "Server: calvorn/<version> (<host system>)\r\n" (`product_banner`): the
// one Server line of every answer that names the product.
str server_header_line();
// True for a JavaScript MIME type (the media type before its parameters,
// trimmed, in any case): "text/javascript", "application/javascript" and
// the other names browsers run as script ("application/ecmascript",
// "application/x-javascript", "text/jscript", ...).
bool is_script_content_type(const str& content_type);
// The type to answer a stored content type with: "application/octet-stream"
// for a script type (`is_script_content_type`), else the type itself.
str stored_content_type(const str& content_type);
// The Content-Security-Policy line of every HTML page: scripts, styles and
// the rest from the installation only; pictures and sounds that the page
// makes itself (data: and blob: URLs: a QR code, a greeting's preview)
// still show; no plug-ins, no base URL at all, no form that posts to
// another site (a form planted in a page's text sends nothing out), no
// framing by another site, which "X-Frame-Options: SAMEORIGIN" tells the
// browsers that know no frame-ancestors too.
constexpr const char* page_policy_lines =
    "Content-Security-Policy: default-src 'self'; script-src 'self'; img-src 'self' data: blob:; media-src 'self' "
    "blob:; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'self'\r\n"
    "X-Frame-Options: SAMEORIGIN\r\n";
// `page_policy_lines` for a content type whose media type is "text/html"
// (any case, with or without parameters), else "".
const char* page_policy_for(const str& content_type);
// True when the text holds no byte below 0x20 and no DEL.
bool is_header_safe(const str& text);
// The text without such bytes.
str header_safe(const str& text);
