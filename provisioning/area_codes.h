// The area codes that split numbers of Italy, the Netherlands, Austria,
// Germany and Japan into area code and subscriber number: constant lists of
// digit strings without the national trunk prefix "0".
//
// The lists are only asked whether they hold a text exactly, so the order
// of their entries and repeated entries do not matter.  The German list is
// generated (scripts/make-german-area-codes.py); the others are fixed.
#pragma once

#include "core/str.h"

extern const char* const italy_area_codes[];
extern const int italy_area_codes_count;
extern const char* const netherlands_area_codes[];
extern const int netherlands_area_codes_count;
extern const char* const austria_area_codes[];
extern const int austria_area_codes_count;
extern const char* const japan_area_codes[];
extern const int japan_area_codes_count;
// Mobile network prefixes first, then the service prefixes, then the
// geographic area codes.
extern const char* const germany_area_codes[];
extern const int germany_area_codes_count;
extern const int germany_mobile_prefix_count;
extern const int germany_service_prefix_count;

// The position of the first entry equal to the text, or -1.
int find_area_code(const char* const* table, int count, const str& text);
