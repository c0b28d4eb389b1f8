// The rules for header lines that scripts hand to outbound requests and
// mails: a name of letters, digits and '-', a value without CR or LF, so
// that no script text can add a line of its own.
#pragma once

#include "core/str.h"

bool is_header_name(const str& name);
bool has_line_break(const str& text);
