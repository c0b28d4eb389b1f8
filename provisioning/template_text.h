// The text utilities of the template engine: finding brace placeholders,
// splitting a tag into words, choosing from an enumeration, and escaping
// inserted values for XML and JSON files while recording where secrets
// went, so that copies of a generated file can be masked.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

// Output position -> length of a secret value inserted there.
using secret_ranges = std::map<int32_t, int32_t>;

// The first '}' after a '{' closes the latest '{' before it: in "{a{b}c}"
// the name is "b", before "{a", after "c}".  False without such a pair.
bool find_brace_placeholder(const str& text, str& before, str& name, str& after);
// Every placeholder replaced by the value of its trimmed, lower-cased name
// (nothing for a name not in the map).
str expand_brace_placeholders(const str& text, const std::map<str, str>& values);
// Words at blanks outside double quotes; a backslash makes the next
// character ordinary; quotes and backslashes stay, no empty words.
void split_quoted_words(const str& text, std::vector<str>& words);
// "default:a/b/c": the value when it is one of the choices (or when there
// is no choice list), else the default; an empty value takes the default.
str choose_enumerated_value(const str& value, const str& spec);
bool all_flags_true(const std::vector<int32_t>& flags);
str element_or_empty(const std::vector<str>& elements, int32_t index);

// "xml" and "json" escape; any other format leaves the value as it is.
str escape_for_format(const str& value, const str& format);
// As escape_for_format, and a non-empty result is recorded as a secret at
// the output's current length (the caller appends it right away).
str escape_value_marked(const str& value, const str& format, const str& output, secret_ranges& secrets);
