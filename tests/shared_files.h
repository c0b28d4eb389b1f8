// Files that every case of a test executable shares: keys and certificate
// chains that openssl makes once per executable instead of once per case
// (each case runs in a process of its own, and a key takes openssl a second
// or more).
//
// A set is made the first time a case asks for it, by the case's own maker
// run in a folder of its own beside the executable ("<executable>.shared/
// <set>"), and copied into the asking case's working directory.  An
// exclusive lock on that folder serialises the cases that CTest runs side by
// side.  A set older than an hour is made again, so that certificates with a
// short validity stay valid and a build folder kept for days does not serve
// stale files; a maker that failed leaves no set behind.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>

// Copies the files of the set `name` into the working directory, making the
// set first with `make` (run with the set's folder as working directory)
// when no fresh one exists.
inline void use_shared_files(const std::string& name, const std::function<void()>& make) {
    namespace fs = std::filesystem;
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const fs::path base = std::string(exe, static_cast<size_t>(n)) + ".shared";
    std::error_code ec;
    fs::create_directories(base, ec);
    // A maker may use other sets (a chain its keys): the lock is taken once.
    static int depth = 0;
    int lock = -1;
    if (depth == 0) {
        lock = open((base / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0) << base;
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    const fs::path set = base / name;
    const fs::path done = set / ".complete";
    auto fresh = [&] {
        if (!fs::exists(done, ec)) return false;
        auto age = fs::file_time_type::clock::now() - fs::last_write_time(done, ec);
        return !ec && age < std::chrono::hours(1);
    };
    if (!fresh()) {
        fs::remove_all(set, ec);
        const fs::path making = base / (name + ".making");
        fs::remove_all(making, ec);
        fs::create_directories(making, ec);
        const fs::path home = fs::current_path();
        fs::current_path(making);
        ++depth;
        make();
        --depth;
        fs::current_path(home);
        if (!::testing::Test::HasFailure()) {
            close(open((making / ".complete").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            fs::rename(making, set, ec);
        }
        fs::remove_all(making, ec);
    }
    if (fs::exists(done, ec))
        for (const fs::directory_entry& e : fs::directory_iterator(set))
            if (e.is_regular_file() && e.path().filename() != ".complete")
                fs::copy_file(e.path(), e.path().filename(), fs::copy_options::overwrite_existing);
    if (lock >= 0) close(lock);
}
