/*
 * Finds the folder of audio that belongs to the running program and fills the gaps in the working
 * directory from it. The program's path leads to a candidate folder, whose top-level "audio_"
 * folders are walked recursively. Existing content wins and a failed copy does not stop the rest,
 * so a later run tries again just what is still absent or empty. The language scan comes last, as
 * it has to see the new files.
 */
#include "system/shipped_audio.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "system/audio_languages.h"

namespace {

// The real path of `path`; empty when it does not exist.
str real_path(const str& path) {
    // realpath needs terminated text, which the view alone does not promise.
    std::string text(path.view());
    char out[PATH_MAX];
    if (!realpath(text.c_str(), out)) return str();
    return str(out);
}

// Copies the files below `from` that `to` lacks or holds empty; the number
// copied.  Folders are walked to any depth, each file read whole.
int32_t copy_missing(const str& from, const str& to) {
    std::vector<dir_entry> entries;
    read_directory(entries, from);
    int32_t copied = 0;
    for (const dir_entry& e : entries) {
        // Besides hidden files this skips "." and "..", which would make the recursion endless.
        if (e.name.empty() || e.name.at(0) == '.') continue;
        const str source = from + "/" + e.name, target = to + "/" + e.name;
        if (e.is_directory) {
            copied += copy_missing(source, target);
            continue;
        }
        if (file_size(target) > 0) continue;
        const str data = read_file(source, true);
        if (data.empty()) continue;
        if (write_file(data, target))
            ++copied;
        else
            log_message(log_category::general, 1, "Could not copy the shipped audio file %s", format_arg_str(target));
    }
    return copied;
}

}  // namespace

str running_program_path() {
    char out[PATH_MAX];
    // readlink does not terminate its result, so the returned length bounds the text.
    ssize_t n = readlink("/proc/self/exe", out, sizeof out - 1);
    return n > 0 ? str(out, static_cast<int>(n)) : str();
}

str shipped_audio_folder(const str& program) {
    const int slash = program.find_last(str("/"));
    if (slash < 0) return str();
    const str folder = program.left(slash);
    // For "/opt/x/bin/prog" the candidates are "/opt/x/prompts", then
    // "/opt/x/share/calvorn/prompts"; the first that holds the music file wins.
    for (const char* place : {"/../prompts", "/../share/calvorn/prompts"}) {
        const str candidate = real_path(folder + place);
        if (!candidate.empty() && file_size(candidate + "/audio_moh/moh.wav") > 0) return candidate;
    }
    return str();
}

int32_t install_shipped_audio(const str& program) {
    const str folder = shipped_audio_folder(program);
    if (folder.empty()) {
        log_message(log_category::general, 1,
                    "No audio beside the program %s (prompts/ or share/calvorn/prompts/): calls on hold hear "
                    "silence and prompts are not played until the working directory holds them",
                    format_arg_str(program));
        return -1;
    }
    std::vector<dir_entry> entries;
    read_directory(entries, folder);
    int32_t copied = 0;
    for (const dir_entry& e : entries)
        if (e.is_directory && e.name.view().starts_with("audio_"))
            copied += copy_missing(folder + "/" + e.name, e.name);
    log_message(log_category::general, 2, "Audio from %s: %d files copied into the working directory",
                format_arg_str(folder), format_arg_int(copied));
    if (copied > 0) scan_audio_languages();
    return copied;
}
