// calvorn_archive: writes the data archive "calvorn.dat" from the regular
// files of one directory and its subdirectories (each stored under its
// path below the directory, such as "css/site.css", in name order),
// compressed unless --plain is given.  Names beginning with '.' are left
// out; a path longer than an entry's name can be (255 bytes) is an error.
// The build runs it over data/web/.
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
#include "web/files/archive_writer.h"

namespace {
int usage() {
    fprintf(stderr, "usage: calvorn_archive [--plain] OUTPUT DIRECTORY\n");
    return 1;
}

constexpr int max_depth = 16;

// The regular files below `directory` + "/" + `prefix`, as paths from
// `directory`; false when a directory cannot be read.
bool collect(const std::string& directory, const std::string& prefix, int depth, std::vector<std::string>& names) {
    std::string folder = directory + "/" + prefix;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        fprintf(stderr, "calvorn_archive: cannot read the directory %s\n", folder.c_str());
        return false;
    }
    bool ok = true;
    while (dirent* d = readdir(dir)) {
        struct stat st;
        std::string name = prefix + d->d_name;
        if (d->d_name[0] == '.' || stat((directory + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && depth < max_depth) {
            ok = collect(directory, name + "/", depth + 1, names) && ok;
        } else if (S_ISREG(st.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(dir);
    return ok;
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
    std::vector<std::string> names;
    if (!collect(directory, "", 0, names)) return 1;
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
