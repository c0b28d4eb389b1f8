// The software update: update list, downloads with digest checks, renames,
// deletions and progress.
#include "system/software_update.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "core/file.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/xml.h"
#include "crypto/digest.h"
#include "net/webclient.h"
#include "system/audio_languages.h"
#include "system/process.h"

namespace {

// Both names are relative, so the data file and its kept predecessor live in the working
// directory. The predecessor stays there after a successful update.
constexpr const char* data_file = "calvorn.dat";
constexpr const char* old_data_file = "calvorn-old.dat";

// Ends the update for anyone polling the progress. The outcome is separate from `ok`, which
// gathers errors while the queue still runs and is turned into success or failure at its end.
void mark_update_success() {
    software_update_progress().finished = true;
    software_update_progress().success = true;
}

void mark_update_failure() {
    software_update_progress().finished = true;
    software_update_progress().success = false;
}

bool is_https(const str& url) { return url.left(8).equals_nocase("https://"); }

str base_name(const str& path) {
    int slash = path.find_last(str("/"));
    return slash < 0 ? path : path.mid(slash + 1);
}

str directory_of(const str& path) {
    int slash = path.find_last(str("/"));
    return slash < 0 ? str(".") : path.left(slash);
}

// The path a target name stands for: the program itself for its own base
// name, else a name confined to the working directory; empty when refused.
str target_path(const str& name) {
    // The program is matched by its base name first because it may lie outside the working
    // directory, where the confined join could not reach it: with the program at
    // "/opt/x/bin/prog", the name "prog" gives that full path. The check for an empty program path
    // matters, since its base name is empty too and would match an empty name.
    const str& program = software_update_program_path();
    if (!program.empty() && name == base_name(program)) return program;
    return safe_join_path(str("."), name);
}

// The rename of a replaced file, beside it.
str rename_path(const str& target, const str& rename) {
    // Empty stands both for "no rename wanted" and for a refused name; install_file tells them
    // apart by looking at the entry's own rename text.
    if (rename.empty()) return str();
    return safe_join_path(directory_of(target), rename);
}

// Shortens a digest for the log: "0123456789abcdef" becomes "0123..cdef".
str ends(const str& text) { return text.left(4) + str("..") + text.right(4); }

// An element without an "os" attribute is meant for every system; one naming another system is
// passed over by queue_entries without a log line.
bool applies(const xml_node& element) {
    str os = element.attribute(str("os"));
    return os.empty() || os == "DuriVO64" || os == "Server";
}

bool already_listed(const str& name) {
    for (const update_entry& e : software_update_progress().pending)
        if (e.name == name) return true;
    return false;
}

// Adapts the web client's callback. The context is the URL given with the request, which is how
// the answer finds its way back to what was asked for.
void list_answer(const str& context, const str&, const str&, int32_t status, const str& body, const http_header_list&) {
    software_update_list_received(context, status, body);
}

void file_answer(const str& context, const str&, const str&, int32_t status, const str& body, const http_header_list&) {
    software_update_file_received(context, status, body);
}

// The program data file in place of a list.
void update_data_file(const str& url, const str& body) {
    // There is a single item and no queue here, so the counts are set at once and each way out
    // marks the result itself instead of going through software_update_next.
    software_update_state& s = software_update_progress();
    s.total = 1;
    s.done = 1;
    // The URL must end in the running version's file name: for version "5.1.0" that is
    // "/calvorn-5.1.0.dat". The leading slash makes it the whole last part of the path, so
    // "/my-calvorn-5.1.0.dat" is refused.
    str tail("/calvorn-%s.dat", format_arg_cstr(product_version()));
    if (url.length() < tail.length() || url.right(tail.length()) != tail) {
        log_message(log_category::webclient, 1, "Unable to update calvorn.dat on version %s from %s",
                    format_arg_cstr(product_version()), format_arg_str(url));
        mark_update_failure();
        return;
    }
    log_message(log_category::webclient, 3, "Updating calvorn.dat from %s", format_arg_str(url));
    // Remembered before the rename, because afterwards the path is gone in either case. A failed
    // write puts the old file back only if there was one.
    bool had_old = path_exists(str(data_file));
    if (had_old) rename_file(str(data_file), str(old_data_file));
    if (!write_file(body, str(data_file))) {
        if (had_old) rename_file(str(old_data_file), str(data_file));
        log_message(log_category::webclient, 1, "Software update error: Could not write %s",
                    format_arg_cstr(data_file));
        mark_update_failure();
        return;
    }
    // The hook may be unset; the file is then in place but not loaded here.
    if (software_update_services_to_install().load_data_archive)
        software_update_services_to_install().load_data_archive();
    mark_update_success();
}

// The "need" element: false (logged, list emptied) when the space is short.
bool enough_space(const xml_node& element) {
    // 64 bits, so that a need beyond 4 GiB is not cut down to fit.
    int64_t need = element.attribute(str("space")).to_int64();
    struct statvfs fs;
    // When the free space cannot be determined, the update goes ahead instead of failing.
    if (statvfs(".", &fs) != 0) return true;
    uint64_t available = static_cast<uint64_t>(fs.f_bsize) * static_cast<uint64_t>(fs.f_bavail);
    // The bound is strict: with 4096000 available, a need of 4096000 fails and 4095999 passes. The
    // sign is tested before the cast, and a negative need counts as not met.
    if (need >= 0 && static_cast<uint64_t>(need) < available) {
        log_message(log_category::webclient, 7, "Enough disk space available for a software upgrade");
        return true;
    }
    log_message(log_category::webclient, 1,
                "Not enough disk space available for a software upgrade (needed: %d, available: %d)",
                format_arg_int64(need), format_arg_int64(static_cast<int64_t>(available)));
    // Files that stood before the "need" element are already queued, so they have to go, or a
    // later software_update_next would still fetch them.
    software_update_progress().pending.clear();
    mark_update_failure();
    return false;
}

// Reads the list's elements into the pending list; false when the update
// already ended.
bool queue_entries(const xml_node& root) {
    software_update_state& s = software_update_progress();
    bool any_file = false;
    str content = root.content();
    while (!content.empty()) {
        str piece = xml_next_element(content);
        // An empty piece means that no further element could be read; leaving here keeps trailing
        // text from looping forever.
        if (piece.empty()) break;
        xml_node element(piece, 0);
        if (element.name().empty() || !applies(element)) continue;
        if (element.name() == "file") {
            // The condition names a folder that must already exist, so that optional parts are
            // updated only where they are in use.
            str condition = element.attribute(str("condition"));
            if (!condition.empty() && !is_directory(condition)) continue;
            update_entry e{str("file"),
                           element.attribute(str("link")),
                           element.attribute(str("hash")),
                           element.attribute(str("name")),
                           element.attribute(str("rename")),
                           element.attribute(str("type"))};
            any_file = true;
            if (already_listed(e.name)) continue;
            s.pending.push_back(e);
            ++s.total;
        } else if (element.name() == "delete") {
            // Deletions go to the front, so they all run before the first download, in reverse
            // order of the list: file A, delete B, delete C is worked off as C, B, A.
            s.pending.push_front(
                update_entry{str("delete"), str(), str(), element.attribute(str("name")), str(), str()});
            ++s.total;
        } else if (element.name() == "need") {
            if (!enough_space(element)) return false;
        }
    }
    if (!any_file)
        log_message(log_category::webclient, 1,
                    "Software update error: your OS DuriVO64 is not part of swupdate process");
    return true;
}

// Uses the confined join and not target_path, so the program's own name is not mapped to the
// running program here. A file that is already gone is no error and leaves `ok` as it was.
void delete_entry(const update_entry& e) {
    str path = safe_join_path(str("."), e.name);
    if (path.empty()) {
        log_message(log_category::webclient, 1, "Software update error: Refusing to remove %s", format_arg_str(e.name));
        software_update_progress().ok = false;
        return;
    }
    if (!file_exists(path)) return;
    log_message(log_category::webclient, 3, "Software update: Removing file %s", format_arg_str(e.name));
    remove_file(path, false);
}

// Moves the new file aside and the kept one back.
void revert(const str& path, const str& kept) {
    str aside = path + str(".new");
    log_message(log_category::webclient, 1, "Renaming %s to %s", format_arg_str(path), format_arg_str(aside));
    rename_file(path, aside);
    if (!kept.empty()) {
        log_message(log_category::webclient, 1, "Reverting back %s to %s", format_arg_str(kept), format_arg_str(path));
        rename_file(kept, path);
    }
    software_update_progress().ok = false;
}

void make_executable(const str& path, const str& kept) {
    std::string name(path.view());  // terminated for the system calls
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
        log_message(log_category::webclient, 1,
                    "Software update error: Could not check & change the permission for file %s", format_arg_str(path));
        revert(path, kept);
        return;
    }
    // Adds the execute bits for owner, group and others and keeps the rest: 0644 becomes 0755.
    if (chmod(name.c_str(), st.st_mode | 0111) != 0) {
        log_message(log_category::webclient, 1, "Software update error: Could not change the permission for file %s",
                    format_arg_str(path));
        revert(path, kept);
        return;
    }
    log_message(log_category::webclient, 5, "Succesfully changed the permission for file %s", format_arg_str(path));
}

