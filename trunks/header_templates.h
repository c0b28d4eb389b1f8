// The header templates of a trunk: the text an administrator writes per
// trunk for From, To, the identity headers, Privacy, the charging vector,
// Diversion, further headers and the Request-URI of an outgoing INVITE.
//
// A template is plain text with tags in braces:
//   {name ...}            the variable's value; a missing variable leaves
//                         the tag as written (a misspelt name shows), an
//                         empty one gives nothing; further words are ignored
//   {if name literal}     skip depth +1 when the value differs
//   {fi name literal}     skip depth -1 when the value differs
//   {ifn name literal}    skip depth +1 when the value equals
//   {fin name literal}    skip depth -1 when the value equals
// Text is produced only at skip depth 0, so a pair keeps its stretch only
// when its test holds; the closing tag repeats the opening tag's words.
// Values inside double quotes of the template get a backslash before every
// '"' and '\'.  Values are never expanded again; a literal brace comes from
// the variables "open" and "close".  An unterminated '{' is dropped and the
// text after it is ordinary text.
//
// Expansion is one pass with no allocation beyond the result.  The values
// hold caller-controlled text (display names, From users): the caller of
// these functions decides whether a result may become a header line.
//
// Hazards: `generate_trunk_header` and `format_trunk_number` read tables:
// control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

// Variable name -> value, ordered by name; an entry with an empty value is
// not the same as a missing one.
using header_variables = std::map<str, str>;

str expand_header_template(const header_variables& variables, const str& text);

// A backslash before every double quote and every backslash.
str escape_quoted(const str& text);

// The trunk's column (else `default_template`) expanded and printed as a
// name-addr header value with the scheme "sip" when the URI has none; empty
// when there is no template or the expansion is empty.
str generate_trunk_header(int32_t trunk, const header_variables& variables, const str& default_template,
                          const char* column);

// The number in the given number style for the trunk: a number without "+"
// is first put in global form by the trunk's codes; one still without "+"
// (an extension number) comes back as it is.
str format_trunk_number(int32_t trunk, const str& style, const str& number);
