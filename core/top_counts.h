// The "most requested" reports of the counters that the web server, the
// REST interface and plug-and-play keep: the ten highest counts of a map
// of names, one "count: name" line each.
#pragma once

#include <map>

#include "core/str.h"

constexpr int top_count_report_lines = 10;

// "count: name" lines of the ten most counted names, highest count first,
// joined by line feeds; `lines` receives how many.  The names are walked
// in order; among equal counts the name that entered the list later comes
// first, and an eleventh entry pushes out the earliest entered of the
// smallest.
str top_count_lines(const std::map<str, int>& counts, int& lines);