// A verified download into its place.
void install_file(const update_entry& e, const str& body, const str& digest) {
    software_update_state& s = software_update_progress();
    str path = target_path(e.name);
    str kept = rename_path(path, e.rename);
    // Both names are settled before anything on disk is touched. A rename that was asked for but
    // refused also stops the installation, since the old file would otherwise be overwritten
    // without the copy the list wanted.
    if (path.empty() || (!e.rename.empty() && kept.empty())) {
        log_message(log_category::webclient, 1, "Software update error: Refusing to write %s", format_arg_str(e.name));
        s.ok = false;
        return;
    }
    // On a first installation there is nothing to set aside. `moved` records that, so that neither
    // the failed write below nor revert tries to bring back a file that never existed.
    bool moved = false;
    if (!kept.empty() && path_exists(path)) {
        log_message(log_category::general, 7, "Renaming %s to %s", format_arg_str(path), format_arg_str(kept));
        rename_file(path, kept);
        moved = true;
    }
    log_message(log_category::general, 3, "Writing file %s with hash %s", format_arg_str(path),
                format_arg_str(ends(digest)));
    if (!write_file(body, path)) {
        log_message(log_category::webclient, 1, "Software update error: Could not write file %s", format_arg_str(path));
        if (moved) rename_file(kept, path);
        s.ok = false;
        return;
    }
    if (e.type == "executable") make_executable(path, moved ? kept : str());
}

}  // namespace

