// The order in which NAPTR and SRV records are tried (RFC 3403 order and
// preference, RFC 2782 priority and weight): by the first number of a
// record line, then by the second (or, when randomising, by a random share
// of the second, which spreads load over targets of one SRV priority).
//
// Pure function; any thread.  The answer text comes from the resolver, one
// record per line, words separated by blanks.
#pragma once

#include <vector>

#include "core/str.h"

// The record lines up to the first empty line, in ascending key order
// (first number × 65536 + second number, or a random share of it); lines
// with equal keys keep the order of the answer.
std::vector<str> sort_dns_records(const str& answer, bool randomise);
