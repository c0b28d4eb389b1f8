// Names of files below the working directory that come from settings or
// from peers (CDR file targets, uploads a web CDR server asks for).
#pragma once

#include "core/str.h"

// Relative and without a ".." component.
bool stays_in_working_directory(const str& name);
// That, and the existing file it names, symbolic links resolved, lies
// below the working directory.
bool resolves_inside_working_directory(const str& name);
