// Data files of the working directory.
//
// Stand-in for the web server's data files: a modified copy in the working directory, else the archive's default.
// It reads the file of the working directory itself.
#pragma once

#include "core/str.h"

// The file's text without a leading UTF-8 byte-order mark; empty when the
// file does not exist.
str get_file_text(const str& name);
