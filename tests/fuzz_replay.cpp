// Replays fuzz corpora through the fuzz targets of one test folder: the
// first argument names the target, every regular file of the directories
// (or the files) named after it is one input.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// CALVORN_FUZZ_TARGETS(X): X(name) for each target of the folder, whose
// entry point is fuzz_entry_name.
#include "fuzz_targets.h"

using fuzz_entry = int (*)(const uint8_t* data, size_t size);

#define CALVORN_FUZZ_DECLARE(name) extern "C" int fuzz_entry_##name(const uint8_t* data, size_t size);
CALVORN_FUZZ_TARGETS(CALVORN_FUZZ_DECLARE)

namespace {
struct fuzz_target {
    const char* name;
    fuzz_entry entry;
};

#define CALVORN_FUZZ_ROW(name) {#name, fuzz_entry_##name},
const fuzz_target targets[] = {CALVORN_FUZZ_TARGETS(CALVORN_FUZZ_ROW)};

int replay_file(fuzz_entry entry, const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    entry(data.data(), data.size());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    fuzz_entry entry = nullptr;
    for (const fuzz_target& target : targets)
        if (argc > 1 && strcmp(argv[1], target.name) == 0) entry = target.entry;
    if (!entry) {
        fprintf(stderr, "usage: %s TARGET CORPUS...; the targets:", argv[0]);
        for (const fuzz_target& target : targets) fprintf(stderr, " %s", target.name);
        fprintf(stderr, "\n");
        return 2;
    }
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            count += replay_file(entry, argv[i]);
            continue;
        }
        DIR* d = opendir(argv[i]);
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            count += replay_file(entry, std::string(argv[i]) + "/" + e->d_name);
        }
        closedir(d);
    }
    printf("replayed %d inputs\n", count);
    return count > 0 ? 0 : 1;
}
