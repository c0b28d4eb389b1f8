// Writes data archives in the layout that `read_data_archive` reads: the
// build's archive tool and the tests use it.
#pragma once

#include <utility>
#include <vector>

#include "core/str.h"

struct archive_entry {
    str name;     // at most 255 bytes
    str content;  // at most 16 777 215 bytes
};

// The archive of the entries, "KXR2" (zlib) when `compressed`, else "KXRT".
// Empty, with `error` set, when a name or content does not fit its field.
str write_data_archive(const std::vector<archive_entry>& entries, bool compressed, str& error);
