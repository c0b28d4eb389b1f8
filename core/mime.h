// MIME multipart bodies as SIP and e-mail write and read them: the random
// boundary, the split of a body into its parts and the writers of a part.
//
// Lines of a part text end at CR LF, a lone CR or a lone LF; every line is
// written with CR LF.  The split only cuts the body at its delimiters: it
// keeps each part's header block; the CR LF before a delimiter belongs to
// the delimiter (RFC 2046, section 5.1.1), so a part written with
// `mime_part_body` without dot-stuffing reads back with its own bytes.
#pragma once

#include <vector>

#include "core/str.h"

// "b-" and 26 random characters of 0-9 and a-z.
str mime_boundary();
// The texts between the delimiters "--" + boundary, each without the CR LF
// that ends it before the next delimiter: text before the first delimiter
// is a part too (unless it is only that CR LF); after a delimiter "--" ends
// the body (the epilogue is ignored) and CR LF is skipped; text that no
// later delimiter closes gives no part.  At most `max_parts` parts are
// returned.
std::vector<str> split_multipart(const str& body, const str& boundary, int max_parts);
// "--", the boundary, CR LF.
void mime_part_start(str& out, const str& boundary);
// The name, ": ", the value, CR LF.
void mime_header_line(str& out, const str& name, const str& value);
// "Content-Type: ", the type, CR LF, an empty line, then the text line by
// line, each line with CR LF (with `dot_stuffing` a line that begins with
// "." gets one more in front), then one more CR LF.  Without dot-stuffing
// the text goes as it is, followed by CR LF.
void mime_part_body(str& out, const str& content_type, const str& text, bool dot_stuffing);
// "--", the boundary, "--", CR LF.
void mime_part_end(str& out, const str& boundary);
