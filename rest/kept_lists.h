// Answers kept whole until what they were made of changes: the browser
// client's style sheet and page texts, asked for at every page load (the
// client's own texts are some 380 KB).
//
// The answer is kept with the record of what its maker read
// (db/read_record.h) and the translation dictionary's change count: the
// next request for the same kind and key is answered with the kept bytes
// while every table of the record keeps its change stamp, every setting
// its value and the dictionary its count, and made again otherwise.  Its
// deflated form is made by the thorough parse (core/deflate/deflate.h) for
// the first request that takes it, once per change.  The answer is then
// byte for byte what the maker gives: a maker that reads anything else (a
// clock, registration state, the session asking) must not be kept here.
// The caller checks access first; the kept answer is the same for every
// caller allowed to read it.  (Lists, whose rows change one by one, are
// kept piece by piece: rest/kept_pieces.h.)
//
// Scale: at most `kept_list_limit` answers (a lookup walks them); their
// bytes (plain and deflated) count towards the one budget of everything
// REST keeps (rest/kept_cache.h).  A check costs one stamp compare per
// table read and one compare per setting.
//
// Control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The style sheet's key is made of the caller's domain and rights
// (rest/client_visibility.h), the page texts' of their language and items
// (rest/system_page_texts.h).
enum class kept_list_kind : uint8_t { style_sheet, page_texts };

constexpr int kept_list_limit = 64;

// Answers 200 "Ok" with the kept answer of (kind, key) when it is still
// current, else with `make(key)`, which is then kept; "application/json",
// "text/css" for the style sheet.
void answer_kept_list(http_request& c, kept_list_kind kind, const str& key, str (*make)(const str& key));

// For tests: how many answers were made since the start and how many are
// kept now, and forgetting every kept answer.
int64_t kept_lists_made();
int kept_list_count();
void forget_kept_lists();
