// Forms that upload files ("multipart/form-data"): every part of the body
// becomes one request parameter, named by the "name" of its
// Content-Disposition, exactly as a URL-encoded form would have given it,
// and the form processing then runs as for any other form.
//
// The body is the request's, so outside input: it is read in one linear
// pass (each delimiter searched from where the last one ended), part
// headers through the message-head reader, and nothing is kept but the
// names and values.  A body without its closing delimiter, without an
// opening one before it, or sent with an empty boundary is refused as a
// whole with "400 Bad Request": no parameter is set and no action runs.
// Values lose the blanks and tabs at their ends (an uploaded file whose
// content begins or ends with them loses those bytes; CR and LF stay).
// Fields named with a trailing "[]" collect their values, each after a
// blank; a later part of a plain name replaces an earlier one.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_request;

// Reads the parts of the body into the parameters; false (nothing set, the
// WEBSERVER log told) for a refused body.  `domain` is the domain whose log
// also gets the lines.
bool read_multipart_form(const str& body, const str& boundary, std::map<str, str>& params, int32_t domain);
// The route of the dispatcher: the parts into the connection's parameters,
// then the form processing of the page; a refused body gets the error page.
void parse_multipart_form(http_request& connection, const str& page, const str& body, const str& boundary);
