// Data files of the working directory.
//
// Stand-in: reads the file of the working directory itself.  The web
// server's data files (a modified copy in the working directory, else the
// default file of the data archive) replace it.
#pragma once

#include "core/str.h"

// The file's text without a leading UTF-8 byte-order mark; empty when the
// file does not exist.
str get_file_text(const str& name);
