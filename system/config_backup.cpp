// The configuration backup and restore over tar archives.
#include "system/config_backup.h"

#include <sys/stat.h>

#include <string>

#include "core/file.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/system_restart.h"
#include "system/tar_archive.h"

namespace {

// The table directories of the backup, in archive order.
constexpr const char* backup_directories[] = {
    "accesslist",    "acds",         "admins",     "adrbook",     "attendants", "audiofiles",
    "callingcards",  "certificates", "cdre",       "cdri",        "gstatm",     "astatm",
    "gstatw",        "astatw",       "gstatd",     "astatd",      "gstath",     "astath",
    "cdrt",          "cdr",          "colines",    "conferences", "dial_plan",  "dial_plan_entry",
    "domain_alias",  "domains",      "extensions", "hoots",       "hunts",      "ivrnodes",
    "alerts",        "login",        "weblogin",   "extlog",      "emails",     "macs",
    "messages",      "mohs",         "orbits",     "pnp_parms",   "recordings", "recs",
    "registrations", "schedules",    "srvflags",   "trunks",      "user_alias", "users",
    "webpages",      "wipers",
};
// Fails the build when a directory is added or dropped without this number being changed along
// with it.
static_assert(std::size(backup_directories) == 50);

bool is_symbolic_link(const str& path) {
    struct stat st;
    std::string name(path.view());
    // lstat looks at the link itself where stat would follow it. A path that cannot be examined
    // counts as no link.
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

enum class restore_kind : int32_t { directory = 0, file = 1 };

struct restore_step {
    restore_kind kind;
    // The checked path is what gets written to; the name as it stood in the archive serves the log
    // and the test for the settings file.
    str path;  // confined to the working directory
    str name;
    str content;
};

// Reads and checks the whole archive; false (logged) when any entry is
// refused, with nothing changed on disk.
bool check_archive(const str& archive, std::vector<restore_step>& steps) {
    tar_reader reader(archive);
    tar_entry e;
    for (;;) {
        switch (reader.next(e)) {
            case tar_step::end:
                return true;
            case tar_step::bad_name:
            case tar_step::cut_short:
                log_message(log_category::general, 0, "Configuration: This is not a tar file");
                return false;
            case tar_step::bad_size:
                log_message(log_category::general, 0, "Configuration: Invalid length %s", format_arg_str(e.size_field));
                return false;
            case tar_step::entry:
                break;
        }
        str path = safe_join_path(str("."), e.name);
        // A directory entry needs type 5, no content and a trailing slash; a file entry needs type
        // 0 and some content. So "users/" of type 5 passes, while a file of zero bytes, a link or
        // any other type refuses the whole archive.
        bool directory = e.type == '5' && e.content.empty() && e.name.ends_with("/");
        bool file = e.type == '0' && !e.content.empty();
        if (path.empty() || (!directory && !file)) {
            log_message(log_category::general, 0, "Configuration: This is not a tar file %s", format_arg_str(e.name));
            return false;
        }
        steps.push_back({directory ? restore_kind::directory : restore_kind::file, path, e.name, e.content});
    }
}

}  // namespace

void config_backup(std::vector<str>& pieces) {
    // Emptied before anything can fail, because empty pieces are how the caller learns of a
    // failure.
    pieces.clear();
    tar_archive archive;
    str max_tar;
    ctrl_read_registry(setting_max_tar, max_tar);
    archive.limit = max_tar.to_int();
    archive.add_disk_file(settings_file_name);
    for (const char* directory : backup_directories) archive.add_directory_tree(str(directory));
    // Checked once after all additions: an entry that did not go in leaves the mark on the
    // archive, and no pieces are produced.
    if (!archive.complete) {
        log_message(log_category::webserver, 1,
                    "Configuration: No backup made because entries could not be added (max_tar %d bytes)",
                    format_arg_int(archive.limit));
        return;
    }
    archive.finish(pieces);
}

void config_cleanup(const str& directory) {
    std::vector<dir_entry> list;
    read_directory(list, directory);
    for (const dir_entry& e : list) {
        str path = directory + str("/") + e.name;
        // Links are passed over before the directory test, so the recursion does not follow one
        // out of the tree and no linked file is removed.
        if (is_symbolic_link(path)) continue;
        if (e.is_directory) {
            // A directory such as "audio_en" is skipped with everything below it; others are
            // entered but stay in place themselves.
            if (e.name.left(6) != str("audio_")) config_cleanup(path);
        } else if (e.name.ends_with(".xml") || e.name.ends_with(".wav") || e.name == "index.txt") {
            remove_file(path, true);
        }
    }
}

bool config_restore(const str& archive) {
    if (archive.empty()) {
        log_message(log_category::general, 0, "Configuration: No tar file specified");
        return false;
    }
    std::vector<restore_step> steps;
    // The last point at which the restore can stop with the present configuration untouched; the
    // next two calls empty the tables and remove the files.
    if (!check_archive(archive, steps)) return false;
    clear_all_tables();
    config_cleanup(str("."));
    bool settings = false;
    // Steps run in the archive's order. A directory step empties its directory, so it has to stand
    // before the files that belong in it.
    for (const restore_step& s : steps) {
        switch (s.kind) {
            case restore_kind::directory:
                remove_directory_files(s.path);
                break;
            case restore_kind::file:
                if (!write_file(s.content, s.path)) {
                    log_message(log_category::general, 0, "Configuration: Cannot write %s", format_arg_str(s.name));
                    return false;
                }
                if (s.name == settings_file_name) settings = true;
                break;
        }
    }
    log_message(log_category::general, 0, "Configuration: Successfully loaded configuration");
    // The tables are read anew by the restart, but the settings are reloaded before it, so that it
    // already runs with the restored values.
    if (settings) init_settings();
    system_restart();
    return true;
}
