// Answers kept whole until what they were made of changes: the browser
// client's style sheet, asked for on every page load.
//
// The answer is kept with the record of what its maker read
// (db/read_record.h): the next request for the same kind and key is
// answered with the kept bytes (and their deflated form, made once) while
// every table of the record keeps its change stamp and every setting its
// value, and made again otherwise.  The answer is then byte for byte what
// the maker gives: a maker that reads anything but tables and settings (a
// clock, registration state, the session asking) must not be kept here.
// The caller checks access first; the kept answer is the same for every
// caller allowed to read it.  (Lists, whose rows change one by one, are
// kept piece by piece: rest/kept_pieces.h.)
//
// Scale: at most `kept_list_limit` answers and `kept_list_bytes` bytes of
// them (plain and deflated); past either, the least recently used answer
// goes.  A check costs one stamp compare per table read and one compare per
// setting.
//
// Control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The style sheet is asked for on every page load; its key is made of the
// caller's domain and rights (rest/client_visibility.h).
enum class kept_list_kind : uint8_t { style_sheet };

constexpr int kept_list_limit = 64;
constexpr int64_t kept_list_bytes = int64_t{16} << 20;

// Answers 200 "Ok" with the kept answer of (kind, key) when it is still
// current, else with `make(key)`, which is then kept; "application/json",
// "text/css" for the style sheet.
void answer_kept_list(http_request& c, kept_list_kind kind, int32_t key, str (*make)(int32_t key));

// For tests: how many answers were made since the start and how many are
// kept now, and forgetting every kept answer.
int64_t kept_lists_made();
int kept_list_count();
void forget_kept_lists();
