// Stand-in for the web server's data files: a modified copy in the working directory, else the archive's default.
#include "web/data_files.h"

#include "core/file.h"

str get_file_text(const str& name) {
    str text = read_file(name, true);
    if (text.length() >= 3 && text.at(0) == 0xEF && text.at(1) == 0xBB && text.at(2) == 0xBF) text = text.mid(3);
    return text;
}
