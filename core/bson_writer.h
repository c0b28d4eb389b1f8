// The BSON element writers (bsonspec.org, version 1.1) that the system's own
// documents need: double, string, int32, int64, boolean, object id, UTC
// date-time, embedded document and array.  Elements are appended to a byte text; `bson_document` closes a
// run of elements into a document (its little-endian length, the
// elements, the terminating zero byte).  An array is a document whose
// elements are named "0", "1", ... by position; the caller names them.
//
// Element names are C strings in BSON: a name holding a zero byte would
// end early, so the writers take only the caller's own fixed names and
// positions.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/str.h"

void bson_append_string(str& out, std::string_view name, const str& value);
void bson_append_int32(str& out, std::string_view name, int32_t value);
void bson_append_int64(str& out, std::string_view name, int64_t value);
void bson_append_double(str& out, std::string_view name, double value);
void bson_append_bool(str& out, std::string_view name, bool value);
// The first 12 bytes of `id`, padded with zero bytes to 12.
void bson_append_object_id(str& out, std::string_view name, const str& id);
// Milliseconds since 1970 (UTC).
void bson_append_datetime(str& out, std::string_view name, int64_t ms);
// `document` is a finished document (from `bson_document`).
void bson_append_document(str& out, std::string_view name, const str& document);
void bson_append_array(str& out, std::string_view name, const str& document);
// The elements framed as a document.
str bson_document(const str& elements);
