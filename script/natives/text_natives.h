// The pure text natives of "system": the formatter, data URLs, CSV fields
// and the escape of SQL string literals.  None has a side effect, so a
// trunk's context has them too.
#pragma once

#include "duktape.h"

// format(format, values...): the format text filled with the values: a
// boolean as a boolean, a number as a 32-bit integer (fraction dropped),
// anything else as text.  A conversion without a value prints as empty
// text (or 0); a lone format text comes back formatted without values.  At
// most `js_format_value_limit` values are used.
duk_ret_t js_format(duk_context* ctx);
// decodeDataUrl(text): {"content": Uint8Array, "type"} of a
// "data:TYPE;base64,DATA" URL, else undefined.
duk_ret_t js_decode_data_url(duk_context* ctx);
// encodeDataUrl(data, type): "data:TYPE;base64,..." of a string's bytes.
duk_ret_t js_encode_data_url(duk_context* ctx);
// encodeCSV(value, separator): the value as one CSV field; the separator
// is ',' unless the second argument is exactly one byte.
duk_ret_t js_encode_csv(duk_context* ctx);
// MySQLEncode(text): the text escaped for a quoted SQL literal (quotes,
// backslash, control bytes, '%' and '_'); characters beyond 16 bits (and
// their surrogate halves) are dropped.
duk_ret_t js_mysql_encode(duk_context* ctx);

constexpr int js_format_value_limit = 64;
