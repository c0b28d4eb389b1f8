// Splitting texts into vectors, lists and sets, and joining them again (every
// list-valued setting and column is handled this way).
#pragma once

#include <list>
#include <set>
#include <vector>

#include "core/str.h"

// The fields between separators, empty ones kept: n separators give n + 1
// fields, the empty text one empty field.  The fields share the text.
std::vector<str> split(const str& text, char separator);
// The same with a separator text, found left to right without overlap; an
// empty separator gives one field per byte.
std::vector<str> split(const str& text, const str& separator);
// The maximal runs of bytes other than the separator (no empty fields).
std::list<str> split_words(const str& text, char separator);
// The fields of split_words, duplicates merged, in str::operator< order.
std::set<str> split_words_to_set(const str& text, char separator);

// The elements with one separator between each two (empty ones keep theirs).
str join(const std::vector<str>& elements, char separator);
str join(const std::vector<str>& elements, const str& separator);
// The elements in order; a separator goes before an element only when the
// text built so far is not empty.
str join_set(const std::set<str>& elements, char separator);
str join_set_blank(const std::set<str>& elements);
str join_list(const std::list<str>& elements, char separator);
str join_list_blank(const std::list<str>& elements);

// True when one of the split_words fields equals `word` exactly.
bool words_contain(const str& text, const str& word, char separator);
