// Names of files that a request or a phone may name: the web and TFTP
// file requests and the provisioning templates look a name up only when
// it cannot leave its folder.
#pragma once

#include "core/str.h"

// True when the name, trimmed of blanks, tabs, CR and LF, is not empty, has
// nothing after a ':' but further colons (no drive or scheme prefix), does
// not begin with '/', '\' or '.', holds no ".." and no zero byte.
bool is_safe_file_name(const str& name);
