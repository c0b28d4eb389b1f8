// A named scope around one unit of work (a timer callback, a queue drain, a
// pass over a connection).
//
// Stand-in: it keeps the name only.  The location scopes with the current
// location, the memory and time thresholds and the restart-reason file
// replace it.
#pragma once

#include "core/str.h"

class location_scope {
public:
    explicit location_scope(const str& name) : name_(name) {}
    location_scope(const str& name, const str& detail) : name_(name) { (void)detail; }
    location_scope(const location_scope&) = delete;
    location_scope& operator=(const location_scope&) = delete;

    const str& name() const { return name_; }

private:
    str name_;
};
