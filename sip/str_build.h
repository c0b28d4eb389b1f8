// Building strings in place, for the parsers' hot paths.
//
// Every string that shares a buffer costs a round of the process-wide string
// lock when it is made and when it goes.  Assigning a returned string to a
// field costs two more (the field joins the buffer, the returned string
// leaves it); building the field in place from the returned value costs
// none extra.
#pragma once

#include <new>

#include "core/str.h"

// Replaces `target` by the string that `make()` returns, built in its place.
template <class F>
inline void rebuild(str& target, F make) {
    target.~str();
    new (&target) str(make());
}
