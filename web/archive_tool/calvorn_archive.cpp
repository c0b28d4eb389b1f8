// calvorn_archive: writes the data archive "calvorn.dat" from the regular
// files of one directory (each stored under its own file name, in name
// order), compressed unless --plain is given.  The build runs it over
// data/web/.
//
//   calvorn_archive [--plain] OUTPUT DIRECTORY
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "web/archive_writer.h"

namespace {
int usage() {
    fprintf(stderr, "usage: calvorn_archive [--plain] OUTPUT DIRECTORY\n");
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    bool compressed = true;
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "--plain") == 0) {
        compressed = false;
        ++arg;
    }
    if (argc - arg != 2) return usage();
    std::string output = argv[arg], directory = argv[arg + 1];
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        fprintf(stderr, "calvorn_archive: cannot read the directory %s\n", directory.c_str());
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) {
        struct stat st;
        std::string path = directory + "/" + d->d_name;
        if (d->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(d->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<archive_entry> entries;
    for (const std::string& name : names) {
        str path((directory + "/" + name).c_str());
        entries.push_back({str(name.c_str()), read_file(path, false)});
    }
    str error;
    str archive = write_data_archive(entries, compressed, error);
    if (archive.empty()) {
        fprintf(stderr, "calvorn_archive: %s\n", error.c_str());
        return 1;
    }
    if (!write_file(archive, str(output.c_str()))) {
        fprintf(stderr, "calvorn_archive: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
