// A small disk that tests can fill to the last byte: a tmpfs in a mount
// namespace of the test process's own (made as root, or as root of a user
// namespace of its own), so that nothing outside the process sees it.  The
// process must not run threads yet when it enters one.  Shared by test
// files of several folders, so everything is inline.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

inline bool small_disk_write_whole(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return close(fd) == 0 && ok;
}

// Mounts a tmpfs of `kib` KiB on "disk" below the working directory and
// makes it the working directory.  Empty on success, else why not.
inline std::string enter_small_disk(int kib) {
    if (unshare(CLONE_NEWNS) != 0) {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + strerror(errno);
        small_disk_write_whole("/proc/self/setgroups", "deny");
        if (!small_disk_write_whole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !small_disk_write_whole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string("no user mapping: ") + strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts stay shared: ") + strerror(errno);
    mkdir("disk", 0700);
    std::string options = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", "disk", "tmpfs", 0, options.c_str()) != 0) return std::string("no tmpfs: ") + strerror(errno);
    if (chdir("disk") != 0) return std::string("cannot enter it: ") + strerror(errno);
    return std::string();
}

// Leaves the small disk for the directory above it and unmounts it.
inline void leave_small_disk() {
    if (chdir("..") == 0) umount2("disk", MNT_DETACH);
}

// Takes every free byte of the disk with the file "filler" (removing it
// gives the room back); false when the disk never filled.
inline bool fill_small_disk() {
    int fd = open("filler", O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    std::string block(4096, 'f');
    bool full = false;
    for (int i = 0; i < 100000 && !full; ++i)
        if (write(fd, block.data(), block.size()) < 0) full = errno == ENOSPC;
    close(fd);
    return full;
}
