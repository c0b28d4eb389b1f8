// Names of files that a request or a phone may name.
//
// Stand-in for the provisioning file server, which owns the file-name checks of its folders.
#pragma once

#include "core/str.h"

// True when the name, trimmed of blanks, tabs, CR and LF, is not empty, has
// nothing after a ':' but further colons (no drive or scheme prefix), does
// not begin with '/', '\' or '.', holds no ".." and no zero byte.
bool is_safe_file_name(const str& name);