// The one shared record of the update. It is created on first use and handed out by reference, so
// changes made through it are seen by all callers.
software_update_state& software_update_progress() {
    static no_destroy<software_update_state> state;
    return state.value;
}

software_update_services& software_update_services_to_install() {
    static software_update_services services;
    return services;
}

// Read once and then remembered. This matters when the program replaces itself: after install_file
// has renamed the running binary, /proc/self/exe names the renamed file, and a fresh read would
// send target_path to the wrong place.
str& software_update_program_path() {
    static no_destroy<str> path([] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
        // A result that fills the buffer may have been cut off, so it is treated like a failed
        // read.
        return n > 0 && n < static_cast<ssize_t>(sizeof buf) ? str(buf, static_cast<int>(n)) : str();
    }());
    return path.value;
}

// Only asks for the list and returns; the work goes on in software_update_list_received when the
// answer comes. Entries left from an earlier run are not cleared here but there.
void start_software_update(const str& url) {
    software_update_state& s = software_update_progress();
    log_message(log_category::webclient, 1, "Performing software upgrade based on %s", format_arg_str(url));
    s.total = 0;
    s.done = 0;
    if (!is_https(url)) {
        log_message(log_category::webclient, 1, "Software update error: %s is not an https URL", format_arg_str(url));
        mark_update_failure();
        return;
    }
    webclient::get_url(0, url, url, list_answer);
}

