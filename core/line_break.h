// Breaking text into lines for plain-text e-mail bodies and long header
// values.
#pragma once

#include "core/str.h"

// Reflows each line of the text to at most `width` bytes where blanks allow,
// keeping its indentation; the continuation lines of a bullet item ("- " or
// "o " after the indentation) hang under its text.  Every output line ends
// with CR LF.  A line without a usable blank runs on to its first blank (or
// its end) and logs a warning (GENERAL, level 9).
str break_lines(const str& text, int width);
// Folds one long text into lines of at most `width` bytes, broken at a blank
// where there is one; continuation lines begin with two blanks; lines are
// separated by CR LF and the result does not end with a line break (nor with
// a continuation line of blanks only: blanks at the end of the text that
// would need one are dropped).  A width below 3 counts as 3.
str fold_line(const str& text, int width);
