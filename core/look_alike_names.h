// Names that a person cannot tell apart on a screen, folded to one key, so
// that a new administrator's name is compared with the others as a reader
// of the sign-in page, the administrators' list or the log compares them.
//
// The key goes further than the sign-in's own reading of a name (blanks
// out, lower case): it drops every white-space and control character and
// every character that shows nothing (zero-width spaces and joiners,
// direction marks, soft hyphens, variation selectors, the byte-order
// mark); it folds the compatibility forms that show as plain letters and
// digits (full-width forms, mathematical letters and digits, the Latin
// ligatures, the long s, the Kelvin and Angstrom signs) and the Greek and
// Cyrillic letters that look like Latin ones to those Latin letters, the
// way Unicode's NFKC and its confusables table would, and lower-cases
// (core/text_case.h), before and after the folding.  Bytes that form no
// UTF-8 character stay as they are; well-formed text stays well-formed,
// and the key of its key is that key.  Folding more than a reader would
// only refuses more names.
//
// Pure, any thread; linear in the name's length.
#pragma once

#include "core/str.h"

str look_alike_key(const str& name);