void software_update_list_received(const str& url, int32_t status, const str& body) {
    software_update_state& s = software_update_progress();
    if (status < 200 || status > 299) {
        log_message(log_category::webclient, 1, "Software update error: received code %d.", format_arg_int(status));
        mark_update_failure();
        return;
    }
    if (!s.pending.empty()) {
        log_message(log_category::webclient, 1, "There are still %d download links pending, removing them.",
                    format_arg_int(static_cast<int32_t>(s.pending.size())));
        s.total = 0;
        s.done = 0;
        s.pending.clear();
    }
    // The data file is recognised by its first four characters and must be taken out before the
    // body is parsed as XML.
    if (body.left(4) == "KXR2") {
        update_data_file(url, body);
        return;
    }
    xml_node root(body, 1);
    if (root.name() != "update-list") {
        log_message(log_category::webclient, 1, "Software update error: %s is not an update list", format_arg_str(url));
        mark_update_failure();
        return;
    }
    // On false the failure is already marked and the queue emptied, so starting the downloads
    // would be wrong.
    if (!queue_entries(root)) return;
    s.ok = true;
    software_update_next();
}

// Works the queue until a download has to be waited for. Deletions and refused links are settled
// inside the loop; a request leaves the function, and software_update_file_received calls it again
// after the answer, so this chain has one download under way at a time.
void software_update_next() {
    software_update_state& s = software_update_progress();
    while (!s.pending.empty()) {
        update_entry& e = s.pending.front();
        if (e.tag == "delete") {
            // A copy, because pop_front destroys the entry that `e` refers to.
            update_entry gone = e;
            s.pending.pop_front();
            ++s.done;
            delete_entry(gone);
            continue;
        }
        if (!is_https(e.link)) {
            log_message(log_category::webclient, 1, "Software update error: %s is not an https URL",
                        format_arg_str(e.link));
            s.ok = false;
            s.pending.pop_front();
            ++s.done;
            continue;
        }
        log_message(log_category::webclient, 3, "Software update: Sending request for file %s", format_arg_str(e.link));
        // The entry stays at the front while its download runs; the answer is matched against it
        // and removes it.
        webclient::get_url_with_timeouts(0, e.link, e.link, file_answer, 15000, 600000);
        return;
    }
    scan_audio_languages();
    log_message(log_category::webclient, 1,
                "Software update finished. If there were no errors, changes will be completed after the PBX restart");
    // A single error makes the whole update a failure, yet the remaining entries are still worked
    // off. With three files of which the second has a wrong digest, the first and third are
    // installed, 3 of 3 are done, and the result is failure.
    if (s.ok)
        mark_update_success();
    else
        mark_update_failure();
}

void software_update_file_received(const str& link, int32_t status, const str& body) {
    software_update_state& s = software_update_progress();
    auto it = s.pending.begin();
    while (it != s.pending.end() && !(it->tag == "file" && it->link == link)) ++it;
    // The answer belongs to no queued file, for instance because a newer list has replaced the
    // queue. Its body is dropped and not counted.
    if (it == s.pending.end()) {
        software_update_next();
        return;
    }
    // Copied before the erase, which ends the life of the entry behind the iterator.
    update_entry e = *it;
    s.pending.erase(it);
    ++s.done;
    // An entry without a name has no place to go, so it ends in the error branch even with a good
    // status.
    if (status >= 200 && status <= 299 && !e.name.empty()) {
        // The digest is taken over the whole body in memory, before anything is written, so a
        // mismatch leaves the installed file untouched.
        str digest = md5_hex(body);
        if (e.hash.empty()) {
            log_message(log_category::webclient, 1, "Software update error: No hash given for file %s",
                        format_arg_str(e.link));
            s.ok = false;
        } else if (e.hash == digest) {
            install_file(e, body, digest);
        } else {
            log_message(log_category::webclient, 1,
                        "Software update error: MD5 fingerprint did not match for file %s. Calculated %s, Received %s",
                        format_arg_str(e.link), format_arg_str(ends(digest)), format_arg_str(ends(e.hash)));
            s.ok = false;
        }
    } else {
        log_message(log_category::webclient, 1, "Software update error: Received error code %d for file %s",
                    format_arg_int(status), format_arg_str(e.link));
        s.ok = false;
    }
    software_update_next();
}

bool software_update_finished() { return software_update_progress().finished; }
bool software_update_succeeded() { return software_update_progress().success; }

// Puts the progress and the installed hooks back to their defaults. The remembered program path is
// not touched.
void reset_software_update_for_test() {
    software_update_progress() = software_update_state();
    software_update_services_to_install() = software_update_services();
}
