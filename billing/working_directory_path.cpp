/*
 * Checks file names in two stages: first the text alone, then the real path on disk.
 */
#include "billing/working_directory_path.h"

#include <climits>
#include <cstdlib>
#include <string>

bool stays_in_working_directory(const str& name) {
    if (name.empty() || name.at(0) == '/') return false;
    int start = 0;
    // Runs one step past the end so that the last component is tested too: "a/.." is refused,
    // "a..b" passes.
    for (int i = 0; i <= name.length(); ++i) {
        if (i < name.length() && name.at(i) != '/') continue;
        if (i - start == 2 && name.at(start) == '.' && name.at(start + 1) == '.') return false;
        start = i + 1;
    }
    return true;
}

bool resolves_inside_working_directory(const str& name) {
    if (!stays_in_working_directory(name)) return false;
    char here[PATH_MAX], there[PATH_MAX];
    std::string path(name.view());
    if (!realpath(".", here) || !realpath(path.c_str(), there)) return false;
    std::string base(here);
    // The closing slash keeps /data/ab from passing as a file below /data/a.
    if (base != "/") base += '/';
    return std::string(there).compare(0, base.size(), base) == 0;
}
